#pragma once
// Internal: the error of a pattern ICU's MessageFormat refused, located in the pattern.

#include <quorvel/messages/message_format.h>

#include <unicode/unistr.h>

#include <string_view>

namespace quorvel {

// The error check_pattern finds in `pattern` (its UTF-16 form alongside); when it finds
// none, an error of kind syntax without a place naming ICU's status.
MessageError locate_pattern_error(std::string_view pattern, const icu::UnicodeString& pattern16,
                                  UErrorCode status);

}  // namespace quorvel

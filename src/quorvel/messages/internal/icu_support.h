#pragma once
// Internal: the module's meeting points with ICU (never included by a public header).
// Conversions between UTF-8 and ICU's UTF-16 strings, ICU locales from locale names, and
// ICU error codes as exceptions.

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::icu_support {

// A UTF-8 text as UTF-16; ill-formed sequences become U+FFFD.
icu::UnicodeString from_utf8(std::string_view text);

std::string to_utf8(const icu::UnicodeString& text);

// The ICU locale of a locale name (see quorvel::to_bcp47); throws std::invalid_argument
// for a malformed one.
icu::Locale to_icu_locale(std::string_view locale);

// Where a position in the UTF-16 form of a UTF-8 text falls in the text: its UTF-8 byte
// offset and its count of code points. A position inside a pair or past the end is
// clamped to the code point it belongs to or to the end.
struct TextPosition {
    std::size_t byte = 0;
    std::size_t code_point = 0;
};
TextPosition position_of_utf16_offset(std::string_view utf8, std::size_t utf16_offset);

// Throws std::runtime_error naming what failed when the code is an ICU failure.
void check(UErrorCode status, const char* what);

}  // namespace quorvel::icu_support

#pragma once
// A translated text against the reference's text of the same tag, as msgfmt --check and
// --check-accelerators compare a msgstr with its msgid: keyboard accelerators, printf
// directives, message-pattern arguments, and line ends at either end.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "lang_text.h"

namespace LANGTOOL_Quorvel {

// The keyboard accelerators of a text: each "&" not doubled ("&&" is a literal ampersand).
size_t Accelerators(std::wstring_view text);

// A printf directive: where it stands in the text, as written, and the argument it reads.
struct PrintfDirective {
    size_t at;         // index of its "%" in the text
    Units written;     // "%1$s", "%-5ld"
    size_t argument;   // from 1; a "*" width or precision reads one of its own
    std::string type;  // "int", "unsigned long", "double", "string"...
};
// The printf directives of a text, with the arguments of "*" widths and precisions (their
// `written` is "*"); "%%" and glibc's "%m" read none. Nothing when a "%" starts no valid
// directive (a text such as "100% done" is no format), or numbered and unnumbered
// directives mix. A blank is not taken as a flag, for the same reason.
std::optional<std::vector<PrintfDirective>> PrintfDirectives(std::wstring_view text);

// The argument names and numbers of a text read as an ICU message pattern, at every level
// (inside plural and select forms too): none for a text without a pattern ("{" unquoted),
// nothing for a pattern ICU cannot parse (its syntax error is reported on its own).
std::optional<std::set<std::string>> PatternArguments(std::wstring_view text);

// The argument names a translation lacks and adds against the reference's, as the end of
// a diagnostic ("lacks the argument {a} of the reference's text: ..."), `whose` naming
// what the reference has ("text", "message"); a part is empty when nothing differs so.
struct ArgumentsCompared {
    std::string lacks;
    std::string adds;
    std::string firstAdded;  // the first name added, when any
};
ArgumentsCompared CompareArguments(const std::set<std::string>& expected,
                                   const std::set<std::string>& actual, const std::string& whose);

// What differs between a translated text and the reference's. `at` is the index in the
// translated text where it shows, or npos for the text as a whole.
struct TextMismatch {
    Severity severity;
    size_t at;
    std::string text;  // the message, after "the text of [TAG] "
};
// `patternArguments` false leaves the arguments out (the entries of a plural message are
// compared as one message).
std::vector<TextMismatch> CompareWithReference(std::wstring_view reference,
                                               std::wstring_view translated,
                                               bool patternArguments = true);

}  // namespace LANGTOOL_Quorvel

#pragma once
// Checks of ICU MessageFormat patterns without formatting them, for the translator's tool
// and for reporting a broken text: syntax errors with their place, the arguments a
// pattern uses, and whether a text is meant as a pattern at all.
//
//   quorvel::PatternCheck check = quorvel::check_pattern("{n, plural, one {# file}");
//   if (!check.ok()) {
//       std::cerr << "column " << check.error->char_offset() + 1 << ": " << check.error->what();
//   }
//   quorvel::check_pattern("{who} has {n, plural, one {# file} other {# files}}").arguments;
//       // {{"who", ""}, {"n", "plural"}}
//
// Thread-safety: free functions without shared state; call them from any thread.

#include <quorvel/messages/message_format.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct PatternArgument {
    std::string name;  // "count", or "0" for a numbered argument
    // "" for a plain {name}; otherwise the type as written: "number", "date", "time",
    // "spellout", "ordinal", "duration", "plural", "select", "selectordinal", "choice".
    std::string type;

    bool operator==(const PatternArgument&) const = default;
};

struct PatternCheck {
    // A syntax error (kind syntax) with its place; an error about an argument type or
    // style points at the type or style.
    std::optional<MessageError> error;
    // Every argument the pattern uses, at the top level and inside plural and select
    // branches, once each, in order of first appearance (with that appearance's type).
    // Empty when there is an error.
    std::vector<PatternArgument> arguments;

    bool ok() const { return !error.has_value(); }
};

// Parses the pattern as ICU's MessageFormat would, without a locale (types and styles
// are checked against ICU's root locale; no style depends on the locale).
PatternCheck check_pattern(std::string_view pattern);

// Whether a text is meant as a pattern: it has a '{' that ICU's apostrophe quoting leaves
// unquoted (so "'{literal}'" is not one, "{name}" and the broken "a {b" are). A text that
// is not one reads the same plain and formatted, except for doubled apostrophes.
bool contains_pattern(std::string_view text);

}  // namespace quorvel

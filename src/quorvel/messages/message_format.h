#pragma once
// ICU MessageFormat patterns formatted with named or numbered arguments, in a locale's
// conventions, each pattern parsed once and kept.
//
//   quorvel::MessageCache messages;
//   std::string text = messages.format("de_DE.UTF-8",
//       "{name} hat {count, plural, one {# Datei} other {# Dateien}} gespeichert.",
//       {{"name", "Anna"}, {"count", 2}});   // "Anna hat 2 Dateien gespeichert."
//   messages.format("en", "Page {0} of {1}", {{"0", 3}, {"1", 12}});
//
// Patterns are ICU's: {name}, {0}, {n, number}, {n, number, integer|percent|currency|
// ::skeleton}, {d, date|time, short|medium|long|full|pattern}, {g, select, female {...}
// other {...}}, {n, plural, offset:1 =0 {...} one {# file} other {# files}},
// {n, selectordinal, ...}; an apostrophe quotes ('{' is a literal brace, '' an apostrophe).
// Arguments are UTF-8 strings, integers, doubles or time points; dates are shown in the
// process's time zone (TZ). An argument the pattern names but the call lacks stays as
// "{name}" in the result (ICU's behaviour).
//
// Thread-safety: every function may run on any number of threads at once, clear()
// included. A pattern is parsed once per (locale, pattern text) into an immutable object
// shared by all threads; ICU's MessageFormat is not safe for concurrent use, so each
// thread formats with its own copy of it, made at the thread's first use of the pattern
// and kept in thread-local storage. The shared table is read under a reader lock only; a
// thread takes the writer lock just to add a newly parsed pattern or to clear. A clear()
// while other threads format lets them finish with the patterns they hold.

#include <quorvel/messages/message_args.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvel {

// What went wrong with a pattern or a call.
class MessageError : public std::runtime_error {
  public:
    enum class Kind {
        syntax,    // the pattern is not a valid MessageFormat pattern
        argument,  // an argument's value does not fit its format ({n, number} given "x")
        locale,    // the locale name is malformed
    };
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    MessageError(Kind kind, const std::string& what, std::size_t byte_offset = npos,
                 std::size_t char_offset = npos)
        : std::runtime_error(what), kind_(kind), byte_(byte_offset), char_(char_offset) {}

    Kind kind() const { return kind_; }
    // Where in the pattern (syntax errors): its UTF-8 byte offset and its count of code
    // points before that place; npos when no place is known.
    std::size_t byte_offset() const { return byte_; }
    std::size_t char_offset() const { return char_; }

  private:
    Kind kind_;
    std::size_t byte_;
    std::size_t char_;
};

struct FormatResult {
    std::string text;                   // the formatted text; the pattern itself on error
    std::optional<MessageError> error;  // set when the pattern or an argument failed

    bool ok() const { return !error.has_value(); }
};

// A moved-from cache may only be assigned to or destroyed.
class MessageCache {
  public:
    MessageCache();
    ~MessageCache();
    MessageCache(MessageCache&&) noexcept;
    MessageCache& operator=(MessageCache&&) noexcept;
    MessageCache(const MessageCache&) = delete;
    MessageCache& operator=(const MessageCache&) = delete;

    // The pattern formatted with the arguments in the locale's conventions (locale names
    // as PluralRules takes them). On a failure the result holds the pattern unchanged and
    // the error; a pattern that fails to parse is remembered as failed, so formatting it
    // again costs a lookup.
    FormatResult try_format(std::string_view locale, std::string_view pattern,
                            MessageArgs args = {}) const;
    // The same, throwing the MessageError.
    std::string format(std::string_view locale, std::string_view pattern,
                       MessageArgs args = {}) const;

    // Drops every parsed pattern (after a language switch, say).
    void clear();
    // The number of (locale, pattern) entries kept.
    std::size_t size() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel

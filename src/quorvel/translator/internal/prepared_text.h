#pragma once
// A text of a language file made ready to format, once: a text without a pattern stays as
// it is; a pattern whose arguments are all plain ({name}, {0}) is split by ICU's
// MessagePattern into literal pieces and argument names and formatted here, numbers by
// the number format ICU's MessageFormat gives a plain argument; any other pattern is left
// to ICU's MessageFormat (the language's MessageCache). The split pattern formats as
// MessageFormat would, without a MessageFormat (and its own number format) per pattern.
// Thread-safety: a PreparedText is immutable; NumberFormats may be used by any number of
// threads at once.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <quorvel/messages/message_args.h>

namespace quorvel::detail {

// The number format ICU's MessageFormat uses for a plain argument in one locale, for
// every thread: a few copies, each used by one thread at a time (an ICU number format
// may not be used by two threads at once), made at their first use.
class NumberFormats {
  public:
    // `locale`: a locale name as quorvel::to_bcp47 takes it, well-formed.
    explicit NumberFormats(std::string_view locale);
    ~NumberFormats();
    NumberFormats(const NumberFormats&) = delete;
    NumberFormats& operator=(const NumberFormats&) = delete;

    // Appends the number in `value` as MessageFormat writes a plain argument; false (and
    // nothing appended) when the value is no number or ICU fails.
    bool Append(const MessageValue& value, std::string& out) const;

  private:
    struct Slot;
    // Whether ICU writes the integers 0 to 999 in this locale as plain ASCII digits (Latin
    // digits, a pattern that adds nothing): most locales do, and such a count, the usual
    // one, is then written here without a format.
    bool SmallIntegersPlain() const;

    std::string bcp47;
    std::unique_ptr<Slot[]> slots;
    mutable std::once_flag plainChecked;
    mutable bool smallIntegersPlain = false;
};

class PreparedText {
  public:
    explicit PreparedText(std::string text);

    const std::string& text() const { return original; }
    // Whether formatting can change the text at all.
    bool IsPattern() const { return plan != Plan::literal; }
    // The text formatted with `args` into `out`, when it is a pattern of plain arguments
    // and every argument it names is given as a number or a string; false otherwise
    // (MessageFormat formats it then).
    bool FormatPlain(const MessageArgs& args, const NumberFormats& numbers, std::string& out) const;

  private:
    enum class Plan : unsigned char { literal, plain, other };
    // The pieces of a plain pattern, one after the other in `pieces`: a kind (kLiteral or
    // kArgument), the length in four bytes, then the text to copy or the argument's name
    // ("0" for {0}). One block, read straight through, however many pieces.
    static constexpr char kLiteral = 'L';
    static constexpr char kArgument = 'A';
    static void AddPiece(std::string& to, char kind, std::string_view text);

    // Splits the pattern; leaves `plan` at other when it is not one of plain arguments.
    void Split();

    std::string original;
    Plan plan = Plan::literal;
    std::string pieces;
};

}  // namespace quorvel::detail

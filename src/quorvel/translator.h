#pragma once
// quorvel::Translator: a program's interface texts by tag, in the user's language, as
// UTF-8 or UTF-16, with the fallback language and then the tag itself standing in for
// anything missing.
//
//   quorvel::Translator tr = quorvel::Translator::open("/usr/share/myprogram/lang");
//   std::puts(quorvel::to_locale(tr.text("Hello")).c_str());   // the terminal's own code
//   std::string title = tr.text("MainWindow", "Title");         // a text inside a branch
//   std::string files = tr.format_plural("Files", 3);            // "3 Dateien"
//   std::string saved = tr.format("Saved", {{"name", "Anna"}, {"count", 2}});
//                       // format with arguments: include <quorvel/messages/message_args.h>
//
// The language comes from LANGUAGE, LC_ALL, LC_MESSAGES and LANG as gettext reads them,
// or from Options::preferred. Languages are the language files of one folder, read by the
// library's language manager.
// Thread-safety: text, text16, plural, format, format_plural, current and languages may
// run on any number of threads while another calls use; each call sees one language,
// never a mix. use, on_missing, on_error and on_change may be called from any thread.
// Moving or destroying a Translator needs that no other thread uses it.
// This header includes only light standard headers: it costs a program little to compile.
// The arguments of format (MessageArgs) are declared here only: their header,
// <quorvel/messages/message_args.h>, brings <chrono> and <variant> with it, and only the
// programs that pass arguments include it.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class MessageArgs;  // <quorvel/messages/message_args.h>

namespace detail {
struct TranslatorProbe;  // what the library's tests observe inside (internal/probe.h)
}

// One language file of the folder.
struct Language {
    std::string code;  // the locale name in the file's head: "de_DE", "ja_JP", "fr"
    std::string name;  // the display name in the file's head: "Deutsch" (may be empty)
    std::string path;  // the file
};

// A text the current or the fallback language lacks; told once per tag, context and
// language through Translator::on_missing.
struct Missing {
    std::string tag;
    std::vector<std::string> context;  // branch names from the top level in; empty at the top
    std::string language;              // the code of the language that lacks it
};

// A text that is not a valid message pattern, or arguments that do not fit it; told once
// per tag, context and language through Translator::on_error.
struct FormatError {
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::string tag;
    std::vector<std::string> context;  // branch names from the top level in; empty at the top
    std::string language;              // the code of the language whose text it is; empty
                                       // for the tag itself when no language file is open
    std::string message;               // what is wrong, from ICU
    // Characters (code points) of the text before the place of a syntax error; npos when
    // the error has no place (an argument of the wrong kind).
    std::size_t offset = npos;
};

// The number a plural message is chosen by: any integer of up to 64 bits, or a
// floating-point number (1.5 takes the category CLDR gives decimals). Made implicitly.
class Count {
  public:
    enum class Kind : unsigned char { signed_integer, unsigned_integer, floating };

    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, wchar_t> &&
             !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t>)
        Count(T n) {  // NOLINT(google-explicit-constructor): a count reads as the number
        if constexpr (std::signed_integral<T>) {
            kind_ = Kind::signed_integer;
            signed_ = static_cast<std::int64_t>(n);
        } else {
            kind_ = Kind::unsigned_integer;
            unsigned_ = static_cast<std::uint64_t>(n);
        }
    }
    Count(double x) : kind_(Kind::floating), floating_(x) {}  // NOLINT: as above
    // A truth value or a character is no count.
    template <class T>
    requires(std::same_as<T, bool> || std::same_as<T, char> || std::same_as<T, wchar_t> ||
             std::same_as<T, char8_t> || std::same_as<T, char16_t> || std::same_as<T, char32_t>)
        Count(T)
    = delete;

    Kind kind() const { return kind_; }
    std::int64_t signed_value() const { return signed_; }
    std::uint64_t unsigned_value() const { return unsigned_; }
    double floating_value() const { return floating_; }

  private:
    Kind kind_;
    std::int64_t signed_ = 0;
    std::uint64_t unsigned_ = 0;
    double floating_ = 0;
};

// Whether to_locale may write a character the locale's code lacks as a similar one.
enum class Transliterate : bool { no, yes };

// `utf8` in the multibyte code of the current LC_CTYPE locale (UTF-8, ISO-8859-1, Big5,
// EUC-JP, ...). With Transliterate::yes a character the code lacks is written as glibc's
// iconv //TRANSLIT writes it ("–" as "-", "€" as "EUR" in ISO-8859-1) and as "?" where it
// knows no replacement; with Transliterate::no every such character becomes "?". A byte
// that is not UTF-8 becomes "?" too. Never fails: the rest of the text always comes out.
std::string to_locale(std::string_view utf8, Transliterate how = Transliterate::yes);

class Translator {
  public:
    struct Options {
        // Languages wanted, most wanted first ("de_AT", "de", "ja_JP.UTF-8"); empty: from
        // the environment.
        std::vector<std::string> preferred;
        // The language whose texts stand in for missing ones; empty: none.
        std::string fallback = "en";
    };

    // Lists the language files of `dir` (a std::filesystem::path converts) and chooses
    // the first preference some file fits, else the fallback language. Throws
    // std::system_error (std::filesystem::filesystem_error) when `dir` cannot be read.
    static Translator open(const std::string& dir);
    static Translator open(const std::string& dir, Options options);

    // No languages: every text is its tag, unformatted. Assign the result of open to it.
    Translator() noexcept = default;
    Translator(Translator&& other) noexcept;
    Translator& operator=(Translator&& other) noexcept;
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;
    ~Translator();

    // Every language file found, in file name order.
    const std::vector<Language>& languages() const;
    // The language in use; null when no preference fits and there is no fallback file.
    const Language* current() const;
    // Switches to the language that `code` chooses, as a preference would ("de" takes
    // "de_DE" when there is no "de"); false, and nothing changed, when none fits or its
    // file cannot be opened.
    bool use(std::string_view code);

    // The text of `tag` at the top level, in UTF-8: from the current language, else the
    // fallback language, else the tag itself. An empty text in a file is a text.
    std::string text(std::string_view tag) const;
    // The text of `tag` inside a branch; "A/B" is the branch B inside the branch A.
    std::string text(std::string_view context, std::string_view tag) const;
    // The same with the branch names given one by one, each taken whole: {"A", "B"}, or
    // {"a/b"} for a branch whose name holds a "/"; {} is the top level.
    std::string text(std::initializer_list<std::string_view> branches, std::string_view tag) const;
    // The same texts in UTF-16.
    std::u16string text16(std::string_view tag) const;
    std::u16string text16(std::string_view context, std::string_view tag) const;
    std::u16string text16(std::initializer_list<std::string_view> branches,
                          std::string_view tag) const;

    // A plural message: the text of the branch `tag` whose entry is named by the CLDR
    // category ([one], [few], [many], [other], ...) that the current language's rules give
    // `n`, else its [other] entry. A language lacking both stands aside as in text: the
    // fallback language is asked (by its own rules), then the tag itself is the text.
    std::string plural(std::string_view tag, Count n) const;
    // The same inside a branch; "A/B" is the branch B inside the branch A.
    std::string plural(std::string_view context, std::string_view tag, Count n) const;

    // The text of `tag` formatted as an ICU MessageFormat pattern with the arguments:
    // {name}, {0}, {n, number}, {d, date, short}, {g, select, ...}, {n, plural, ...}; numbers
    // and dates in the conventions of the language the text is written in (the fallback
    // language's for its texts; the tag itself, standing in, in the fallback language's,
    // else the current one's). A text that is no valid pattern, or whose arguments do not
    // fit it, comes back as it is, and on_error is told. A pattern is parsed once per tag
    // and language and kept until the language is switched away from.
    std::string format(std::string_view tag, const MessageArgs& args) const;
    std::string format(std::string_view context, std::string_view tag,
                       const MessageArgs& args) const;
    // The plural message's text (as plural chooses it) formatted with `n` as the argument
    // {0} and {count}, beside the other arguments (an argument of the same name given in
    // `args` wins).
    std::string format_plural(std::string_view tag, Count n) const;
    std::string format_plural(std::string_view tag, Count n, const MessageArgs& args) const;
    std::string format_plural(std::string_view context, std::string_view tag, Count n) const;
    std::string format_plural(std::string_view context, std::string_view tag, Count n,
                              const MessageArgs& args) const;

    // Called on the looking-up thread, without any lock held, the first time a language in
    // use lacks a tag (in its context); never while no function is given. Nothing is
    // written anywhere by default.
    void on_missing(std::function<void(const Missing&)> told);
    // Called on the formatting thread, without any lock held, the first time a text of a
    // language fails to format (in its context); never while no function is given.
    // Nothing is written anywhere by default.
    void on_error(std::function<void(const FormatError&)> told);
    // Called on the thread that called use, after every successful use, without any lock
    // held: relabel a window here.
    void on_change(std::function<void(const Language&)> told);

  private:
    class Impl;
    friend struct detail::TranslatorProbe;
    explicit Translator(Impl* made) noexcept : impl(made) {}

    // Owned: the Translator is the handle of its Impl (std::unique_ptr's header alone
    // would double what this header costs a program to compile).
    Impl* impl = nullptr;
};

}  // namespace quorvel

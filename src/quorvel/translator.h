#pragma once
// quorvel::Translator: a program's interface texts by tag, in the user's language, as
// UTF-8 or UTF-16, with the fallback language and then the tag itself standing in for
// anything missing.
//
//   quorvel::Translator tr = quorvel::Translator::open("/usr/share/myprogram/lang");
//   std::puts(quorvel::to_locale(tr.text("Hello")).c_str());   // the terminal's own code
//   std::string title = tr.text("MainWindow", "Title");         // a text inside a branch
//
// The language comes from LANGUAGE, LC_ALL, LC_MESSAGES and LANG as gettext reads them,
// or from Options::preferred. Languages are the language files of one folder, read by the
// library's language manager.
// Thread-safety: text, text16, current and languages may run on any number of threads
// while another calls use; each call sees one language, never a mix. use, on_missing and
// on_change may be called from any thread. Moving or destroying a Translator needs that
// no other thread uses it.
// This header includes only light standard headers: it costs a program little to compile.

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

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

    // No languages: every text is its tag. Assign the result of open to it.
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

    // Called on the looking-up thread, without any lock held, the first time a language in
    // use lacks a tag (in its context); never while no function is given. Nothing is
    // written anywhere by default.
    void on_missing(std::function<void(const Missing&)> told);
    // Called on the thread that called use, after every successful use, without any lock
    // held: relabel a window here.
    void on_change(std::function<void(const Language&)> told);

  private:
    class Impl;
    explicit Translator(Impl* made) noexcept : impl(made) {}

    // Owned: the Translator is the handle of its Impl (std::unique_ptr's header alone
    // would double what this header costs a program to compile).
    Impl* impl = nullptr;
};

}  // namespace quorvel

#pragma once
// The rule that chooses a language among the files of a language directory. The language
// manager, the demonstration's chooser and `quorvel-lang which` all choose through it:
//   - the directory is listed in name order (bytes compared unsigned), so "the file listed
//     last" is the same file on every machine, whatever order the file system keeps;
//   - a file fits when its locale name is the process's locale name, or a leading part of
//     it that ends just before "_", "." or "@": "[de]", "[de_DE]" and "[de_DE.UTF-8]" fit
//     "de_DE.UTF-8@euro", "[eu]", "[DE]" and "[UTF-8]" do not; "English_United States"
//     fits "English_United States.1252". The empty name "[]" fits every locale;
//   - a file counts as English when its locale name contains "English_United", "en_US"
//     or "en_GB";
//   - the language chosen is the last listed file that fits, else the last listed English one.
// Thread-safety: the functions are pure (ListLangDir reads the file system); a
// LanguageChoice belongs to one thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace MUTILANG_Quorvel {

// The names of the entries of `dir`, "." and ".." left out, in name order; nothing when
// the directory cannot be opened or read.
std::optional<std::vector<std::string>> ListLangDir(const char* dir);

// Whether a file with the locale name `fileLocale` fits the process locale
// `processLocale`. Null counts as the empty name. Case-sensitive.
bool LocaleFits(const wchar_t* processLocale, const wchar_t* fileLocale);

// Whether a file with the locale name `fileLocale` is an English one. Null is not.
bool IsEnglishLocale(const wchar_t* fileLocale);

// The choice among records handed over one by one in listing order.
class LanguageChoice {
  public:
    static constexpr size_t kNone = SIZE_MAX;

    // What the tests say of one record.
    struct Verdict {
        bool fits = false;
        bool english = false;
    };

    // For the process locale `processLocale` (copied; null counts as the empty name).
    explicit LanguageChoice(const wchar_t* processLocale);

    // Tests the locale name of the record listed next; a record that fits becomes the
    // fitting one, an English one the English one, replacing any listed before it.
    Verdict Consider(const wchar_t* fileLocale);

    // Positions (from 0, in the order considered) of the fitting and the English record,
    // and of the chosen one: the fitting record, else the English one; kNone when none.
    size_t Fitting() const { return fitting; }
    size_t English() const { return english; }
    size_t Chosen() const { return fitting != kNone ? fitting : english; }

  private:
    std::wstring processLocale;
    size_t considered = 0;
    size_t fitting = kNone;
    size_t english = kNone;
};

}  // namespace MUTILANG_Quorvel

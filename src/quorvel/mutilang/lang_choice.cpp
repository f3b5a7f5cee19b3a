/*
 * Lists a language directory's entries in byte order and tests one locale name at a time.
 * LocaleFits checks whether a file's name is the process locale name or a prefix of it ending at a
 * separator. IsEnglishLocale checks for English names. LanguageChoice keeps, for each test, the
 * position of the latest record that passed it.
 */
#include <quorvel/mutilang/lang_choice.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <memory>

namespace MUTILANG_Quorvel {

std::optional<std::vector<std::string>> ListLangDir(const char* dir) {
    // The closedir deleter closes the stream on every return path, and a null `dir` gives a null
    // stream and so nullopt.
    std::unique_ptr<DIR, int (*)(DIR*)> stream(dir != nullptr ? opendir(dir) : nullptr, &closedir);
    if (stream == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on error, and only errno tells the two apart,
        // so it is reset before each call.
        errno = 0;
        const dirent* entry = readdir(stream.get());
        if (entry == nullptr) {
            if (errno != 0) {
                return std::nullopt;  // a listing cut short would choose from part of it
            }
            break;
        }
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(std::move(name));
        }
    }
    // std::string compares its bytes as unsigned char: byte order.
    std::sort(names.begin(), names.end());
    return names;
}

bool LocaleFits(const wchar_t* processLocale, const wchar_t* fileLocale) {
    const wchar_t* process = processLocale != nullptr ? processLocale : L"";
    const wchar_t* file = fileLocale != nullptr ? fileLocale : L"";
    // The whole file name must be a prefix of the process name and be followed by a boundary: "de"
    // against "de_DE.UTF-8" stops at '_' and fits, while "d" stops at 'e' and does not.
    size_t length = std::wcslen(file);
    if (length == 0) {
        return true;  // "[]" fits every locale
    }
    if (std::wcsncmp(process, file, length) != 0) {
        return false;
    }
    wchar_t next = process[length];
    return next == L'\0' || next == L'_' || next == L'.' || next == L'@';
}

bool IsEnglishLocale(const wchar_t* fileLocale) {
    if (fileLocale == nullptr) {
        return false;
    }
    // Windows names its English locales "English_United ..."; POSIX names are en_US, en_GB.
    return std::wcsstr(fileLocale, L"English_United") != nullptr ||
           std::wcsstr(fileLocale, L"en_US") != nullptr ||
           std::wcsstr(fileLocale, L"en_GB") != nullptr;
}

LanguageChoice::LanguageChoice(const wchar_t* processLocale)
    : processLocale(processLocale != nullptr ? processLocale : L"") {}

LanguageChoice::Verdict LanguageChoice::Consider(const wchar_t* fileLocale) {
    // The two tests are independent, so one record may be both fitting and English.
    Verdict verdict{LocaleFits(processLocale.c_str(), fileLocale), IsEnglishLocale(fileLocale)};
    if (verdict.fits) {
        // A later record overwrites an earlier one, which is how the last listed match wins.
        fitting = considered;
    }
    if (verdict.english) {
        english = considered;
    }
    // Every record is counted, so the stored positions are indices in the listing.
    ++considered;
    return verdict;
}

}  // namespace MUTILANG_Quorvel

#include "internal/preferences.h"

#include <cstdlib>

#include <quorvel/mutilang/lang_choice.h>

#include "internal/utf.h"

namespace quorvel::detail {

namespace {

constexpr std::string_view kSeparators = "_.@";

// The value of an environment variable; empty when unset.
std::string_view Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool IsCLocale(std::string_view locale) {
    for (std::string_view plain : {"C", "POSIX"}) {
        if (locale == plain || (locale.starts_with(plain) && locale[plain.size()] == '.')) {
            return true;
        }
    }
    return locale.empty();
}

// The most specific file fitting `wanted`.
std::optional<size_t> BestFit(const std::vector<Language>& languages, std::string_view wanted) {
    std::optional<size_t> best;
    for (size_t i = 0; i < languages.size(); ++i) {
        const std::string& code = languages[i].code;
        if (LocaleFits(code, wanted) && (!best || code.size() > languages[*best].code.size())) {
            best = i;
        }
    }
    return best;
}

// The territory languages are most often written for where it is not the language code
// in capitals, for languages that programs commonly ship for several territories.
std::string_view MainTerritory(std::string_view language) {
    if (language == "en") {
        return "US";
    }
    if (language == "zh") {
        return "CN";
    }
    return {};
}

// The territories of `language` that the files name, the main one first.
std::vector<std::string> Territories(const std::vector<Language>& languages,
                                     std::string_view language) {
    std::vector<std::string> found;
    std::string capitals(language);
    for (char& c : capitals) {
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    for (std::string_view first : {MainTerritory(language), std::string_view(capitals)}) {
        if (!first.empty()) {
            found.emplace_back(first);
        }
    }
    for (const Language& file : languages) {
        std::string_view code = file.code;
        if (code.size() > language.size() + 1 && code.starts_with(language) &&
            code[language.size()] == '_') {
            std::string_view rest = code.substr(language.size() + 1);
            found.emplace_back(rest.substr(0, rest.find_first_of(".@")));
        }
    }
    return found;
}

}  // namespace

// The manager's rule, but for the empty name: a file "[]" would otherwise take every
// language no other file fits, before the fallback.
bool LocaleFits(std::string_view file, std::string_view wanted) {
    WideText wideFile;
    WideText wideWanted;
    return !file.empty() && wideFile.Assign(file) && wideWanted.Assign(wanted) &&
           MUTILANG_Quorvel::LocaleFits(wideWanted.at(0), wideFile.at(0));
}

std::vector<std::string> PreferencesFromEnvironment() {
    std::string_view locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = Environment(name);
        if (!locale.empty()) {
            break;
        }
    }
    std::vector<std::string> wanted;
    if (IsCLocale(locale)) {
        return wanted;
    }
    std::string_view list = Environment("LANGUAGE");
    while (!list.empty()) {
        size_t colon = list.find(':');
        std::string_view entry = list.substr(0, colon);
        if (!entry.empty() && !IsCLocale(entry)) {
            wanted.emplace_back(entry);
        }
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
    if (wanted.empty()) {
        wanted.emplace_back(locale);
    }
    return wanted;
}

std::optional<size_t> ChooseLanguage(const std::vector<Language>& languages,
                                     std::string_view wanted) {
    std::optional<size_t> best = BestFit(languages, wanted);
    size_t languageEnd = wanted.find_first_of(kSeparators);
    if (best || languageEnd == 0 ||
        (languageEnd != std::string_view::npos && wanted[languageEnd] == '_')) {
        return best;
    }
    std::string_view language = wanted.substr(0, languageEnd);
    std::string_view rest = wanted.substr(language.size());  // codeset and modifier
    for (const std::string& territory : Territories(languages, language)) {
        std::string withTerritory = std::string(language) + "_" + territory + std::string(rest);
        if ((best = BestFit(languages, withTerritory))) {
            return best;
        }
    }
    return best;
}

}  // namespace quorvel::detail

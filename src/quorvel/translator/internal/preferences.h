#pragma once
// Which language file a user gets: the languages wanted (from the environment as gettext
// reads it, or given) and the file that fits each. Pure functions: any thread (the
// environment is read by PreferencesFromEnvironment alone).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quorvel/translator.h>

namespace quorvel::detail {

// Whether a file whose head names the locale `file` fits a user wanting `wanted`, by the
// language manager's rule (MUTILANG_Quorvel::LocaleFits): the names are equal, or `file`
// is a leading part of `wanted` that ends just before "_", "." or "@" ("de" and "de_DE"
// fit "de_DE.UTF-8@euro"; "eu" and "DE" do not). Here an empty name fits nothing.
bool LocaleFits(std::string_view file, std::string_view wanted);

// The languages wanted, most wanted first, as gettext reads the environment: the entries
// of LANGUAGE (a colon list) unless the locale is C or POSIX, else the locale; the
// locale is the first set of LC_ALL, LC_MESSAGES and LANG. None in the C locale.
std::vector<std::string> PreferencesFromEnvironment();

// The file for one wanted name, as an index into `languages`: of the files that fit it the
// most specific (the longest name; the first in the list among equals). A name without
// a territory ("fr", "en.UTF-8") that no file fits takes a file of a territory of its
// language: the language's main territory first (en_US, zh_CN, de_DE, fr_FR: the code
// in capitals), then the others in the list's order.
std::optional<size_t> ChooseLanguage(const std::vector<Language>& languages,
                                     std::string_view wanted);

}  // namespace quorvel::detail

/*
 * Maps locale names as gettext and BCP 47 write them to the POSIX names glibc uses, and checks the
 * heads of language files against the locales this system knows. Parse splits a name into
 * language, script, territory, variant, codeset and modifier. WriteScriptAndVariant turns a script
 * or variant into glibc's territory or modifier through the kScripts and kVariants tables.
 * TerritoryOf supplies a missing territory, and PosixLocaleName joins the result and records why
 * it changed. The known names are read once, from glibc's SUPPORTED file and from `locale -a`, and
 * are shared by TerritoryOf and HeadFitsKnownLocale. HeadNames keeps (folder, head) pairs across
 * calls, so it must be called file after file on a single object.
 */
#include "locale_names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cwctype>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

namespace LANGTOOL_Quorvel {

namespace {

// The locales whose name gettext's msginit shortens to the language alone: the
// principal territory of each language that has one.
constexpr const char* kPrincipalLocales =
    "af_ZA ak_GH am_ET an_ES as_IN ast_ES az_AZ be_BY bem_ZM bg_BG bho_IN bi_VU bn_IN bo_CN "
    "br_FR bs_BA ca_ES ce_RU cs_CZ csb_PL cy_GB da_DK de_DE doi_IN dsb_DE dv_MV dz_BT el_GR "
    "es_ES et_EE fa_IR fi_FI fil_PH fo_FO fr_FR fur_IT fy_NL ga_IE gd_GB gu_IN he_IL hi_IN "
    "hr_HR hsb_DE ht_HT hu_HU hy_AM id_ID ig_NG is_IS it_IT ja_JP ka_GE kab_DZ kk_KZ kl_GL "
    "km_KH kn_IN ko_KR kok_IN ky_KG lg_UG li_BE lo_LA lt_LT lv_LV mag_IN mai_IN mfe_MU mg_MG "
    "mi_NZ mk_MK ml_IN mn_MN mni_IN mr_IN ms_MY mt_MT my_MM nb_NO nds_DE ne_NP nl_NL nn_NO "
    "nr_ZA nso_ZA oc_FR or_IN pa_IN pl_PL ps_AF pt_PT raj_IN ro_RO ru_RU rw_RW sa_IN sah_RU "
    "sat_IN sc_IT shn_MM si_LK sid_ET sk_SK sl_SI so_SO sq_AL sr_RS sv_SE te_IN tg_TJ th_TH "
    "tk_TM tl_PH to_TO tpi_PG tr_TR ug_CN uk_UA ur_PK uz_UZ ve_ZA vi_VN wa_BE wal_ET";

// A script of a language as glibc writes it: a territory (Chinese) or a modifier.
struct ScriptForm {
    const char* language;
    const char* script;
    // Used only when the parsed name gives no territory of its own; empty where glibc writes no
    // territory for the script.
    const char* territory;
    // Empty when glibc marks the script with no modifier: "sr-Cyrl" keeps no modifier and later
    // takes the principal territory, becoming sr_RS.
    const char* modifier;
};
// Matched on the exact language and on the script in the title case Parse produces: "zh-Hant"
// becomes zh_TW, and "sr-Latn" becomes sr with the modifier latin.
constexpr ScriptForm kScripts[] = {
    {"zh", "Hant", "TW", ""},         {"zh", "Hans", "CN", ""},
    {"sr", "Latn", "", "latin"},      {"sr", "Cyrl", "", ""},
    {"uz", "Cyrl", "", "cyrillic"},   {"uz", "Latn", "", ""},
    {"be", "Latn", "", "latin"},      {"ks", "Deva", "", "devanagari"},
    {"sd", "Deva", "", "devanagari"}, {"nan", "Latn", "", "latin"},
};
// BCP 47 variants glibc writes as a modifier.
constexpr std::pair<const char*, const char*> kVariants[] = {{"ca", "valencia"}};

// Filled by Parse with the language in lower case, the script in title case, the territory in
// upper case and the variant in lower case; the modifier and codeset keep the case they had in the
// name.
struct LocaleParts {
    std::string language;
    std::string script;
    std::string territory;
    std::string variant;
    std::string modifier;
    std::string codeset;
};

// Casts to unsigned char because the ctype tests are undefined for negative values other than EOF.
// It is true for an empty string, so callers test the length first.
bool AllOf(const std::string& text, int (*test)(int)) {
    return std::all_of(text.begin(), text.end(),
                       [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

// Changes each byte on its own, with the same cast as AllOf.
std::string Cased(std::string text, int (*change)(int)) {
    for (char& c : text) {
        c = static_cast<char>(change(static_cast<unsigned char>(c)));
    }
    return text;
}

// "ll[_Ssss][_CC][-variant][.codeset][@modifier]", "_" or "-" between subtags; nothing
// when the name is not of that form.
std::optional<LocaleParts> Parse(std::string name) {
    LocaleParts parts;
    // The modifier is split off first, at the first "@", and the codeset after that, so
    // "de_DE.UTF-8@euro" gives the modifier "euro", the codeset "UTF-8" and "de_DE" to split into
    // subtags.
    size_t at = name.find('@');
    if (at != std::string::npos) {
        parts.modifier = name.substr(at + 1);
        name.resize(at);
    }
    size_t dot = name.find('.');
    if (dot != std::string::npos) {
        parts.codeset = name.substr(dot + 1);
        name.resize(dot);
    }
    // The separator is "-" when the name holds any "-", else "_". A mixed name such as "pt_BR-x"
    // therefore gives "pt_BR" as its first subtag, which fails the length test. Two separators in
    // a row give an empty subtag, which matches no branch and so rejects the name.
    std::vector<std::string> subtags;
    std::string subtag;
    for (std::istringstream in(name);
         std::getline(in, subtag, name.find('-') != std::string::npos ? '-' : '_');) {
        subtags.push_back(subtag);
    }
    // The language subtag must be two or three letters.
    if (subtags.empty() || subtags[0].size() < 2 || subtags[0].size() > 3 ||
        !AllOf(subtags[0], isalpha)) {
        return std::nullopt;
    }
    parts.language = Cased(subtags[0], tolower);
    for (size_t i = 1; i < subtags.size(); ++i) {
        const std::string& part = subtags[i];
        // The order is enforced: a script only before any territory, a territory (two letters or
        // three digits, as in "es-419") only once and before a variant, and a variant of 4 to 8
        // alphanumerics only once. "ca-valencia" gives a variant; "zh_Hant_TW" gives a script and
        // then a territory.
        if (part.size() == 4 && AllOf(part, isalpha) && parts.script.empty() &&
            parts.territory.empty()) {
            parts.script = Cased(part.substr(0, 1), toupper) + Cased(part.substr(1), tolower);
        } else if (((part.size() == 2 && AllOf(part, isalpha)) ||
                    (part.size() == 3 && AllOf(part, isdigit))) &&
                   parts.territory.empty() && parts.variant.empty()) {
            parts.territory = Cased(part, toupper);
        } else if (part.size() >= 4 && part.size() <= 8 && AllOf(part, isalnum) &&
                   parts.variant.empty()) {
            parts.variant = Cased(part, tolower);
        } else {
            return std::nullopt;
        }
    }
    return parts;
}

struct KnownLocales {
    std::vector<std::string> names;
    bool glibcList = false;  // glibc's list of the locales it supports was read
};

// Keeps the first word of each non-comment line of SUPPORTED, for example "de_DE.UTF-8" from
// "de_DE.UTF-8 UTF-8". glibcList records only whether the file opened, not whether it held names.
KnownLocales ReadKnownNames() {
    KnownLocales known;
    std::vector<std::string>& names = known.names;
    std::ifstream supported("/usr/share/i18n/SUPPORTED");
    known.glibcList = supported.is_open();
    for (std::string line; std::getline(supported, line);) {
        std::istringstream words(line);
        std::string name;
        // Extraction succeeds only on a non-empty word, so name[0] exists; blank lines are
        // skipped.
        if (words >> name && name[0] != '#') {
            names.push_back(name);
        }
    }
    // The installed locales are appended after glibc's list, duplicates included. pclose is the
    // deleter, and a failed popen leaves a null pointer, so the loop is skipped.
    std::unique_ptr<FILE, int (*)(FILE*)> installed(popen("locale -a 2>/dev/null", "r"), &pclose);
    // A line longer than 255 bytes is read in pieces, and each piece becomes a name of its own.
    char line[256];
    while (installed != nullptr && std::fgets(line, sizeof line, installed.get()) != nullptr) {
        std::string name = line;
        // Strips the line end. A line of only "\r\n" gives npos, and npos + 1 wraps to 0, leaving
        // an empty name.
        name.erase(name.find_last_not_of("\r\n") + 1);
        names.push_back(name);
    }
    return known;
}

const KnownLocales& Known() {
    // A function-local static, so the file and the shell command are read at most once per
    // process, on first use.
    static const KnownLocales known = ReadKnownNames();
    return known;
}

// The territory of a language without one: gettext's principal territory, or the only
// one glibc knows; `why` says which.
std::string TerritoryOf(const std::string& language, std::string& why) {
    // Takes the first principal locale whose part before "_" equals the language: "pt" finds pt_PT
    // and returns "PT".
    std::istringstream principal(kPrincipalLocales);
    for (std::string name; principal >> name;) {
        if (name.substr(0, name.find('_')) == language) {
            why = "gettext's principal territory of \"" + language + "\"";
            return name.substr(name.find('_') + 1);
        }
    }
    // Otherwise collects the two characters after "language_" in every known name; the set merges
    // de_DE and de_DE.UTF-8. With no territory or several, it returns empty and leaves `why`
    // untouched.
    std::set<std::string> territories;
    for (const std::string& name : Known().names) {
        if (name.rfind(language + "_", 0) == 0) {
            territories.insert(name.substr(language.size() + 1, 2));
        }
    }
    if (territories.size() == 1) {
        why = "the only territory glibc knows for \"" + language + "\"";
        return *territories.begin();
    }
    return "";
}

// Applies a script or variant to the parts; false when glibc has no form for it.
bool WriteScriptAndVariant(LocaleParts& parts) {
    // A script and a variant that would both set a modifier are refused. A modifier already in the
    // name must equal the derived one: "sr_Latn@cyrillic" derives latin, which conflicts, so the
    // result is false.
    std::string modifier;
    if (!parts.script.empty()) {
        const ScriptForm* form = std::find_if(
            std::begin(kScripts), std::end(kScripts), [&](const ScriptForm& candidate) {
                return parts.language == candidate.language && parts.script == candidate.script;
            });
        if (form == std::end(kScripts)) {
            return false;
        }
        // A territory the name gives wins over the table's: "zh_Hant_HK" stays HK.
        if (parts.territory.empty()) {
            parts.territory = form->territory;
        }
        modifier = form->modifier;
    }
    if (!parts.variant.empty()) {
        auto variant =
            std::find_if(std::begin(kVariants), std::end(kVariants), [&](const auto& candidate) {
                return parts.language == candidate.first && parts.variant == candidate.second;
            });
        if (variant == std::end(kVariants) || !modifier.empty()) {
            return false;
        }
        modifier = variant->second;
    }
    if (!modifier.empty() && !parts.modifier.empty() && modifier != parts.modifier) {
        return false;
    }
    if (!modifier.empty()) {
        parts.modifier = modifier;
    }
    return true;
}

// Substring tests, so "en_US.UTF-8" counts as English too. These are the three names the language
// manager takes as its English fallback.
bool IsEnglishHead(const std::string& head) {
    return head.find("en_US") != std::string::npos || head.find("en_GB") != std::string::npos ||
           head.find("English_United") != std::string::npos;
}

}  // namespace

std::string PosixLocaleName(const std::string& language, std::string& choice) {
    choice.clear();
    std::optional<LocaleParts> parts = Parse(language);
    // Reasons are gathered before WriteScriptAndVariant changes the parts, and they appear only if
    // the final name differs from the input.
    std::vector<std::string> reasons;
    if (parts && !parts->script.empty()) {
        reasons.push_back("the script " + parts->script + " as glibc writes it");
    }
    if (parts && !parts->variant.empty()) {
        reasons.push_back("the variant " + parts->variant + " as glibc writes it");
    }
    // A numeric territory is not POSIX: "es-419" parses but is returned unchanged, with a choice
    // saying it has no standard form.
    bool standard = parts && WriteScriptAndVariant(*parts) &&
                    (parts->territory.empty() || AllOf(parts->territory, isalpha));
    if (!standard) {
        choice = "it has no standard POSIX form";
        return language;
    }
    if (!parts->codeset.empty()) {
        reasons.push_back("the codeset left out");
    }
    // "fr" has no territory, so TerritoryOf gives FR, the result is fr_FR, and the choice is "the
    // POSIX locale name, with gettext's principal territory of "fr"".
    if (parts->territory.empty()) {
        std::string why;
        parts->territory = TerritoryOf(parts->language, why);
        if (parts->territory.empty()) {
            choice = "it names no territory and gettext has no principal one for \"" +
                     parts->language + "\", so it fits every locale of the language";
            return language;
        }
        reasons.push_back(why);
    }
    // The script, variant and codeset never appear in the result, except through the modifier. An
    // existing modifier is kept: "de_DE@euro" stays as it is.
    std::string name = parts->language + "_" + parts->territory +
                       (parts->modifier.empty() ? "" : "@" + parts->modifier);
    // The choice stays empty only when the rebuilt name equals the input. "FR_fr" becomes fr_FR
    // with the bare choice "the POSIX locale name", and "fr_FR.UTF-8" adds ", with the codeset
    // left out".
    if (name != language) {
        choice = "the POSIX locale name";
        for (size_t i = 0; i < reasons.size(); ++i) {
            choice += (i == 0 ? ", with " : ", ") + reasons[i];
        }
    }
    return name;
}

bool HeadFitsKnownLocale(const std::string& head) {
    const std::vector<std::string>& names = Known().names;
    // The match is a case-sensitive substring, not a prefix: the head "DE" is found in "de_DE"
    // through its territory. Without SUPPORTED the answer is true, even if `locale -a` listed
    // names.
    return !Known().glibcList ||
           std::any_of(names.begin(), names.end(), [&head](const std::string& name) {
               return name.find(head) != std::string::npos;
           });
}

void HeadNames::Check(FileReport& report, const Reading& reading, const std::string& path) {
    const Trace& trace = reading.trace;
    const Units& head = trace.headText;
    // headCloseAt at kNowhere means the head was never closed; these cases skip both the fit test
    // and the duplicate test.
    if (trace.headCloseAt == kNowhere || head.empty() || std::iswspace(head.front()) != 0 ||
        std::iswspace(head.back()) != 0) {
        return;  // reported by the head's own checks
    }
    std::string name = ToUtf8(head);
    if (!HeadFitsKnownLocale(name)) {
        std::string choice;
        std::string posix = PosixLocaleName(name, choice);
        // The POSIX name is appended only when PosixLocaleName changed the head, so a head already
        // in POSIX form gets no suggestion.
        report.Warning(trace.headOpenAt + 1,
                       "the head [" + name +
                           "] fits no locale installed here or known to glibc: no user's "
                           "locale name contains it, so the language manager " +
                           (IsEnglishHead(name) ? "takes this file only as the English fallback"
                                                : "chooses this file for nobody") +
                           (posix != name ? " (the POSIX name is " + posix + ")" : ""));
    }
    // Keeps the trailing separator: "po/fr.lang" gives "po/". The folder is compared as written,
    // so "./po/" and "po/" count as different folders.
    std::string folder = path.substr(0, path.size() - BaseName(path).size());
    // The key uses the raw head, so heads that differ only in case are distinct. The first file's
    // note is kept; the note built here for a later file is discarded.
    auto [first, added] = seen.emplace(
        std::make_pair(folder, head),
        FileReport::Note(path, reading.positions, trace.headOpenAt, "the same head here"));
    // Runs whether or not the fit warning was given; a copy of the first file's note is attached
    // to the new warning.
    if (!added) {
        report
            .Warning(trace.headOpenAt,
                     "another file of this folder carries the head [" + name +
                         "] too: the language manager takes whichever of the two the folder "
                         "lists last, which differs between copies of the folder")
            .notes.push_back(first->second);
    }
}

}  // namespace LANGTOOL_Quorvel

// Locale names (POSIX or BCP 47) to ICU locales and BCP 47 tags.

#include <quorvel/messages/internal/icu_support.h>
#include <quorvel/messages/plural.h>

#include <unicode/localebuilder.h>
#include <unicode/locid.h>

#include <array>
#include <stdexcept>
#include <string>
#include <utility>

namespace quorvel {
namespace {

// Every rejection throws std::invalid_argument quoting the name as given.
[[noreturn]] void reject(std::string_view locale, const char* why) {
    throw std::invalid_argument("locale name \"" + std::string(locale) + "\": " + why);
}

// What a POSIX modifier says in BCP 47 terms: a script or a variant.
struct ModifierMeaning {
    std::string_view modifier;
    std::string_view script;
    std::string_view variant;
};
// Matched against the whole text after '@'; a modifier not listed here is dropped without error.
constexpr std::array<ModifierMeaning, 5> kModifiers{{
    {"latin", "Latn", ""},
    {"cyrillic", "Cyrl", ""},
    {"devanagari", "Deva", ""},
    {"arabic", "Arab", ""},
    {"valencia", "", "valencia"},
}};

// Both helpers return true for an empty string; from_posix calls them only after it has rejected
// empty parts.
bool is_alpha(std::string_view s) {
    for (char c : s) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            return false;
        }
    }
    return true;
}

bool is_digits(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// "language[_Script][_REGION][_variant...][.codeset][@modifier]", as glibc and ICU write
// locale names.
icu::Locale from_posix(const std::string_view original) {
    // The modifier is cut off before the codeset, so "sr_RS.UTF-8@latin" leaves modifier "latin"
    // and name "sr_RS".
    std::string_view name = original;
    std::string_view modifier;
    if (auto at = name.find('@'); at != std::string_view::npos) {
        modifier = name.substr(at + 1);
        name = name.substr(0, at);
    }
    if (auto dot = name.find('.'); dot != std::string_view::npos) {
        name = name.substr(0, dot);
    }
    if (name == "C" || name == "POSIX") {
        return icu::Locale("en_US_POSIX");
    }
    icu::LocaleBuilder builder;
    UErrorCode status = U_ZERO_ERROR;
    std::size_t part = 0;
    bool haveScript = false;
    bool haveRegion = false;
    // Parts are classed by position and shape: the first is the language, a four-letter part
    // before any region is the script, the first two-letter or three-digit part is the region, and
    // any other part is a variant; "sr_Latn_RS" gives sr, Latn, RS.
    for (bool more = true; more;) {
        auto end = name.find('_');
        std::string_view piece = name.substr(0, end);
        more = end != std::string_view::npos;
        name = more ? name.substr(end + 1) : std::string_view();
        // An empty part comes from a doubled, leading or trailing '_', or from a name such as
        // "@latin" that is empty once the modifier is cut.
        if (piece.empty() || piece.size() > 8) {
            reject(original, "a part is empty or longer than 8 characters");
        }
        icu::StringPiece icuPiece(piece.data(), static_cast<int32_t>(piece.size()));
        if (part == 0) {
            if (!is_alpha(piece)) {
                reject(original, "the language must be letters");
            }
            builder.setLanguage(icuPiece);
        } else if (!haveScript && !haveRegion && piece.size() == 4 && is_alpha(piece)) {
            builder.setScript(icuPiece);
            haveScript = true;
        } else if (!haveRegion && ((piece.size() == 2 && is_alpha(piece)) ||
                                   (piece.size() == 3 && is_digits(piece)))) {
            builder.setRegion(icuPiece);
            haveRegion = true;
        } else {
            builder.setVariant(icuPiece);
        }
        ++part;
    }
    for (const ModifierMeaning& meaning : kModifiers) {
        if (meaning.modifier != modifier) {
            continue;
        }
        // A script written in the name wins over the modifier's, so "sr_Cyrl_RS@latin" stays Cyrl.
        if (!meaning.script.empty() && !haveScript) {
            builder.setScript(icu::StringPiece(meaning.script.data(),
                                               static_cast<int32_t>(meaning.script.size())));
        }
        if (!meaning.variant.empty()) {
            builder.setVariant(icu::StringPiece(meaning.variant.data(),
                                                static_cast<int32_t>(meaning.variant.size())));
        }
    }
    // Subtags set above are judged only when the builder builds, so an ill-formed one shows up
    // here as a failed status.
    icu::Locale locale = builder.build(status);
    if (U_FAILURE(status) || locale.isBogus()) {
        reject(original, "not a well-formed language, script, region or variant");
    }
    return locale;
}

}  // namespace

namespace icu_support {

// Chooses the reader by form: with '-' and none of '_', '.', '@' the name is a BCP 47 tag;
// otherwise it is read as POSIX, so "de-DE.UTF-8" goes to from_posix, whose letters-only language
// check refuses it.
icu::Locale to_icu_locale(std::string_view locale) {
    if (locale.empty()) {
        reject(locale, "empty");
    }
    if (locale.find('\0') != std::string_view::npos) {
        reject(locale, "contains a null character");
    }
    icu::Locale result;
    if (locale.find('-') != std::string_view::npos &&
        locale.find_first_of("_.@") == std::string_view::npos) {
        UErrorCode status = U_ZERO_ERROR;
        result = icu::Locale::forLanguageTag(
            icu::StringPiece(locale.data(), static_cast<int32_t>(locale.size())), status);
        if (U_FAILURE(status) || result.isBogus()) {
            reject(locale, "not a well-formed BCP 47 tag");
        }
    } else {
        result = from_posix(locale);
    }
    UErrorCode status = U_ZERO_ERROR;
    result.canonicalize(status);  // CLDR's aliases: "iw" is "he", "sh" is "sr-Latn"
    if (U_FAILURE(status) || result.isBogus()) {
        reject(locale, "ICU cannot read it");
    }
    // Canonicalizing can leave no language, as for "und"; only a name whose first segment is "und"
    // or "root" may end so.
    if (*result.getLanguage() == '\0') {
        std::string_view first = locale.substr(0, locale.find_first_of("-_.@"));
        if (first != "und" && first != "root") {  // the undetermined language: root rules
            reject(locale, "it names no language");
        }
    }
    return result;
}

}  // namespace icu_support

// Shares to_icu_locale's checks and canonical form, so "iw_IL" comes out as "he-IL".
std::string to_bcp47(std::string_view locale) {
    icu::Locale icuLocale = icu_support::to_icu_locale(locale);
    UErrorCode status = U_ZERO_ERROR;
    std::string tag = icuLocale.toLanguageTag<std::string>(status);
    icu_support::check(status, "the BCP 47 tag of a locale");
    return tag;
}

}  // namespace quorvel

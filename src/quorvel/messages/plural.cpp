/*
 * Picks CLDR plural categories for a locale through ICU's cardinal PluralRules. Impl precomputes
 * the categories of small integers and one NumberFormatter per count of fraction digits. When the
 * rules text parses, Impl also holds a reduction that maps huge integers to small equivalents.
 * Integers go through a small-value table, then ICU on an exact double, then the reduction, then
 * the decimal path. Doubles with no fraction and written decimals end in select_decimal, which
 * formats the number with its visible fraction length before asking ICU. The category sets are
 * computed once each, lazily under call_once, and returned as bitmasks decoded in CLDR order.
 */
#include <quorvel/messages/plural.h>

#include <quorvel/messages/internal/cldr_rules.h>
#include <quorvel/messages/internal/icu_support.h>
#include <quorvel/messages/internal/plural_impl.h>

#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/strenum.h>

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>
#include <tuple>

namespace quorvel {
namespace {

// Indexed by a PluralCategory's value, so the order must match the enum's.
constexpr std::array<std::string_view, kPluralCategoryCount> kNames{"zero", "one",  "two",
                                                                    "few",  "many", "other"};
// Every integer below 2^53 converts to a double exactly.
constexpr std::uint64_t kExactInDouble = std::uint64_t{1} << 53;
constexpr std::size_t kMostFractionDigits = 15;

// Bit k stands for category k, and scanning k upward gives CLDR order: bits 0b101010 yield one,
// few, other.
std::vector<PluralCategory> categories_in(unsigned bits) {
    std::vector<PluralCategory> result;
    for (int k = 0; k < kPluralCategoryCount; ++k) {
        if ((bits & (1u << k)) != 0) {
            result.push_back(static_cast<PluralCategory>(k));
        }
    }
    return result;
}

// An ICU keyword as a category; ICU gives only CLDR's six, anything else would be "other".
PluralCategory category_of(const icu::UnicodeString& keyword) {
    auto category = plural_category_from_name(icu_support::to_utf8(keyword));
    return category.value_or(PluralCategory::other);
}

// "[+-]digits[.digits]": the integer digits without leading zeros and the fraction digits.
struct DecimalText {
    std::string_view integer;
    std::string_view fraction;
};

// The views point into `text`, and the sign is dropped. "-007.50" gives integer "7" and fraction
// "50", "000" gives "0", and "", "+", ".5", "5." and "1e3" throw.
DecimalText read_decimal(std::string_view text) {
    std::string_view rest = text;
    if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) {
        rest.remove_prefix(1);
    }
    std::size_t dot = rest.find('.');
    DecimalText parts{rest.substr(0, dot),
                      dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1)};
    auto digits_only = [](std::string_view s) {
        return s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (parts.integer.empty() || !digits_only(parts.integer) || !digits_only(parts.fraction) ||
        (dot != std::string_view::npos && parts.fraction.empty())) {
        throw std::invalid_argument("not a decimal number: \"" + std::string(text) + "\"");
    }
    if (parts.fraction.size() > kMostFractionDigits) {
        throw std::invalid_argument("more than 15 fraction digits: \"" + std::string(text) + "\"");
    }
    std::size_t first = parts.integer.find_first_not_of('0');
    // An all-zero integer part keeps its last zero, so the integer view is never empty.
    parts.integer = first == std::string_view::npos ? parts.integer.substr(parts.integer.size() - 1)
                                                    : parts.integer.substr(first);
    return parts;
}

// Horner's rule taken modulo at each digit keeps `r` small for any length: "1234" mod 100 goes 1,
// 12, 23, 34.
std::uint64_t remainder_of(std::string_view digits, std::uint64_t modulus) {
    std::uint64_t r = 0;
    for (char c : digits) {
        r = (r * 10 + static_cast<std::uint64_t>(c - '0')) % modulus;  // r * 10 + 9 < 2^57
    }
    return r;
}

}  // namespace

std::string_view to_string(PluralCategory category) {
    auto index = static_cast<std::size_t>(category);
    // A value outside the six named ones reads as "other".
    return index < kNames.size() ? kNames[index] : std::string_view("other");
}

std::optional<PluralCategory> plural_category_from_name(std::string_view name) {
    for (std::size_t k = 0; k < kNames.size(); ++k) {
        if (kNames[k] == name) {
            return static_cast<PluralCategory>(k);
        }
    }
    return std::nullopt;
}

// small[n] holds ICU's category for each n below small.size(), and decimals[p] formats with at
// least p fraction digits so trailing zeros stay visible. The reduction exists only when
// cldr::RuleSet could parse the rules text.
PluralRules::Impl::Impl(std::string_view name) : locale(icu_support::to_icu_locale(name)) {
    UErrorCode status = U_ZERO_ERROR;
    tag = locale.toLanguageTag<std::string>(status);
    icu_support::check(status, "the BCP 47 tag of a locale");
    rules.reset(icu::PluralRules::forLocale(locale, UPLURAL_TYPE_CARDINAL, status));
    icu_support::check(status, "plural rules");
    parsed = cldr::RuleSet::parse(icu_support::to_utf8(rules->getRules()));
    if (parsed) {
        reduction = parsed->integer_reduction();
    }
    for (std::size_t n = 0; n < small.size(); ++n) {
        small[n] = category_of(rules->select(static_cast<double>(n)));
    }
    static_assert(kMostFractionDigits < std::tuple_size_v<decltype(decimals)>);
    for (std::size_t places = 0; places < decimals.size(); ++places) {
        decimals[places] = icu::number::NumberFormatter::withLocale(locale).precision(
            icu::number::Precision::minFraction(static_cast<int32_t>(places)));
    }
}

// Exact only while n converts to a double without loss, so callers pass values below 2^53.
PluralCategory PluralRules::Impl::select_exact(std::uint64_t n) const {
    return category_of(rules->select(static_cast<double>(n)));
}

unsigned PluralRules::Impl::integer_bits() const {
    // call_once makes the first caller compute the set while concurrent callers wait. Without
    // parsed rules, the set is sampled from the integers 0 to 10000.
    std::call_once(integer_once_, [this] {
        if (parsed) {
            integer_bits_ = parsed->integer_category_bits();
            return;
        }
        for (std::uint64_t n = 0; n <= 10'000; ++n) {  // rules this form cannot read
            integer_bits_ |= 1u << static_cast<unsigned>(select_exact(n));
        }
    });
    return integer_bits_;
}

unsigned PluralRules::Impl::decimal_bits() const {
    std::call_once(decimal_once_, [this] {
        // Without parsed rules, every keyword of the language is assumed possible for decimals.
        decimal_bits_ = parsed ? parsed->decimal_category_bits() : all_bits();
    });
    return decimal_bits_;
}

unsigned PluralRules::Impl::all_bits() const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> keywords(rules->getKeywords(status));
    icu_support::check(status, "plural keywords");
    unsigned bits = 0;
    // snext returns null both at the end and on failure, so `status` is checked after the loop.
    while (const icu::UnicodeString* keyword = keywords->snext(status)) {
        bits |= 1u << static_cast<unsigned>(category_of(*keyword));
    }
    icu_support::check(status, "plural keywords");
    return bits;
}

PluralRules::PluralRules(std::string_view locale) : impl_(std::make_shared<const Impl>(locale)) {}

const std::string& PluralRules::locale() const {
    return impl_->tag;
}

// Example: with a reduction of base b and modulus m, n = 2^60 is evaluated as b + 2^60 % m.
// Without one, it takes the decimal path, where 19 integer digits and no reduction go straight to
// the formatter, so the two functions never call each other in a loop.
PluralCategory PluralRules::select_magnitude(std::uint64_t n) const {
    const Impl& impl = *impl_;
    if (n < impl.small.size()) {
        return impl.small[n];
    }
    if (n < kExactInDouble) {
        return impl.select_exact(n);
    }
    if (impl.reduction) {
        return impl.select_exact(impl.reduction->base + n % impl.reduction->modulus);
    }
    return select_decimal(std::to_string(n));
}

PluralCategory PluralRules::select(double n) const {
    if (!std::isfinite(n)) {
        return PluralCategory::other;
    }
    n = std::fabs(n);
    // 2^64 is written as a double because UINT64_MAX has no exact double, and `n < 2^64` keeps the
    // cast in range.
    if (n == std::floor(n) && n < 18446744073709551616.0) {  // 2^64
        return select_magnitude(static_cast<std::uint64_t>(n));
    }
    if (n == std::floor(n)) {
        // A fixed-format double with no fraction needs at most 309 digits, so 400 chars hold any
        // finite value.
        std::array<char, 400> digits{};
        auto written = std::to_chars(digits.data(), digits.data() + digits.size(), n,
                                     std::chars_format::fixed);
        return select_decimal(
            std::string_view(digits.data(), static_cast<std::size_t>(written.ptr - digits.data())));
    }
    // A non-integer goes to ICU's own reading of the double.
    return category_of(impl_->rules->select(n));
}

PluralCategory PluralRules::select_decimal(std::string_view number) const {
    DecimalText parts = read_decimal(number);
    const Impl& impl = *impl_;
    std::string reduced;
    // Only the integer part is reduced, and the fraction stays as written: "123456789012345678.5"
    // becomes (base + remainder) followed by ".5".
    if (parts.integer.size() > 15 && impl.reduction) {
        std::uint64_t r = remainder_of(parts.integer, impl.reduction->modulus);
        reduced = std::to_string(impl.reduction->base + r);
        parts.integer = reduced;
    }
    // Fifteen digits stay below 2^53, so stoull cannot overflow and select_magnitude takes its
    // exact paths.
    if (parts.fraction.empty() && parts.integer.size() <= 15) {
        return select_magnitude(std::stoull(std::string(parts.integer)));
    }
    std::string text(parts.integer);
    if (!parts.fraction.empty()) {
        text.append(".").append(parts.fraction);
    }
    // The minimum fraction length keeps trailing zeros visible: "1.50" has v = 2.
    UErrorCode status = U_ZERO_ERROR;
    // The index is at most 15, as read_decimal guarantees, and the static_assert keeps it inside
    // `decimals`.
    icu::number::FormattedNumber formatted = impl.decimals[parts.fraction.size()].formatDecimal(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
    icu_support::check(status, "a decimal number");
    icu::UnicodeString keyword = impl.rules->select(formatted, status);
    icu_support::check(status, "the plural category of a decimal number");
    return category_of(keyword);
}

std::vector<PluralCategory> PluralRules::categories() const {
    return categories_in(impl_->all_bits());
}

std::vector<PluralCategory> PluralRules::integer_categories() const {
    return categories_in(impl_->integer_bits());
}

std::vector<PluralCategory> PluralRules::decimal_categories() const {
    return categories_in(impl_->decimal_bits());
}

std::string PluralRules::rules_text() const {
    return icu_support::to_utf8(impl_->rules->getRules());
}

}  // namespace quorvel

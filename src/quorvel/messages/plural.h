#pragma once
// CLDR plural categories of numbers in a language, from ICU's plural rules.
//
//   quorvel::PluralRules rules("pl_PL.UTF-8");
//   rules.select(5);                  // PluralCategory::many   ("5 plików")
//   rules.select(22);                 // PluralCategory::few    ("22 pliki")
//   rules.select(1.5);                // PluralCategory::other
//   rules.select_decimal("1.50");     // the visible fraction digits count: "1.50" is not "1.5"
//   rules.integer_categories();       // {one, few, many}: what a message for counts needs
//
// The rules are ICU's (CLDR's); none is written here. Where ICU's own arithmetic is not
// exact (it holds the operands as doubles: integers beyond 2^53 lose their last digits),
// an integer is first reduced to a small one that every rule of the language treats
// alike (same remainders for every modulus the rules use, beyond every bound they
// compare with), derived from the rules' text.
//
// Thread-safety: a PluralRules is an immutable value; copies share one rule set, and
// any number of threads may call its const functions at once.

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The CLDR plural categories, in CLDR's order (which is also the order of the gettext
// indices generated from them).
enum class PluralCategory : std::uint8_t { zero, one, two, few, many, other };

inline constexpr int kPluralCategoryCount = 6;

// "zero", "one", "two", "few", "many" or "other".
std::string_view to_string(PluralCategory category);

// The category named so (exactly as to_string writes it); nullopt for any other text.
std::optional<PluralCategory> plural_category_from_name(std::string_view name);

class PluralRules {
  public:
    // The rules of the locale's language. The name may be a POSIX locale name
    // ("ru_RU.UTF-8", "sr_RS@latin", "pt_BR", "C") or a BCP 47 tag ("pt-BR"); see
    // to_bcp47. A well-formed name of a language ICU does not know gets ICU's root rules
    // (every number "other"). Throws std::invalid_argument for a malformed name.
    explicit PluralRules(std::string_view locale);

    // The BCP 47 tag the rules were made for, e.g. "sr-Latn-RS".
    const std::string& locale() const;

    // The category of an integer (any width; a negative number counts as its magnitude).
    template <std::integral T>
    PluralCategory select(T n) const {
        static_assert(!std::same_as<T, bool>, "a bool is not a count");
        if constexpr (std::signed_integral<T>) {
            return select_magnitude(magnitude(static_cast<std::int64_t>(n)));
        } else {
            return select_magnitude(static_cast<std::uint64_t>(n));
        }
    }

    // The category of a double as ICU reads it: its shortest decimal form, so 1.0 is the
    // integer 1 and 1.5 has one visible fraction digit. NaN and infinities are "other".
    PluralCategory select(double n) const;

    // The category of a decimal number written out: an optional sign, digits of any
    // number, and optionally '.' and up to 15 fraction digits, which all count as visible
    // ("1.50" has two, "1.0" one). Throws std::invalid_argument for any other text.
    PluralCategory select_decimal(std::string_view number) const;

    // Every category of the language, integers and decimals together, in CLDR's order.
    std::vector<PluralCategory> categories() const;
    // The categories some integer takes (Polish: one, few, many), in CLDR's order. Exact:
    // every class of integers the rules distinguish is evaluated once.
    std::vector<PluralCategory> integer_categories() const;
    // The categories some number with visible fraction digits takes (Polish: other),
    // found by evaluating the rules over every fraction of 1 to 3 digits with an integer
    // part of each class the rules distinguish.
    std::vector<PluralCategory> decimal_categories() const;

    // ICU's text of the rules ("one: i = 1 and v = 0; other: ..."), for messages.
    std::string rules_text() const;

    struct Impl;
    const Impl& impl() const { return *impl_; }

  private:
    static std::uint64_t magnitude(std::int64_t n) {
        return n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    }
    PluralCategory select_magnitude(std::uint64_t n) const;

    std::shared_ptr<const Impl> impl_;
};

// The BCP 47 tag of a locale name. POSIX names lose the codeset, their modifier becomes
// a script (@latin Latn, @cyrillic Cyrl, @devanagari Deva, @arabic Arab) or a variant
// (@valencia) and other modifiers (@euro) are dropped: "sr_RS@latin" is "sr-Latn-RS",
// "ru_RU.UTF-8" "ru-RU", "zh_TW" "zh-TW". "C" and "POSIX" are "en-US-u-va-posix" (ICU's
// own reading of them). A name with '-' is taken as a BCP 47 tag. Throws
// std::invalid_argument for an empty or malformed name.
std::string to_bcp47(std::string_view locale);

}  // namespace quorvel

#pragma once
// Internal: CLDR plural rules as data, read from the text ICU gives for a language
// (PluralRules::getRules(), which is CLDR's rule syntax), and evaluated with exact integer
// arithmetic. ICU stays the authority for selecting a number's category; this form serves
// what ICU does not offer: the integer classes behind the gettext expression, the sets of
// categories integers and decimals take, and the reduction of huge integers to ones ICU's
// double arithmetic holds exactly. Tests compare this evaluation with ICU's for every
// locale ICU has.

#include <quorvel/messages/plural.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvel::cldr {

// n: the absolute value; i: its integer digits; v, w: the count of visible fraction
// digits with and without trailing zeros; f, t: those digits as an integer with and
// without trailing zeros; c, e: the compact exponent (always 0 here).
enum class Operand : std::uint8_t { n, i, v, w, f, t, c, e };

struct Range {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
};

// "operand [mod m] [not] in|within ranges" (also written =, !=, is, is not).
struct Relation {
    Operand operand = Operand::n;
    std::uint64_t modulus = 0;  // 0: none
    bool negated = false;
    bool within = false;  // true: a non-integral value between the bounds matches too
    std::vector<Range> ranges;
};

using Conjunction = std::vector<Relation>;

struct Rule {
    PluralCategory category = PluralCategory::other;
    std::vector<Conjunction> disjunction;  // empty: always true
};

// The operands of one number.
struct Operands {
    std::uint64_t i = 0;
    bool has_fraction = false;  // n is not an integer (f != 0)
    std::uint64_t v = 0;
    std::uint64_t w = 0;
    std::uint64_t f = 0;
    std::uint64_t t = 0;

    static Operands integer(std::uint64_t n) { return Operands{n, false, 0, 0, 0, 0}; }
    // i with the fraction digits `digits` (all visible).
    static Operands decimal(std::uint64_t i, std::string_view digits);
};

// Integers beyond `bound` (the largest number the rules compare n or i with unreduced)
// that are congruent modulo `modulus` (the lcm of the moduli applied to n or i) take the
// same category. `base` is the first multiple of the modulus beyond the bound.
struct IntegerReduction {
    std::uint64_t modulus = 1;
    std::uint64_t base = 1;
    std::uint64_t bound = 0;
};

class RuleSet {
  public:
    // Rules in CLDR's syntax ("one: i = 1 and v = 0 @integer 1; other: ..."); samples
    // are skipped. nullopt for text it cannot read.
    static std::optional<RuleSet> parse(std::string_view text);

    // The rules in their order of evaluation (a category without a rule is "other").
    const std::vector<Rule>& rules() const { return rules_; }

    PluralCategory select(const Operands& operands) const;

    // The reduction every integer rule allows; nullopt when base + modulus would pass
    // 2^53 (ICU's doubles would not hold them exactly).
    std::optional<IntegerReduction> integer_reduction() const;

    // Bit k set: category k occurs for integers / for numbers with fraction digits.
    unsigned integer_category_bits() const;
    unsigned decimal_category_bits() const;

  private:
    // Residues r such that base + r meets every class of integers beyond the bound.
    std::vector<std::uint64_t> residue_classes(const IntegerReduction& reduction) const;

    std::vector<Rule> rules_;
};

}  // namespace quorvel::cldr

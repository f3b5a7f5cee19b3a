/*
 * Tests the CLDR plural rule set against ICU and hand-worked cases. Two broad checks cover every
 * locale ICU lists: parsing ICU's rule text, then selecting a category for integer and decimal
 * operands as the icu_reference helper's ICU selection does. The narrower tests use literal rule
 * text to check CLDR syntax with samples, refusal of malformed text, the integer reduction derived
 * from a set, and its integer category bits.
 */
#include <quorvel/messages/internal/cldr_rules.h>

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <set>
#include <string>

#include "messages/icu_reference.h"

namespace {

using quorvel::PluralCategory;
using quorvel::cldr::Operands;
using quorvel::cldr::RuleSet;
using enum quorvel::PluralCategory;

// The module's own reading of ICU's rule text must select as ICU does, for every rule set
// ICU has: integers 0..1000 and decimals of one and two digits with integer parts 0..30.
TEST(CldrRules, EvaluationAgreesWithIcuForEveryLocale) {
    int32_t count = 0;
    const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
    std::set<std::string> seen;
    for (int32_t k = 0; k < count; ++k) {
        quorvel_test::IcuPlurals icu(locales[k]);
        std::string text = icu.rules_text();
        // Many locales share one rule text, so each distinct text is checked once.
        if (!seen.insert(text).second) {
            continue;
        }
        SCOPED_TRACE(std::string(locales[k].getName()) + ": " + text);
        std::optional<RuleSet> rules = RuleSet::parse(text);
        ASSERT_TRUE(rules.has_value());
        // Every ICU rule set must yield an integer reduction, not merely parse.
        ASSERT_TRUE(rules->integer_reduction().has_value());
        for (std::uint64_t n = 0; n <= 1000; ++n) {
            ASSERT_EQ(rules->select(Operands::integer(n)), icu.select(static_cast<double>(n)))
                << "n=" << n;
        }
        for (std::uint64_t i = 0; i <= 30; ++i) {
            for (int fraction = 0; fraction < 110; ++fraction) {
                // Values 0..9 give one digit, 10..19 give "00".."09" and 20..109 give "10".."99",
                // so each one- and two-digit fraction is met once; fraction 13 with i = 4 tests
                // "4.03".
                std::string digits =
                    fraction < 10 ? std::to_string(fraction)
                                  : (fraction < 20 ? "0" : "") + std::to_string(fraction - 10);
                std::string number = std::to_string(i) + "." + digits;
                ASSERT_EQ(rules->select(Operands::decimal(i, digits)), icu.select_decimal(number))
                    << number;
            }
        }
    }
    // Guards against the deduplication collapsing to a few texts, which would leave the sweep
    // above near empty.
    EXPECT_GT(seen.size(), 30u) << "ICU should have dozens of distinct rule sets";
}

TEST(CldrRules, ReadsCldrSyntaxWithSamples) {
    // The @integer and @decimal samples, the ellipsis included, must be accepted alongside the
    // conditions.
    auto rules = RuleSet::parse(
        "one: i = 1 and v = 0 @integer 1; few: n % 10 = 2..4, 7 and n % 100 != 12..14 "
        "@integer 2~4, 7; many: n is not 5 and f within 0..3 @decimal 0.0~1.5, …; other: "
        "@integer 0, 5 @decimal 1.5");
    ASSERT_TRUE(rules.has_value());
    ASSERT_EQ(rules->rules().size(), 4u);
    EXPECT_EQ(rules->select(Operands::integer(1)), one);
    EXPECT_EQ(rules->select(Operands::integer(7)), few);
    EXPECT_EQ(rules->select(Operands::integer(12)), many);  // not few, and 12 is not 5
    EXPECT_EQ(rules->select(Operands::integer(5)), other);
    EXPECT_EQ(rules->select(Operands::decimal(1, "5")), other);  // f = 5: not within 0..3
    // 1.2 has v = 1, so it is not one, and f = 2 lies within 0..3, so it is many.
    EXPECT_EQ(rules->select(Operands::decimal(1, "2")), many);
}

TEST(CldrRules, RefusesMalformedText) {
    // Each must be refused whole: no colon, unknown operand x, empty value, modulus 0, reversed
    // range, unknown category, missing semicolon, a literal past 64 bits, a dangling and, and not
    // with no relation.
    for (const char* bad : {"one", "one: x = 1", "one: n = ", "one: n mod 0 = 1", "one: n in 3..1",
                            "seven: n = 1", "one: n = 1 other: ", "one: n = 99999999999999999999",
                            "one: n = 1 and", "one: n not 1"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(RuleSet::parse(bad).has_value());
    }
    EXPECT_TRUE(RuleSet::parse("").has_value());  // no rule: everything is "other"
}

TEST(CldrRules, IntegerReductionStaysBeyondEveryBound) {
    struct Case {
        const char* rules;
        std::uint64_t modulus;
        std::uint64_t base;
        std::uint64_t bound;
    };
    // In each case here, base is the least multiple of modulus above bound, and modulus is the lcm
    // of the moduli used (lcm(6,4) = 12), or 1 with none, so base lands just past the largest
    // literal, as 101 for n = 100.
    const Case cases[] = {
        {"one: v = 0 and i % 10 = 1 and i % 100 != 11", 100, 100, 0},
        {"one: i = 0,1; many: e = 0 and i != 0 and i % 1000000 = 0 and v = 0", 1'000'000, 1'000'000,
         1},
        {"zero: n = 0; one: n = 1; few: n % 100 = 3..10; many: n % 100 = 11..99", 100, 100, 1},
        {"few: n = 3..6; many: n = 7..10", 1, 11, 10},
        {"one: n % 6 = 1 and n % 4 = 1", 12, 12, 0},
        {"one: n = 100", 1, 101, 100},
        {"", 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules);
        auto reduction = RuleSet::parse(c.rules)->integer_reduction();
        ASSERT_TRUE(reduction.has_value());
        EXPECT_EQ(reduction->modulus, c.modulus);
        EXPECT_EQ(reduction->base, c.base);
        EXPECT_EQ(reduction->bound, c.bound);
    }
    // A literal of 2^53 + 1 must leave the set without a reduction.
    EXPECT_FALSE(RuleSet::parse("one: n = 9007199254740993")->integer_reduction().has_value());
}

// The category sets found by classes, against a plain sweep of the integers.
TEST(CldrRules, IntegerCategoriesByClassesMatchASweep) {
    for (const char* text : {"one: n % 6 = 1 and n % 4 = 1; few: n % 12 = 5",
                             "one: i % 1000 = 7 and i % 10 = 7; few: i % 1000 = 17",
                             "one: n = 5; few: n % 100 = 5 and n != 5",
                             "one: i % 100 = 50..59 and i % 10 = 3; many: i % 10 = 3"}) {
        SCOPED_TRACE(text);
        auto rules = RuleSet::parse(text);
        ASSERT_TRUE(rules.has_value());
        unsigned swept = 0;
        // 100,000 spans many periods of every modulus used here, at most 1000, so the sweep meets
        // each category the rules can give.
        for (std::uint64_t n = 0; n < 100'000; ++n) {
            // Each category sets the bit at its enum value, building the set integer_category_bits
            // must report.
            swept |= 1u << static_cast<unsigned>(rules->select(Operands::integer(n)));
        }
        EXPECT_EQ(rules->integer_category_bits(), swept);
    }
}

}  // namespace

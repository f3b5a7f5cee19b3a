/*
 * Tests quorvel::PluralRules and its helpers. Locale names become BCP 47 tags, and category names
 * round-trip. Selection is checked against stated key values and against ICU through
 * quorvel_test::IcuPlurals, with integers going through signed, unsigned and double overloads and
 * decimals through text, where visible fraction digits matter. Integers beyond double precision
 * keep their last digits, malformed decimal text throws std::invalid_argument, and each locale
 * reports which categories integers and decimals can reach.
 */
#include <quorvel/messages/plural.h>

#include <gtest/gtest.h>

#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "messages/icu_reference.h"

namespace {

using quorvel::PluralCategory;
using quorvel::PluralRules;
using enum quorvel::PluralCategory;

TEST(LocaleNames, PosixNamesAndTagsBecomeBcp47) {
    struct Case {
        const char* name;
        const char* tag;
    };
    // POSIX names lose their codeset and @euro, @latin and @cyrillic become scripts, while
    // @valencia becomes a variant. C and POSIX become en-US with the posix variant, and tags
    // already in BCP 47 pass through. iw becomes he, and root becomes und.
    const Case cases[] = {
        {"ru_RU.UTF-8", "ru-RU"},
        {"fr", "fr"},
        {"pt_BR", "pt-BR"},
        {"sr_RS@latin", "sr-Latn-RS"},
        {"sr_RS@cyrillic", "sr-Cyrl-RS"},
        {"zh_TW", "zh-TW"},
        {"zh_TW.Big5", "zh-TW"},
        {"de_DE@euro", "de-DE"},
        {"de_DE.ISO-8859-15@euro", "de-DE"},
        {"ca_ES@valencia", "ca-ES-valencia"},
        {"C", "en-US-u-va-posix"},
        {"POSIX", "en-US-u-va-posix"},
        {"C.UTF-8", "en-US-u-va-posix"},
        {"pt-BR", "pt-BR"},
        {"sr-Latn-RS", "sr-Latn-RS"},
        {"es_419", "es-419"},
        {"zh_Hant_TW", "zh-Hant-TW"},
        {"iw_IL", "he-IL"},
        {"und", "und"},
        {"root", "und"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quorvel::to_bcp47(c.name), c.tag);
    }
    for (const char* bad :
         {"", "_RU", "ru__RU", "r1_RU", "ru_RU_", "pt-", "--", "averyverylongname"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(quorvel::to_bcp47(bad), std::invalid_argument);
        EXPECT_THROW(PluralRules{bad}, std::invalid_argument);
    }
}

TEST(PluralCategoryNames, RoundTrip) {
    // Every category's name maps back to that category. The lookup is case sensitive, so "One" is
    // not a name, and neither is empty text.
    for (int k = 0; k < quorvel::kPluralCategoryCount; ++k) {
        auto category = static_cast<PluralCategory>(k);
        EXPECT_EQ(quorvel::plural_category_from_name(quorvel::to_string(category)), category);
    }
    EXPECT_EQ(quorvel::plural_category_from_name("One"), std::nullopt);
    EXPECT_EQ(quorvel::plural_category_from_name(""), std::nullopt);
}

// The categories stated for key values, then every n in 0..200 and some decimals against
// ICU's own PluralRules.
struct KeyValue {
    // The written form counts: in English "1" is one but "1.0" is other, while in Arabic "1.0"
    // stays one.
    const char* number;  // an integer or a decimal as written
    PluralCategory expected;
};

struct LanguageTable {
    const char* locale;
    std::vector<KeyValue> values;
};

const std::vector<LanguageTable>& tables() {
    // Built once on first use and shared by both selection tests.
    static const std::vector<LanguageTable> all = {
        {"en_US.UTF-8",
         {{"0", other},
          {"1", one},
          {"2", other},
          {"11", other},
          {"101", other},
          {"1.0", other},
          {"1.5", other},
          {"1.50", other},
          {"2.1", other}}},
        {"fr_FR",
         {{"0", one},
          {"1", one},
          {"2", other},
          {"0.0", one},
          {"1.5", one},
          {"1.50", one},
          {"2.1", other},
          {"1000000", many},
          {"2000000", many},
          {"1000001", other}}},
        {"ru_RU.UTF-8",
         {{"0", many},
          {"1", one},
          {"2", few},
          {"4", few},
          {"5", many},
          {"11", many},
          {"12", many},
          {"21", one},
          {"22", few},
          {"101", one},
          {"111", many},
          {"1.0", other},
          {"1.5", other},
          {"2.1", other}}},
        {"pl_PL",
         {{"0", many},
          {"1", one},
          {"2", few},
          {"5", many},
          {"12", many},
          {"21", many},
          {"22", few},
          {"1.0", other},
          {"1.5", other},
          {"1.50", other}}},
        {"ar_EG",
         {{"0", zero},
          {"1", one},
          {"2", two},
          {"3", few},
          {"10", few},
          {"11", many},
          {"99", many},
          {"100", other},
          {"102", other},
          {"103", few},
          {"1.0", one},
          {"1.5", other},
          {"1.50", other}}},
        {"ja_JP.EUC-JP",
         {{"0", other}, {"1", other}, {"2", other}, {"1.5", other}, {"1.50", other}}},
    };
    return all;
}

TEST(PluralRulesSelect, KeyValuesAsStated) {
    for (const LanguageTable& table : tables()) {
        PluralRules rules(table.locale);
        for (const KeyValue& value : table.values) {
            SCOPED_TRACE(std::string(table.locale) + " " + value.number);
            EXPECT_EQ(rules.select_decimal(value.number), value.expected);
            std::string text = value.number;
            if (text.find('.') == std::string::npos) {
                // Integers are also checked through the signed and unsigned 64-bit overloads,
                // which must agree with the text.
                EXPECT_EQ(rules.select(std::stoll(text)), value.expected);
                EXPECT_EQ(rules.select(std::stoull(text)), value.expected);
            }
        }
    }
}

TEST(PluralRulesSelect, AgreesWithIcuForIntegersAndDecimals) {
    for (const LanguageTable& table : tables()) {
        PluralRules rules(table.locale);
        quorvel_test::IcuPlurals icu(table.locale);
        for (int n = 0; n <= 200; ++n) {
            SCOPED_TRACE(std::string(table.locale) + " n=" + std::to_string(n));
            EXPECT_EQ(rules.select(n), icu.select(static_cast<double>(n)));
            // A negative integer takes the category of its magnitude, and the unsigned short
            // overload agrees as well.
            EXPECT_EQ(rules.select(-n), icu.select(static_cast<double>(n)));
            EXPECT_EQ(rules.select(static_cast<unsigned short>(n)),
                      icu.select(static_cast<double>(n)));
        }
        for (double x : {0.0, 1.0, 1.5, 2.1, 0.5, 10.25, -1.5}) {
            SCOPED_TRACE(std::string(table.locale) + " x=" + std::to_string(x));
            EXPECT_EQ(rules.select(x), icu.select(x));
        }
        // Trailing zeros are kept on both sides, so "1.50" has two visible fraction digits and "3"
        // has none.
        for (const char* text : {"1.50", "1.0", "0.00", "2.10", "21.000", "3"}) {
            SCOPED_TRACE(std::string(table.locale) + " " + text);
            EXPECT_EQ(rules.select_decimal(text), icu.select_decimal(text));
        }
    }
}

// ICU holds operands as doubles: 10^17 + 1 is 10^17 to it, so Russian gets "many" for a
// number ending in 01. The reduction keeps the last digits.
TEST(PluralRulesSelect, IntegersBeyondDoublePrecisionKeepTheirLastDigits) {
    PluralRules russian("ru");
    quorvel_test::IcuPlurals icuRussian("ru");
    EXPECT_EQ(icuRussian.select(1e17 + 1), many) << "ICU's double arithmetic, shown";
    // 10^17 + 1 ends in 01, so keeping the last digits gives one where ICU says many; 10^17 + 22
    // ends in 22 and is few.
    EXPECT_EQ(russian.select(std::uint64_t{100'000'000'000'000'001}), one);
    EXPECT_EQ(russian.select(std::uint64_t{100'000'000'000'000'022}), few);
    EXPECT_EQ(russian.select(std::numeric_limits<std::uint64_t>::max()), many);  // ...615
    // The int64 extremes end in 08 and 07, so Russian gives many for both, the negative one
    // included.
    EXPECT_EQ(russian.select(std::numeric_limits<std::int64_t>::min()), many);   // ...808
    EXPECT_EQ(russian.select(std::numeric_limits<std::int64_t>::max()), many);   // ...807
    // Forty-digit decimals exceed every integer type, yet ending in 21 still gives one, ending in
    // 11 gives many, and any fraction gives other.
    EXPECT_EQ(russian.select_decimal("1000000000000000000000000000000000000021"), one);
    EXPECT_EQ(russian.select_decimal("-1000000000000000000000000000000000000011"), many);
    EXPECT_EQ(russian.select_decimal("1000000000000000000000000000000000000021.5"), other);
    EXPECT_EQ(russian.select(1e30), many);  // an integral double beyond 2^64

    PluralRules french("fr");
    // French gives many to whole millions, as 1000000 and 2000000 are in the table, so the
    // reduction must keep at least six trailing digits: 10^24 is many and 10^24 + 1 is other.
    EXPECT_EQ(french.select_decimal("1000000000000000000000000"), many);
    EXPECT_EQ(french.select_decimal("1000000000000000000000001"), other);
    EXPECT_EQ(french.select(std::uint64_t{9'000'000'000'000'000'000}), many);

    PluralRules arabic("ar");
    // 10^20 lies beyond uint64, so only the decimal text reaches it. Its last two digits decide,
    // just as 3, 100 and 11 do in the table: 03 is few, 00 is other and 11 is many.
    EXPECT_EQ(arabic.select_decimal("100000000000000000003"), few);
    EXPECT_EQ(arabic.select_decimal("100000000000000000000"), other);
    EXPECT_EQ(arabic.select_decimal("100000000000000000011"), many);
}

TEST(PluralRulesSelect, MalformedDecimalsAreRefused) {
    PluralRules english("en");
    // Refused: empty text, a sign alone, a dot missing digits on one side, exponents, commas, a
    // leading space, a second dot, hex, a non-ASCII digit, and sixteen fraction digits, while
    // fifteen pass below.
    for (const char* bad :
         {"", "-", "1.", ".5", "1e5", "1,5", " 1", "1.2.3", "0x10", "١", "1.1234567890123456"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(english.select_decimal(bad), std::invalid_argument);
    }
    // A leading plus sign and leading zeros are accepted, and NaN and infinities give other rather
    // than throwing.
    EXPECT_EQ(english.select_decimal("+1"), one);
    EXPECT_EQ(english.select_decimal("0001"), one);
    EXPECT_EQ(english.select_decimal("1.123456789012345"), other);
    EXPECT_EQ(english.select(std::numeric_limits<double>::quiet_NaN()), other);
    EXPECT_EQ(english.select(-std::numeric_limits<double>::infinity()), other);
}

TEST(PluralRulesCategories, IntegerAndDecimalSets) {
    struct Case {
        const char* locale;
        std::vector<PluralCategory> all, integers, decimals;
    };
    // integer_categories and decimal_categories are the parts of categories that each kind of
    // number can reach. Russian integers never give other, Czech many comes only from decimals,
    // Lithuanian decimals reach all four, and Arabic integers and decimals both reach all six.
    const Case cases[] = {
        {"en", {one, other}, {one, other}, {other}},
        {"fr", {one, many, other}, {one, many, other}, {one, other}},
        {"ru", {one, few, many, other}, {one, few, many}, {other}},
        {"pl", {one, few, many, other}, {one, few, many}, {other}},
        {"cs", {one, few, many, other}, {one, few, other}, {many}},
        {"lt", {one, few, many, other}, {one, few, other}, {one, few, many, other}},
        {"ar",
         {zero, one, two, few, many, other},
         {zero, one, two, few, many, other},
         {zero, one, two, few, many, other}},
        {"ja", {other}, {other}, {other}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        PluralRules rules(c.locale);
        EXPECT_EQ(rules.categories(), c.all);
        EXPECT_EQ(rules.integer_categories(), c.integers);
        EXPECT_EQ(rules.decimal_categories(), c.decimals);
    }
}

TEST(PluralRulesCategories, UnknownLanguageHasRootRules) {
    // An unknown language falls back to root rules: other is its only category, and it still has a
    // non-empty rules text.
    PluralRules rules("xx_YY");
    EXPECT_EQ(rules.categories(), std::vector<PluralCategory>{other});
    EXPECT_EQ(rules.select(1), other);
    EXPECT_FALSE(rules.rules_text().empty());
}

}  // namespace

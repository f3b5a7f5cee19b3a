/*
 * Tests generating a gettext Plural-Forms header from CLDR plural rules, comparing any header with
 * such rules, and parsing and evaluating headers. gettext_plurals yields the header, nplurals and
 * the CLDR category behind each index. PluralForms::parse reads the header or throws
 * PluralFormsError with an offset, and evaluate computes the C-like expression over unsigned
 * 64-bit n, with no value on division by zero. compare_plural_forms checks a parsed header against
 * rules over a range of n and reports the first n where they disagree, with a reason naming it.
 */
#include <quorvel/messages/gettext_plural.h>

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <set>
#include <string>
#include <vector>

namespace {

using quorvel::compare_plural_forms;
using quorvel::gettext_plurals;
using quorvel::GettextPlurals;
using quorvel::PluralCategory;
using quorvel::PluralForms;
using quorvel::PluralFormsError;
using quorvel::PluralRules;
using enum quorvel::PluralCategory;

// The generated header of each language, and the expression gettext's documentation and
// catalogs commonly use for it where that one agrees with CLDR over 0..10,000.
struct Language {
    const char* locale;
    std::vector<PluralCategory> categories;  // gettext index -> CLDR category
    const char* usual;                       // nullptr: the usual one disagrees (below)
};

// Built once on first call and shared by the tests below.
const std::vector<Language>& languages() {
    static const std::vector<Language> all = {
        {"en", {one, other}, "nplurals=2; plural=(n != 1);"},
        {"fr", {one, many, other}, "nplurals=2; plural=(n > 1);"},
        {"de", {one, other}, "nplurals=2; plural=(n != 1);"},
        {"ru",
         {one, few, many},
         "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || "
         "n%100>=20) ? 1 : 2);"},
        {"uk",
         {one, few, many},
         "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || "
         "n%100>=20) ? 1 : 2);"},
        {"pl",
         {one, few, many},
         "nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);"},
        {"cs", {one, few, other}, "nplurals=3; plural=(n==1) ? 0 : (n>=2 && n<=4) ? 1 : 2;"},
        {"ar",
         {zero, one, two, few, many, other},
         "nplurals=6; plural=(n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : "
         "n%100>=11 ? 4 : 5);"},
        {"ja", {other}, "nplurals=1; plural=0;"},
        {"zh_CN", {other}, "nplurals=1; plural=0;"},
        {"ga",
         {one, two, few, many, other},
         "nplurals=5; plural=(n==1 ? 0 : n==2 ? 1 : n>=3 && n<=6 ? 2 : n>=7 && n<=10 ? 3 : 4);"},
        {"cy", {zero, one, two, few, many, other}, nullptr},
        {"he", {one, two, other}, nullptr},
        {"lt",
         {one, few, other},
         "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && (n%100<10 || n%100>=20) ? 1 "
         ": 2);"},
        {"ro",
         {one, few, other},
         "nplurals=3; plural=(n==1 ? 0 : (n==0 || (n%100 > 0 && n%100 < 20)) ? 1 : 2);"},
        {"sl",
         {one, two, few, other},
         "nplurals=4; plural=(n%100==1 ? 0 : n%100==2 ? 1 : n%100==3 || n%100==4 ? 2 : 3);"},
    };
    return all;
}

TEST(GettextPlurals, GeneratedFromCldrAgreeWithCldrAndTheUsualExpressions) {
    for (const Language& language : languages()) {
        SCOPED_TRACE(language.locale);
        PluralRules rules(language.locale);
        GettextPlurals made = gettext_plurals(rules);
        // Index k of the header stands for categories[k]; index_of must invert that mapping.
        EXPECT_EQ(made.categories, language.categories);
        EXPECT_EQ(made.nplurals, language.categories.size());
        for (std::size_t k = 0; k < made.categories.size(); ++k) {
            EXPECT_EQ(made.index_of(made.categories[k]), k);
        }
        PluralForms forms = PluralForms::parse(made.header);
        EXPECT_EQ(forms.nplurals(), made.nplurals);
        // The generated header is compared with the rules it came from, and the category found
        // behind each index must match the generated list.
        auto own = compare_plural_forms(forms, rules);
        EXPECT_TRUE(own.agrees()) << made.header << ": " << own.reason;
        for (std::size_t k = 0; k < made.categories.size(); ++k) {
            // French's many index is skipped: its first member is 10^6, past the range compared by
            // default, so the comparison meets no n for it.
            if (made.categories[k] != many || std::string(language.locale) != "fr") {
                EXPECT_EQ(own.categories[k], made.categories[k]) << "index " << k;
            }
        }
        // Customary catalog expressions must agree too where listed; French's n > 1 does only
        // because 10^6 lies out of range.
        if (language.usual != nullptr) {
            auto usual = compare_plural_forms(PluralForms::parse(language.usual), rules);
            EXPECT_TRUE(usual.agrees()) << language.usual << ": " << usual.reason;
        }
    }
}

// By construction the generated expression sorts integers as CLDR does; so for every rule
// set ICU has.
TEST(GettextPlurals, GeneratedAgreeWithCldrForEveryLocale) {
    int32_t count = 0;
    const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
    std::set<std::string> seen;
    for (int32_t k = 0; k < count; ++k) {
        PluralRules rules(locales[k].getName());
        // Locales sharing a rule text are checked once.
        if (!seen.insert(rules.rules_text()).second) {
            continue;
        }
        GettextPlurals made = gettext_plurals(rules);
        SCOPED_TRACE(std::string(locales[k].getName()) + ": " + made.header);
        auto comparison = compare_plural_forms(PluralForms::parse(made.header), rules);
        EXPECT_TRUE(comparison.agrees()) << comparison.reason;
    }
    EXPECT_GT(seen.size(), 30u);
}

TEST(GettextPlurals, ExactHeadersOfSomeLanguages) {
    // The usual Russian form excludes n%100 in 10..19, but with n%10 in 2..4 only 12..14 can occur
    // there, so both sort integers alike.
    EXPECT_EQ(gettext_plurals(PluralRules("en_US")).header, "nplurals=2; plural=(n==1 ? 0 : 1);");
    EXPECT_EQ(gettext_plurals(PluralRules("ja_JP")).header, "nplurals=1; plural=0;");
    EXPECT_EQ(gettext_plurals(PluralRules("ru_RU")).header,
              "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
              "(n%100<12 || n%100>14) ? 1 : 2);");
    EXPECT_EQ(gettext_plurals(PluralRules("fr_FR")).header,
              "nplurals=3; plural=(n==0 || n==1 ? 0 : n!=0 && n%1000000==0 ? 1 : 2);");
    // French has no two, so no index maps to it.
    EXPECT_EQ(gettext_plurals(PluralRules("fr")).index_of(two), std::nullopt);
}

TEST(GettextPlurals, DisagreementsNameTheFirstN) {
    struct Case {
        const char* locale;
        const char* header;
        std::uint64_t first;
    };
    // Each first is where the header puts n on an index already tied to another category, gives
    // one category a second index, or yields no valid index: for Welsh, 3 (few) joins 0 (zero) on
    // index 2; for the second Hebrew header, 20 is other like 0 but gets index 2 while 0 had 3;
    // for Russian without a teen check, 12 (many) joins 2 (few) on index 1.
    const Case cases[] = {
        // Welsh as older catalogs have it: 0 and 3 share an index, CLDR parts them.
        {"cy", "nplurals=4; plural=(n==1) ? 0 : (n==2) ? 1 : (n != 8 && n != 11) ? 2 : 3;", 3},
        {"he", "nplurals=2; plural=(n != 1);", 2},  // 0 is "other", 2 "two": one index
        {"he", "nplurals=4; plural=(n==1 ? 0 : n==2 ? 1 : n>10 && n%10==0 ? 2 : 3);", 20},
        {"pl", "nplurals=2; plural=(n != 1);", 2},
        {"ru", "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 ? 1 : 2);", 12},
        {"en", "nplurals=2; plural=n>1000 ? 0 : n != 1;", 1001},
        {"en", "nplurals=2; plural=n == 5000 ? 7 : n != 1;", 5000},         // index past nplurals
        {"en", "nplurals=2; plural=n == 40 ? n / (n - 40) : n != 1;", 40},  // division by zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + ": " + c.header);
        auto comparison = compare_plural_forms(PluralForms::parse(c.header), PluralRules(c.locale));
        EXPECT_FALSE(comparison.agrees());
        EXPECT_EQ(comparison.first_disagreement, c.first);
        // The reason text must name the offending n as "n = " followed by its value.
        EXPECT_NE(comparison.reason.find("n = " + std::to_string(c.first)), std::string::npos)
            << comparison.reason;
    }
    // Beyond the range compared, disagreements are not seen: French's "many" from 10^6.
    EXPECT_TRUE(
        compare_plural_forms(PluralForms::parse("nplurals=2; plural=n>1;"), PluralRules("fr"))
            .agrees());
    // A limit of 1,000,000 reaches many's first member, which n > 1 puts on the index already
    // holding other.
    EXPECT_EQ(compare_plural_forms(PluralForms::parse("nplurals=2; plural=n>1;"), PluralRules("fr"),
                                   1'000'000)
                  .first_disagreement,
              1'000'000u);
}

TEST(PluralFormsEvaluation, OperatorsAsInC) {
    struct Case {
        const char* expression;
        std::uint64_t n;
        std::uint64_t value;
    };
    // Arithmetic is unsigned 64-bit, so "18446744073709551615 + n" with n = 1 wraps to 0; the
    // short-circuit cases would divide by zero if the skipped side ran.
    const Case cases[] = {
        {"n", 7, 7},
        {"n+2*3", 1, 7},
        {"(n+2)*3", 1, 9},
        {"n-1", 0, UINT64_MAX},  // unsigned, as gettext
        {"n/2", 7, 3},
        {"n%3", 7, 1},
        {"!n", 0, 1},
        {"!!n", 5, 1},
        {"n<2", 1, 1},
        {"n>2", 2, 0},
        {"n<=2", 2, 1},
        {"n>=3", 2, 0},
        {"n==1", 1, 1},
        {"n!=1", 1, 0},
        {"n==1 || n==2", 2, 1},
        {"n==1 && n==2", 1, 0},
        {"n ? 10 : 20", 0, 20},
        {"n==1 ? 0 : n==2 ? 1 : 2", 2, 1},  // right-associative
        {"1 ? 2 : 3 ? 4 : 5", 0, 2},
        {"n - 1 - 1", 5, 3},   // left-associative
        {"n == 1 < 2", 1, 1},  // < binds tighter than ==
        {"0 && n/0", 3, 0},    // short-circuit: no division
        {"1 || n%0", 3, 1},
        {"n ? 1 : n/0", 1, 1},
        {"18446744073709551615 + n", 1, 0},
        {" \t( n )\n", 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        PluralForms forms = PluralForms::parse(std::string("nplurals=2; plural=") + c.expression);
        EXPECT_EQ(forms.evaluate(c.n), c.value);
    }
}

TEST(PluralFormsEvaluation, DivisionByZeroIsAnError) {
    // n = 0 fails at 10 / n and n = 3 at 1 % (n - 3), while n = 5 gives 10/5 + 1%2 = 2 + 1 = 3.
    PluralForms forms = PluralForms::parse("nplurals=2; plural=10 / n + 1 % (n - 3);");
    EXPECT_EQ(forms.evaluate(0), std::nullopt);
    EXPECT_EQ(forms.evaluate(3), std::nullopt);
    EXPECT_EQ(forms.evaluate(5), 3u);
}

TEST(PluralFormsParsing, HeadersInEitherOrderAndSpacing) {
    PluralForms a = PluralForms::parse(" plural = n != 1 ;  nplurals = 2 ");
    EXPECT_EQ(a.nplurals(), 2u);
    // The expression is kept without the spaces around it.
    EXPECT_EQ(a.expression(), "n != 1");
    EXPECT_EQ(a.evaluate(1), 0u);
}

TEST(PluralFormsParsing, HostileInputIsRefusedQuickly) {
    // These four inputs nest or chain thousands deep and must be refused; their offsets are not
    // checked.
    std::string deep =
        "nplurals=2; plural=" + std::string(5000, '(') + "n" + std::string(5000, ')');
    std::string bangs = "nplurals=2; plural=" + std::string(100000, '!') + "n";
    std::string chain = "nplurals=2; plural=n";
    for (int k = 0; k < 2000; ++k) {
        chain += "+n";
    }
    std::string conditionals = "nplurals=2; plural=";
    for (int k = 0; k < 2000; ++k) {
        conditionals += "n ? 1 : ";
    }
    conditionals += "0";
    struct Case {
        std::string header;
        std::size_t offset;  // where the error is reported
    };
    // Offsets count from the header's start: "nplurals=2; plural=" is 19 characters, so 19 is the
    // expression's start and 21 its third character, as the $ in "n $ 1". Bad counts, 0 and 101
    // alike, are reported at the value's offset 9, and a missing key or garbage at 0.
    const std::vector<Case> cases = {
        {deep, std::string::npos},
        {bangs, std::string::npos},
        {chain, std::string::npos},
        {conditionals, std::string::npos},
        {"nplurals=2; plural=n+99999999999999999999", 21},
        {"nplurals=2; plural=n +", 22},
        {"nplurals=2; plural=(n", 21},
        {"nplurals=2; plural=n ? 1", 24},
        {"nplurals=2; plural=n = 1", 21},
        {"nplurals=2; plural=x", 19},
        {"nplurals=2; plural=nn", 19},
        {"nplurals=2; plural=-n", 19},
        {"nplurals=2; plural=n $ 1", 21},
        {"nplurals=2; plural=", 19},
        {"nplurals=0; plural=0", 9},
        {"nplurals=101; plural=0", 9},
        {"nplurals=x; plural=0", 9},
        {"plural=0", 0},
        {"nplurals=2", 0},
        {"nplurals=2; plural=0; colour=red", 21},
        {"garbage", 0},
        {"", 0},
        {std::string("nplurals=2; plural=n\0", 21), 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header.substr(0, 60));
        try {
            PluralForms::parse(c.header);
            // parse must throw; returning at all fails the case.
            ADD_FAILURE() << "accepted";
        } catch (const PluralFormsError& e) {
            // npos marks the cases whose offset is left unchecked.
            if (c.offset != std::string::npos) {
                EXPECT_EQ(e.offset(), c.offset) << e.what();
            }
        }
    }
    // Deep but within the bounds: fine.
    std::string nested =
        "nplurals=2; plural=" + std::string(50, '(') + "n%2" + std::string(50, ')');
    // Fifty levels stay within the limits, and 3 % 2 gives 1.
    EXPECT_EQ(PluralForms::parse(nested).evaluate(3), 1u);
}

}  // namespace

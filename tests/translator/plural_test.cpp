// Plural messages through the Translator: the category each language's CLDR rules (ICU's)
// give a count picks the entry, [other] stands in for a missing one, and the fallback
// language is asked by its own rules.

#include <quorvel/messages/plural.h>
#include <quorvel/translator.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "translator/translator_test_support.h"

namespace {

using quorvel::Missing;
using quorvel::PluralCategory;
using quorvel::PluralRules;
using quorvel::Translator;
using quorvel_test::Branch;
using quorvel_test::Entry;
using quorvel_test::LangDir;

std::u16string Utf16(const std::string& ascii) {
    return {ascii.begin(), ascii.end()};
}

// A plural message whose every entry's text is its own category name.
std::u16string EveryCategory(const std::u16string& tag) {
    std::u16string entries;
    for (int k = 0; k < quorvel::kPluralCategoryCount; ++k) {
        std::u16string name = Utf16(std::string(to_string(static_cast<PluralCategory>(k))));
        entries += Entry(name, name);
    }
    return Branch(tag, entries);
}

std::string Name(PluralCategory category) {
    return std::string(to_string(category));
}

struct LanguageCase {
    std::string code;
    // Counts whose category a reader of the language knows, as a check on the comparison.
    std::vector<std::pair<double, std::string>> known;
};

TEST(TranslatorPluralTest, CategoriesAreTheLanguagesOwnAsIcuGivesThem) {
    const std::vector<LanguageCase> cases = {
        {"en_US", {{1, "one"}, {0, "other"}, {2, "other"}, {1.5, "other"}}},
        {"fr_FR", {{0, "one"}, {1, "one"}, {1.5, "one"}, {2, "other"}, {1000000, "many"}}},
        {"ru_RU",
         {{1, "one"}, {21, "one"}, {22, "few"}, {5, "many"}, {11, "many"}, {1.5, "other"}}},
        {"pl_PL", {{1, "one"}, {22, "few"}, {21, "many"}, {12, "many"}, {0.5, "other"}}},
        {"ar_EG", {{0, "zero"}, {1, "one"}, {2, "two"}, {3, "few"}, {11, "many"}, {100, "other"}}},
        {"ja_JP", {{0, "other"}, {1, "other"}, {2.5, "other"}}},
    };
    const std::vector<double> decimals = {0.0, 0.5, 1.0, 1.5, 2.25, 11.3, 21.1, 101.7, 1e6, 2.5e6};
    for (const LanguageCase& test : cases) {
        SCOPED_TRACE(test.code);
        LangDir dir{{test.code + ".lang", Utf16(test.code), EveryCategory(u"Files")}};
        Translator tr = Translator::open(dir.path(), {{test.code}, ""});
        ASSERT_NE(tr.current(), nullptr);
        const PluralRules rules(test.code);
        for (int n = 0; n <= 200; ++n) {
            ASSERT_EQ(tr.plural("Files", n), Name(rules.select(n))) << n;
            ASSERT_EQ(tr.plural("Files", -n), Name(rules.select(n))) << -n;
        }
        for (double x : decimals) {
            EXPECT_EQ(tr.plural("Files", x), Name(rules.select(x))) << x;
        }
        for (std::uint64_t big : {std::uint64_t{1000000}, std::uint64_t{1} << 62,
                                  std::numeric_limits<std::uint64_t>::max()}) {
            EXPECT_EQ(tr.plural("Files", big), Name(rules.select(big))) << big;
        }
        EXPECT_EQ(tr.plural("Files", std::numeric_limits<std::int64_t>::min()),
                  Name(rules.select(std::numeric_limits<std::int64_t>::min())));
        EXPECT_EQ(tr.plural("Files", static_cast<short>(2)), Name(rules.select(2)));
        for (const auto& [count, category] : test.known) {
            EXPECT_EQ(tr.plural("Files", count), category) << count;
        }
    }
}

// Russian with [one] and [other] only; English, the fallback, with its own two; "Items"
// only in English; "Nowhere" nowhere.
LangDir RussianOverEnglish() {
    return LangDir{
        {"ru_RU.lang", u"ru_RU",
         Branch(u"Files", Entry(u"one", u"ru one") + Entry(u"other", u"ru other")) +
             Branch(u"Dialog", Branch(u"Pages", Entry(u"few", u"ru few") +
                                                    Entry(u"other", u"ru other page"))) +
             Branch(u"Odd", Entry(u"two", u"ru two") + Entry(u"few", u"ru few odd"))},
        {"en_US.lang", u"en_US",
         Branch(u"Items", Entry(u"one", u"en one") + Entry(u"other", u"en other")) +
             Branch(u"Odd", Entry(u"one", u"en odd one") + Entry(u"other", u"en odd other"))},
    };
}

TEST(TranslatorPluralTest, AMissingCategoryTakesOtherAndContextsNest) {
    LangDir dir = RussianOverEnglish();
    Translator tr = Translator::open(dir.path(), {{"ru"}});
    std::vector<Missing> told;
    tr.on_missing([&told](const Missing& missing) { told.push_back(missing); });
    EXPECT_EQ(tr.plural("Files", 1), "ru one");
    EXPECT_EQ(tr.plural("Files", 21), "ru one");
    EXPECT_EQ(tr.plural("Files", 3), "ru other");  // few, which the file lacks
    EXPECT_EQ(tr.plural("Files", 5), "ru other");  // many
    EXPECT_EQ(tr.plural("Files", 2.5), "ru other");
    EXPECT_EQ(tr.plural("Dialog", "Pages", 3), "ru few");
    EXPECT_EQ(tr.plural("Dialog", "Pages", 1), "ru other page");
    EXPECT_EQ(tr.plural("Dialog/Pages", "Nowhere", 1), "Nowhere");
    // [two] is no Russian category: a Russian count never reaches it.
    EXPECT_EQ(tr.plural("Odd", 2), "ru few odd");
    EXPECT_TRUE(told.size() == 2 && told[0].tag == "Nowhere" && told[0].language == "ru_RU" &&
                told[0].context == (std::vector<std::string>{"Dialog", "Pages"}))
        << told.size();
}

TEST(TranslatorPluralTest, TheFallbackLanguageChoosesByItsOwnRules) {
    LangDir dir = RussianOverEnglish();
    Translator tr = Translator::open(dir.path(), {{"ru"}});
    std::map<std::pair<std::string, std::string>, int> told;
    tr.on_missing([&told](const Missing& missing) { ++told[{missing.tag, missing.language}]; });
    // Russian would say "one" for 21 and "few" for 2; English says "other" to both.
    EXPECT_EQ(tr.plural("Items", 21), "en other");
    EXPECT_EQ(tr.plural("Items", 2), "en other");
    EXPECT_EQ(tr.plural("Items", 1), "en one");
    EXPECT_EQ(tr.plural("Nowhere", 1), "Nowhere");
    EXPECT_EQ(tr.plural("Nowhere", 2), "Nowhere");
    using Told = std::map<std::pair<std::string, std::string>, int>;
    EXPECT_EQ(
        told,
        (Told{{{"Items", "ru_RU"}, 1}, {{"Nowhere", "ru_RU"}, 1}, {{"Nowhere", "en_US"}, 1}}));
    // A text is no plural message, and a plural message is no text.
    EXPECT_EQ(tr.text("Files"), "Files");
    ASSERT_TRUE(tr.use("en"));
    EXPECT_EQ(tr.plural("Files", 1), "Files");
}

TEST(TranslatorPluralTest, ACodeIcuCannotReadGetsTheRootRules) {
    LangDir dir{{"odd.lang", u"de_DE!!", EveryCategory(u"Files")}};
    Translator tr = Translator::open(dir.path(), {{"de_DE!!"}, ""});
    ASSERT_NE(tr.current(), nullptr);
    for (int n : {0, 1, 2, 5}) {
        EXPECT_EQ(tr.plural("Files", n), "other") << n;
    }
}

TEST(TranslatorPluralTest, WithoutLanguagesTheTagIsTheText) {
    Translator none;
    EXPECT_EQ(none.plural("Files", 1), "Files");
    EXPECT_EQ(none.format_plural("{0} files", 3), "{0} files");
    LangDir empty{};
    Translator tr = Translator::open(empty.path());
    EXPECT_EQ(tr.current(), nullptr);
    EXPECT_EQ(tr.plural("Files", 1), "Files");
    EXPECT_EQ(tr.format_plural("{0} files", 1234), "1,234 files");  // root's conventions
}

}  // namespace

// The rule that chooses a language: which locale names fit, which count as English, which
// record wins, and the name-order listing of a language directory.

#include <quorvel/mutilang/lang_choice.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/lang_files.h"
#include "support/temp_dir.h"

namespace {

using MUTILANG_Quorvel::IsEnglishLocale;
using MUTILANG_Quorvel::LanguageChoice;
using MUTILANG_Quorvel::ListLangDir;
using MUTILANG_Quorvel::LocaleFits;
using quorvel_test::TempDir;

struct FitCase {
    const wchar_t* process;
    const wchar_t* file;
    bool fits;
};

TEST(LocaleFits, TheNameOrALeadingPartEndingBeforeUnderscoreDotOrAt) {
    const FitCase cases[] = {
        // Leading parts that end at a component boundary, and the whole name.
        {L"de_DE.UTF-8@euro", L"de", true},
        {L"de_DE.UTF-8@euro", L"de_DE", true},
        {L"de_DE.UTF-8@euro", L"de_DE.UTF-8", true},
        {L"de_DE.UTF-8@euro", L"de_DE.UTF-8@euro", true},
        // Substrings that are no leading part: Basque, Romanian, Urdu, the code, the modifier.
        {L"de_DE.UTF-8@euro", L"eu", false},
        {L"de_DE.UTF-8@euro", L"ro", false},
        {L"de_DE.UTF-8@euro", L"ur", false},
        {L"de_DE.UTF-8@euro", L"UTF-8", false},
        {L"de_DE.UTF-8@euro", L"DE", false},
        {L"de_DE.UTF-8@euro", L"@euro", false},
        {L"de_DE.UTF-8@euro", L"euro", false},
        // Leading parts that end inside a component, longer names, other cases, blanks.
        {L"de_DE.UTF-8@euro", L"d", false},
        {L"de_DE.UTF-8@euro", L"de_D", false},
        {L"de_DE.UTF-8@euro", L"de_DE.UTF", false},
        {L"de_DE.UTF-8@euro", L"de_DE.UTF-8@eur", false},
        {L"de_DE.UTF-8@euro", L"de_DE.UTF-8@euro2", false},
        {L"de_DE.UTF-8@euro", L"de_de", false},
        {L"de_DE.UTF-8@euro", L" de", false},
        {L"de_DE.UTF-8@euro", L"de ", false},
        // Windows names: a part ends before "_" or "."; a blank is no boundary.
        {L"English_United States.1252", L"English_United States", true},
        {L"English_United States.1252", L"English_United States.1252", true},
        {L"English_United States.1252", L"English", true},
        {L"English_United States.1252", L"English_United", false},
        {L"English_United States.1252", L"United States", false},
        {L"German_Germany.1252", L"English_United States", false},
        // Short POSIX names.
        {L"zh_TW", L"zh_TW", true},
        {L"zh_TW", L"zh", true},
        {L"zh_TW", L"zh_TW.UTF-8", false},
        {L"zh_TW", L"TW", false},
        {L"C.UTF-8", L"C", true},
        {L"C", L"C.UTF-8", false},
        {L"C", L"C", true},
        {L"POSIX", L"P", false},
        // The empty name fits every locale, the empty locale included; null counts as empty.
        {L"de_DE.UTF-8@euro", L"", true},
        {L"", L"", true},
        {L"", L"C", false},
        {nullptr, L"", true},
        {L"C", nullptr, true},
        {nullptr, L"C", false},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "process \"" << (c.process ? c.process : L"<null>")
                                        << "\", file \"" << (c.file ? c.file : L"<null>") << "\"");
        EXPECT_EQ(LocaleFits(c.process, c.file), c.fits);
    }
}

TEST(IsEnglishLocale, ContainsEnglishUnitedEnUsOrEnGb) {
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"en_US", true},
        {L"en_GB", true},
        {L"en_US.UTF-8", true},
        {L"en_GB.ISO-8859-1@x", true},
        {L"English_United States", true},
        {L"English_United Kingdom", true},
        {L"my en_GB", true},  // contained anywhere in the name
        {L"en", false},
        {L"en_AU", false},
        {L"EN_us", false},
        {L"english_united states", false},
        {L"English", false},
        {L"", false},
        {nullptr, false},
    };
    for (const auto& [locale, english] : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << (locale ? locale : L"<null>") << "\"");
        EXPECT_EQ(IsEnglishLocale(locale), english);
    }
}

struct ChoiceCase {
    const char* title;
    const wchar_t* process;
    std::vector<const wchar_t*> records;  // locale names in listing order
    size_t fitting;
    size_t english;
    size_t chosen;
};

TEST(LanguageChoice, TheLastFittingElseTheLastEnglish) {
    constexpr size_t kNone = LanguageChoice::kNone;
    const ChoiceCase cases[] = {
        {"no records", L"de_DE.UTF-8", {}, kNone, kNone, kNone},
        {"the last fitting wins over English",
         L"de_DE.UTF-8",
         {L"de", L"en_US", L"de_DE", L"zh_TW"},
         2,
         1,
         2},
        {"without a fit the last English",
         L"fr_FR.UTF-8",
         {L"en_US", L"de_DE", L"en_GB", L"zh_TW"},
         kNone,
         2,
         2},
        {"neither", L"fr_FR.UTF-8", {L"de_DE", L"eu", L"EN_us"}, kNone, kNone, kNone},
        {"Basque does not fit a German euro locale",
         L"de_DE.UTF-8@euro",
         {L"eu", L"en_US", L"ro"},
         kNone,
         1,
         1},
        {"the empty name fits, so English is not needed",
         L"ja_JP.EUC-JP",
         {L"", L"en_US"},
         0,
         1,
         0},
        {"one record may be both", L"en_US.UTF-8", {L"en_GB", L"en_US"}, 1, 1, 1},
        {"Windows names: the first fits, the later English one is engLang",
         L"English_United States.1252",
         {L"English_United States", L"English_United Kingdom"},
         0,
         1,
         0},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.title);
        LanguageChoice choice(c.process);
        for (size_t i = 0; i < c.records.size(); ++i) {
            LanguageChoice::Verdict verdict = choice.Consider(c.records[i]);
            EXPECT_EQ(verdict.fits, LocaleFits(c.process, c.records[i])) << i;
            EXPECT_EQ(verdict.english, IsEnglishLocale(c.records[i])) << i;
        }
        EXPECT_EQ(choice.Fitting(), c.fitting);
        EXPECT_EQ(choice.English(), c.english);
        EXPECT_EQ(choice.Chosen(), c.chosen);
    }
}

TEST(ListLangDir, NameOrderWhateverTheCreationOrder) {
    TempDir dir("quorvel_listing");
    // Created neither in name order nor in its reverse; bytes above 0x7F after ASCII,
    // capitals before small letters, "." before "_".
    const std::vector<std::string> created = {"m.lang",     "\xC3\xA9.lang", "b.lang",   "Z.lang",
                                              "de_DE.lang", "x.txt",         "a",        "de.lang",
                                              "k.lang",     "0.lang",        "sub.lang", "y.lang"};
    for (const std::string& name : created) {
        if (name == "sub.lang") {
            ASSERT_EQ(mkdir((dir / name).c_str(), 0700), 0);
        } else {
            dir.Write(name, "");
        }
    }
    const std::vector<std::string> nameOrder = {
        "0.lang", "Z.lang", "a",        "b.lang", "de.lang", "de_DE.lang",
        "k.lang", "m.lang", "sub.lang", "x.txt",  "y.lang",  "\xC3\xA9.lang"};
    // The file system's own order differs, or the test would show nothing.
    ASSERT_NE(quorvel_test::ListingOrder(dir.path()), nameOrder);

    EXPECT_EQ(ListLangDir(dir.path().c_str()), nameOrder);
}

TEST(ListLangDir, EmptyMissingAndNull) {
    TempDir dir("quorvel_listing");
    EXPECT_EQ(ListLangDir(dir.path().c_str()), std::vector<std::string>{});
    EXPECT_EQ(ListLangDir((dir / "missing").c_str()), std::nullopt);
    EXPECT_EQ(ListLangDir(nullptr), std::nullopt);
    dir.Write("file", "");
    EXPECT_EQ(ListLangDir((dir / "file").c_str()), std::nullopt);  // not a directory
}

}  // namespace

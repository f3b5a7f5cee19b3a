// quorvel-lang which and stats on a directory of files: fits, the English fallback,
// files the manager does not record, and the name order; which's choice against the
// manager's, under installed locales.

#include <sys/stat.h>

#include <clocale>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel/mutilang/muti_lang_base.h>

#include "support/capture_reports.h"
#include "survey.h"
#include "tools/tool_support.h"

namespace {

using LANGTOOL_Quorvel::RunStats;
using LANGTOOL_Quorvel::RunWhich;
using quorvel_test::LangBytes;
using quorvel_test::TempDir;
using quorvel_test::WriteBytes;

// A language file whose root value [id] holds its own file name.
std::string IdFile(const std::string& name, const std::u16string& locale) {
    // Each char is widened on its own, so the name must be ASCII. The name is used twice: as the
    // display name in parentheses and as the [id] value, which lets a test read back which file
    // the manager loaded.
    std::u16string id(name.begin(), name.end());
    return LangBytes(u"(" + id + u")\n[" + locale + u"]\n{\n  [id]=\"" + id + u"\"\n}\n");
}

// What which prints for `dir` under `locale`; it must exit with `expectedStatus` and
// write nothing to standard error.
std::string WhichOutput(const std::string& dir, const std::string& locale, int expectedStatus) {
    std::ostringstream out;
    std::ostringstream err;
    // EXPECT rather than ASSERT, so a wrong status is reported and the output still comes back for
    // the caller's comparison.
    EXPECT_EQ(RunWhich(dir, locale, out, err), expectedStatus);
    EXPECT_EQ(err.str(), "");
    return out.str();
}

// The line which prints for each entry of the directory below, in name order.
const std::vector<std::pair<std::string, std::string>> kEntryLines = {
    {"broken.lang",
     "language file, not recorded: no complete \"[locale]\" head (see quorvel-lang check)"},
    {"de.lang",
     "language file, recorded; locale \"de_DE\", display name \"de.lang\"; %fits; not English"},
    {"de_any.lang",
     "language file, recorded; locale \"de\", display name \"de_any.lang\"; %fits; not English"},
    {"eu.lang",
     "language file, recorded; locale \"eu\", display name \"eu.lang\"; does not fit; not English"},
    {"folder.lang", "not a language file: not a regular file"},
    {"gb.lang",
     "language file, recorded; locale \"en_GB\", display name \"gb.lang\"; does not fit; English"},
    {"notes.txt", "not a language file: the name does not end in \".lang\""},
    {"upper.LANG", "not a language file: the name does not end in \".lang\""},
    {"us.lang",
     "language file, recorded; locale \"en_US\", display name \"us.lang\"; does not fit; English"},
};

// Fixture over one temporary directory holding five recorded language files, one with a broken
// head, two names that fail the suffix test and a folder; each test compares which's whole output
// with the text Expected builds.
class WhichDirectory : public testing::Test {
  protected:
    // Written in an order that is not the name order.
    void SetUp() override {
        WriteBytes(dir / "us.lang", IdFile("us.lang", u"en_US"));
        WriteBytes(dir / "de_any.lang", IdFile("de_any.lang", u"de"));
        WriteBytes(dir / "eu.lang", IdFile("eu.lang", u"eu"));
        // A locale head inside a .txt file; the expected line rejects it by its name alone.
        WriteBytes(dir / "notes.txt", "[de_DE]");
        WriteBytes(dir / "de.lang", IdFile("de.lang", u"de_DE"));
        WriteBytes(dir / "gb.lang", IdFile("gb.lang", u"en_GB"));
        // The head lacks its closing "]", which makes this a language file the manager does not
        // record.
        WriteBytes(dir / "broken.lang", LangBytes(u"(Broken)\n[de_DE\n"));
        // A valid German head under an upper-case suffix; the ".lang" test is case-sensitive.
        WriteBytes(dir / "upper.LANG", IdFile("upper.LANG", u"de_DE"));
        // A directory named like a language file; ASSERT ends the setup if it cannot be made.
        ASSERT_EQ(mkdir((dir / "folder.lang").c_str(), 0700), 0);
    }

    // Builds which's full output: the header, then each kEntryLines row numbered from 1 with
    // "%fits" filled in, then the chosen line. Only de.lang and de_any.lang carry the placeholder,
    // so under "de_DE.UTF-8" both read "fits" while eu.lang keeps its fixed "does not fit".
    std::string Expected(const std::string& locale, bool germanFits, const std::string& chosen) {
        std::string text = "Process locale: " + locale + "\nEntries of " + dir.path() +
                           " in name order, the order the manager lists them:\n";
        size_t number = 0;
        // The pair is copied rather than bound by reference, so the placeholder is replaced in a
        // copy of the const table.
        for (auto [entry, line] : kEntryLines) {
            size_t fits = line.find("%fits");
            if (fits != std::string::npos) {
                line.replace(fits, 5, germanFits ? "fits" : "does not fit");
            }
            text += "  " + std::to_string(++number) + ". " + entry + ": " + line + "\n";
        }
        return text + chosen;
    }

    std::string Which(const std::string& locale, int expectedStatus) {
        return WhichOutput(dir.path(), locale, expectedStatus);
    }

    TempDir dir{"quorvel_which"};
};

// de_any.lang ("de") comes after de.lang ("de_DE") in name order; eu.lang, after both,
// is a substring of a German euro locale but no leading part of it.
TEST_F(WhichDirectory, TheLastFittingFileInNameOrderWins) {
    // Three spellings: with a codeset, with codeset and modifier, and bare. "de" fits each because
    // the next character is "_"; de.lang's "de_DE" fits as well, but de_any.lang comes later in
    // name order.
    for (const char* locale : {"de_DE.UTF-8", "de_DE.UTF-8@euro", "de_DE"}) {
        SCOPED_TRACE(locale);
        EXPECT_EQ(Which(locale, 0),
                  Expected(locale, true,
                           std::string("Chosen: de_any.lang, the last recorded file whose locale "
                                       "name \"de\" fits \"") +
                               locale +
                               "\" (the same name, or a leading part of it ending just before "
                               "\"_\", \".\" or \"@\").\n"));
    }
}

TEST_F(WhichDirectory, WithoutAFitTheLastEnglishFileWins) {
    // "pt_BR.UTF-8" matches no file. "eude_DE" contains "de_DE" but not at its start, and
    // eu.lang's "eu" is followed by "d", not by "_", "." or "@". Of the English files gb.lang and
    // us.lang, us.lang is later in name order.
    for (const char* locale : {"pt_BR.UTF-8", "eude_DE"}) {
        SCOPED_TRACE(locale);
        EXPECT_EQ(Which(locale, 0),
                  Expected(locale, false,
                           std::string("Chosen: us.lang. No file fits \"") + locale +
                               "\", so the manager takes the last English file (a locale name "
                               "containing en_US, en_GB or English_United).\n"));
    }
}

// Loads the directory through the manager itself under each installed locale and checks that which
// names the same file, identified by the [id] value IdFile stores.
TEST_F(WhichDirectory, AgreesWithTheManagerUnderInstalledLocales) {
    for (const char* locale : {"de_DE.UTF-8", "ja_JP.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        // Copied into a string because the pointer setlocale returns may be overwritten by the
        // next call.
        std::string previous = std::setlocale(LC_CTYPE, nullptr);
        // A locale that is not installed stops the test here, before the manager runs under the
        // wrong one.
        ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr);
        std::string loaded;
        {
            // The capture and the manager live in this block, so both end before the locale is
            // restored.
            quorvel_test::CaptureReports reports;
            MUTILANG_Quorvel::MutiLang_Ptr manager(MUTILANG_Quorvel::CreateMutiLang());
            manager->SetLangPath(dir.path().c_str());
            SMART_STRING_Quorvel::UNICODEstring id = manager->GetText(L"id");
            SMART_STRING_Quorvel::MBstring text = manager->ToMBstring(id);
            // A null result means nothing was loaded; it becomes empty, which the ASSERT_FALSE
            // below rejects.
            loaded = text.isNull() ? "" : text.get();
        }
        std::setlocale(LC_CTYPE, previous.c_str());
        std::string shown = Which(locale, 0);
        ASSERT_FALSE(loaded.empty());
        // Only the start of the chosen line is compared, because its wording differs between a fit
        // and the English fallback.
        EXPECT_NE(shown.find("\nChosen: " + loaded), std::string::npos)
            << shown << "the manager loaded " << loaded;
    }
}

// A lone French file under a Japanese locale neither fits nor is English, so which exits with 1.
TEST(Which, NoFitAndNoEnglishChoosesNothing) {
    TempDir dir("quorvel_which");
    WriteBytes(dir / "fr.lang", IdFile("fr.lang", u"fr_FR"));
    EXPECT_EQ(WhichOutput(dir.path(), "ja_JP", 1),
              "Process locale: ja_JP\nEntries of " + dir.path() +
                  " in name order, the order the manager lists them:\n"
                  "  1. fr.lang: language file, recorded; locale \"fr_FR\", display "
                  "name \"fr.lang\"; does not fit; not English\n"
                  "Chosen: none. No file fits \"ja_JP\" and none is English: the "
                  "manager loads nothing.\n");
    std::ostringstream missingOut;
    std::ostringstream missingErr;
    // A directory that cannot be read exits with 2 and reports to the error stream; no locale is
    // passed here.
    EXPECT_EQ(RunWhich(dir / "missing", std::nullopt, missingOut, missingErr), 2);
    EXPECT_EQ(missingErr.str(),
              "quorvel-lang: cannot read the directory " + dir / "missing" + "\n");
}

// The empty locale name fits ja_JP and wins although en.lang comes after it: a fit outranks the
// English fallback.
TEST(Which, AnEmptyLocaleNameFitsEveryLocale) {
    TempDir dir("quorvel_which");
    WriteBytes(dir / "any.lang", IdFile("any.lang", u""));
    WriteBytes(dir / "en.lang", IdFile("en.lang", u"en_US"));
    EXPECT_EQ(WhichOutput(dir.path(), "ja_JP", 0),
              "Process locale: ja_JP\nEntries of " + dir.path() +
                  " in name order, the order the manager lists them:\n"
                  "  1. any.lang: language file, recorded; locale \"\", display "
                  "name \"any.lang\"; fits; not English\n"
                  "  2. en.lang: language file, recorded; locale \"en_US\", display "
                  "name \"en.lang\"; does not fit; English\n"
                  "Chosen: any.lang, the last recorded file whose locale name \"\" "
                  "fits \"ja_JP\" (an empty locale name fits every locale).\n");
}

// Entries count each plural form, so en.lang has 5: A, B, C, one and other. de.lang has 7 (A, B,
// X, the two forms of Files, Y's [one] and [a]); against en.lang it lacks C (missing 1), adds X,
// Y's [one] and [a] (extra 3) and keeps B as "Close" (identical 1). zh.lang lacks B, C and both
// forms: missing 4.
TEST(Stats, OneRowPerLanguageFileAgainstTheReference) {
    TempDir dir("quorvel_stats");
    WriteBytes(dir / "en.lang",
               LangBytes(u"(English)\n[en_US]\n{\n  [A]=\"Open\"\n  [B]=\"Close\"\n  [F]\n  {\n"
                         u"    [C]=\"Hint\"\n    [Files]\n    {\n      [one]=\"{0} file\"\n"
                         u"      [other]=\"{0} files\"\n    }\n  }\n}\n"));
    // [Files] is a plural message; [one] beside a branch is an ordinary tag.
    WriteBytes(
        dir / "de.lang",
        LangBytes(
            u"(Deutsch)\n[de_DE]\n{\n  [A]=\"Öffnen\"\n  [B]=\"Close\"\n  [X]=\"x\"\n"
            u"  [F]\n  {\n    [Files]\n    {\n      [one]=\"{0} Datei\"\n"
            u"      [other]=\"{0} Dateien\"\n    }\n  }\n"
            u"  [Y]\n  {\n    [one]=\"1\"\n    [Z]\n    {\n      [a]=\"a\"\n    }\n  }\n}\n"));
    WriteBytes(dir / "zh.lang", LangBytes(u"(中文)\n[zh_TW]\n{\n  [A]=\"開\"\n}\n"));
    // A file without a head still gets a row, with dashes and the reason it is not recorded;
    // readme.txt gets no row.
    WriteBytes(dir / "bad.lang", LangBytes(u"no head"));
    WriteBytes(dir / "readme.txt", "not a language");
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunStats(dir.path(), dir / "en.lang", out, err), 0);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(out.str(),
              "file      display name  locale  entries  plurals  missing  extra  identical  "
              "recorded\n"
              "bad.lang                        -        -        -        -      -          no: "
              "language file, not recorded: no complete \"[locale]\" head (see quorvel-lang "
              "check)\n"
              "de.lang   Deutsch       de_DE   7        1        1        3      1          yes\n"
              "en.lang   English       en_US   5        1        0        0      5          yes\n"
              "zh.lang   中文          zh_TW   1        0        4        0      0          yes\n");
}

// Columns line up by the width a terminal gives each character: a combining accent takes
// none, an emoji and an ideograph two.
TEST(Stats, ColumnsLineUpAfterWideAndCombiningCharacters) {
    TempDir dir("quorvel_stats");
    WriteBytes(dir / "a.lang", LangBytes(u"(e\u0301te\u0301)\n[fr_FR]\n{\n  [A]=\"a\"\n}\n"));
    WriteBytes(dir / "b.lang", LangBytes(u"(\U0001F600 ok)\n[xx_XX]\n{\n  [A]=\"a\"\n}\n"));
    WriteBytes(dir / "c.lang", LangBytes(u"(日本)\n[ja_JP]\n{\n  [A]=\"a\"\n}\n"));
    std::ostringstream out;
    std::ostringstream err;
    // Without a reference file, the missing, extra and identical columns hold dashes.
    EXPECT_EQ(RunStats(dir.path(), std::nullopt, out, err), 0);
    // The display name column is 14 wide: the accented word takes 3 columns and 11 spaces, the
    // emoji with " ok" takes 5 and 9, and the two ideographs take 4 and 10.
    EXPECT_EQ(
        out.str(),
        "file    display name  locale  entries  plurals  missing  extra  identical  recorded\n"
        "a.lang  e\u0301te\u0301           fr_FR   1        0        -        -      -          "
        "yes\n"
        "b.lang  \U0001F600 ok         xx_XX   1        0        -        -      -          yes\n"
        "c.lang  日本          ja_JP   1        0        -        -      -          yes\n");
}

}  // namespace

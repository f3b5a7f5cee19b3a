// quorvel-lang which and stats on a directory of files: fits, the English fallback,
// files the manager does not record, and the directory's own order; which's choice
// against the manager's, under installed locales.

#include <sys/stat.h>

#include <clocale>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <quorvel/mutilang/muti_lang_base.h>

#include "support/capture_reports.h"
#include "support/lang_files.h"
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
    std::u16string id(name.begin(), name.end());
    return LangBytes(u"(" + id + u")\n[" + locale + u"]\n{\n  [id]=\"" + id + u"\"\n}\n");
}

// The line which prints for each entry of the directory below.
const std::map<std::string, std::string> kEntryLines = {
    {"de.lang",
     "language file, recorded; locale \"de_DE\", display name \"de.lang\"; %fits; not English"},
    {"de_any.lang",
     "language file, recorded; locale \"de\", display name \"de_any.lang\"; %fits; not English"},
    {"us.lang",
     "language file, recorded; locale \"en_US\", display name \"us.lang\"; does not fit; English"},
    {"gb.lang",
     "language file, recorded; locale \"en_GB\", display name \"gb.lang\"; does not fit; English"},
    {"broken.lang",
     "language file, not recorded: no complete \"[locale]\" head (see quorvel-lang check)"},
    {"notes.txt", "not a language file: the name does not end in \".lang\""},
    {"upper.LANG", "not a language file: the name does not end in \".lang\""},
    {"folder.lang", "not a language file: not a regular file"},
};

class WhichDirectory : public testing::Test {
  protected:
    void SetUp() override {
        WriteBytes(dir / "de.lang", IdFile("de.lang", u"de_DE"));
        WriteBytes(dir / "de_any.lang", IdFile("de_any.lang", u"de"));
        WriteBytes(dir / "us.lang", IdFile("us.lang", u"en_US"));
        WriteBytes(dir / "gb.lang", IdFile("gb.lang", u"en_GB"));
        WriteBytes(dir / "broken.lang", LangBytes(u"(Broken)\n[de_DE\n"));
        WriteBytes(dir / "notes.txt", "[de_DE]");
        WriteBytes(dir / "upper.LANG", IdFile("upper.LANG", u"de_DE"));
        ASSERT_EQ(mkdir((dir / "folder.lang").c_str(), 0700), 0);
        order = quorvel_test::ListingOrder(dir.path()).value();
    }

    // Of `names`, the one the directory lists last.
    std::string LastListedOf(std::initializer_list<const char*> names) const {
        std::string last;
        for (const std::string& entry : order) {
            for (const char* name : names) {
                last = entry == name ? entry : last;
            }
        }
        return last;
    }

    std::string Expected(const std::string& locale, bool germanFits, const std::string& chosen) {
        std::string text = "Process locale: " + locale + "\nEntries of " + dir.path() +
                           " in the order the directory lists them:\n";
        size_t number = 0;
        for (const std::string& entry : order) {
            std::string line = kEntryLines.at(entry);
            size_t fits = line.find("%fits");
            if (fits != std::string::npos) {
                line.replace(fits, 5, germanFits ? "fits" : "does not fit");
            }
            text += "  " + std::to_string(++number) + ". " + entry + ": " + line + "\n";
        }
        return text + chosen;
    }

    std::string Which(const std::string& locale, int expectedStatus) {
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunWhich(dir.path(), locale, out, err), expectedStatus);
        EXPECT_EQ(err.str(), "");
        return out.str();
    }

    TempDir dir{"quorvel_which"};
    std::vector<std::string> order;
};

TEST_F(WhichDirectory, TheLastFittingFileInDirectoryOrderWins) {
    std::string winner = LastListedOf({"de.lang", "de_any.lang"});
    std::string winnerLocale = winner == "de.lang" ? "de_DE" : "de";
    EXPECT_EQ(Which("de_DE.UTF-8", 0),
              Expected("de_DE.UTF-8", true,
                       "Chosen: " + winner + ", the last recorded file whose locale name \"" +
                           winnerLocale + "\" is part of \"de_DE.UTF-8\".\n"));
}

TEST_F(WhichDirectory, WithoutAFitTheLastEnglishFileWins) {
    std::string winner = LastListedOf({"us.lang", "gb.lang"});
    EXPECT_EQ(Which("pt_BR.UTF-8", 0),
              Expected("pt_BR.UTF-8", false,
                       "Chosen: " + winner +
                           ". No file fits \"pt_BR.UTF-8\", so the manager takes the last "
                           "English file (a locale name containing en_US, en_GB or "
                           "English_United).\n"));
}

TEST_F(WhichDirectory, AgreesWithTheManagerUnderInstalledLocales) {
    for (const char* locale : {"de_DE.UTF-8", "ja_JP.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        std::string previous = std::setlocale(LC_CTYPE, nullptr);
        ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr);
        std::string loaded;
        {
            quorvel_test::CaptureReports reports;
            MUTILANG_Quorvel::MutiLang_Ptr manager(MUTILANG_Quorvel::CreateMutiLang());
            manager->SetLangPath(dir.path().c_str());
            SMART_STRING_Quorvel::UNICODEstring id = manager->GetText(L"id");
            SMART_STRING_Quorvel::MBstring text = manager->ToMBstring(id);
            loaded = text.isNull() ? "" : text.get();
        }
        std::setlocale(LC_CTYPE, previous.c_str());
        std::string shown = Which(locale, 0);
        ASSERT_FALSE(loaded.empty());
        EXPECT_NE(shown.find("\nChosen: " + loaded), std::string::npos)
            << shown << "the manager loaded " << loaded;
    }
}

TEST(Which, NoFitAndNoEnglishChoosesNothing) {
    TempDir dir("quorvel_which");
    WriteBytes(dir / "fr.lang", IdFile("fr.lang", u"fr_FR"));
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunWhich(dir.path(), std::string("ja_JP"), out, err), 1);
    EXPECT_EQ(out.str(), "Process locale: ja_JP\nEntries of " + dir.path() +
                             " in the order the directory lists them:\n"
                             "  1. fr.lang: language file, recorded; locale \"fr_FR\", display "
                             "name \"fr.lang\"; does not fit; not English\n"
                             "Chosen: none. No file fits \"ja_JP\" and none is English: the "
                             "manager loads nothing.\n");
    std::ostringstream missingOut;
    std::ostringstream missingErr;
    EXPECT_EQ(RunWhich(dir / "missing", std::nullopt, missingOut, missingErr), 2);
    EXPECT_EQ(missingErr.str(),
              "quorvel-lang: cannot read the directory " + dir / "missing" + "\n");
}

TEST(Stats, OneRowPerLanguageFileAgainstTheReference) {
    TempDir dir("quorvel_stats");
    WriteBytes(dir / "en.lang",
               LangBytes(u"(English)\n[en_US]\n{\n  [A]=\"Open\"\n  [B]=\"Close\"\n  [F]\n  {\n"
                         u"    [C]=\"Hint\"\n  }\n}\n"));
    WriteBytes(
        dir / "de.lang",
        LangBytes(u"(Deutsch)\n[de_DE]\n{\n  [A]=\"Öffnen\"\n  [B]=\"Close\"\n  [X]=\"x\"\n}\n"));
    WriteBytes(dir / "zh.lang", LangBytes(u"(中文)\n[zh_TW]\n{\n  [A]=\"開\"\n}\n"));
    WriteBytes(dir / "bad.lang", LangBytes(u"no head"));
    WriteBytes(dir / "readme.txt", "not a language");
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunStats(dir.path(), dir / "en.lang", out, err), 0);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(out.str(),
              "file      display name  locale  entries  missing  extra  identical  recorded\n"
              "bad.lang                        -        -        -      -          no: language "
              "file, not recorded: no complete \"[locale]\" head (see quorvel-lang check)\n"
              "de.lang   Deutsch       de_DE   3        1        1      1          yes\n"
              "en.lang   English       en_US   3        0        0      3          yes\n"
              "zh.lang   中文          zh_TW   1        2        0      0          yes\n");
}

}  // namespace

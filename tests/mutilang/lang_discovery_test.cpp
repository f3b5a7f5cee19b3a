/*
 * Tests the scan of a language directory by SetLangPath, and what EnumLang then hands a receiver.
 * A scan records each regular *.lang file whose head gives a locale in brackets and perhaps a
 * display name in parentheses, in name order. It loads the last record that fits the process
 * locale, else the last English one, else nothing. Each test starts from a fresh manager in the
 * fixture; scan tests first load a "previous" file from another directory, so the Who text shows
 * which file, if any, a scan loaded. Reports are captured and counted, and locales are set for a
 * scope with LocaleScope or MadeUpLocale.
 */
#include <quorvel/mutilang/muti_lang_base.h>

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "mutilang/lang_test_support.h"
#include "support/capture_reports.h"

namespace {

using MUTILANG_Quorvel::CreateMutiLang;
using MUTILANG_Quorvel::GetLang;
using MUTILANG_Quorvel::MutiLang_Ptr;
using MUTILANG_Quorvel::MutiLangBase;
using quorvel_test::LangText;
using quorvel_test::LocaleScope;
using quorvel_test::MadeUpLocale;
using quorvel_test::TempDir;
using quorvel_test::TextOf;
using quorvel_test::WriteUtf16File;
using SMART_STRING_Quorvel::MBstring;
using SMART_STRING_Quorvel::UNICODEstring;

// One language as EnumLang hands it over.
struct Entry {
    std::string path;
    std::wstring locale;
    std::wstring name;
    // Two entries are equal when path, locale and name all are, so EXPECT_EQ can compare whole
    // listings.
    bool operator==(const Entry&) const = default;
};

// GoogleTest calls this to show an Entry in a failure message; it prints the path but only the
// lengths of the locale and display name.
void PrintTo(const Entry& entry, std::ostream* out) {
    *out << "{" << entry.path << ", locale of " << entry.locale.size() << " units, name of "
         << entry.name.size() << " units}";
}

class Collector : public GetLang {
  public:
    // Appends one entry per call, in the order EnumLang makes the calls, turning both wide strings
    // into std::wstring with TextOf.
    void OnLang(MBstring path, UNICODEstring locale, UNICODEstring name) override {
        entries.push_back({path.get(), TextOf(locale), TextOf(name)});
    }
    std::vector<Entry> entries;
};

// The raw pointer is kept to read the entries once EnumLang returns. The returned vector is built
// before receiver, a local, is destroyed at the function's end.
std::vector<Entry> Enumerate(MutiLangBase& lang) {
    Collector* collector = new Collector;
    SMART_PTR_Quorvel::Smart_Ptr<GetLang> receiver(collector);
    lang.EnumLang(receiver);
    return collector->entries;
}

// Widens byte by byte, one unit per char, which suits the ASCII file names this file passes it.
std::u16string Ascii(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// A language file whose only text, under the tag "Who", is the file's own name.
struct LangFile {
    std::string file;
    std::u16string content;
};

// The content comes from LangText with the display name and locale, plus a body whose Who text is
// the file name, so after a scan Who names the file that was loaded.
LangFile Lang(const std::string& file, const std::u16string& display,
              const std::u16string& locale) {
    return {file, LangText(display, locale, u"  [Who]=\"" + Ascii(file) + u"\"\r\n")};
}

// Content as given, for heads LangText does not make: missing, unclosed, doubled or nested
// brackets and parentheses.
LangFile Raw(const std::string& file, const std::u16string& content) {
    return {file, content};
}

// Expected record of a scan, by file name.
struct Record {
    std::string file;
    std::wstring locale;
    std::wstring name;
};

// One scan: the files written into a fresh directory, the locale in force during it, what EnumLang
// must hand over and which file must load.
struct DiscoveryCase {
    const char* title;
    const char* locale;           // selected for LC_CTYPE before the scan
    std::vector<LangFile> files;  // written in this order
    std::vector<std::string> subdirs;
    std::vector<std::string> danglingLinks;  // symbolic links to nothing
    std::vector<Record> recorded;            // in name order
    std::string loads;                       // the file loaded; empty: none
    bool madeUpLocale = false;               // `locale` is made for the test (C.UTF-8's data)
};

// The head case shows the parsing rules. The locale runs from the first '[' to the first ']';
// without a closing ']' nothing is recorded. The display name runs from the first '(' to the first
// ')', but only when both come before the '['. Text before the '(' is skipped, as "junk (Junk)"
// gives Junk. "((Inner))" gives "(Inner", "(Na[xx]" gives an empty name, and blanks are kept.
const std::vector<DiscoveryCase>& DiscoveryCases() {
    // A worked case from the list: under de_DE.UTF-8 the names "", de_DE, de and de_DE.UTF-8 fit,
    // while DE.UTF-8, de_de, " de_DE" and UTF-8 do not. Of the four that fit, e.lang comes last in
    // name order, so it loads even though the files are written in reverse.
    static const std::vector<DiscoveryCase> cases = {
        {"the fitting locale wins over English",
         "de_DE.UTF-8",
         {Lang("de.lang", u"Deutsch", u"de_DE"), Lang("zh.lang", u"\u4E2D\u6587", u"zh_TW"),
          Lang("en.lang", u"English", u"en_US")},
         {},
         {},
         {{"de.lang", L"de_DE", L"Deutsch"},
          {"en.lang", L"en_US", L"English"},
          {"zh.lang", L"zh_TW", L"\u4E2D\u6587"}},
         "de.lang"},
        {"several fit and the one last in name order wins",
         "de_DE.UTF-8",
         {Lang("h.lang", u"H", u"UTF-8"), Lang("g.lang", u"G", u" de_DE"),
          Lang("f.lang", u"F", u"de_de"), Lang("e.lang", u"E", u"de_DE.UTF-8"),
          Lang("d.lang", u"D", u"de"), Lang("c.lang", u"C", u"DE.UTF-8"),
          Lang("b.lang", u"B", u"de_DE"), Lang("a.lang", u"A", u"")},
         {},
         {},
         {{"a.lang", L"", L"A"},
          {"b.lang", L"de_DE", L"B"},
          {"c.lang", L"DE.UTF-8", L"C"},
          {"d.lang", L"de", L"D"},
          {"e.lang", L"de_DE.UTF-8", L"E"},
          {"f.lang", L"de_de", L"F"},
          {"g.lang", L" de_DE", L"G"},
          {"h.lang", L"UTF-8", L"H"}},
         "e.lang"},
        {"Basque, Romanian and Urdu do not fit a German euro locale",
         "de_DE.UTF-8@euro",
         {Lang("ur.lang", u"Urdu", u"ur"), Lang("de.lang", u"Deutsch", u"de"),
          Lang("ro.lang", u"Romana", u"ro"), Lang("eu.lang", u"Euskara", u"eu")},
         {},
         {},
         {{"de.lang", L"de", L"Deutsch"},
          {"eu.lang", L"eu", L"Euskara"},
          {"ro.lang", L"ro", L"Romana"},
          {"ur.lang", L"ur", L"Urdu"}},
         "de.lang",
         true},
        {"a German euro user without a German file gets English, not Basque",
         "de_DE.UTF-8@euro",
         {Lang("eu.lang", u"Euskara", u"eu"), Lang("en.lang", u"English", u"en_US")},
         {},
         {},
         {{"en.lang", L"en_US", L"English"}, {"eu.lang", L"eu", L"Euskara"}},
         "en.lang",
         true},
        {"every component of a German euro locale fits",
         "de_DE.UTF-8@euro",
         {Lang("c.lang", u"C", u"de_DE.UTF-8@euro"), Lang("b.lang", u"B", u"de_DE.UTF-8"),
          Lang("a.lang", u"A", u"de_DE")},
         {},
         {},
         {{"a.lang", L"de_DE", L"A"},
          {"b.lang", L"de_DE.UTF-8", L"B"},
          {"c.lang", L"de_DE.UTF-8@euro", L"C"}},
         "c.lang",
         true},
        {"English fallback by English_United",
         "ja_JP.UTF-8",
         {Lang("zh.lang", u"Chinese", u"zh_TW"),
          Lang("win.lang", u"English", u"English_United States")},
         {},
         {},
         {{"win.lang", L"English_United States", L"English"}, {"zh.lang", L"zh_TW", L"Chinese"}},
         "win.lang"},
        {"English fallback by en_US",
         "ja_JP.UTF-8",
         {Lang("us.lang", u"English", u"en_US.UTF-8"), Lang("de.lang", u"Deutsch", u"de_DE")},
         {},
         {},
         {{"de.lang", L"de_DE", L"Deutsch"}, {"us.lang", L"en_US.UTF-8", L"English"}},
         "us.lang"},
        {"English fallback by en_GB",
         "zh_TW.UTF-8",
         {Lang("gb.lang", u"British", u"en_GB"), Lang("de.lang", u"Deutsch", u"de_DE")},
         {},
         {},
         {{"de.lang", L"de_DE", L"Deutsch"}, {"gb.lang", L"en_GB", L"British"}},
         "gb.lang"},
        {"several English and the one last in name order wins",
         "ja_JP.EUC-JP",
         {Lang("win.lang", u"Win", u"English_United Kingdom"), Lang("us.lang", u"US", u"en_US"),
          Lang("gb.lang", u"GB", u"en_GB")},
         {},
         {},
         {{"gb.lang", L"en_GB", L"GB"},
          {"us.lang", L"en_US", L"US"},
          {"win.lang", L"English_United Kingdom", L"Win"}},
         "win.lang"},
        {"a fitting English file beats a later English one",
         "en_US.UTF-8",
         {Lang("win.lang", u"Win", u"English_United Kingdom"), Lang("gb.lang", u"GB", u"en_GB"),
          Lang("us.lang", u"US", u"en_US")},
         {},
         {},
         {{"gb.lang", L"en_GB", L"GB"},
          {"us.lang", L"en_US", L"US"},
          {"win.lang", L"English_United Kingdom", L"Win"}},
         "us.lang"},
        {"nothing fits and no English",
         "ja_JP.UTF-8",
         {Lang("zh.lang", u"Chinese", u"zh_TW"), Lang("x.lang", u"X", u"EN_us"),
          Lang("y.lang", u"Y", u"english_united states"), Lang("j.lang", u"J", u"JP")},
         {},
         {},
         {{"j.lang", L"JP", L"J"},
          {"x.lang", L"EN_us", L"X"},
          {"y.lang", L"english_united states", L"Y"},
          {"zh.lang", L"zh_TW", L"Chinese"}},
         ""},
        {"an empty locale name fits every locale, before English",
         "zh_TW",
         {Lang("en.lang", u"English", u"en_US"), Lang("any.lang", u"Any", u"")},
         {},
         {},
         {{"any.lang", L"", L"Any"}, {"en.lang", L"en_US", L"English"}},
         "any.lang"},
        {"a directory holding only . and ..", "C.UTF-8", {}, {}, {}, {}, ""},
        {"display and locale names as the head gives them",
         "C",
         {Raw("plain.lang", u"(Plain)\r\n[xx]"), Raw("empty.lang", u"()[xx]"),
          Raw("none.lang", u"[xx]"), Raw("after.lang", u"[xx]\r\n(After)"),
          Raw("junk.lang", u"\uFEFFjunk (Junk) more\r\n[xx]"), Raw("twice.lang", u"(One)(Two)[xx]"),
          Raw("bracket.lang", u"(Na[xx]"), Raw("nested.lang", u"((Inner))[xx]"),
          Raw("spaces.lang", u"( Spaced Name )\r\n[ x y ]"), Raw("paren.lang", u"[(p)]"),
          Raw("wide.lang", u"(\u4E2D\u6587)[zh_TW]"), Raw("close.lang", u"Name)[x]y]"),
          Raw("nobody.lang", u"(Only head)[xx")},
         {},
         {},
         {{"after.lang", L"xx", L""},
          {"bracket.lang", L"xx", L""},
          {"close.lang", L"x", L""},
          {"empty.lang", L"xx", L""},
          {"junk.lang", L"xx", L"Junk"},
          {"nested.lang", L"xx", L"(Inner"},
          {"none.lang", L"xx", L""},
          {"paren.lang", L"(p)", L""},
          {"plain.lang", L"xx", L"Plain"},
          {"spaces.lang", L" x y ", L" Spaced Name "},
          {"twice.lang", L"xx", L"One"},
          {"wide.lang", L"zh_TW", L"\u4E2D\u6587"}},
         ""},
        {"only regular files named *.lang with a complete head are recorded",
         "C.UTF-8",
         {Lang("good.lang", u"Good", u"C.UTF-8"), Lang("upper.LANG", u"Upper", u"C.UTF-8"),
          Lang("mixed.Lang", u"Mixed", u"C.UTF-8"), Lang("backup.lang.bak", u"Backup", u"C.UTF-8"),
          Lang("tilde.lang~", u"Tilde", u"C.UTF-8"), Lang("noext", u"None", u"C.UTF-8"),
          Lang("lang", u"Bare", u"C.UTF-8"), Lang(".lang", u"Hidden", u"en_US"),
          Raw("open.lang", u"(Open)[C.UTF-8"), Raw("nohead.lang", u"(No head) C.UTF-8"),
          Raw("empty.lang", u""), Raw("bom.lang", u"\uFEFF")},
         {"dir.lang"},
         {"dangling.lang"},
         {{".lang", L"en_US", L"Hidden"}, {"good.lang", L"C.UTF-8", L"Good"}},
         "good.lang"},
    };
    return cases;
}

// lang is declared last, so it is built after the report capture and the extra directory, and
// destroyed before them.
class LangDiscoveryTest : public ::testing::Test {
  protected:
    // Handle destructors may throw in general; nothing here does.
    ~LangDiscoveryTest() noexcept override {}

    // Loads a file named "previous" from elsewhere, so that a scan loading nothing shows.
    void LoadPrevious() {
        // The file lives in elsewhere, never in a scanned directory, so no scan records it.
        std::string path = elsewhere / "previous.lang";
        WriteUtf16File(path, LangText(u"Previous", u"xx", u"  [Who]=\"previous\"\r\n"));
        ASSERT_TRUE(lang->LoadLangFile(path.c_str()));
    }
    // The Who text of the loaded catalog: a file's own name, or "previous".
    std::wstring Who() { return TextOf(lang->GetText(L"Who")); }

    TempDir elsewhere;
    quorvel_test::CaptureReports reports;
    MutiLang_Ptr lang{CreateMutiLang()};
};

TEST_F(LangDiscoveryTest, ScanRecordsChoosesAndLoads) {
    for (const DiscoveryCase& c : DiscoveryCases()) {
        SCOPED_TRACE(c.title);
        // A fresh directory per case, so one case's files never reach the next.
        TempDir dir;
        for (const LangFile& file : c.files) {
            WriteUtf16File(dir / file.file, file.content);
        }
        // Each subdirectory gets an inner.lang of its own; a scan that entered it, or took
        // dir.lang for a file, would record more than the case expects.
        for (const std::string& subdir : c.subdirs) {
            ASSERT_EQ(mkdir((dir / subdir).c_str(), 0700), 0);
            WriteUtf16File(dir / subdir + "/inner.lang", LangText(u"Inner", u"", u""));
        }
        // Links whose target does not exist; the case expects neither a record nor a report for
        // them.
        for (const std::string& link : c.danglingLinks) {
            ASSERT_EQ(symlink("missing target.lang", (dir / link).c_str()), 0);
        }
        // A new manager per case drops the earlier case's list and catalog; LoadPrevious then
        // makes Who read "previous".
        lang = MutiLang_Ptr(CreateMutiLang());
        LoadPrevious();
        // Only one of the two is set, and it holds the locale until the end of this iteration;
        // MadeUpLocale serves names the system may not provide.
        std::unique_ptr<MadeUpLocale> madeUp;
        std::unique_ptr<LocaleScope> installed;
        if (c.madeUpLocale) {
            madeUp = std::make_unique<MadeUpLocale>(c.locale);
        } else {
            installed = std::make_unique<LocaleScope>(c.locale);
        }
        // Cleared after the setup, so the count below covers the scan alone.
        reports.reset();

        bool loaded = lang->SetLangPath(dir.path().c_str());

        std::vector<Entry> expectedEntries;
        for (const Record& record : c.recorded) {
            // EnumLang hands over full paths, the directory joined with the file name.
            expectedEntries.push_back({dir / record.file, record.locale, record.name});
        }
        // A scan that loads nothing returns false and leaves the previous catalog in place.
        EXPECT_EQ(loaded, !c.loads.empty());
        EXPECT_EQ(Who(),
                  c.loads.empty() ? L"previous" : std::wstring(c.loads.begin(), c.loads.end()));
        EXPECT_EQ(Enumerate(*lang), expectedEntries);
        EXPECT_EQ(reports.count(), 0u);
    }
}

// Files made in an order the file system lists otherwise: the scan records them in name
// order, and of several that fit the one last in name order is loaded, every time.
TEST_F(LangDiscoveryTest, NameOrderWhateverTheFileSystemsOrder) {
    LocaleScope locale("de_DE.UTF-8");
    TempDir dir;
    // Neither name order nor its reverse, so an accidental match with either would still show.
    const std::vector<std::string> created = {"m.lang", "c.lang", "x.lang", "a.lang", "q.lang",
                                              "f.lang", "z.lang", "b.lang", "k.lang", "t.lang"};
    for (const std::string& file : created) {
        // Each file's locale is de, which fits de_DE.UTF-8, and its display name is its file name;
        // all ten fit, so z.lang, last in name order, must load.
        WriteUtf16File(dir / file, Lang(file, Ascii(file), u"de").content);
    }
    std::vector<std::string> nameOrder = created;
    std::sort(nameOrder.begin(), nameOrder.end());
    ASSERT_NE(quorvel_test::ListingOrder(dir.path()), nameOrder)
        << "the file system lists in name order; the test would show nothing";
    std::vector<Entry> expected;
    for (const std::string& file : nameOrder) {
        expected.push_back({dir / file, L"de", std::wstring(file.begin(), file.end())});
    }

    // A second scan of the same directory must give the same list, not a doubled one, and the same
    // choice.
    for (int scan = 0; scan < 2; ++scan) {
        EXPECT_TRUE(lang->SetLangPath(dir.path().c_str()));
        EXPECT_EQ(Enumerate(*lang), expected);
        EXPECT_EQ(Who(), L"z.lang");
    }
}

TEST_F(LangDiscoveryTest, EachScanReadsTheLocaleAgain) {
    TempDir dir;
    WriteUtf16File(dir / "de.lang", LangText(u"Deutsch", u"de_DE", u"[Who]=\"de\""));
    WriteUtf16File(dir / "en.lang", LangText(u"English", u"en_US", u"[Who]=\"en\""));
    {
        // Under ja_JP.UTF-8 neither de_DE nor en_US fits, so the English en.lang loads.
        LocaleScope locale("ja_JP.UTF-8");
        EXPECT_TRUE(lang->SetLangPath(dir.path().c_str()));
        EXPECT_EQ(Who(), L"en");
    }
    // The first LocaleScope ended with its block; under de_DE.UTF-8, de_DE fits and wins over
    // English.
    LocaleScope locale("de_DE.UTF-8");
    EXPECT_TRUE(lang->SetLangPath(dir.path().c_str()));
    EXPECT_EQ(Who(), L"de");
}

TEST_F(LangDiscoveryTest, SecondScanReplacesTheList) {
    LocaleScope locale("C.UTF-8");
    TempDir first;
    TempDir second;
    // Under C.UTF-8, a's locale C fits and b's xx does not, so the first scan loads a.
    WriteUtf16File(first / "a.lang", LangText(u"A", u"C", u"[Who]=\"a\""));
    WriteUtf16File(first / "b.lang", LangText(u"B", u"xx", u"[Who]=\"b\""));
    WriteUtf16File(second / "c.lang", LangText(u"C", u"C.UTF-8", u"[Who]=\"c\""));

    EXPECT_TRUE(lang->SetLangPath(first.path().c_str()));
    EXPECT_EQ(Enumerate(*lang).size(), 2u);
    // The second list holds only c.lang; nothing of the first is kept.
    EXPECT_TRUE(lang->SetLangPath(second.path().c_str()));
    EXPECT_EQ(Enumerate(*lang), (std::vector<Entry>{{second / "c.lang", L"C.UTF-8", L"C"}}));
    EXPECT_EQ(Who(), L"c");
}

TEST_F(LangDiscoveryTest, DirectoryThatCannotBeOpenedKeepsTheOldList) {
    LocaleScope locale("C.UTF-8");
    TempDir dir;
    WriteUtf16File(dir / "a.lang", LangText(u"A", u"C", u"[Who]=\"a\""));
    ASSERT_TRUE(lang->SetLangPath(dir.path().c_str()));
    std::vector<Entry> before = Enumerate(*lang);
    ASSERT_EQ(before.size(), 1u);

    std::string missing = dir / "no such directory";
    // The failed open gives one report naming the path and returns false, and neither the list nor
    // the loaded catalog changes.
    EXPECT_FALSE(lang->SetLangPath(missing.c_str()));
    EXPECT_EQ(reports.multibyte(),
              std::vector<std::string>{"Unable to open directory: " + missing});
    EXPECT_EQ(reports.count(), 1u);
    EXPECT_EQ(Enumerate(*lang), before);
    EXPECT_EQ(Who(), L"a");  // nothing was loaded, the catalog is unchanged
}

// A file that stat calls regular but that cannot be opened: mode 000. A process with
// CAP_DAC_OVERRIDE or CAP_DAC_READ_SEARCH (root, usually) reads it anyway, so for the scope
// those two leave the calling thread's effective set; they stay permitted, so the
// destructor can raise them again. Capabilities are per thread, and the scan runs on this one.
class WithoutReadOverride {
  public:
    // Version 3 of the capability interface takes two data structs, one for each block of 32
    // capabilities, and pid 0 means the calling thread. Both capabilities have numbers below 32,
    // so only the effective mask of the first struct changes.
    WithoutReadOverride() {
        header.version = _LINUX_CAPABILITY_VERSION_3;
        header.pid = 0;
        EXPECT_EQ(syscall(SYS_capget, &header, saved), 0);
        __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
        reduced[0].effective &= ~(CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH));
        EXPECT_EQ(syscall(SYS_capset, &header, reduced), 0);
    }
    ~WithoutReadOverride() { syscall(SYS_capset, &header, saved); }
    WithoutReadOverride(const WithoutReadOverride&) = delete;
    WithoutReadOverride& operator=(const WithoutReadOverride&) = delete;

  private:
    __user_cap_header_struct header{};
    __user_cap_data_struct saved[2]{};
};

// Opens for reading and closes again at once; only whether fopen returned a stream is reported.
bool CanOpen(const std::string& path) {
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe != nullptr) {
        std::fclose(probe);
    }
    return probe != nullptr;
}

TEST_F(LangDiscoveryTest, UnopenableFileIsReportedForEachReadingAndNotRecorded) {
    LocaleScope locale("C");
    TempDir dir;
    std::string locked = dir / "locked.lang";
    // The locked file's empty locale would fit C, so if it were read it would be recorded and
    // loaded.
    WriteUtf16File(locked, LangText(u"Locked", u"", u"[Who]=\"locked\""));
    WriteUtf16File(dir / "good.lang", LangText(u"Good", u"xx", u"[Who]=\"good\""));
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    bool loaded = false;
    {
        // The scope closes before the checks, and the destructor restores the capabilities even
        // when the assertion inside returns early.
        WithoutReadOverride unprivileged;
        // Guards the premise: were the file readable, nothing below would show.
        ASSERT_FALSE(CanOpen(locked)) << "mode 000 must make the file unreadable here";
        loaded = lang->SetLangPath(dir.path().c_str());
    }

    EXPECT_FALSE(loaded);  // "good" fits nothing and is not English
    std::string message = "Cannot open input file: " + locked;
    // The same message twice: the scan tries the locked file twice and reports each failure.
    EXPECT_EQ(reports.multibyte(), (std::vector<std::string>{message, message}));
    EXPECT_EQ(reports.count(), 2u);
    EXPECT_EQ(Enumerate(*lang), (std::vector<Entry>{{dir / "good.lang", L"xx", L"Good"}}));
}

TEST_F(LangDiscoveryTest, LocaleNameThatCannotBeConvertedChangesNothingElse) {
    TempDir dir;
    TempDir other;
    WriteUtf16File(dir / "a.lang", LangText(u"A", u"", u"[Who]=\"a\""));
    // b.lang's empty locale fits every locale, so a scan that reached the choice would load it;
    // false below shows the scan stopped at the locale name.
    WriteUtf16File(other / "b.lang", LangText(u"B", u"", u"[Who]=\"b\""));
    ASSERT_TRUE(lang->SetLangPath(dir.path().c_str()));
    std::vector<Entry> before = Enumerate(*lang);
    ASSERT_EQ(before.size(), 1u);

    // A locale whose own name is no UTF-8: a name ending in the byte 0xFF.
    bool loaded = true;
    {
        quorvel_test::MadeUpLocale locale("odd\xFF");
        loaded = lang->SetLangPath(other.path().c_str());
    }

    EXPECT_FALSE(loaded);
    EXPECT_EQ(reports.multibyte(),
              std::vector<std::string>{"Unable to Convert a multibyte string to an UNICODE array.\n"
                                       "please call setlocal() first.(MutiLang::SetLangPath())"});
    EXPECT_EQ(reports.count(), 1u);
    // The earlier scan's list and catalog survive.
    EXPECT_EQ(Enumerate(*lang), before);
    EXPECT_EQ(Who(), L"a");
}

TEST_F(LangDiscoveryTest, EnumLangOnANewManagerCallsNothing) {
    // A manager that never scanned has no records, so the receiver is never called.
    EXPECT_TRUE(Enumerate(*lang).empty());
}

// Calls the manager again from inside the enumeration: a lookup, a nested enumeration,
// and on the first language a new scan, which empties the list and ends the outer walk.
class Reentrant : public GetLang {
  public:
    Reentrant(MutiLangBase& manager, std::string otherDir)
        : lang(manager), other(std::move(otherDir)) {}
    // Records each path and the Who text at that moment. On the first call only, it enumerates
    // again from inside and then rescans the other directory.
    void OnLang(MBstring path, UNICODEstring, UNICODEstring) override {
        paths.push_back(path.get());
        whoSeen.push_back(TextOf(lang.GetText(L"Who")));
        if (paths.size() == 1) {
            nested = Enumerate(lang);
            rescanned = lang.SetLangPath(other.c_str());
        }
    }

    // A reference: the manager must outlive every call to this receiver.
    MutiLangBase& lang;
    std::string other;
    std::vector<std::string> paths;
    std::vector<std::wstring> whoSeen;
    std::vector<Entry> nested;
    bool rescanned = false;
};

TEST_F(LangDiscoveryTest, ReceiverMayCallTheManagerAgain) {
    LocaleScope locale("C.UTF-8");
    TempDir first;
    TempDir second;
    WriteUtf16File(first / "a.lang", LangText(u"A", u"C.UTF-8", u"[Who]=\"a\""));
    WriteUtf16File(first / "b.lang", LangText(u"B", u"C.UTF-8", u"[Who]=\"b\""));
    WriteUtf16File(second / "c.lang", LangText(u"C", u"C.UTF-8", u"[Who]=\"c\""));
    // Both a and b fit C.UTF-8; the test reads which one loaded through Who rather than naming it.
    ASSERT_TRUE(lang->SetLangPath(first.path().c_str()));
    std::wstring loadedFirst = Who();
    std::vector<Entry> firstList = Enumerate(*lang);
    ASSERT_EQ(firstList.size(), 2u);

    // Kept as a raw pointer so its fields can be read once the walk returns.
    Reentrant* reentrant = new Reentrant(*lang, second.path());
    SMART_PTR_Quorvel::Smart_Ptr<GetLang> receiver(reentrant);
    lang->EnumLang(receiver);

    // One path only: the rescan on the first call replaced the list, and the outer walk went no
    // further.
    EXPECT_EQ(reentrant->paths, std::vector<std::string>{firstList[0].path});
    // The lookup ran before the rescan, so it saw the first scan's catalog.
    EXPECT_EQ(reentrant->whoSeen, std::vector<std::wstring>{loadedFirst});
    // The nested walk, made before the rescan, saw the whole first list.
    EXPECT_EQ(reentrant->nested, firstList);
    EXPECT_TRUE(reentrant->rescanned);
    EXPECT_EQ(Enumerate(*lang), (std::vector<Entry>{{second / "c.lang", L"C.UTF-8", L"C"}}));
    EXPECT_EQ(Who(), L"c");
    EXPECT_EQ(reports.count(), 0u);
}

}  // namespace

/*
 * Tests the language manager made by CreateMutiLang through its three calls: LoadLangFile fills
 * the catalog, GetText looks up a tag, and ToMBstring turns the wide text into multibyte text
 * under the current LC_CTYPE locale. Each test gets a fresh temporary directory, a report capture
 * and a manager from the fixture. Missing tags and failed conversions are not errors returned to
 * the caller: they yield null handles plus exactly one captured report. The tests check those
 * reports by their text or by their count.
 */
#include <quorvel/mutilang/muti_lang_base.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include <quorvel/catalog/compiled.h>
#include "mutilang/lang_test_support.h"
#include "support/capture_reports.h"

namespace {

using MUTILANG_Quorvel::CreateMutiLang;
using MUTILANG_Quorvel::MutiLang_Ptr;
using quorvel_test::LangText;
using quorvel_test::LocaleScope;
using quorvel_test::TextOf;
using quorvel_test::Wide;
using SMART_STRING_Quorvel::MBstring;
using SMART_STRING_Quorvel::UNICODEstring;

// Built-in prefix of the missing-tag report, used when the loaded file has no #ERR_0001 entry; the
// tag follows it directly.
constexpr const wchar_t* kMissingPrefix = L"Can't find the tag: ";
// Built-in conversion-failure report; a file's #ERR_0002 entry replaces it, as the conversion
// cases check.
constexpr const wchar_t* kConvertFail =
    L"Convert fail. Please specify the correct locale by setlocale().";

// Members are destroyed in reverse order: the manager goes first, then the report capture, then
// the directory, so the manager never outlives the capture or its files.
class MutiLangTest : public ::testing::Test {
  protected:
    // Handle destructors may throw in general; nothing here does.
    ~MutiLangTest() noexcept override {}

    // Writes a language file with the given body into the test's directory.
    std::string WriteLang(const std::string& name, const std::u16string& body) {
        // Every test writes into its own TempDir, so equal names in different tests never collide.
        std::string path = dir / name;
        quorvel_test::WriteUtf16File(path, LangText(u"Test", u"C.UTF-8", body));
        return path;
    }

    quorvel_test::TempDir dir;
    quorvel_test::CaptureReports reports;
    MutiLang_Ptr lang{CreateMutiLang()};
};

TEST_F(MutiLangTest, NewManagerReportsMissingTagOnceAndConvertsNullSilently) {
    UNICODEstring text = lang->GetText(L"Memo1");
    EXPECT_TRUE(text.isNull());
    EXPECT_EQ(reports.wide(), std::vector<std::wstring>{L"Can't find the tag: Memo1"});

    // A null text converts to a null result without a second report: the count stays at the one
    // report from the lookup.
    MBstring converted = lang->ToMBstring(text);
    EXPECT_TRUE(converted.isNull());
    EXPECT_EQ(reports.count(), 1u);
}

TEST_F(MutiLangTest, LookupIsExactAndAmongTheRootsValuesOnly) {
    std::string path = WriteLang("texts.lang",
                                 u"  [Form1->Caption]=\"Demo window\"\r\n"
                                 u"  [Memo1]=\"Hello\"\r\n"
                                 u"  [Section]\r\n  {\r\n    [OK]=\"Nested\"\r\n  }\r\n"
                                 u"  [Both]\r\n  {\r\n  }\r\n"
                                 u"  [Both]=\"value beside a branch\"\r\n");
    // The load's own reports are cleared so each lookup below is judged only by what it reports.
    ASSERT_TRUE(lang->LoadLangFile(path.c_str()));
    reports.reset();

    struct Lookup {
        const wchar_t* tag;
        const wchar_t* expected;  // null: missing
    };
    // Only values directly under the root are found, by exact, case-sensitive comparison. "Both"
    // is both a branch and a value, and the value still answers.
    const Lookup lookups[] = {
        {L"Form1->Caption", L"Demo window"},
        {L"Memo1", L"Hello"},
        {L"memo1", nullptr},  // letter case counts
        {L"MEMO1", nullptr},
        {L"Memo", nullptr},  // a prefix is another tag
        {L"Memo1 ", nullptr},
        {L"Section", nullptr},  // a branch is never a text
        {L"OK", nullptr},       // values of branches are not searched
        {L"Both", L"value beside a branch"},
    };
    for (const Lookup& lookup : lookups) {
        SCOPED_TRACE(testing::Message()
                     << "tag " << std::string(lookup.tag, lookup.tag + std::wcslen(lookup.tag)));
        // Cleared per lookup, so a missing tag must yield exactly one report naming that tag.
        reports.reset();
        UNICODEstring text = lang->GetText(lookup.tag);
        if (lookup.expected == nullptr) {
            EXPECT_TRUE(text.isNull());
            EXPECT_EQ(reports.wide(),
                      std::vector<std::wstring>{kMissingPrefix + std::wstring(lookup.tag)});
        } else {
            EXPECT_EQ(TextOf(text), lookup.expected);
            EXPECT_EQ(reports.count(), 0u);
        }
    }
}

TEST_F(MutiLangTest, FilesOwnMissingTagPrefixIsUsedWithoutSeparator) {
    // The file's prefix is concatenated with no separator: "Fehlt:" and "Nope" give "Fehlt:Nope".
    std::string path = WriteLang("de.lang", u"  [#ERR_0001]=\"Fehlt:\"\r\n");
    ASSERT_TRUE(lang->LoadLangFile(path.c_str()));

    EXPECT_TRUE(lang->GetText(L"Nope").isNull());
    EXPECT_EQ(reports.wide(), std::vector<std::wstring>{L"Fehlt:Nope"});
}

TEST_F(MutiLangTest, EmptyTextIsReturnedWithoutReportAndConvertsToNull) {
    std::string path = WriteLang("empty.lang", u"  [Empty]=\"\"\r\n");
    ASSERT_TRUE(lang->LoadLangFile(path.c_str()));

    UNICODEstring text = lang->GetText(L"Empty");
    ASSERT_FALSE(text.isNull());
    EXPECT_EQ(text[0], L'\0');
    // An empty text is a non-null handle whose first unit is the terminator, yet it converts to
    // null. Unlike a failed conversion, this raises no report.
    EXPECT_TRUE(lang->ToMBstring(text).isNull());
    EXPECT_EQ(reports.count(), 0u);
}

TEST_F(MutiLangTest, ConversionFollowsTheLocaleAndReportsFailures) {
    struct Case {
        const char* title;
        const char* locale;
        std::u16string text;
        bool fileHasOwnMessage;
        const char* expected;  // null: no multibyte text, one report
    };
    const Case cases[] = {
        {"ASCII under C", "C", u"Plain [text] {x}\r\n", false, "Plain [text] {x}\r\n"},
        {"umlauts under UTF-8", "C.UTF-8", u"Gr\u00FC\u00DFe", false,
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"supplementary character as a pair", "en_US.UTF-8", u"\U0001F600", false,
         "\xF0\x9F\x98\x80"},
        {"Chinese under BIG5", "zh_TW", u"\u4E2D\u6587", false, "\xA4\xA4\xA4\xE5"},
        {"umlauts under C, built-in message", "C", u"Gr\u00FC\u00DFe", false, nullptr},
        {"umlauts under C, the file's message", "C", u"Gr\u00FC\u00DFe", true, nullptr},
        {"Hangul under BIG5, the file's message", "zh_TW", u"\uAC00", true, nullptr},
        {"lone surrogate under UTF-8", "C.UTF-8",
         u"a\xD800"
         u"b",
         false, nullptr},
    };
    const std::u16string ownMessage = u"Umwandlung fehlgeschlagen";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::u16string body = u"  [Text]=\"" + c.text + u"\"\r\n";
        if (c.fileHasOwnMessage) {
            body += u"  [#ERR_0002]=\"" + ownMessage + u"\"\r\n";
        }
        // Each case rewrites and reloads the same file, and a load replaces every entry. So one
        // case's #ERR_0002 never carries over into the next case.
        std::string path = WriteLang("conv.lang", body);
        ASSERT_TRUE(lang->LoadLangFile(path.c_str()));
        // The locale is chosen after the load, so only ToMBstring depends on it. The scope
        // restores the previous locale at the end of each iteration.
        LocaleScope locale(c.locale);
        reports.reset();

        UNICODEstring text = lang->GetText(L"Text");
        // GetText hands back the file's UTF-16 units unchanged (one per wchar_t) before any
        // conversion happens.
        ASSERT_EQ(TextOf(text), Wide(c.text));
        MBstring converted = lang->ToMBstring(text);
        if (c.expected != nullptr) {
            ASSERT_FALSE(converted.isNull());
            EXPECT_STREQ(converted.get(), c.expected);
            EXPECT_EQ(reports.count(), 0u);
        } else {
            EXPECT_TRUE(converted.isNull());
            // With #ERR_0002 present, its text is reported instead of the built-in message, never
            // in addition to it.
            std::wstring message = c.fileHasOwnMessage ? Wide(ownMessage) : kConvertFail;
            EXPECT_EQ(reports.wide(), std::vector<std::wstring>{message});
            EXPECT_EQ(reports.count(), 1u);
        }
    }
}

// A text GetText hands out knows its room (the text and its terminator), whichever reader
// made it and whichever thread asks (another thread's handle counts on that thread's
// stand-in for the text); ToMBstring relies on it and converts the whole text, the long
// one too. A 0 a caller writes into the text ends it there, for the conversion as for
// any reader of the wide text.
TEST_F(MutiLangTest, CountedTextsConvertWholeFromBothReadersOnEveryThread) {
    struct Entry {
        const char16_t* tag;
        std::u16string text;
        std::string utf8;
    };
    // 300 'x' then é and 中: 302 units in, 300 + 2 + 3 = 305 UTF-8 bytes out. This checks that a
    // long text converts whole.
    const std::u16string longText = std::u16string(300, u'x') + u"\u00E9\u4E2D";
    const Entry entries[] = {
        {u"Plain", u"Gr\u00FC\u00DFe \u4E2D\u6587 ok",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE4\xB8\xAD\xE6\x96\x87 ok"},
        {u"Pair", u"a\U0001F600b",
         "a\xF0\x9F\x98\x80"
         "b"},
        {u"Empty", u"", ""},
        {u"Long", longText, std::string(300, 'x') + "\xC3\xA9\xE4\xB8\xAD"},
    };
    std::u16string body;
    for (const Entry& e : entries) {
        body += u"  [" + std::u16string(e.tag) + u"]=\"" + e.text + u"\"\r\n";
    }
    std::string path = WriteLang("counted.lang", body);
    LocaleScope locale("C.UTF-8");
    // Room counts the units plus the terminator. "Grüße 中文 ok" is 11 units, so its Room is 12, and
    // the empty text's Room is 1.
    auto checkAll = [&] {
        for (const Entry& e : entries) {
            SCOPED_TRACE(Wide(e.tag));
            UNICODEstring text = lang->GetText(Wide(e.tag).c_str());
            ASSERT_FALSE(text.isNull());
            EXPECT_EQ(text.Room(), std::wcslen(text.get()) + 1);
            MBstring converted = lang->ToMBstring(text);
            // An empty expected string stands for a null result, since empty texts convert to
            // null.
            ASSERT_EQ(converted.isNull(), e.utf8.empty());
            if (!e.utf8.empty()) {
                EXPECT_EQ(std::string(converted.get()), e.utf8);
            }
        }
    };
    // The first pass loads the source language file. The second compiles it first, with a null
    // second argument, and then loads the same path again.
    for (bool compiled : {false, true}) {
        SCOPED_TRACE(compiled ? "compiled file" : "language file");
        if (compiled) {
            std::string error;
            ASSERT_TRUE(CATALOG_Quorvel::CompileLanguageFile(path.c_str(), nullptr, error))
                << error;
        }
        ASSERT_TRUE(lang->LoadLangFile(path.c_str()));
        checkAll();
        std::thread other(checkAll);
        other.join();
        checkAll();  // the process has had a second thread: handles count on stand-ins
    }
    UNICODEstring text = lang->GetText(L"Plain");
    // Writing 0 at unit 2 cuts "Grüße…" to "Gr" for the conversion too, although Room still counts
    // the whole text.
    text[2] = L'\0';
    MBstring cut = lang->ToMBstring(text);
    ASSERT_FALSE(cut.isNull());
    EXPECT_STREQ(cut.get(), "Gr");
    // No step in this test, the cut included, may raise a report.
    EXPECT_EQ(reports.count(), 0u);
}

TEST_F(MutiLangTest, MissingFileFailsAndLeavesTheCatalogEmpty) {
    std::string good = WriteLang("good.lang", u"  [Memo1]=\"Hello\"\r\n");
    ASSERT_TRUE(lang->LoadLangFile(good.c_str()));
    std::string missing = dir / "missing.lang";

    // A load that fails to open its file reports the path in multibyte text and leaves the catalog
    // empty, discarding what the earlier load held.
    EXPECT_FALSE(lang->LoadLangFile(missing.c_str()));
    EXPECT_EQ(reports.multibyte(), std::vector<std::string>{"Cannot open input file: " + missing});
    reports.reset();
    // Memo1 is gone after the failed load: exactly one missing-tag report follows.
    EXPECT_TRUE(lang->GetText(L"Memo1").isNull());
    EXPECT_EQ(reports.count(), 1u);
}

TEST_F(MutiLangTest, LoadResultFollowsTheReader) {
    struct Case {
        const char* title;
        std::u16string content;
        bool loaded;
        const wchar_t* memo;  // text of Memo1 afterwards; null: missing
    };
    // The result depends on whether a head was read. Entries parsed before a failure are kept:
    // "before" survives a repeated branch, and a root never closed still loads.
    const Case cases[] = {
        {"head only", u"[de_DE]", true, nullptr},
        {"root never closed", u"[de_DE]{[Memo1]=\"kept\"", true, L"kept"},
        {"no head", u"(Name) no brackets", false, nullptr},
        {"head never closed", u"[de_DE {Memo1=\"x\"}", false, nullptr},
        {"branch twice, entries before kept", u"[x]{[Memo1]=\"before\"[B]{}[B]{}[After]=\"no\"}",
         false, L"before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::string path = dir / "case.lang";
        quorvel_test::WriteUtf16File(path, c.content);
        EXPECT_EQ(lang->LoadLangFile(path.c_str()), c.loaded);
        // Only the lookup's reports matter here; load reports are dropped.
        reports.reset();
        UNICODEstring memo = lang->GetText(L"Memo1");
        EXPECT_EQ(TextOf(memo), c.memo == nullptr ? L"<null>" : c.memo);
    }
}

TEST_F(MutiLangTest, SecondLoadReplacesEveryEntryAndOldHandlesKeepTheirText) {
    std::string first =
        WriteLang("first.lang", u"  [OnlyFirst]=\"1\"\r\n  [Shared]=\"first text\"\r\n");
    std::string second = WriteLang("second.lang", u"  [Shared]=\"second text\"\r\n");
    ASSERT_TRUE(lang->LoadLangFile(first.c_str()));
    // This handle is taken from the first catalog and is checked after that catalog has been
    // replaced.
    UNICODEstring before = lang->GetText(L"Shared");

    ASSERT_TRUE(lang->LoadLangFile(second.c_str()));
    EXPECT_EQ(TextOf(lang->GetText(L"Shared")), L"second text");
    EXPECT_TRUE(lang->GetText(L"OnlyFirst").isNull());
    EXPECT_EQ(TextOf(before), L"first text");
    // Only the lookup of OnlyFirst reports; the replaced entries and the old handle raise nothing.
    EXPECT_EQ(reports.wide(), std::vector<std::wstring>{L"Can't find the tag: OnlyFirst"});
}

TEST_F(MutiLangTest, TextHandleOutlivesTheManager) {
    std::string path = WriteLang("t.lang", u"  [Memo1]=\"still here\"\r\n");
    ASSERT_TRUE(lang->LoadLangFile(path.c_str()));
    UNICODEstring text = lang->GetText(L"Memo1");
    // Assigning an empty handle releases the manager, yet the text handle taken from it stays
    // readable.
    lang = MutiLang_Ptr();
    EXPECT_EQ(TextOf(text), L"still here");
}

}  // namespace

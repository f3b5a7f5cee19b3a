// GetText without the manager's lock: after every kind of load it gives what the catalog
// holds and reports exactly the missing tags, with the "#ERR_0001" text of the catalog in
// force; while loads run it sees each catalog whole.

#include <quorvel/mutilang/muti_lang_base.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <quorvel/strtok/locale_convert.h>
#include "mutilang/lang_test_support.h"
#include "support/capture_reports.h"
#include "support/conversion_texts.h"

namespace {

using MUTILANG_Quorvel::CreateMutiLang;
using MUTILANG_Quorvel::MutiLang_Ptr;
using quorvel_test::LangText;
using quorvel_test::TextOf;
using quorvel_test::WriteUtf16File;
using SMART_STRING_Quorvel::UNICODEstring;

struct Probe {
    const wchar_t* tag;
    const wchar_t* text;    // null: missing
    const wchar_t* report;  // the report a missing tag makes
};

struct LoadCase {
    const char* what;
    std::u16string file;  // empty: a path that does not exist
    bool loaded;
    std::vector<Probe> probes;
};

TEST(MutiLangReadPath, LookupsAndReportsAfterEveryKindOfLoad) {
    quorvel_test::TempDir dir;
    quorvel_test::CaptureReports reports;
    const std::u16string prefixed = u"[#ERR_0001]=\"Missing: \"\r\n[Memo1]=\"Hello\"\r\n";
    LoadCase cases[] = {
        {"a file with its own missing-tag text",
         LangText(u"T", u"C.UTF-8", prefixed + u"[Sec]{[Inner]=\"in\"}\r\n[Memo1]=\"again\"\r\n"),
         true,
         {{L"Memo1", L"Hello", nullptr},
          {L"Inner", nullptr, L"Missing: Inner"},
          {L"Sec", nullptr, L"Missing: Sec"},
          {L"#ERR_0001", L"Missing: ", nullptr},
          {L"Mem", nullptr, L"Missing: Mem"},
          {nullptr, nullptr, L"Missing: "}}},
        {"a file without one",
         LangText(u"T", u"C.UTF-8", u"[Other]=\"o\"\r\n"),
         true,
         {{L"Other", L"o", nullptr}, {L"Memo1", nullptr, L"Can't find the tag: Memo1"}}},
        {"a failed load keeps what was read before the failure",
         LangText(u"T", u"C.UTF-8", prefixed + u"[b]{}[b]{}[After]=\"a\"\r\n"),
         false,
         {{L"Memo1", L"Hello", nullptr}, {L"After", nullptr, L"Missing: After"}}},
        {"a file that cannot be opened leaves an empty catalog",
         u"",
         false,
         {{L"Memo1", nullptr, L"Can't find the tag: Memo1"}}},
        {"tags with units above 0xFFFF, which compare by their low 16 bits",
         LangText(u"T", u"C.UTF-8",
                  u"[#ERR_0001]=\"Gone: \"\r\n[\u6F22]=\"kanji\"\r\n[Memo1]=\"m\"\r\n"),
         true,
         {{L"\U00016F22", L"kanji", nullptr},
          {L"M\U00010065mo1", L"m", nullptr},
          {L"Memo1\U00010000tail", L"m", nullptr},
          {L"\U00010000", nullptr, L"Gone: \U00010000"}}},
    };
    // A report longer than the part of a message joined on the stack.
    static const std::wstring longTag(300, L'L');
    static const std::wstring longReport = L"Missing: " + longTag;
    cases[0].probes.push_back({longTag.c_str(), nullptr, longReport.c_str()});
    MutiLang_Ptr lang(CreateMutiLang());
    int fileNumber = 0;
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir / ("f" + std::to_string(fileNumber++) + ".lang");
        if (!c.file.empty()) {
            WriteUtf16File(path, c.file);
        }
        reports.reset();
        EXPECT_EQ(lang->LoadLangFile(path.c_str()), c.loaded);
        reports.reset();
        for (const Probe& probe : c.probes) {
            SCOPED_TRACE(quorvel_test::TextOf(UNICODEstring(probe.tag)).c_str());
            UNICODEstring text = lang->GetText(probe.tag);
            EXPECT_EQ(TextOf(text), probe.text == nullptr ? L"<null>" : probe.text);
            std::vector<std::wstring> expected;
            if (probe.report != nullptr) {
                expected.emplace_back(probe.report);
            }
            EXPECT_EQ(reports.wide(), expected);
            reports.reset();
        }
    }
}

// Two files, each with its own missing-tag text; only B has "OnlyB". While one thread
// loads them in turn, a tag is reported missing only with A's text (B would have had it),
// and a tag both files hold is never missing.
TEST(MutiLangReadPathThreads, ReportsComeFromTheCatalogThatMissedTheTag) {
    quorvel_test::LocaleScope locale("C.UTF-8");
    quorvel_test::CaptureReports reports;
    quorvel_test::TempDir dir;
    std::string fileA = dir / "a.lang";
    std::string fileB = dir / "b.lang";
    WriteUtf16File(fileA,
                   LangText(u"A", u"C.UTF-8", u"[#ERR_0001]=\"A lacks \"\r\n[Both]=\"a\"\r\n"));
    WriteUtf16File(fileB, LangText(u"B", u"C.UTF-8",
                                   u"[#ERR_0001]=\"B lacks \"\r\n[Both]=\"b\"\r\n"
                                   u"[OnlyB]=\"b only\"\r\n"));
    MutiLang_Ptr lang(CreateMutiLang());
    ASSERT_TRUE(lang->LoadLangFile(fileA.c_str()));

    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<int> lookups{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!done.load()) {
                UNICODEstring both = lang->GetText(L"Both");
                if (TextOf(both) != L"a" && TextOf(both) != L"b") {
                    ++wrong;
                }
                UNICODEstring onlyB = lang->GetText(L"OnlyB");
                if (!onlyB.isNull() && TextOf(onlyB) != L"b only") {
                    ++wrong;
                }
                ++lookups;
            }
        });
    }
    for (int round = 0; round < 100; ++round) {
        EXPECT_TRUE(lang->LoadLangFile(fileB.c_str()));
        EXPECT_TRUE(lang->LoadLangFile(fileA.c_str()));
    }
    while (lookups.load() < 10) {
        std::this_thread::yield();
    }
    done = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    for (const std::wstring& report : reports.wide()) {
        EXPECT_EQ(report, L"A lacks OnlyB");
    }
}

}  // namespace

namespace {

using SMART_STRING_Quorvel::MBstring;

// ToMBstring gives what the shared conversion gives, in every locale, for texts of every
// kind: short and long, ASCII, Latin, CJK, surrogate pairs (also across the length
// encoded on the stack), lone surrogates and units beyond 16 bits; one report per failure.
TEST(MutiLangConversion, ToMBstringAgreesWithTheSharedConversion) {
    const std::vector<std::wstring> texts =
        quorvel_test::TextsOfEveryKind(STRTOK_Quorvel::MultibyteEncoder::kBlockUnits);

    quorvel_test::CaptureReports reports;
    MutiLang_Ptr lang(CreateMutiLang());
    for (const char* locale : {"C.UTF-8", "de_DE.iso88591", "ja_JP.eucjp", "zh_TW.big5"}) {
        quorvel_test::LocaleScope scope(locale);
        for (const std::wstring& text : texts) {
            SCOPED_TRACE(std::string(locale) + ", " + std::to_string(text.size()) + " units from " +
                         std::to_string(static_cast<uint32_t>(text.empty() ? 0 : text[0])));
            STRTOK_Quorvel::Strtok_MB expected = ConvertToMB(text.c_str());
            reports.reset();
            UNICODEstring wide(text.c_str());
            MBstring converted = lang->ToMBstring(wide);
            ASSERT_EQ(converted.isNull(), expected.isNull());
            if (!expected.isNull()) {
                EXPECT_EQ(std::string(converted.get()), std::string(expected.get()));
            }
            size_t failures = expected.state == STRTOK_Quorvel::STRTOK_CONVERT_FAIL ? 1 : 0;
            EXPECT_EQ(reports.count(), failures);
        }
    }
}

// Delimiters set on the shared tokenizer make its conversion stop at the first one; the
// manager's conversion follows it.
TEST(MutiLangConversion, ToMBstringFollowsDelimitersSetOnTheSharedTokenizer) {
    quorvel_test::LocaleScope scope("C.UTF-8");
    MutiLang_Ptr lang(CreateMutiLang());
    auto setDelimiters = [](const wchar_t* chars) {
        CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(TheStrtokLock);
        TheStrtok->SetDelimiters(chars);
    };
    setDelimiters(L" ");
    for (const wchar_t* text : {L"two words", L" leading", L"none"}) {
        SCOPED_TRACE(quorvel_test::TextOf(UNICODEstring(text)).size());
        STRTOK_Quorvel::Strtok_MB expected = ConvertToMB(text);
        UNICODEstring wide(text);
        MBstring converted = lang->ToMBstring(wide);
        ASSERT_FALSE(converted.isNull());
        EXPECT_EQ(std::string(converted.get()), std::string(expected.get()));
    }
    setDelimiters(L"");
    UNICODEstring whole(L"two words");
    EXPECT_EQ(std::string(lang->ToMBstring(whole).get()), "two words");
}

// A shared tokenizer made anew, even where the previous one lay, is the one whose
// delimiters ToMBstring follows.
TEST(MutiLangConversion, ToMBstringFollowsASharedTokenizerMadeAnew) {
    quorvel_test::LocaleScope scope("C.UTF-8");
    MutiLang_Ptr lang(CreateMutiLang());
    UNICODEstring text(L"two words");
    MBstring before = lang->ToMBstring(text);
    ASSERT_FALSE(before.isNull());
    EXPECT_EQ(std::string(before.get()), "two words");
    const STRTOK_Quorvel::Strtok* previous = TheStrtok;
    bool sameAddress = false;
    // The previous set stays alive, so that the new tokenizer's set lies elsewhere.
    SMART_PTR_Quorvel::Smart_Ptr<STRTOK_Quorvel::FilterChar> previousSet =
        TheStrtok->DelimiterSet();
    {
        CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(TheStrtokLock);
        for (int attempt = 0; attempt < 8 && !sameAddress; ++attempt) {
            delete TheStrtok;
            TheStrtok = new STRTOK_Quorvel::Strtok;
            sameAddress = TheStrtok == previous;
        }
        TheStrtok->SetDelimiters(L" ");
    }
    SCOPED_TRACE(sameAddress ? "made where the previous one lay" : "made elsewhere");
    MBstring after = lang->ToMBstring(text);
    {
        CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(TheStrtokLock);
        TheStrtok->SetDelimiters(L"");
    }
    ASSERT_FALSE(after.isNull());
    EXPECT_EQ(std::string(after.get()), "two");
}

}  // namespace

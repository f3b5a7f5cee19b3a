// The language manager reads a fresh compiled file beside a language file in its place:
// LoadLangFile and SetLangPath answer as with the language file, the scan lists only the
// language files, a stale compiled file is passed over, a corrupt one has the language
// file read instead, and threads making the same texts at once share one.

#include <quorvel/mutilang/muti_lang_base.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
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
using quorvel_test::TextOf;

class CompiledLoad : public ::testing::Test {
  protected:
    ~CompiledLoad() noexcept override {}

    std::string WriteLang(const std::string& name, const std::u16string& locale,
                          const std::u16string& body) {
        std::string path = dir / name;
        quorvel_test::WriteUtf16File(path, LangText(u"Test", locale, body));
        return path;
    }
    static void Compile(const std::string& path) {
        std::string error;
        ASSERT_TRUE(CATALOG_Quorvel::CompileLanguageFile(path.c_str(), nullptr, error)) << error;
    }
    // Changes the last "old" of the file to "new", keeping its size and times: past the
    // head, a change that only `check` finds.
    static void ChangePastTheHead(const std::string& path) {
        struct stat before;
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        const std::string oldText("o\0l\0d\0", 6);
        size_t at = bytes.rfind(oldText);
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, oldText.size(), std::string("n\0e\0w\0", 6));
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    std::u16string Padded(const std::u16string& entries) {
        return u"[Pad]=\"" + std::u16string(2100, u'.') + u"\"" + entries;
    }

    quorvel_test::TempDir dir;
    quorvel_test::CaptureReports reports;
    MutiLang_Ptr lang{CreateMutiLang()};
};

TEST_F(CompiledLoad, LoadAnswersAsTheLanguageFileDoes) {
    std::string path = WriteLang("de.lang", u"de_DE",
                                 u"[#ERR_0001]=\"Fehlt: \"[Memo1]=\"Hallo\"[B]{[Memo1]=\"inner\"}");
    Compile(path);
    ASSERT_TRUE(lang->LoadLangFile(path.c_str()));
    EXPECT_EQ(TextOf(lang->GetText(L"Memo1")), L"Hallo");
    EXPECT_TRUE(lang->GetText(L"B").isNull());
    EXPECT_EQ(reports.wide(), std::vector<std::wstring>{L"Fehlt: B"});
}

// Every call a designed caller makes, through a manager loaded from the text and one
// loaded from the compiled file: the same texts, conversions and reports.
TEST_F(CompiledLoad, EveryAnswerAndReportIsTheTextFilesOne) {
    const std::u16string body =
        u"[#ERR_0001]=\"Fehlt: \"[#ERR_0002]=\"Umwandlung\"[Memo1]=\"Hallo\"[Empty]=\"\""
        u"[Gr\u00FC\u00DF]=\"\u00E9t\u00E9\"[\U0001F600]=\"smile\"[lone]=\"a\xD800\""
        u"[B]{[Memo1]=\"inner\"}" +
        std::u16string(u"[Long]=\"") + std::u16string(5000, u'x') + u"\"";
    std::string textPath = WriteLang("text.lang", u"de_DE", body);
    std::string compiledPath = WriteLang("compiled.lang", u"de_DE", body);
    Compile(compiledPath);
    MutiLang_Ptr fromText{CreateMutiLang()};
    ASSERT_TRUE(fromText->LoadLangFile(textPath.c_str()));
    ASSERT_TRUE(lang->LoadLangFile(compiledPath.c_str()));
    const std::wstring wideSmile(1, static_cast<wchar_t>(0x1F600));
    const std::vector<std::wstring> tags{L"Memo1",   L"Empty", L"Gr\u00FC\u00DF", L"\xD83D\xDE00",
                                         wideSmile,  L"lone",  L"Long",           L"B",
                                         L"Missing", L"",      L"#ERR_0001",      L"memo1"};
    for (const char* locale : {"C", "C.UTF-8"}) {
        quorvel_test::LocaleScope scope(locale);
        for (size_t i = 0; i < tags.size(); ++i) {
            const std::wstring& tag = tags[i];
            SCOPED_TRACE(std::string(locale) + ", tag " + std::to_string(i));
            reports.reset();
            SMART_STRING_Quorvel::UNICODEstring expected = fromText->GetText(tag.c_str());
            SMART_STRING_Quorvel::MBstring expectedMB = fromText->ToMBstring(expected);
            std::vector<std::wstring> expectedReports = reports.wide();
            reports.reset();
            SMART_STRING_Quorvel::UNICODEstring text = lang->GetText(tag.c_str());
            SMART_STRING_Quorvel::MBstring converted = lang->ToMBstring(text);
            EXPECT_EQ(text.isNull(), expected.isNull());
            EXPECT_EQ(TextOf(text), TextOf(expected));
            EXPECT_EQ(converted.isNull(), expectedMB.isNull());
            if (!converted.isNull() && !expectedMB.isNull()) {
                EXPECT_STREQ(converted.get(), expectedMB.get());
            }
            EXPECT_EQ(reports.wide(), expectedReports);
        }
    }
    reports.reset();
    EXPECT_TRUE(lang->GetText(nullptr).isNull());
    EXPECT_EQ(reports.wide(), std::vector<std::wstring>{L"Fehlt: "});
}

// A compiled file whose header is sound but a block of whose body is not: the lookup
// that reads the block finds it out, and the language file serves that lookup and every
// later one, with its own reports.
TEST_F(CompiledLoad, CorruptBlockHasTheLanguageFileRead) {
    std::string path =
        WriteLang("de.lang", u"de_DE", u"[#ERR_0001]=\"Fehlt: \"[Memo1]=\"Hallo\"[Other]=\"x\"");
    Compile(path);
    const std::string compiled = path + ".qlc";
    std::string bytes;
    {
        std::ifstream in(compiled, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    size_t at = bytes.rfind("Hallo");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'X';
    std::ofstream(compiled, std::ios::binary | std::ios::trunc) << bytes;

    ASSERT_TRUE(lang->LoadLangFile(path.c_str()));
    EXPECT_EQ(TextOf(lang->GetText(L"Memo1")), L"Hallo");
    EXPECT_EQ(TextOf(lang->GetText(L"Other")), L"x");
    EXPECT_TRUE(lang->GetText(L"Missing").isNull());
    EXPECT_EQ(reports.wide(), std::vector<std::wstring>{L"Fehlt: Missing"});
}

TEST_F(CompiledLoad, FreshCompiledFileIsReadInsteadOfTheText) {
    std::string path = WriteLang("de.lang", u"de_DE", Padded(u"[Memo1]=\"old\""));
    Compile(path);
    ChangePastTheHead(path);
    ASSERT_TRUE(lang->LoadLangFile(path.c_str()));
    EXPECT_EQ(TextOf(lang->GetText(L"Memo1")), L"old");
    EXPECT_EQ(CATALOG_Quorvel::CompiledCatalog::Inspect(path.c_str()),
              CATALOG_Quorvel::CompiledCatalog::State::kStale);

    std::string again = WriteLang("en.lang", u"C.UTF-8", Padded(u"[Memo1]=\"old\""));
    Compile(again);
    ChangePastTheHead(again);
    quorvel_test::LocaleScope locale("C.UTF-8");
    ASSERT_TRUE(lang->SetLangPath(dir.path().c_str()));
    EXPECT_EQ(TextOf(lang->GetText(L"Memo1")), L"old");
    EXPECT_EQ(reports.count(), 0u);
}

TEST_F(CompiledLoad, ScanListsOnlyTheLanguageFiles) {
    std::string path = WriteLang("en.lang", u"C.UTF-8", u"[Memo1]=\"Hello\"");
    Compile(path);
    struct Listing : MUTILANG_Quorvel::GetLang {
        void OnLang(SMART_STRING_Quorvel::MBstring file, SMART_STRING_Quorvel::UNICODEstring,
                    SMART_STRING_Quorvel::UNICODEstring) override {
            files.emplace_back(file.get());
        }
        std::vector<std::string> files;
    };
    quorvel_test::LocaleScope locale("C.UTF-8");
    ASSERT_TRUE(lang->SetLangPath(dir.path().c_str()));
    auto* listing = new Listing;
    SMART_PTR_Quorvel::Smart_Ptr<MUTILANG_Quorvel::GetLang> receiver(listing);
    lang->EnumLang(receiver);
    EXPECT_EQ(listing->files, std::vector<std::string>{path});
    EXPECT_EQ(TextOf(lang->GetText(L"Memo1")), L"Hello");
}

TEST_F(CompiledLoad, StaleCompiledFileIsPassedOver) {
    std::string path = WriteLang("de.lang", u"de_DE", u"[Memo1]=\"old\"");
    Compile(path);
    WriteLang("de.lang", u"de_DE", u"[Memo1]=\"newer\"");
    ASSERT_TRUE(lang->LoadLangFile(path.c_str()));
    EXPECT_EQ(TextOf(lang->GetText(L"Memo1")), L"newer");
}

// Threads looking the same tags up for the first time at once all get their texts (a
// thread meeting a text another is making makes its own), and from then on every thread
// gets the one text the manager keeps for a tag (run under ThreadSanitizer with the
// thread tests).
TEST_F(CompiledLoad, ThreadsMakingTheSameTextsAtOnceThenShareOne) {
    std::u16string body;
    constexpr int kTags = 200;
    for (int i = 0; i < kTags; ++i) {
        const std::string digits = std::to_string(i);
        const std::u16string n(digits.begin(), digits.end());
        body += u"[T" + n + u"]=\"text " + n + u"\"";
    }
    std::string path = WriteLang("many.lang", u"de_DE", body);
    Compile(path);
    ASSERT_TRUE(lang->LoadLangFile(path.c_str()));
    constexpr int kThreads = 4;
    // Each thread's texts and their addresses, for every tag.
    std::vector<std::vector<std::wstring>> texts(kThreads);
    std::vector<std::vector<const wchar_t*>> kept(kThreads);
    auto lookUpAll = [&](auto record) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kTags; ++i) {
                    std::wstring tag = L"T" + std::to_wstring(i);
                    record(t, lang->GetText(tag.c_str()));
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    };
    lookUpAll([&](int t, const SMART_STRING_Quorvel::UNICODEstring& text) {
        texts[t].push_back(TextOf(text));
    });
    lookUpAll([&](int t, const SMART_STRING_Quorvel::UNICODEstring& text) {
        kept[t].push_back(text.get());
    });
    for (int i = 0; i < kTags; ++i) {
        SCOPED_TRACE(i);
        for (int t = 0; t < kThreads; ++t) {
            EXPECT_EQ(texts[t][i], L"text " + std::to_wstring(i));
            EXPECT_EQ(kept[t][i], kept[0][i]);
        }
    }
    EXPECT_EQ(reports.count(), 0u);
}

}  // namespace

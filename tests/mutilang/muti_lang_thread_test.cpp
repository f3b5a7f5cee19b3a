#include <quorvel/mutilang/muti_lang_base.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mutilang/lang_test_support.h"
#include "support/capture_reports.h"

namespace {

using MUTILANG_Quorvel::CreateMutiLang;
using MUTILANG_Quorvel::GetLang;
using MUTILANG_Quorvel::MutiLang_Ptr;
using quorvel_test::LangText;
using quorvel_test::TempDir;
using quorvel_test::WriteUtf16File;
using SMART_STRING_Quorvel::MBstring;
using SMART_STRING_Quorvel::UNICODEstring;

bool IsOneOf(const wchar_t* text, const wchar_t* a, const wchar_t* b) {
    return std::wcscmp(text, a) == 0 || std::wcscmp(text, b) == 0;
}

// Counts the languages it is handed; anything but a path of the two directories is bad.
class PathChecker : public GetLang {
  public:
    PathChecker(std::string a, std::string b, std::atomic<int>& failures)
        : dirA(std::move(a)), dirB(std::move(b)), bad(failures) {}
    void OnLang(MBstring path, UNICODEstring, UNICODEstring) override {
        std::string text = path.get();
        if (text != dirA + "/a.lang" && text != dirB + "/b.lang") {
            ++bad;
        }
    }

  private:
    std::string dirA;
    std::string dirB;
    std::atomic<int>& bad;
};

// Readers look texts up and convert them while one thread keeps reloading and rescanning.
// Every text must be one of the two files' texts; the missing tag is reported, never crashes.
TEST(MutiLangThreads, LookupsAndConversionsDuringReloadsAndScans) {
    quorvel_test::LocaleScope locale("C.UTF-8");
    quorvel_test::CaptureReports reports;
    TempDir dirA;
    TempDir dirB;
    std::string fileA = dirA / "a.lang";
    std::string fileB = dirB / "b.lang";
    WriteUtf16File(fileA,
                   LangText(u"A", u"C.UTF-8", u"[Text]=\"Alpha \u00E4\"\r\n[Who]=\"a\"\r\n"));
    WriteUtf16File(fileB, LangText(u"B", u"en_US", u"[Text]=\"Beta \u00DF\"\r\n[Who]=\"b\"\r\n"));
    MutiLang_Ptr lang(CreateMutiLang());
    ASSERT_TRUE(lang->LoadLangFile(fileA.c_str()));

    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::atomic<int> lookups{0};
    std::vector<std::thread> threads;
    for (int reader = 0; reader < 3; ++reader) {
        threads.emplace_back([&, reader] {
            while (!done.load()) {
                UNICODEstring text = lang->GetText(L"Text");
                if (text.isNull() || !IsOneOf(text.get(), L"Alpha \u00E4", L"Beta \u00DF")) {
                    ++failures;
                    continue;
                }
                MBstring converted = lang->ToMBstring(text);
                if (converted.isNull() || (std::strcmp(converted.get(), "Alpha \xC3\xA4") != 0 &&
                                           std::strcmp(converted.get(), "Beta \xC3\x9F") != 0)) {
                    ++failures;
                }
                if (reader == 0) {
                    UNICODEstring missing = lang->GetText(L"Missing");
                    if (!missing.isNull() || !lang->ToMBstring(missing).isNull()) {
                        ++failures;
                    }
                }
                ++lookups;
            }
        });
    }
    threads.emplace_back([&] {
        SMART_PTR_Quorvel::Smart_Ptr<GetLang> checker(
            new PathChecker(dirA.path(), dirB.path(), failures));
        while (!done.load()) {
            lang->EnumLang(checker);
        }
    });

    const int rounds = 100;
    for (int round = 0; round < rounds; ++round) {
        bool ok = lang->LoadLangFile(fileB.c_str()) && lang->SetLangPath(dirA.path().c_str()) &&
                  lang->LoadLangFile(fileA.c_str()) && lang->SetLangPath(dirB.path().c_str());
        if (!ok) {
            ++failures;
        }
    }
    // Let the readers overlap the reloads at least a little before stopping.
    while (lookups.load() < 10) {
        std::this_thread::yield();
    }
    done = true;
    for (std::thread& thread : threads) {
        thread.join();
    }

    EXPECT_EQ(failures.load(), 0);
    for (const std::wstring& report : reports.wide()) {
        EXPECT_EQ(report, L"Can't find the tag: Missing");
    }
    EXPECT_TRUE(reports.multibyte().empty());
}

// Lookups count their handles on stand-ins of their own thread; the handles still share the
// catalog's text (one array for every thread) and keep it through a reload, the manager's
// end and the end of the thread that looked it up.
TEST(MutiLangThreads, HandlesShareOneTextAndOutliveReloadsTheManagerAndTheirThreads) {
    TempDir dir;
    std::string fileA = dir / "a.lang";
    std::string fileB = dir / "b.lang";
    WriteUtf16File(fileA, LangText(u"A", u"C.UTF-8", u"[Text]=\"Alpha\"\r\n"));
    WriteUtf16File(fileB, LangText(u"B", u"C.UTF-8", u"[Text]=\"Beta\"\r\n"));
    std::vector<UNICODEstring> handles;
    {
        MutiLang_Ptr lang(CreateMutiLang());
        ASSERT_TRUE(lang->LoadLangFile(fileA.c_str()));
        std::mutex keep;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 3; ++i) {
                    UNICODEstring text = lang->GetText(L"Text");
                    std::lock_guard<std::mutex> hold(keep);
                    handles.push_back(text);
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        handles.push_back(lang->GetText(L"Text"));
        ASSERT_TRUE(lang->LoadLangFile(fileB.c_str()));
        EXPECT_EQ(quorvel_test::TextOf(lang->GetText(L"Text")), L"Beta");
    }
    ASSERT_EQ(handles.size(), 13u);
    for (const UNICODEstring& handle : handles) {
        EXPECT_EQ(handle.get(), handles.front().get());
        EXPECT_EQ(quorvel_test::TextOf(handle), L"Alpha");
    }
}

// One thread uses three managers in turn: each lookup gets its own manager's text.
TEST(MutiLangThreads, ThreeManagersInTurnOnOneThread) {
    TempDir dir;
    std::vector<MutiLang_Ptr> managers;
    const wchar_t* texts[] = {L"one", L"two", L"three"};
    for (int m = 0; m < 3; ++m) {
        std::string file = dir / ("m" + std::to_string(m) + ".lang");
        std::u16string text(texts[m], texts[m] + std::wcslen(texts[m]));
        WriteUtf16File(file, LangText(u"M", u"C.UTF-8", u"[Text]=\"" + text + u"\"\r\n"));
        managers.emplace_back(CreateMutiLang());
        ASSERT_TRUE(managers.back()->LoadLangFile(file.c_str()));
    }
    for (int round = 0; round < 50; ++round) {
        for (int m = 0; m < 3; ++m) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", manager " << m);
            ASSERT_EQ(quorvel_test::TextOf(managers[m]->GetText(L"Text")), texts[m]);
        }
    }
}

// Reports whose receiver calls the manager again (lookups, conversions and now and then a
// load), on several threads, while another thread reloads: every lookup gets a text of
// one of the two files, every report is one of the two files' texts for the tag.
TEST(MutiLangThreads, ReentrantReportsDuringReloads) {
    quorvel_test::LocaleScope locale("C.UTF-8");
    TempDir dir;
    std::string fileA = dir / "a.lang";
    std::string fileB = dir / "b.lang";
    WriteUtf16File(fileA, LangText(u"A", u"C.UTF-8", u"[#ERR_0001]=\"A: \"\r\n[Text]=\"a\"\r\n"));
    WriteUtf16File(fileB, LangText(u"B", u"C.UTF-8", u"[#ERR_0001]=\"B: \"\r\n[Text]=\"b\"\r\n"));
    MutiLang_Ptr lang(CreateMutiLang());
    ASSERT_TRUE(lang->LoadLangFile(fileA.c_str()));
    std::atomic<int> wrong{0};

    // Looks up again from inside each report, nested one level at most per thread.
    class Reentrant : public ERRMSG_Quorvel::IErrMsgMember {
      public:
        Reentrant(MutiLang_Ptr& lang, const std::string& file, std::atomic<int>& wrong)
            : lang(lang), file(file), wrong(wrong) {}
        int ShowMsg(const char*) override {
            ++wrong;
            return 1;
        }
        int ShowMsg(const wchar_t* text) override {
            std::wstring report = text;
            if (report != L"A: Missing" && report != L"B: Missing" && report != L"A: Inner" &&
                report != L"B: Inner") {
                ++wrong;
            }
            thread_local int depth = 0;
            if (depth++ == 0) {
                UNICODEstring found = lang->GetText(L"Text");
                if (!IsOneOf(found.get() != nullptr ? found.get() : L"", L"a", L"b") ||
                    lang->ToMBstring(found).isNull()) {
                    ++wrong;
                }
                if (!lang->GetText(L"Inner").isNull()) {
                    ++wrong;
                }
                if (++calls % 50 == 0 && !lang->LoadLangFile(file.c_str())) {
                    ++wrong;
                }
            }
            --depth;
            return 1;
        }

      private:
        MutiLang_Ptr& lang;
        std::string file;
        std::atomic<int>& wrong;
        std::atomic<int> calls{0};
    } receiver(lang, fileA, wrong);
    ERRMSG_Quorvel::TheErrMsgCenter->AddMember(&receiver);

    std::atomic<bool> done{false};
    std::atomic<int> lookups{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                if (!lang->GetText(L"Missing").isNull()) {
                    ++wrong;
                }
                ++lookups;
            }
        });
    }
    for (int round = 0; round < 100; ++round) {
        if (!lang->LoadLangFile((round % 2 == 0 ? fileB : fileA).c_str())) {
            ++wrong;
        }
    }
    while (lookups.load() < 100) {
        std::this_thread::yield();
    }
    done = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    ERRMSG_Quorvel::TheErrMsgCenter->RemoveMember(&receiver);
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace

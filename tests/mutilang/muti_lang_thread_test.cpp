#include <quorvel/mutilang/muti_lang_base.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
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

}  // namespace

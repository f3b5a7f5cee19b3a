// The language manager reads a fresh compiled file beside a language file in its place:
// LoadLangFile and SetLangPath answer as with the language file, the scan lists only the
// language files, and a stale compiled file is passed over.

#include <quorvel/mutilang/muti_lang_base.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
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

}  // namespace

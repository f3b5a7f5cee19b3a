// libFuzzer target of the language manager, end to end. The input is a choice of locale
// and one to three language files; the manager scans their directory, enumerates and
// loads every recorded language, looks up tags and converts the texts found. Every text
// must be the one a catalog of its own reads from the same file, every conversion the
// one glibc gives, and every recorded language one of the files written.
//
// Input: byte 0 picks the LC_CTYPE locale (bits 0-1) and the number of files (bits 2-3,
// at least one); the rest is split into the files at each "QSEP".

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <quorvel/catalog/catalog.h>
#include <quorvel/mutilang/muti_lang_base.h>
#include <quorvel/platform/err_msg.h>
#include <quorvel/smart/smart_string.h>
#include "support/glibc_codec.h"
#include "support/scratch_dir.h"

namespace {

using MUTILANG_Quorvel::MutiLang_Ptr;
using SMART_STRING_Quorvel::MBstring;
using SMART_STRING_Quorvel::UNICODEstring;

constexpr const char* kTarget = "language manager";
constexpr const char* kLocales[] = {"C.UTF-8", "zh_TW", "ja_JP.EUC-JP", "en_US.UTF-8"};
constexpr size_t kMaxFiles = 3;
constexpr size_t kMaxTagsPerFile = 8;

void Check(bool holds, const char* what) {
    quorvel_fuzz::Check(holds, kTarget, what);
}

// Keeps the reports (missing tags, unreadable files) off standard error.
class SilentReceiver : public ERRMSG_Quorvel::IErrMsgMember {
  public:
    int ShowMsg(const char*) override { return 1; }
    int ShowMsg(const wchar_t*) override { return 1; }
};

std::string FilePath(size_t index) {
    return quorvel_fuzz::ScratchDir("manager") + "/l" + std::to_string(index) + ".lang";
}

// The tags to look up in a file: the texts between "[" and "]" (naively read), at most
// kMaxTagsPerFile of them.
void CollectTags(const std::string& bytes, std::vector<std::wstring>& tags) {
    std::wstring units =
        quorvel_fuzz::UnitsOf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    size_t found = 0;
    for (size_t open = units.find(L'['); open != std::wstring::npos && found < kMaxTagsPerFile;
         open = units.find(L'[', open + 1)) {
        size_t close = units.find(L']', open + 1);
        if (close == std::wstring::npos) {
            break;
        }
        tags.push_back(units.substr(open + 1, close - open - 1));
        ++found;
    }
}

struct Recorded {
    std::string path;
    std::wstring locale;
    std::wstring name;
};

class Collect : public MUTILANG_Quorvel::GetLang {
  public:
    explicit Collect(std::vector<Recorded>& into) : records(into) {}
    void OnLang(MBstring path, UNICODEstring locale, UNICODEstring name) override {
        Check(!path.isNull() && !locale.isNull() && !name.isNull(), "a record with a null text");
        records.push_back({path.get(), locale.get(), name.get()});
    }

  private:
    std::vector<Recorded>& records;
};

std::vector<Recorded> Enumerate(MutiLang_Ptr& lang) {
    std::vector<Recorded> records;
    SMART_PTR_Quorvel::Smart_Ptr<MUTILANG_Quorvel::GetLang> receiver(new Collect(records));
    lang->EnumLang(receiver);
    return records;
}

// The manager's text and conversion of `tag` against a catalog read from the same file.
void CompareLookup(MutiLang_Ptr& lang, CATALOG_Quorvel::UNICODE_Catalog& alone,
                   const std::wstring& tag) {
    UNICODEstring text = lang->GetText(tag.c_str());
    CATALOG_Quorvel::UNICODE_Catalog::Text expected = alone.FindValue(tag.c_str());
    Check(text.isNull() == expected.isNull(), "GetText and FindValue disagree on presence");
    if (text.isNull()) {
        return;
    }
    Check(std::wstring(text.get()) == expected.get(), "GetText gives another text");
    MBstring converted = lang->ToMBstring(text);
    std::string bytes;
    bool converts = quorvel_fuzz::GlibcEncode(text.get(), &bytes);
    Check(converted.isNull() == (!converts || bytes.empty()),
          "ToMBstring fails where glibc does not");
    Check(converted.isNull() || bytes == converted.get(),
          "ToMBstring gives other bytes than glibc");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static SilentReceiver silent;
    ERRMSG_Quorvel::TheErrMsgCenter->AddMember(&silent);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const char* locale = kLocales[data[0] & 3];
    Check(std::setlocale(LC_CTYPE, locale) != nullptr,
          "a locale is missing (run scripts/setup.sh)");
    size_t fileCount = (data[0] >> 2 & 3) == 0 ? 1 : (data[0] >> 2 & 3);
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<std::string> paths;
    std::vector<std::wstring> tags = {L"#ERR_0001", L"#ERR_0002", L"", L".."};
    size_t start = 0;
    for (size_t i = 0; i < kMaxFiles; ++i) {
        std::remove(FilePath(i).c_str());
    }
    for (size_t i = 0; i < fileCount; ++i) {
        size_t end = i + 1 == fileCount ? rest.size() : rest.find("QSEP", start);
        std::string bytes =
            rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? rest.size() : std::min(rest.size(), end + 4);
        std::FILE* file = std::fopen(FilePath(i).c_str(), "wb");
        Check(file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size(),
              "cannot write a language file");
        std::fclose(file);
        paths.push_back(FilePath(i));
        CollectTags(bytes, tags);
    }

    MutiLang_Ptr lang(MUTILANG_Quorvel::CreateMutiLang());
    bool loaded = lang->SetLangPath(quorvel_fuzz::ScratchDir("manager").c_str());
    std::vector<Recorded> records = Enumerate(lang);
    Check(records.size() <= paths.size(), "more languages than files");
    Check(!loaded || !records.empty(), "a language loaded without any record");
    for (const Recorded& record : records) {
        bool ours = false;
        for (const std::string& path : paths) {
            ours = ours || record.path == path;
        }
        Check(ours, "a record of a file that was not written");
    }
    // A second scan of the same files gives the same result and records.
    Check(lang->SetLangPath(quorvel_fuzz::ScratchDir("manager").c_str()) == loaded,
          "a second scan gives another result");
    std::vector<Recorded> again = Enumerate(lang);
    Check(again.size() == records.size(), "a second scan records other languages");

    for (const Recorded& record : records) {
        bool read = lang->LoadLangFile(record.path.c_str());
        CATALOG_Quorvel::UNICODE_Catalog_Ptr alone(
            new CATALOG_Quorvel::UNICODE_Catalog(UNICODEstring(L"Quorvel")));
        Check(read == !alone->Load(record.path.c_str()), "LoadLangFile and Load disagree");
        for (const std::wstring& tag : tags) {
            CompareLookup(lang, *alone.branch, tag);
        }
    }
    return 0;
}

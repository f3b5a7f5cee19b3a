// libFuzzer target of the compiled file reader on hostile input: the input bytes become
// the compiled file beside a fixed language file. For inputs whose first byte is odd,
// the header's record of the language file and its sums are made to match, so that the
// input reaches the checks of the structure itself. Whatever the bytes, nothing may be
// read outside the mapping (ASan), no undefined behaviour (UBSan); a file OpenChecked
// accepts must build a catalog that can be walked whole and find every value of that
// catalog by its own lookup; a rejected one loads the language file as text; and a
// lookup that once found corruption finds it at every later call.

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <quorvel/catalog/catalog.h>
#include <quorvel/catalog/compiled.h>
#include <quorvel/smart/smart_string.h>
#include "support/capture_reports.h"
#include "support/catalog_dump.h"
#include "support/scratch_dir.h"

namespace {

using CATALOG_Quorvel::CompiledCatalog;
using CATALOG_Quorvel::CompiledHeader;
using CATALOG_Quorvel::UNICODE_Catalog;
using CATALOG_Quorvel::UNICODE_Catalog_Ptr;
using SMART_STRING_Quorvel::UNICODEstring;

constexpr const char* kTarget = "compiled reader";
constexpr char kLanguage[] = "[\0e\0n\0]\0{\0[\0a\0]\0=\0\"\0x\0\"\0}\0";

void Check(bool holds, const char* what) {
    quorvel_fuzz::Check(holds, kTarget, what);
}

// The language file, written once; its record as a compiled file's header holds it.
struct Language {
    Language() {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        Check(file != nullptr, "cannot write the language file");
        Check(std::fwrite(kLanguage, 1, sizeof kLanguage - 1, file) == sizeof kLanguage - 1,
              "cannot write the language file");
        std::fclose(file);
        struct stat status;
        Check(stat(path.c_str(), &status) == 0, "cannot stat the language file");
        bytes = static_cast<uint64_t>(status.st_size);
        mtimeNs = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
        headHash = CATALOG_Quorvel::HashBytes(kLanguage, sizeof kLanguage - 1);
    }
    std::string path = quorvel_fuzz::ScratchDir("compiled_reader") + "/en.lang";
    uint64_t bytes;
    int64_t mtimeNs;
    uint64_t headHash;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Language language;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (size > 0 && data[0] % 2 == 1 && size >= sizeof(CompiledHeader)) {
        CompiledHeader header;
        std::memcpy(&header, bytes.data(), sizeof header);
        header.sourceBytes = language.bytes;
        header.sourceMtimeNs = language.mtimeNs;
        header.sourceHeadHash = language.headHash;
        std::memcpy(bytes.data(), &header, sizeof header);
        CATALOG_Quorvel::SealCompiledImage(bytes);
    }
    std::string compiledPath = CATALOG_Quorvel::CompiledPathOf(language.path.c_str());
    std::FILE* file = std::fopen(compiledPath.c_str(), "wb");
    Check(file != nullptr, "cannot write the compiled file");
    Check(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size(),
          "cannot write the compiled file");
    std::fclose(file);

    std::unique_ptr<CompiledCatalog> lazy = CompiledCatalog::Open(language.path.c_str());
    if (lazy != nullptr) {
        // Whatever it finds, a lookup that found corruption finds it from then on.
        const wchar_t* branch = L"a";
        std::string_view text;
        bool corrupt = false;
        for (const wchar_t* tag : {L"a", L"x", L"", L"a"}) {
            for (size_t depth : {0, 1}) {
                CompiledCatalog::Found found = lazy->FindText(&branch, depth, tag, text);
                Check(!corrupt || found == CompiledCatalog::Found::kCorrupt,
                      "a lookup found a corrupt file sound again");
                corrupt = found == CompiledCatalog::Found::kCorrupt;
                if (found == CompiledCatalog::Found::kText) {
                    std::string utf8;
                    CompiledCatalog::AppendUtf8(text, utf8);
                    std::u16string units;
                    CompiledCatalog::AppendUtf16(text, units);
                }
            }
        }
    }
    std::unique_ptr<CompiledCatalog> compiled = CompiledCatalog::OpenChecked(language.path.c_str());
    Check(compiled == nullptr || lazy != nullptr, "a file checked whole fails the header's check");
    CompiledCatalog::Inspect(language.path.c_str());
    UNICODE_Catalog_Ptr root(new UNICODE_Catalog(UNICODEstring(L"Quorvel")));
    quorvel_test::CaptureReports reports;
    bool failed = CATALOG_Quorvel::LoadPreferringCompiled(*root.branch, language.path.c_str());
    Check(!failed && reports.count() == 0, "a load of a sound language file failed");
    std::u16string dump = quorvel_fuzz::DumpCatalog(*root.branch, kTarget);
    if (compiled == nullptr) {
        Check(dump == u"en\n{\nVa\nx\nx\n}\n", "a rejected compiled file was used");
        return 0;
    }
    // The file's own lookup finds every value of the catalog built from it, and a name
    // it lacks nowhere.
    std::vector<quorvel_test::CatalogValue> values = quorvel_test::ValuesOf(*root.branch);
    std::set<std::wstring> keys;  // branch names and name, each ended by a 0
    auto keyOf = [](const std::vector<std::wstring>& branches, const std::wstring& name) {
        std::wstring key;
        for (const std::wstring& branch : branches) {
            key += branch + L'\0';
        }
        return key + name + L'\0';
    };
    for (const quorvel_test::CatalogValue& value : values) {
        keys.insert(keyOf(value.branches, value.name));
    }
    for (const quorvel_test::CatalogValue& value : values) {
        std::vector<const wchar_t*> names;
        for (const std::wstring& name : value.branches) {
            names.push_back(name.c_str());
        }
        std::string_view text;
        bool found = compiled->FindText(names.data(), names.size(), value.name.c_str(), text) ==
                     CompiledCatalog::Found::kText;
        std::u16string units;
        CompiledCatalog::AppendUtf16(text, units);
        Check(found && std::wstring(units.begin(), units.end()) == value.text,
              "the compiled lookup misses a value of its catalog");
        std::wstring longer = value.name + L"\xFFFF";
        Check((compiled->FindText(names.data(), names.size(), longer.c_str(), text) ==
               CompiledCatalog::Found::kText) == (keys.count(keyOf(value.branches, longer)) > 0),
              "the compiled lookup finds a name its catalog lacks");
    }
    return 0;
}

// libFuzzer target comparing a language file with its compiled form: the input bytes
// become a language file, loaded as text (UNICODE_Catalog::Load) and, once compiled, from
// the compiled file (LoadPreferringCompiled). A file that loads must compile, and the
// compiled load must give the same failure flag, the same catalog (root name, every
// child's kind, name and text in order, every value as FindValue finds it) and the same
// messages; a file that does not load must not compile. The language manager then loads
// the file both ways, from a directory with the compiled file and from one without: the
// same result, the same texts for every tag of the file and for a missing one, and the
// same reports in the same order.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <quorvel/catalog/catalog.h>
#include <quorvel/catalog/compiled.h>
#include <quorvel/mutilang/muti_lang_base.h>
#include <quorvel/smart/smart_string.h>
#include "support/capture_reports.h"
#include "support/catalog_dump.h"
#include "support/scratch_dir.h"

namespace {

using CATALOG_Quorvel::UNICODE_Catalog;
using CATALOG_Quorvel::UNICODE_Catalog_Ptr;
using SMART_STRING_Quorvel::UNICODEstring;

constexpr const char* kTarget = "compiled differential";

void Check(bool holds, const char* what) {
    quorvel_fuzz::Check(holds, kTarget, what);
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr, "cannot write the input file");
    Check(std::fwrite(data, 1, size, file) == size, "cannot write the input");
    std::fclose(file);
}

struct Outcome {
    bool failed;
    std::u16string dump;
    std::vector<std::string> messages;
    std::vector<std::wstring> wideMessages;

    bool operator==(const Outcome&) const = default;
};

template <class Read>
Outcome LoadOnce(Read read) {
    UNICODE_Catalog_Ptr root(new UNICODE_Catalog(UNICODEstring(L"Quorvel")));
    quorvel_test::CaptureReports reports;
    Outcome outcome;
    outcome.failed = read(*root.branch);
    outcome.messages = reports.multibyte();
    outcome.wideMessages = reports.wide();
    outcome.dump = quorvel_fuzz::DumpCatalog(*root.branch, kTarget);
    return outcome;
}

// The tags to look up: every value name of the root, and one that is missing.
std::vector<std::wstring> TagsOf(UNICODE_Catalog& root) {
    std::vector<std::wstring> tags{L"#missing tag"};
    for (const quorvel_test::CatalogChild& child : quorvel_test::ChildrenOf(root)) {
        if (child.kind == CATALOG_Quorvel::CTLG_VALUE) {
            tags.emplace_back(child.name.get());
        }
    }
    return tags;
}

// What the language manager answers after loading `path`: the result, every text and
// every report.
std::vector<std::wstring> ManagerAnswers(const std::string& path,
                                         const std::vector<std::wstring>& tags) {
    MUTILANG_Quorvel::MutiLang_Ptr manager(MUTILANG_Quorvel::CreateMutiLang());
    quorvel_test::CaptureReports reports;
    std::vector<std::wstring> answers{manager->LoadLangFile(path.c_str()) ? L"loaded" : L"failed"};
    for (const std::wstring& tag : tags) {
        UNICODEstring text = manager->GetText(tag.c_str());
        answers.emplace_back(text.isNull() ? L"<null>" : text.get());
    }
    for (const std::string& message : reports.multibyte()) {
        answers.emplace_back(message.begin(), message.end());
    }
    for (const std::wstring& message : reports.wide()) {
        answers.push_back(message);
    }
    return answers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string dir = quorvel_fuzz::ScratchDir("compiled");
    const std::string path = dir + "/input.lang";
    const std::string plain = dir + "/plain.lang";  // never compiled
    std::remove(CATALOG_Quorvel::CompiledPathOf(path.c_str()).c_str());
    WriteFile(path, data, size);
    WriteFile(plain, data, size);

    Outcome text = LoadOnce([&](UNICODE_Catalog& root) { return root.Load(path.c_str()); });
    std::string error;
    bool compiled = CATALOG_Quorvel::CompileLanguageFile(path.c_str(), nullptr, error);
    Check(compiled == !text.failed, "a file compiles exactly when it loads");
    Check(compiled == (CATALOG_Quorvel::CompiledCatalog::Open(path.c_str()) != nullptr),
          "a compiled file is fresh exactly when it was written");
    Outcome fromCompiled = LoadOnce([&](UNICODE_Catalog& root) {
        return CATALOG_Quorvel::LoadPreferringCompiled(root, path.c_str());
    });
    Check(fromCompiled == text, "the compiled load differs from the text's");

    UNICODE_Catalog_Ptr root(new UNICODE_Catalog(UNICODEstring(L"Quorvel")));
    {
        quorvel_test::CaptureReports quiet;
        root->Load(path.c_str());
    }
    std::vector<std::wstring> tags = TagsOf(*root.branch);
    Check(ManagerAnswers(path, tags) == ManagerAnswers(plain, tags),
          "the managers answer differently");
    return 0;
}

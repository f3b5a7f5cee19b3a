// libFuzzer target comparing a language file with its compiled form: the input bytes
// become a language file, loaded as text (UNICODE_Catalog::Load) and, once compiled, from
// the compiled file (LoadPreferringCompiled). A file that loads must compile, and the
// compiled load must give the same failure flag, the same catalog (root name, every
// child's kind, name and text in order, every value as FindValue finds it) and the same
// messages; a file that does not load must not compile. The language manager then loads
// the file both ways, from a directory with the compiled file and from one without: the
// same result, the same texts for every tag of the file and for a missing one, and the
// same reports in the same order. Last a Translator opens a folder holding the file and its
// compiled form and one holding the file alone: for every value of the catalog whose
// names have a UTF-8 form (and whose branch names hold no "/", which separates them),
// and for a missing tag, text and text16 answer the same both ways, and the compiled
// file's own lookup gives the tree's text.

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <quorvel/catalog/catalog.h>
#include <quorvel/catalog/compiled.h>
#include <quorvel/mutilang/muti_lang_base.h>
#include <quorvel/platform/utf16.h>
#include <quorvel/smart/smart_string.h>
#include <quorvel/translator.h>
#include <quorvel/translator/internal/probe.h>
#include "support/capture_reports.h"
#include "support/catalog_dump.h"
#include "support/scratch_dir.h"

namespace {

using CATALOG_Quorvel::UNICODE_Catalog;
using CATALOG_Quorvel::UNICODE_Catalog_Ptr;
using quorvel::detail::TranslatorProbe;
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

// What the language manager answers after loading `path`: the result, every text and its
// multibyte form (the root's values, a tag no file holds, the empty tag), every report.
std::vector<std::wstring> ManagerAnswers(const std::string& path,
                                         const std::vector<std::wstring>& tags) {
    MUTILANG_Quorvel::MutiLang_Ptr manager(MUTILANG_Quorvel::CreateMutiLang());
    quorvel_test::CaptureReports reports;
    std::vector<std::wstring> answers{manager->LoadLangFile(path.c_str()) ? L"loaded" : L"failed"};
    std::vector<std::wstring> asked = tags;
    asked.insert(asked.end(), {L"#missing tag", L""});
    for (const std::wstring& tag : asked) {
        UNICODEstring text = manager->GetText(tag.c_str());
        answers.emplace_back(text.isNull() ? L"<null>" : text.get());
        SMART_STRING_Quorvel::MBstring converted = manager->ToMBstring(text);
        std::string bytes = converted.isNull() ? std::string("<null>") : converted.get();
        answers.emplace_back(bytes.begin(), bytes.end());
    }
    for (const std::string& message : reports.multibyte()) {
        answers.emplace_back(message.begin(), message.end());
    }
    for (const std::wstring& message : reports.wide()) {
        answers.push_back(message);
    }
    return answers;
}

// The UTF-8 form of `units`; nothing when it has none (a lone surrogate).
std::optional<std::string> Utf8Of(const wchar_t* units) {
    std::wstring_view view(units);
    std::string out(3 * view.size() + 1, '\0');
    ptrdiff_t length = PLATFORM_Quorvel::Utf16ToUtf8Strict(view.data(), view.size(), out.data());
    if (length < 0) {
        return std::nullopt;
    }
    out.resize(static_cast<size_t>(length));
    return out;
}

// A value of the catalog as the Translator and the compiled file ask for it.
struct Lookup {
    std::vector<std::wstring> branches;
    std::wstring tag;
    std::optional<std::wstring> text;  // the tree's; nothing when it lacks the value
};

// The context spelling ("A/B") of the branch names; nothing when a name cannot be spelled.
std::optional<std::string> ContextOf(const std::vector<std::wstring>& branches) {
    std::string context;
    for (const std::wstring& name : branches) {
        std::optional<std::string> utf8 = Utf8Of(name.c_str());
        if (!utf8 || utf8->empty() || utf8->find('/') != std::string::npos) {
            return std::nullopt;
        }
        context += (context.empty() ? "" : "/") + *utf8;
    }
    return context;
}

// A Translator of the one language file in `dir`, in use; nothing when its head names no
// language.
std::optional<quorvel::Translator> TranslatorOf(const std::string& dir) {
    quorvel_test::CaptureReports quiet;
    quorvel::Translator tr = quorvel::Translator::open(dir, {{"-"}, ""});
    if (tr.languages().size() != 1 || !tr.use(tr.languages().front().code)) {
        return std::nullopt;
    }
    return tr;
}

void CompareTranslators(const std::string& dir, const uint8_t* data, size_t size,
                        UNICODE_Catalog& root) {
    const std::string withCompiled = dir + "/with";
    const std::string withoutCompiled = dir + "/without";
    mkdir(withCompiled.c_str(), 0755);
    mkdir(withoutCompiled.c_str(), 0755);
    const std::string path = withCompiled + "/in.lang";
    std::remove(CATALOG_Quorvel::CompiledPathOf(path.c_str()).c_str());
    WriteFile(path, data, size);
    WriteFile(withoutCompiled + "/in.lang", data, size);
    std::string error;
    if (!CATALOG_Quorvel::CompileLanguageFile(path.c_str(), nullptr, error)) {
        return;
    }
    std::vector<Lookup> values;
    for (quorvel_test::CatalogValue& value : quorvel_test::ValuesOf(root)) {
        values.push_back({std::move(value.branches), std::move(value.name), std::move(value.text)});
    }
    CATALOG_Quorvel::UNICODE_Catalog::Text missing = root.FindValue(L"#missing tag");
    values.push_back(
        {{},
         L"#missing tag",
         missing.isNull() ? std::nullopt : std::optional<std::wstring>(missing.get())});
    std::unique_ptr<CATALOG_Quorvel::CompiledCatalog> compiled =
        CATALOG_Quorvel::CompiledCatalog::Open(path.c_str());
    Check(compiled != nullptr, "a compiled file just written is not fresh");
    for (const Lookup& value : values) {
        std::vector<const wchar_t*> names;
        for (const std::wstring& name : value.branches) {
            names.push_back(name.c_str());
        }
        std::string_view text;
        CATALOG_Quorvel::CompiledCatalog::Found found =
            compiled->FindText(names.data(), names.size(), value.tag.c_str(), text);
        Check(found != CATALOG_Quorvel::CompiledCatalog::Found::kCorrupt,
              "a compiled file just written is corrupt");
        Check((found == CATALOG_Quorvel::CompiledCatalog::Found::kText) == value.text.has_value(),
              "the compiled lookup finds what the tree lacks, or misses what it has");
        std::u16string units;
        CATALOG_Quorvel::CompiledCatalog::AppendUtf16(text, units);
        Check(!value.text || std::wstring(units.begin(), units.end()) == *value.text,
              "the compiled lookup gives another text than the tree");
    }
    std::optional<quorvel::Translator> fromCompiled = TranslatorOf(withCompiled);
    std::optional<quorvel::Translator> fromText = TranslatorOf(withoutCompiled);
    Check(fromCompiled.has_value() == fromText.has_value(), "the Translators list differently");
    if (!fromCompiled) {
        return;
    }
    const std::string code = fromCompiled->current()->code;
    Check(TranslatorProbe::ServedCompiled(*fromCompiled, code) &&
              !TranslatorProbe::ServedCompiled(*fromText, code),
          "a Translator serves from the compiled file exactly when it is there");
    for (const Lookup& value : values) {
        std::optional<std::string> context = ContextOf(value.branches);
        std::optional<std::string> tag = Utf8Of(value.tag.c_str());
        if (!context || !tag) {
            continue;
        }
        auto texts = [&](const quorvel::Translator& tr) {
            return context->empty()
                       ? std::make_pair(tr.text(*tag), tr.text16(*tag))
                       : std::make_pair(tr.text(*context, *tag), tr.text16(*context, *tag));
        };
        Check(texts(*fromCompiled) == texts(*fromText),
              "the Translator answers differently from the compiled file");
    }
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
    CompareTranslators(dir, data, size, *root.branch);
    return 0;
}

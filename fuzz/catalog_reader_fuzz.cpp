// libFuzzer target of the language file reader: the input bytes become a language file,
// which is loaded into a fresh catalog, walked through EnumChildren and Catalog_Ptr, and
// looked up by tag. The file is then loaded again into the emptied catalog, which must
// give the same content. Any broken invariant aborts, which libFuzzer reports.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <quorvel/catalog/catalog.h>
#include <quorvel/smart/smart_string.h>
#include "support/catalog_children.h"
#include "support/scratch_dir.h"

namespace {

using CATALOG_Quorvel::CTLG_BRANCH;
using CATALOG_Quorvel::CTLG_MAX_NESTING;
using CATALOG_Quorvel::CTLG_VALUE;
using CATALOG_Quorvel::UNICODE_Catalog;
using CATALOG_Quorvel::UNICODE_Catalog_Ptr;
using quorvel_test::CatalogChild;
using Text = UNICODE_Catalog::Text;

void Check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "catalog reader fuzz: %s\n", what);
        std::abort();
    }
}

void AppendText(std::u16string& dump, const Text& text) {
    for (const wchar_t* unit = text.get(); *unit != 0; ++unit) {
        dump += static_cast<char16_t>(*unit);
    }
    dump += u'\n';
}

// Walks one branch, checking the key order, the values against FindValue, every child
// branch's ".." and the nesting bound; appends the content to `dump`.
void Walk(UNICODE_Catalog& branch, int32_t level, std::u16string& dump) {
    Check(level <= CTLG_MAX_NESTING, "nesting beyond the bound");
    const std::vector<CatalogChild> entries = quorvel_test::ChildrenOf(branch);
    dump += u"{\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        const CatalogChild& entry = entries[i];
        Check(!entry.name.isNull(), "a node without a name");
        if (i > 0) {
            const CatalogChild& before = entries[i - 1];
            bool ascending =
                before.kind < entry.kind ||
                (before.kind == entry.kind &&
                 CATALOG_Quorvel::CompareNames(before.name.get(), entry.name.get()) < 0);
            Check(ascending, "children not strictly ascending by kind and name");
        }
        dump += entry.kind == CTLG_BRANCH ? u"B" : u"V";
        AppendText(dump, entry.name);
        if (entry.kind == CTLG_VALUE) {
            Check(!entry.value.isNull(), "a value without a text");
            AppendText(dump, entry.value);
            Text found = branch.FindValue(entry.name);
            Check(found.get() == entry.value.get(), "FindValue does not give the value's text");
            continue;
        }
        Check(entry.kind == CTLG_BRANCH, "a node of an unknown kind");
        Check(entry.value.isNull(), "a branch visited with a text");
        UNICODE_Catalog_Ptr child(branch, entry.name, CATALOG_Quorvel::childOnly);
        Check(child.branch != nullptr, "a visited branch is not found by its name");
        UNICODE_Catalog_Ptr up(*child.branch, SMART_STRING_Quorvel::UNICODEstring(L".."));
        Check(up.branch == &branch, "\"..\" of a child is not its parent");
        Walk(*child.branch, level + 1, dump);
    }
    dump += u"}\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = quorvel_fuzz::ScratchDir("catalog") + "/input.lang";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr, "cannot write the input file");
    Check(std::fwrite(data, 1, size, file) == size, "cannot write the input");
    std::fclose(file);

    UNICODE_Catalog_Ptr root(new UNICODE_Catalog(SMART_STRING_Quorvel::UNICODEstring(L"Quorvel")));
    bool failed = root->Load(path.c_str());
    Check(UNICODE_Catalog_Ptr(*root.branch, SMART_STRING_Quorvel::UNICODEstring(L"..")).isNull(),
          "\"..\" of the root is not null");
    std::u16string first;
    AppendText(first, root->name);
    Walk(*root.branch, 0, first);

    root->children->clear();
    Check(root->Load(path.c_str()) == failed, "a second load gives another result");
    std::u16string second;
    AppendText(second, root->name);
    Walk(*root.branch, 0, second);
    Check(first == second, "a second load gives another content");
    return 0;
}

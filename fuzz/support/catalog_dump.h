#pragma once
// A whole catalog as UTF-16 units, for fuzz targets that compare two catalogs: the root's
// name, then every child in EnumChildren order (kind, name, text), branches entered by
// name and each value also found by FindValue, as a designed caller sees them.

#include <string>

#include <quorvel/catalog/catalog.h>
#include "glibc_codec.h"
#include "support/catalog_children.h"

namespace quorvel_fuzz {

inline void AppendText(std::u16string& dump, const CATALOG_Quorvel::UNICODE_Catalog::Text& text,
                       const char* target) {
    Check(!text.isNull(), target, "a null name or text");
    for (const wchar_t* unit = text.get(); *unit != 0; ++unit) {
        dump += static_cast<char16_t>(*unit);
    }
    dump += u'\n';
}

inline void DumpBranch(CATALOG_Quorvel::UNICODE_Catalog& branch, std::u16string& dump,
                       const char* target) {
    dump += u"{\n";
    for (const quorvel_test::CatalogChild& child : quorvel_test::ChildrenOf(branch)) {
        dump += child.kind == CATALOG_Quorvel::CTLG_BRANCH ? u"B" : u"V";
        AppendText(dump, child.name, target);
        if (child.kind != CATALOG_Quorvel::CTLG_BRANCH) {
            AppendText(dump, child.value, target);
            AppendText(dump, branch.FindValue(child.name), target);
            continue;
        }
        CATALOG_Quorvel::UNICODE_Catalog_Ptr inner(branch, child.name, CATALOG_Quorvel::childOnly);
        Check(inner.branch != nullptr, target, "a visited branch is not found by its name");
        DumpBranch(*inner.branch, dump, target);
    }
    dump += u"}\n";
}

inline std::u16string DumpCatalog(CATALOG_Quorvel::UNICODE_Catalog& root, const char* target) {
    std::u16string dump;
    AppendText(dump, root.name, target);
    DumpBranch(root, dump, target);
    return dump;
}

}  // namespace quorvel_fuzz

#pragma once
// The direct children of a catalog branch, collected in EnumChildren order: a branch
// comes with a null value. Free of gtest, for the catalog tests and the reader's fuzz
// target alike. EnumChildren holds the branch's lock while it collects. Also every value
// of a catalog with the branch names leading to it.

#include <cstdint>
#include <string>
#include <vector>

#include <quorvel/catalog/catalog.h>
#include <quorvel/smart/smart_ptr.h>

namespace quorvel_test {

struct CatalogChild {
    int32_t kind;  // CTLG_VALUE or CTLG_BRANCH
    CATALOG_Quorvel::UNICODE_Catalog::Text name;
    CATALOG_Quorvel::UNICODE_Catalog::Text value;
};

class CollectChildren : public CATALOG_Quorvel::ICatalogVisitor {
  public:
    explicit CollectChildren(std::vector<CatalogChild>& into) : children(into) {}
    void Visit(int32_t kind, CATALOG_Quorvel::UNICODE_Catalog::Text name,
               CATALOG_Quorvel::UNICODE_Catalog::Text value) override {
        children.push_back({kind, name, value});
    }

  private:
    std::vector<CatalogChild>& children;
};

inline std::vector<CatalogChild> ChildrenOf(CATALOG_Quorvel::UNICODE_Catalog& branch) {
    std::vector<CatalogChild> children;
    SMART_PTR_Quorvel::Smart_Ptr<CATALOG_Quorvel::ICatalogVisitor> visitor(
        new CollectChildren(children));
    branch.EnumChildren(visitor);
    return children;
}

// A value of a catalog: the names of the branches around it, outermost first, its name
// and its text.
struct CatalogValue {
    std::vector<std::wstring> branches;
    std::wstring name;
    std::wstring text;
};

// Every value inside `branch`, reached through the names in `path`, into `values`.
inline void CollectValues(CATALOG_Quorvel::UNICODE_Catalog& branch, std::vector<std::wstring>& path,
                          std::vector<CatalogValue>& values) {
    for (const CatalogChild& child : ChildrenOf(branch)) {
        if (child.kind == CATALOG_Quorvel::CTLG_VALUE) {
            values.push_back({path, child.name.get(), child.value.get()});
            continue;
        }
        CATALOG_Quorvel::UNICODE_Catalog_Ptr inner(branch, child.name, CATALOG_Quorvel::childOnly);
        if (inner.branch != nullptr) {
            path.emplace_back(child.name.get());
            CollectValues(*inner.branch, path, values);
            path.pop_back();
        }
    }
}

inline std::vector<CatalogValue> ValuesOf(CATALOG_Quorvel::UNICODE_Catalog& root) {
    std::vector<CatalogValue> values;
    std::vector<std::wstring> path;
    CollectValues(root, path, values);
    return values;
}

}  // namespace quorvel_test

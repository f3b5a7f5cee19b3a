#pragma once
// The direct children of a catalog branch, collected in EnumChildren order: a branch
// comes with a null value. Free of gtest, for the catalog tests and the reader's fuzz
// target alike. EnumChildren holds the branch's lock while it collects.

#include <cstdint>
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

}  // namespace quorvel_test

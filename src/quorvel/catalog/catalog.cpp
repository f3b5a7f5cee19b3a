#include <quorvel/catalog/catalog.h>

#include <utility>

#include <quorvel/smart/smart_string.h>

namespace CATALOG_Quorvel {

using SMART_STRING_Quorvel::UNICODEstring;
using Text = UNICODE_Catalog::Text;
using NodePtr = UNICODE_Catalog::NodePtr;

namespace {

// The unit as the order compares it: its low 16 bits, unsigned.
template <class Unit>
uint16_t OrderUnit(Unit unit) {
    return static_cast<uint16_t>(unit);
}

// Units are 0..0xFFFF; compare them as unsigned 16-bit values whatever wchar_t holds.
template <class A>
int CompareUnitsFrom(const A* a, const wchar_t* b, size_t& shared) {
    for (size_t i = shared;; ++i) {
        uint16_t ua = OrderUnit(a[i]);
        uint16_t ub = OrderUnit(b[i]);
        if (ua != ub) {
            shared = i;
            return ua < ub ? -1 : 1;
        }
        if (ua == 0) {
            shared = i;
            return 0;
        }
    }
}

Text EmptyText() {
    return UNICODEstring(L"");
}

// Names and texts in the catalog are never null: a null one becomes the empty text.
void FillIfNull(Text& text) {
    if (text.isNull()) {
        text = EmptyText();
    }
}

}  // namespace

int CompareNames(const wchar_t* a, const wchar_t* b) {
    size_t shared = 0;
    return CompareNamesFrom(a, b, shared);
}

int CompareNamesFrom(const wchar_t* a, const wchar_t* b, size_t& shared) {
    static const wchar_t kEmpty[] = L"";
    return CompareUnitsFrom(a != nullptr ? a : kEmpty, b != nullptr ? b : kEmpty, shared);
}

int CompareNamesFrom(const char16_t* a, const wchar_t* b, size_t& shared) {
    return CompareUnitsFrom(a, b != nullptr ? b : L"", shared);
}

// As CompareUnitsFrom, the end of `a` read as a 0 unit.
int CompareCountedName(const char16_t* a, size_t count, const wchar_t* b) {
    if (b == nullptr) {
        b = L"";
    }
    for (size_t i = 0; i < count; ++i) {
        uint16_t ua = OrderUnit(a[i]);
        uint16_t ub = OrderUnit(b[i]);
        if (ua != ub) {
            return ua < ub ? -1 : 1;
        }
    }
    return OrderUnit(b[count]) == 0 ? 0 : -1;
}

bool IsParentName(const wchar_t* name) {
    return name != nullptr && name[0] == L'.' && name[1] == L'.' && name[2] == 0;
}

ICatalogVisitor::~ICatalogVisitor() = default;

UNICODE_Catalog::UNICODE_Catalog(Text branchName) : Catalog(branchName) {}

UNICODE_Catalog::~UNICODE_Catalog() noexcept(false) = default;

bool UNICODE_Catalog::AddValue(Text name, Text value) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    FillIfNull(name);
    FillIfNull(value);
    NodePtr node = NodePtr::MadeTogether<UNICODE_Obj>(name, value);
    children.impl->attachUnlessKeyedTaking(node);  // the first value of a name wins
    return true;
}

bool UNICODE_Catalog::AddBranch(Text name) {
    return !AttachBranch(std::move(name)).isNull();
}

NodePtr UNICODE_Catalog::AttachBranch(Text name) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    FillIfNull(name);
    auto* branch = new UNICODE_Catalog(name);
    NodePtr node(branch);
    // Linked before the attempt; a branch that is not attached goes with `node`.
    branch->self = SMART_PTR_Quorvel::Ref_Ptr<Node>(node);
    branch->parent = self;
    if (!children.impl->attachUnlessKeyed(node)) {
        return NodePtr();
    }
    return node;
}

Text UNICODE_Catalog::FindValue(const Text& tag) {
    return FindValue(tag.get());
}

std::shared_ptr<const ValueIndex> UNICODE_Catalog::CurrentValueIndex() {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    return children.impl == nullptr ? nullptr : children.impl->currentValueIndex();
}

}  // namespace CATALOG_Quorvel

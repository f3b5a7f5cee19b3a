// The search of a catalog's children tree by key (catalog.h, ChildrenSearch).

#include <quorvel/catalog/catalog.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

namespace CATALOG_Quorvel {

namespace {

using Node = ChildrenSearch::Node;
using KeyedNode = ChildrenSearch::KeyedNode;

// CompareNamesFrom for two short names, a word of four units at a time.
int CompareShortNamesFrom(const ShortName& a, const ShortName& b, size_t& shared) {
    constexpr uint64_t kLow = 0x0001000100010001u;
    constexpr uint64_t kHigh = 0x8000800080008000u;
    static_assert(kShortNameUnits % 4 == 0 && std::endian::native == std::endian::little);
    for (size_t i = shared & ~size_t{3}; i < kShortNameUnits; i += 4) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        // Lowest bit set: the first unit that differs, or the first terminator of `a`.
        uint64_t stop = (x ^ y) | ((x - kLow) & ~x & kHigh);
        if (stop != 0) {
            size_t at = i + static_cast<size_t>(std::countr_zero(stop)) / 16;
            shared = at;
            if (a[at] == b[at]) {
                return 0;  // both end here
            }
            return static_cast<uint16_t>(a[at]) < static_cast<uint16_t>(b[at]) ? -1 : 1;
        }
    }
    shared = kShortNameUnits - 1;  // not reached: every short name has a terminator
    return 0;
}

// Order of a keyed node's name against a name, as CompareNamesFrom; `probeShort` is the
// same name as short units, or null when it is not short.
int CompareKeyedName(const KeyedNode& keyed, const wchar_t* name, const ShortName* probeShort,
                     size_t& shared) {
    const ShortName& stored = keyed.keyShortName();
    bool storedIsShort = IsShortName(stored);
    if (storedIsShort && probeShort != nullptr) {
        return CompareShortNamesFrom(stored, *probeShort, shared);
    }
    return storedIsShort ? CompareNamesFrom(stored, name, shared)
                         : CompareNamesFrom(keyed.keyName(), name, shared);
}

// The key order of the stored nodes against one key, for one descent from the root.
// Every node met further down lies between the nearest nodes passed that order before
// and after the key, so its name shares with the key at least the units that both of
// those share with it: the comparison of names starts after them. This rests on the
// tree's order, that is on the keys of stored nodes never changing.
class KeyOrder {
  public:
    KeyOrder(int32_t keyKind, const wchar_t* keyName)
        : kind(keyKind),
          name(keyName != nullptr ? keyName : L""),
          nameIsShort(CopyShortName(name, shortName)) {}
    int operator()(const Node& stored, const KeyedNode* keyed) {
        int32_t storedKind = keyed != nullptr ? keyed->keyKind : stored.value->kind;
        int side;
        size_t shared = 0;
        if (storedKind != kind) {
            side = storedKind < kind ? -1 : 1;
        } else {
            shared = std::min(sharedBelow, sharedAbove);
            side = NameOrder(stored, keyed, shared);
        }
        (side < 0 ? sharedBelow : sharedAbove) = shared;
        return side;
    }

  private:
    int NameOrder(const Node& stored, const KeyedNode* keyed, size_t& shared) const {
        if (keyed != nullptr) {
            return CompareKeyedName(*keyed, name, nameIsShort ? &shortName : nullptr, shared);
        }
        return CompareNamesFrom(stored.value->name.get(), name, shared);
    }

    int32_t kind;
    const wchar_t* name;
    ShortName shortName;
    bool nameIsShort;
    size_t sharedBelow = 0;  // with the nearest node passed that orders before the key
    size_t sharedAbove = 0;  // with the nearest node passed that orders after it
};

// Starts fetching the links of a child (a thread or null alike) while its parent's key
// is being compared. Only members are fetched, through their own addresses.
void PrefetchLinks(const Node* child) {
    if (child != nullptr) {
        __builtin_prefetch(&child->left);
        __builtin_prefetch(&child->right);
    }
}

}  // namespace

bool CopyShortName(const wchar_t* name, ShortName& units) {
    size_t length = name != nullptr ? wcsnlen(name, kShortNameUnits) : 0;
    if (length == kShortNameUnits) {
        units[kShortNameUnits - 1] = u'\1';
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        units[i] = static_cast<char16_t>(name[i]);
    }
    std::fill(units + length, std::end(units), u'\0');
    return true;
}

// A node this tree made is exactly a keyed node (the class is final): its complete object
// is found through the virtual base without a search of the class hierarchy.
const KeyedNode* ChildrenSearch::AsKeyed(const Node& stored) const {
    if (foreignNodes) {
        return dynamic_cast<const KeyedNode*>(&stored);
    }
    return static_cast<const KeyedNode*>(dynamic_cast<const void*>(&stored));
}

ChildrenSearch::Descent ChildrenSearch::Descend(Node* root, int32_t kind,
                                                const wchar_t* name) const {
    KeyOrder order(kind, name);
    Node* node = root;
    if (node == nullptr) {
        return {nullptr, 0};
    }
    for (;;) {
        PrefetchLinks(node->left);
        PrefetchLinks(node->right);
        const KeyedNode* keyed = AsKeyed(*node);
        int side = order(*node, keyed);
        if (side == 0) {
            return {node, side};
        }
        bool noChild = keyed != nullptr ? keyed->noChildOn(side)
                                        : (side < 0 ? node->noRightChild() : node->noLeftChild());
        if (noChild) {
            return {node, side};
        }
        node = side < 0 ? node->right : node->left;
    }
}

Node* ChildrenSearch::NodeWithKey(Node* root, int32_t kind, const wchar_t* name) const {
    Descent end = Descend(root, kind, name);
    return end.side == 0 ? end.node : nullptr;
}

// In a search tree a key between two neighbours hangs as the right child of the first
// when it has none, else as the left child of the second, which then has none.
bool ChildrenSearch::BesideLastAttached(int32_t kind, const wchar_t* name, Descent& end) const {
    Node* before = lastAttached;
    if (before == nullptr) {
        return false;
    }
    KeyOrder order(kind, name);
    int side = order(*before, AsKeyed(*before));
    if (side >= 0) {
        end = {before, 0};
        return side == 0;  // a key before the last one: the full descent
    }
    bool rightFree = before->noRightChild();
    Node* after = before->right;  // the successor's thread, or the right subtree
    if (!rightFree) {
        while (!after->noLeftChild()) {
            after = after->left;
        }
    }
    if (after != nullptr) {
        int afterSide = order(*after, AsKeyed(*after));
        if (afterSide <= 0) {
            end = {after, 0};
            return afterSide == 0;  // a key after the successor: the full descent
        }
    }
    end = rightFree ? Descent{before, -1} : Descent{after, 1};
    return true;
}

CTLG_Obj<UNICODE_Text>* ChildrenSearch::ValueOf(const void* key) {
    const Node* node = static_cast<const KeyedNode*>(key);
    return node->value.isNull() ? nullptr : node->value->AsValue();
}

bool ChildrenSearch::KeyedNodeNamed(const void* key, const wchar_t* tag, size_t length) {
    const auto* keyed = static_cast<const KeyedNode*>(key);
    if (!IsShortName(keyed->keyShortName())) {
        size_t shared = 0;
        return CompareNamesFrom(keyed->keyName(), tag, shared) == 0;
    }
    return length < kShortNameUnits && SameShortName(keyed->keyShortName(), tag, length);
}

}  // namespace CATALOG_Quorvel

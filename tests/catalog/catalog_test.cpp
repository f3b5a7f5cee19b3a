// The catalog model: key order, additions, the lookup by tag, Catalog_Ptr with its ".."
// rule, EnumChildren and the release of a whole tree through its root.

#include <quorvel/catalog/catalog.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel/smart/smart_string.h>
#include "catalog/catalog_support.h"
#include "container/tree_checker.h"

namespace {

using CATALOG_Quorvel::CTLG_BRANCH;
using CATALOG_Quorvel::CTLG_VALUE;
using CATALOG_Quorvel::UNICODE_Catalog;
using CATALOG_Quorvel::UNICODE_Catalog_Ptr;
using CATALOG_Quorvel::UNICODE_Node;
using quorvel_test::DumpCatalog;
using quorvel_test::NewRoot;
using quorvel_test::Readable;
using quorvel_test::Wide;
using NodePtr = SMART_PTR_Quorvel::Smart_Ptr<UNICODE_Node>;
using NodeRef = SMART_PTR_Quorvel::Ref_Ptr<UNICODE_Node>;

// Converts a catalog text handle through Readable; the expectations below use "<null>" for a
// handle that holds nothing.
std::string Text(const UNICODE_Catalog::Text& text) {
    return Readable(text.get());
}

// Each pair is compared both ways, so the test also checks that swapping the arguments flips the
// sign. "A" (0x41) sorts before "a" (0x61), and U+00E9 before U+FF21. The lone unit 0xD83D sorts
// before 0xE000 because units are compared one by one, not as code points. "z" sorts before
// U+8000, so units at 0x8000 and above compare as unsigned. A null name equals the empty name and
// sorts before "a".
TEST(CatalogKeys, CompareNamesAsUnsignedSixteenBitUnits) {
    struct {
        const wchar_t* a;
        const wchar_t* b;
        int sign;
    } cases[] = {
        {L"", L"", 0},
        {L"a", L"a", 0},
        {L"A", L"a", -1},
        {L"ab", L"abc", -1},
        {L"b", L"abc", 1},
        {L"\u00E9", L"\uFF21", -1},
        {L"\xD83D", L"\xE000", -1},
        {L"z", L"\u8000", -1},
        {nullptr, L"", 0},
        {nullptr, L"a", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Readable(c.a) + " vs " + Readable(c.b));
        int forward = CATALOG_Quorvel::CompareNames(c.a, c.b);
        int backward = CATALOG_Quorvel::CompareNames(c.b, c.a);
        // Subtracting the two comparisons turns any int into -1, 0 or 1, so only the sign of
        // CompareNames is checked, never its size.
        EXPECT_EQ((forward > 0) - (forward < 0), c.sign);
        EXPECT_EQ((backward > 0) - (backward < 0), -c.sign);
    }
}

// less and equal take node handles. branchB sorting before valueA shows that the kind decides
// before the name, even when the name alone would put the value first.
TEST(CatalogKeys, LessAndEqualOrderByKindThenName) {
    UNICODE_Catalog_Ptr root = NewRoot();
    UNICODE_Catalog::Children& tree = root->children;
    NodePtr branchB(new UNICODE_Catalog(Wide(L"b")));
    NodePtr valueA(new CATALOG_Quorvel::UNICODE_Obj(Wide(L"a"), Wide(L"1")));
    NodePtr valueA2(new CATALOG_Quorvel::UNICODE_Obj(Wide(L"a"), Wide(L"2")));
    NodePtr branchA(new UNICODE_Catalog(Wide(L"a")));
    EXPECT_TRUE(tree.impl->less(branchB, valueA));  // every branch before every value
    EXPECT_FALSE(tree.impl->less(valueA, branchB));
    EXPECT_TRUE(tree.impl->less(branchA, branchB));
    // Two values with the same name are equal keys, so neither is less than the other.
    EXPECT_FALSE(tree.impl->less(valueA, valueA2));
    EXPECT_TRUE(tree.impl->equal(valueA, valueA2));  // the text is no part of the key
    EXPECT_FALSE(tree.impl->equal(valueA, branchA));
}

// Every child's kind and name, in EnumChildren order.
class CollectKeys : public CATALOG_Quorvel::ICatalogVisitor {
  public:
    // Only the kind and the name are kept, and the text argument is ignored. The name's units are
    // copied into a wstring, so the record outlives the handle.
    void Visit(int32_t kind, UNICODE_Catalog::Text name, UNICODE_Catalog::Text) override {
        seen.emplace_back(kind, name.get());
    }
    std::vector<std::pair<int32_t, std::wstring>> seen;
};

// The comparisons by reference that the search and the insertion use agree with the
// designed less and equal on every pair.
class ExposedContainer : public CATALOG_Quorvel::UNICODE_Container {
  public:
    using CATALOG_Quorvel::UNICODE_Container::compare;
    using CATALOG_Quorvel::UNICODE_Container::precedes;
};

// Checks every ordered pair of 14 nodes, seven names each as a branch and as a value. The names
// include the empty one and units at 0x8000 and 0xFFFF. The expected sign is 0 when equal() holds,
// otherwise -1 when less() holds, otherwise 1.
TEST(CatalogKeys, ThreeWayOrderAgreesWithLessAndEqual) {
    // The using-declarations in ExposedContainer make compare and precedes public, so they can be
    // called through impl next to less and equal.
    CONTAINER::Container_Ptr<NodePtr, ExposedContainer> tree(new ExposedContainer);
    std::vector<NodePtr> nodes;
    for (const wchar_t* name : {L"", L"a", L"ab", L"b", L"B", L"\u8000", L"a\uFFFF"}) {
        nodes.emplace_back(new UNICODE_Catalog(Wide(name)));
        nodes.emplace_back(new CATALOG_Quorvel::UNICODE_Obj(Wide(name), Wide(L"text")));
    }
    for (const NodePtr& a : nodes) {
        for (const NodePtr& b : nodes) {
            SCOPED_TRACE(std::to_string(a->kind) + " " + Readable(a->name.get()) + " vs " +
                         std::to_string(b->kind) + " " + Readable(b->name.get()));
            int expected = tree.impl->equal(a, b) ? 0 : (tree.impl->less(a, b) ? -1 : 1);
            int order = tree.impl->compare(a, b);
            EXPECT_EQ((order > 0) - (order < 0), expected);
            EXPECT_EQ(tree.impl->precedes(a, b), tree.impl->less(a, b));
        }
    }
}

class CountVisits : public CATALOG_Quorvel::ICatalogVisitor {
  public:
    // Records kind, name and text through Readable, joined by blanks. Branches arrive with a null
    // text, which shows as "<null>" in the expectations.
    void Visit(int32_t kind, UNICODE_Catalog::Text name, UNICODE_Catalog::Text value) override {
        seen.push_back(std::to_string(kind) + " " + Readable(name.get()) + " " +
                       Readable(value.get()));
    }
    std::vector<std::string> seen;
};

// Each of five names is added as a value and as a branch, giving ten visits. All branches (kind 1)
// come before all values (kind 2). Within each group the order is by unit: "B" (0x42), "a", "ab"
// (longer with the same prefix), "b", then U+00E9.
TEST(CatalogModel, EnumChildrenGivesBranchesThenValuesEachByName) {
    UNICODE_Catalog_Ptr root = NewRoot();
    for (const wchar_t* name : {L"b", L"\u00E9", L"B", L"ab", L"a"}) {
        EXPECT_TRUE(root->AddValue(Wide(name), Wide(L"v")));
        EXPECT_TRUE(root->AddBranch(Wide(name)));
    }
    // counter is kept only to read seen afterwards; the visitor itself is passed to EnumChildren
    // through the Smart_Ptr.
    auto* counter = new CountVisits;
    SMART_PTR_Quorvel::Smart_Ptr<CATALOG_Quorvel::ICatalogVisitor> visitor(counter);
    root->EnumChildren(visitor);
    std::vector<std::string> expected = {
        "1 B <null>", "1 a <null>", "1 ab <null>", "1 b <null>", "1 \\u00E9 <null>",
        "2 B v",      "2 a v",      "2 ab v",      "2 b v",      "2 \\u00E9 v",
    };
    EXPECT_EQ(counter->seen, expected);
}

TEST(CatalogModel, EnumChildrenOfAnEmptyBranchVisitsNothing) {
    UNICODE_Catalog_Ptr root = NewRoot();
    auto* counter = new CountVisits;
    SMART_PTR_Quorvel::Smart_Ptr<CATALOG_Quorvel::ICatalogVisitor> visitor(counter);
    root->EnumChildren(visitor);
    EXPECT_TRUE(counter->seen.empty());
}

// AddValue returns true even for a name already present, but keeps the first text. A second
// AddBranch of the same name returns false. The dump lists the branch before the value.
TEST(CatalogModel, AddValueKeepsTheFirstTextAddBranchRefusesADuplicate) {
    UNICODE_Catalog_Ptr root = NewRoot();
    EXPECT_TRUE(root->AddValue(Wide(L"x"), Wide(L"first")));
    EXPECT_TRUE(root->AddValue(Wide(L"x"), Wide(L"second")));
    EXPECT_TRUE(root->AddBranch(Wide(L"x")));  // a value of that name is another key
    EXPECT_FALSE(root->AddBranch(Wide(L"x")));
    EXPECT_EQ(DumpCatalog(*root.branch), "root \"Quorvel\"\nB \"x\"\nV \"x\" = \"first\"\n");
}

// The handle FindValue returns points at the very units that were added, so the catalog stores the
// handle it was given rather than a copy.
TEST(CatalogModel, NamesAndTextsAreSharedNotCopied) {
    UNICODE_Catalog_Ptr root = NewRoot();
    UNICODE_Catalog::Text name = Wide(L"tag");
    UNICODE_Catalog::Text text = Wide(L"text");
    root->AddValue(name, text);
    EXPECT_EQ(root->FindValue(Wide(L"tag")).get(), text.get());
}

TEST(CatalogLookup, FlatExactAndCaseSensitive) {
    UNICODE_Catalog_Ptr root = NewRoot();
    root->AddValue(Wide(L"Form1->Caption"), Wide(L"Demo"));
    root->AddValue(Wide(L"Memo1"), Wide(L"Hello"));
    root->AddBranch(Wide(L"Memo1"));
    root->AddBranch(Wide(L"Buttons"));
    // Building a Catalog_Ptr from a branch and a name descends into the child branch of that name;
    // its branch is nullptr when there is no such child.
    UNICODE_Catalog_Ptr buttons(*root.branch, Wide(L"Buttons"));
    ASSERT_NE(buttons.branch, nullptr);
    buttons->AddValue(Wide(L"OK"), Wide(L"Okay"));

    struct {
        const wchar_t* tag;
        const char* text;  // "<null>" when not found
    } cases[] = {
        {L"Memo1", "Hello"},     // found although a branch has that name too
        {L"memo1", "<null>"},    // case-sensitive
        {L"Memo", "<null>"},     // exact, no prefix match
        {L"OK", "<null>"},       // never inside a branch
        {L"Buttons", "<null>"},  // a branch is no value
        {L"Form1->Caption", "Demo"}, {L"", "<null>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Readable(c.tag));
        // FindValue looks only among the direct values of the branch it is called on.
        EXPECT_EQ(Text(root->FindValue(Wide(c.tag))), c.text);
    }
    // A null Text handle used as the tag finds nothing.
    EXPECT_TRUE(root->FindValue(UNICODE_Catalog::Text()).isNull());
    EXPECT_EQ(Text(buttons->FindValue(Wide(L"OK"))), "Okay");
}

// Names with long shared prefixes, names that are prefixes of others and units above
// 0x7FFF, added in a shuffled order (some twice, the first text wins): every lookup, of
// present and of missing names, agrees with a search of the list, and the children come
// out in key order.
TEST(CatalogLookup, LookupsAgreeWithASearchOfTheList) {
    // Twelve sections of twelve labels each, plus the section name and a fullwidth-letter label
    // per section, add 168 names with long shared prefixes.
    std::vector<std::wstring> names = {L"",      L"a", L"ab", L"abc", L"\u8000", L"\u8000\u8000",
                                       L"\uFFFF"};
    for (int s = 0; s < 12; ++s) {
        for (int l = 0; l < 12; ++l) {
            names.push_back(L"Section" + std::to_wstring(s) + L"->Label" + std::to_wstring(l));
        }
        names.push_back(L"Section" + std::to_wstring(s));
        names.push_back(L"Section" + std::to_wstring(s) + L"->\uFF21");
    }
    // Names around the length the tree keeps in its nodes, compared a word at a time:
    // shared prefixes, differences in every position of a word, units from 0x8000 up.
    for (size_t length = 15; length <= 29; ++length) {
        std::wstring base(length - 1, L'k');
        for (wchar_t last : {L'j', L'l', L'\u8000', L'\uFFFF'}) {
            names.push_back(base + last);
        }
        names.push_back(base.substr(0, length / 2) + L'\u8001' + base.substr(length / 2));
    }
    std::vector<std::wstring> added = names;
    // The first 40 names are added a second time with later texts. Because emplace keeps the first
    // entry, the map follows the catalog's first-text-wins rule in the shuffled order of addition.
    added.insert(added.end(), names.begin(), names.begin() + 40);  // again, other texts
    // The fixed seed keeps the shuffled order, and so any failure, reproducible.
    std::shuffle(added.begin(), added.end(), std::mt19937(7));

    UNICODE_Catalog_Ptr root = NewRoot();
    std::map<std::wstring, std::wstring> expected;
    for (size_t i = 0; i < added.size(); ++i) {
        std::wstring text = L"t" + std::to_wstring(i);
        root->AddValue(Wide(added[i].c_str()), Wide(text.c_str()));
        expected.emplace(added[i], text);  // keeps the first
        // Every fifth addition also adds a branch of that name, so value lookups must skip a
        // branch with an equal name.
        if (i % 5 == 0) {
            root->AddBranch(Wide(added[i].c_str()));  // a branch of one name is another key
        }
    }

    // The probes are each name, the name plus 'x', the name plus U+7FFF (just below the 0x8000
    // boundary), and the name without its last or first unit. Most of these are missing names that
    // sit right next to present ones.
    std::vector<std::wstring> probes = names;
    for (const std::wstring& name : names) {
        probes.push_back(name + L"x");
        probes.push_back(name + L"\u7FFF");
        if (!name.empty()) {
            probes.push_back(name.substr(0, name.size() - 1));
            probes.push_back(name.substr(1));
        }
    }
    for (const std::wstring& probe : probes) {
        SCOPED_TRACE(Readable(probe.c_str()));
        auto it = expected.find(probe);
        // All three forms of FindValue (raw pointer, Text handle, and the template returning
        // UNICODEstring) must return the same stored text.
        UNICODE_Catalog::Text byRaw = root->FindValue(probe.c_str());
        UNICODE_Catalog::Text byHandle = root->FindValue(Wide(probe.c_str()));
        auto asString = root->FindValue<SMART_STRING_Quorvel::UNICODEstring>(probe.c_str());
        if (it == expected.end()) {
            EXPECT_TRUE(byRaw.isNull());
            EXPECT_TRUE(byHandle.isNull());
            EXPECT_TRUE(asString.isNull());
        } else {
            ASSERT_FALSE(byRaw.isNull());
            EXPECT_EQ(std::wstring(byRaw.get()), it->second);
            EXPECT_EQ(byHandle.get(), byRaw.get());  // the catalog's own text, shared
            EXPECT_EQ(asString.get(), byRaw.get());
        }
    }

    auto* keys = new CollectKeys;
    SMART_PTR_Quorvel::Smart_Ptr<CATALOG_Quorvel::ICatalogVisitor> visitor(keys);
    root->EnumChildren(visitor);
    size_t values = 0;
    // Kinds must never decrease, and names within one kind must strictly increase. The count of
    // values must equal the number of distinct names, so no duplicate name was stored twice.
    for (size_t i = 0; i < keys->seen.size(); ++i) {
        values += keys->seen[i].first == CTLG_VALUE ? 1 : 0;
        if (i > 0) {
            const auto& [kindBefore, nameBefore] = keys->seen[i - 1];
            const auto& [kind, name] = keys->seen[i];
            EXPECT_TRUE(kindBefore < kind ||
                        (kindBefore == kind &&
                         CATALOG_Quorvel::CompareNames(nameBefore.c_str(), name.c_str()) < 0))
                << "out of order at " << i;
        }
    }
    EXPECT_EQ(values, expected.size());
}

// Attachments land where a descent from the root puts them, whatever the order of the
// keys: in order (each next to the one attached before), in reverse, in numbered order
// (Label9 before Label10), shuffled, with repeats and removals in between. Each tree is
// checked (order, threads, balances) and has the shape of a tree made by attach().
using KeyedTree = quorvel_test::Inspectable<CATALOG_Quorvel::UNICODE_Container>;

// A link counts as missing when it is null or when its target's parent is not the node just left,
// so thread links are never followed as children. Two missing links match, and one missing link
// against a present one does not. Otherwise the names, the kinds and both subtrees must match.
bool SameShape(KeyedTree::Node* a, KeyedTree::Node* b, KeyedTree::Node* aParent,
               KeyedTree::Node* bParent) {
    bool aMissing = a == nullptr || a->parent != aParent;
    bool bMissing = b == nullptr || b->parent != bParent;
    if (aMissing || bMissing) {
        return aMissing == bMissing;
    }
    return std::wstring(a->value->name.get()) == b->value->name.get() &&
           a->value->kind == b->value->kind && SameShape(a->left, b->left, a, b) &&
           SameShape(a->right, b->right, a, b);
}

TEST(CatalogKeys, AttachmentsInAnyOrderLandWhereTheDescentPutsThem) {
    std::vector<std::wstring> inOrder;
    // Zero-padded to four digits: i = 7 gives a one-digit string and three zeros, "Key0007", so
    // unit order equals numeric order.
    for (int i = 0; i < 300; ++i) {
        inOrder.push_back(L"Key" + std::wstring(4 - std::to_wstring(i).size(), L'0') +
                          std::to_wstring(i));
    }
    std::vector<std::wstring> numbered;
    for (int s = 0; s < 3; ++s) {
        for (int l = 0; l < 100; ++l) {
            numbered.push_back(L"Section" + std::to_wstring(s) + L"->Label" + std::to_wstring(l));
        }
    }
    std::vector<std::wstring> reversed(inOrder.rbegin(), inOrder.rend());
    std::vector<std::wstring> shuffled = numbered;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
    std::vector<std::wstring> repeats = numbered;
    // Every seventh position gets numbered[i / 2] inserted, shifting later entries. For example, i
    // = 14 inserts numbered[7]. Each such name then appears twice, and the later copy must be
    // refused.
    for (size_t i = 0; i < numbered.size(); i += 7) {
        repeats.insert(repeats.begin() + static_cast<std::ptrdiff_t>(i), numbered[i / 2]);
    }
    // CheckTree's ordering test: node a comes before node b when CompareKey of a against b's kind
    // and name is negative.
    auto precedes = [](const NodePtr& a, const NodePtr& b) {
        return CATALOG_Quorvel::UNICODE_Container::CompareKey(*a, b->kind, b->name.get()) < 0;
    };
    for (const auto& [what, names] :
         std::vector<std::pair<const char*, std::vector<std::wstring>>>{{"in order", inOrder},
                                                                        {"reversed", reversed},
                                                                        {"numbered", numbered},
                                                                        {"shuffled", shuffled},
                                                                        {"repeats", repeats}}) {
        SCOPED_TRACE(what);
        auto* tree = new KeyedTree;
        auto* reference = new KeyedTree;
        std::set<std::wstring> held;
        for (size_t i = 0; i < names.size(); ++i) {
            NodePtr node(new CATALOG_Quorvel::UNICODE_Obj(Wide(names[i].c_str()), Wide(L"t")));
            // fresh is true only the first time a name enters held, and attachUnlessKeyedTaking
            // must return exactly that. Only fresh names go to the reference through plain attach,
            // so both trees should hold the same keys.
            bool fresh = held.insert(names[i]).second;
            EXPECT_EQ(tree->attachUnlessKeyedTaking(node), fresh);
            if (fresh) {
                NodePtr same(new CATALOG_Quorvel::UNICODE_Obj(Wide(names[i].c_str()), Wide(L"t")));
                reference->attach(same);
            }
            // At i = 49, names[46] is removed from both trees and from held. If that name was
            // already removed earlier, both detach calls must return false.
            if (i % 50 == 49) {  // a removal between attachments
                NodePtr probe(
                    new CATALOG_Quorvel::UNICODE_Obj(Wide(names[i - 3].c_str()), Wide(L"")));
                bool removed = held.erase(names[i - 3]) == 1;
                EXPECT_EQ(tree->detach(probe), removed);
                EXPECT_EQ(reference->detach(probe), removed);
            }
        }
        std::vector<KeyedTree::Node*> order;
        // CheckTree lists the nodes in order. Their number must equal the names still held, so no
        // removal or refused duplicate left a stray node.
        ASSERT_TRUE(quorvel_test::CheckTree(*tree, precedes, &order));
        EXPECT_EQ(order.size(), held.size());
        // The tree built through attachUnlessKeyedTaking must match the one built by attach node
        // for node, not merely hold the same keys.
        EXPECT_TRUE(SameShape(tree->Root(), reference->Root(), nullptr, nullptr));
        tree->Release();
        reference->Release();
    }
}

// The tree files a child under the key it had when added: replacing the name of a stored
// child afterwards neither breaks the lookups of the others nor frees what the tree reads.
TEST(CatalogLookup, ReplacingAStoredChildsNameKeepsTheTreeIntact) {
    UNICODE_Catalog_Ptr root = NewRoot();
    // The last name is longer than the part a node keeps, so a lookup of it must go past the kept
    // prefix into the key the tree holds.
    const wchar_t* names[] = {L"a", L"b", L"c", L"a name longer than the part kept in a node"};
    for (const wchar_t* name : names) {
        root->AddValue(Wide(name), Wide(name));
    }
    for (const wchar_t* name : {L"b", L"a name longer than the part kept in a node"}) {
        NodePtr probe(new CATALOG_Quorvel::UNICODE_Obj(Wide(name), Wide(L"")));
        // find with a probe of the same kind and name returns the stored node itself, whose name
        // is then replaced.
        NodePtr stored = root->children->find(probe);
        ASSERT_FALSE(stored.isNull());
        stored->name = Wide(L"zz");  // the old name's units go with the last handle to them
    }
    // Every original name, including "b" and the long one now renamed "zz", is still found with
    // its own text. Each was added with its name as its text.
    for (const wchar_t* name : names) {
        SCOPED_TRACE(Readable(name));
        UNICODE_Catalog::Text text = root->FindValue(name);
        ASSERT_FALSE(text.isNull());
        EXPECT_EQ(std::wstring(text.get()), name);
    }
    // "zz" is not found, because lookups go by the key filed at addition, not by the node's
    // current name field.
    EXPECT_TRUE(root->FindValue(L"zz").isNull());
}

TEST(CatalogPtr, ChildParentAndMissing) {
    UNICODE_Catalog_Ptr root = NewRoot();
    root->AddBranch(Wide(L"child"));
    root->AddValue(Wide(L"value"), Wide(L"1"));
    UNICODE_Catalog_Ptr child(*root.branch, Wide(L"child"));
    ASSERT_NE(child.branch, nullptr);
    // get() and branch point to the same catalog.
    EXPECT_EQ(child.get(), child.branch);
    EXPECT_EQ(Text(child->name), "child");

    UNICODE_Catalog_Ptr up(*child.branch, Wide(L".."));
    EXPECT_EQ(up.branch, root.branch);
    EXPECT_EQ(up.get(), root.get());

    // From the root, ".." has no parent to reach. "value" names a value, not a branch, and "Child"
    // differs from "child" in case. All four give a null pointer.
    for (const wchar_t* name : {L"..", L"missing", L"value", L"Child"}) {
        SCOPED_TRACE(Readable(name));
        UNICODE_Catalog_Ptr none(*root.branch, Wide(name));
        EXPECT_EQ(none.branch, nullptr);
        EXPECT_TRUE(none.isNull());
    }
    EXPECT_TRUE(UNICODE_Catalog_Ptr().isNull());
}

TEST(CatalogPtr, ABranchNamedDotDotIsReachedOnlyAsAChild) {
    UNICODE_Catalog_Ptr root = NewRoot();
    ASSERT_TRUE(root->AddBranch(Wide(L"..")));
    // With childOnly, ".." is looked up as a child's name instead of meaning the parent. Without
    // the flag, the same name from inside the branch leads back to the root.
    UNICODE_Catalog_Ptr dots(*root.branch, Wide(L".."), CATALOG_Quorvel::childOnly);
    ASSERT_NE(dots.branch, nullptr);
    EXPECT_NE(dots.branch, root.branch);
    EXPECT_EQ(Text(dots->name), "..");
    UNICODE_Catalog_Ptr parent(*dots.branch, Wide(L".."));
    EXPECT_EQ(parent.branch, root.branch);
}

TEST(CatalogPtr, ParentOfABranchThatOutlivedItsRootIsNull) {
    UNICODE_Catalog_Ptr root = NewRoot();
    root->AddBranch(Wide(L"child"));
    UNICODE_Catalog_Ptr child(*root.branch, Wide(L"child"));
    // The child's way back to its parent does not keep the root alive, so once the only root
    // handle is reset, ".." from the child gives null.
    root = UNICODE_Catalog_Ptr();  // the root goes; the child lives on through `child`
    ASSERT_NE(child.branch, nullptr);
    EXPECT_EQ(Text(child->name), "child");
    EXPECT_TRUE(UNICODE_Catalog_Ptr(*child.branch, Wide(L"..")).isNull());
}

// Weak handles to every node below `branch`, values included.
void CollectNodes(UNICODE_Catalog& branch, std::vector<NodeRef>& into) {
    SMART_PTR_Quorvel::Smart_Ptr<CONTAINER::Iterator<NodePtr>> walk = branch.children->iterator();
    // Post-increment hands out the current node and advances. A status of 0 means a node was
    // returned, and the first nonzero status ends the walk. The dynamic_cast picks out branches to
    // descend into.
    for (CONTAINER::IteratorRet<NodePtr> node = (*walk)++; node.status == 0; node = (*walk)++) {
        // A weak handle, so collecting the nodes does not itself keep them alive.
        into.emplace_back(node);
        if (auto* child = dynamic_cast<UNICODE_Catalog*>(node.get())) {
            CollectNodes(*child, into);
        }
    }
}

TEST(CatalogLifetime, ReleasingTheRootFreesEveryNode) {
    UNICODE_Catalog_Ptr root = NewRoot();
    root->AddValue(Wide(L"a"), Wide(L"1"));
    root->AddBranch(Wide(L"b"));
    {
        UNICODE_Catalog_Ptr b(*root.branch, Wide(L"b"));
        b->AddValue(Wide(L"c"), Wide(L"2"));
        b->AddBranch(Wide(L"d"));
        UNICODE_Catalog_Ptr d(*b.branch, Wide(L"d"));
        d->AddValue(Wide(L"e"), Wide(L"3"));
    }
    std::vector<NodeRef> nodes;
    CollectNodes(*root.branch, nodes);
    nodes.emplace_back(root);
    // The six nodes are a, b, c, d, e and the root itself.
    ASSERT_EQ(nodes.size(), 6u);
    for (const NodeRef& node : nodes) {
        EXPECT_FALSE(node.lock().isNull());
    }
    // Dropping the last root handle must free the whole tree, so every weak handle then locks to
    // null.
    root = UNICODE_Catalog_Ptr();
    for (const NodeRef& node : nodes) {
        EXPECT_TRUE(node.lock().isNull());
    }
}

TEST(CatalogLifetime, ClearingTheChildrenFreesTheSubtree) {
    UNICODE_Catalog_Ptr root = NewRoot();
    root->AddBranch(Wide(L"b"));
    UNICODE_Catalog_Ptr(*root.branch, Wide(L"b"))->AddValue(Wide(L"c"), Wide(L"1"));
    std::vector<NodeRef> nodes;
    CollectNodes(*root.branch, nodes);
    ASSERT_EQ(nodes.size(), 2u);
    // clear() frees b and its value c, while the root stays, now with no children.
    root->children->clear();
    for (const NodeRef& node : nodes) {
        EXPECT_TRUE(node.lock().isNull());
    }
    EXPECT_EQ(DumpCatalog(*root.branch), "root \"Quorvel\"\n");
}

class CatalogThreads : public quorvel_test::CatalogFiles {};

// Load holds the root's lock for the whole file: a lookup running meanwhile sees either
// nothing or the complete text, and a walk never sees a torn tree.
TEST_F(CatalogThreads, LookupsWaitForALoadInProgress) {
    // The root gets 50 values k0 to k49, the branch b and the value last: 52 children, the count
    // the reader treats as whole.
    std::u16string content = u"[en]{";
    for (int i = 0; i < 50; ++i) {
        std::string n = std::to_string(i);
        content += u"[k" + std::u16string(n.begin(), n.end()) + u"]=\"text\"";
    }
    content += u"[b]{[x]=\"1\"}[last]=\"done\"}";
    std::string path = WriteFile("en.lang", content);
    UNICODE_Catalog_Ptr root = NewRoot();
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            UNICODE_Catalog::Text last = root->FindValue(Wide(L"last"));
            UNICODE_Catalog::Text first = root->FindValue(Wide(L"k0"));
            // Seeing last with a text other than "done", or a non-empty walk of other than 52
            // children, counts as torn.
            if (!last.isNull() && Readable(last.get()) != "done") {
                ++torn;
            }
            auto* counter = new CountVisits;
            SMART_PTR_Quorvel::Smart_Ptr<CATALOG_Quorvel::ICatalogVisitor> visitor(counter);
            root->EnumChildren(visitor);
            if (!counter->seen.empty() && counter->seen.size() != 52u) {
                ++torn;
            }
            (void)first;
        }
    });
    for (int round = 0; round < 20; ++round) {
        // The root's lock is held across clear and Load, so a reader sees either the full catalog
        // or, before the first round, an empty one. Load returns false when it succeeds.
        CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(root->lock);
        root->children->clear();
        EXPECT_FALSE(root->Load(path.c_str()));
    }
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

// Two writers add every name, each with its own text, while a reader looks names up by
// pointer: once a name is found its text never changes (the first addition wins), and at
// the end every name is there once, in key order.
TEST(CatalogLookupThreads, AdditionsAndLookupsByPointerAtOnce) {
    constexpr int kNames = 300;
    UNICODE_Catalog_Ptr root = NewRoot();
    // i = 20 gives "Section6->20", so the names share seven prefixes.
    auto name = [](int i) {
        return L"Section" + std::to_wstring(i % 7) + L"->" + std::to_wstring(i);
    };
    // Each writer adds all 300 names, starting at a different point: the first at 0 with text "a",
    // the second at 150 with "b". Either one may reach a given name first.
    auto writer = [&](int from, const wchar_t* text) {
        for (int k = 0; k < kNames; ++k) {
            int i = (from + k) % kNames;
            root->AddValue(Wide(name(i).c_str()), Wide(text));
        }
    };
    std::atomic<int> wrong{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        std::map<int, std::wstring> seen;
        while (!stop.load()) {
            // Checks every thirteenth name, 24 in all. The first text seen for a name is
            // remembered, and any later different text counts as wrong.
            for (int i = 0; i < kNames; i += 13) {
                UNICODE_Catalog::Text text = root->FindValue(name(i).c_str());
                if (text.isNull()) {
                    continue;
                }
                auto [at, isNew] = seen.emplace(i, text.get());
                if (!isNew && at->second != text.get()) {
                    ++wrong;
                }
            }
        }
    });
    std::thread first(writer, 0, L"a");
    std::thread second(writer, kNames / 2, L"b");
    first.join();
    second.join();
    stop = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    auto* keys = new CollectKeys;
    SMART_PTR_Quorvel::Smart_Ptr<CATALOG_Quorvel::ICatalogVisitor> visitor(keys);
    root->EnumChildren(visitor);
    // Exactly 300 values and strictly increasing names show that the two writers never stored one
    // name twice.
    ASSERT_EQ(keys->seen.size(), size_t{kNames});
    for (size_t i = 1; i < keys->seen.size(); ++i) {
        EXPECT_LT(CATALOG_Quorvel::CompareNames(keys->seen[i - 1].second.c_str(),
                                                keys->seen[i].second.c_str()),
                  0);
    }
}

}  // namespace

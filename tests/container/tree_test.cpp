/*
 * Runs the four tree variants through typed gtest suites, each test getting a fresh key-ordered
 * tree from the TreeTest fixture, which on teardown checks that every Item made during the test
 * was destroyed exactly once. Most tests change a tree through its container interface and then
 * call CheckTree, comparing the in-order nodes it returns with expected keys, serials, node
 * pointers or a reference Model. Small subclasses of the variants override less/equal,
 * successor/predecessor, makeIterator or removeNode to log comparisons, count steps, spoil an
 * iterator position or inject a failure. Item counts live instances and can throw from its
 * destructor, so tests can follow element lifetimes through failing removals and releases. The
 * shared container conformance suite is then instantiated over all four variants in their default
 * address order.
 */
#include <quorvel/container/tb_tree.h>
#include <quorvel/container/tba_tree.h>
#include <quorvel/container/tbat_tree.h>
#include <quorvel/container/tbt_tree.h>

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include "support/slot.h"

#include "container/container_conformance.h"
#include "container/tree_checker.h"
#include "support/capture_reports.h"

namespace {

using CONTAINER::Container_Ptr;
using CONTAINER::IteratorRet;
using quorvel_test::CheckTree;
using quorvel_test::Inspectable;
using quorvel_test::StoredBalance;
using SMART_PTR_Quorvel::Smart_Ptr;

// ---- elements ----------------------------------------------------------------------

struct ItemDestroyed {
    // Key of the item whose destructor threw; FailingRemoval throws it with -1 because no real
    // item is destroyed there.
    int key;
};

// An element with a key (the order of the test trees) and a serial telling equal keys
// apart. Counts live instances; may be armed to throw from its destructor.
struct Item {
    // Each construction raises live and the destructor lowers it before it may throw, so live
    // returns to its earlier value even for an armed item.
    Item(int k, int s) : key(k), serial(s) { ++live; }
    // No copies: each Item is one counted object, shared only through handles.
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
    // noexcept(false) is required for the throw below to leave the destructor; destructors are
    // noexcept by default, and a throw from one would call std::terminate.
    ~Item() noexcept(false) {
        --live;
        if (throwOnDestroy) {
            throw ItemDestroyed{key};
        }
    }

    int key;
    int serial;
    // Off by default; tests arm it on items whose destruction must fail.
    bool throwOnDestroy = false;
    // Shared across all tests and atomic because the concurrency test constructs and destroys
    // items from several threads at once.
    static inline std::atomic<int> live{0};
};

using ItemHandle = Smart_Ptr<Item>;

// A tree variant ordered by the items' keys instead of their addresses.
template <class Tree>
class Keyed : public Tree {
  protected:
    // Replaces the variants' default order (by address, as DefaultOrderComparesFullPointerWidth
    // shows) with key order, so items with equal keys are different elements that the tree keeps
    // side by side.
    bool less(ItemHandle a, ItemHandle b) override { return a->key < b->key; }
    bool equal(ItemHandle a, ItemHandle b) override { return a->key == b->key; }
};

// Keyed for the order by key, Inspectable so CheckTree and the tests can reach root, ends and
// nodes.
template <class Variant>
using KeyedTree = Inspectable<Keyed<Variant>>;

// Uses <= because CheckTree's predicate means "may come before": with < two adjacent items of
// equal key would be reported out of order.
bool KeyOrder(const ItemHandle& a, const ItemHandle& b) {
    return a->key <= b->key;
}
// Compares the full uintptr_t width, matching the tree's default order that
// DefaultOrderComparesFullPointerWidth checks.
bool AddressOrder(const ItemHandle& a, const ItemHandle& b) {
    return reinterpret_cast<uintptr_t>(a.get()) <= reinterpret_cast<uintptr_t>(b.get());
}

using PlainVariant = TBTREE::TB_tree<ItemHandle>;
using ThreadedVariant = TBTTREE::TBT_tree<ItemHandle>;
using BalancedVariant = TBATREE::TBA_tree<ItemHandle>;
using ThreadedBalancedVariant = TBATTREE::TBAT_tree<ItemHandle>;

// Name generator for the typed suites, so test names show the variant; the int is the type's index
// in the list and is not needed because the type itself decides.
struct VariantNames {
    template <class V>
    static std::string GetName(int) {
        // Any type not matched by the three checks falls through to the last name.
        if (std::is_same_v<V, PlainVariant>)
            return "TB_tree";
        if (std::is_same_v<V, ThreadedVariant>)
            return "TBT_tree";
        if (std::is_same_v<V, BalancedVariant>)
            return "TBA_tree";
        return "TBAT_tree";
    }
};

using AllVariants =
    ::testing::Types<PlainVariant, ThreadedVariant, BalancedVariant, ThreadedBalancedVariant>;
using BalancedVariants = ::testing::Types<BalancedVariant, ThreadedBalancedVariant>;
using ThreadedVariants = ::testing::Types<ThreadedVariant, ThreadedBalancedVariant>;

// ---- fixture -----------------------------------------------------------------------

// One keyed tree of the variant, owned by a Container_Ptr; checks after the test that
// every item made during it has been destroyed exactly once.
template <class Variant>
class TreeTest : public ::testing::Test {
  protected:
    using Tree = KeyedTree<Variant>;
    using Owner = Container_Ptr<ItemHandle, Tree>;
    using Node = typename Tree::Node;

    // The count is taken per test, so items still alive from elsewhere do not disturb the balance
    // checked in TearDown.
    void SetUp() override {
        liveBefore = Item::live.load();
        // A fresh tree for each test, owned through a Container_Ptr held in the Slot.
        owner.emplace(new Tree);
    }
    void TearDown() override {
        // The tree must go first: while it exists it still holds handles to its items, and
        // checking before the reset would count them as leaks.
        owner.reset();
        EXPECT_EQ(Item::live.load(), liveBefore) << "items leaked or destroyed twice";
    }

    // The tree object inside the owner, with the Inspectable accessors the tests use.
    Tree& tree() { return *owner->impl; }

    // Attaches a new item with this key and returns the test's handle to it.
    ItemHandle Attach(int key) {
        // Serials start at 1 in each test and never repeat, so they name one item even among equal
        // keys.
        ItemHandle item(new Item(key, nextSerial++));
        // The tree takes its own handle; the returned handle keeps the item alive beyond a removal
        // until the caller drops it.
        tree().attach(item);
        return item;
    }
    void AttachKeys(std::initializer_list<int> keys) {
        for (int key : keys) {
            Attach(key);
        }
    }
    // A separate Item that is only compared by key; its serial of -1 never matches an attached
    // item, and it is freed as soon as its handle goes.
    static ItemHandle Probe(int key) { return ItemHandle(new Item(key, -1)); }
    bool Detach(int key) {
        ItemHandle probe = Probe(key);
        // Removes one element whose key equals the probe's and reports whether one was found.
        return tree().detach(probe);
    }
    Node* NodeOf(int key) {
        ItemHandle probe = Probe(key);
        // Null when no node holds the key.
        return tree().FindNode(probe);
    }
    // Returns -1 for a null node, so an expectation about a missing node fails by value instead of
    // crashing.
    static int KeyOf(Node* node) { return node == nullptr ? -1 : node->value->key; }

    ::testing::AssertionResult Check(std::vector<Node*>* order = nullptr) {
        return CheckTree(tree(), KeyOrder, order);
    }
    std::vector<int> Keys() {
        std::vector<Node*> order;
        // On a failed check CheckTree leaves `order` untouched, so the failure is recorded and an
        // empty key list comes back.
        EXPECT_TRUE(Check(&order));
        std::vector<int> keys;
        for (Node* node : order) {
            keys.push_back(node->value->key);
        }
        return keys;
    }

    // Item::live as seen in SetUp, compared again after the tree is gone.
    int liveBefore = 0;
    int nextSerial = 1;
    // Filled in SetUp and emptied in TearDown, so each test owns exactly one tree.
    quorvel_test::Slot<Owner> owner;
};

template <class Variant>
class TreeVariants : public TreeTest<Variant> {};
// All four variants; the name generator makes the variant visible in each test's name.
TYPED_TEST_SUITE(TreeVariants, AllVariants, VariantNames);

template <class Variant>
class BalancedTrees : public TreeTest<Variant> {};
// Only the variants that store a balance in their nodes.
TYPED_TEST_SUITE(BalancedTrees, BalancedVariants, VariantNames);

template <class Variant>
class ThreadedTrees : public TreeTest<Variant> {};
// Only the variants whose free links are threads to in-order neighbours.
TYPED_TEST_SUITE(ThreadedTrees, ThreadedVariants, VariantNames);

// Walks a tree with a new iterator forward, then from rewind(0) backward; both walks
// must deliver `expected` (in opposite orders) and end beyond the end.
::testing::AssertionResult WalksAgree(CONTAINER::Container<ItemHandle>& tree,
                                      const std::vector<Item*>& expected) {
    // A new iterator; the first post-increment delivers the first element, so the forward loop
    // collects every element in order.
    Smart_Ptr<CONTAINER::Iterator<ItemHandle>> it = tree.iterator();
    // An empty tree ends both walks with ITERATOR_NO_CURRENT; any other tree ends past its last
    // element with ITERATOR_BEYOND_END. For example, one item gives one delivery and then
    // BEYOND_END each way.
    const uint8_t endStatus =
        expected.empty() ? CONTAINER::ITERATOR_NO_CURRENT : CONTAINER::ITERATOR_BEYOND_END;
    std::vector<Item*> forward;
    std::vector<Item*> backward;
    IteratorRet<ItemHandle> r = (*it)++;
    for (; r.status == CONTAINER::ITERATOR_DELIVERED; r = (*it)++) {
        forward.push_back(r.get());
    }
    if (r.status != endStatus) {
        return ::testing::AssertionFailure() << "forward walk ended with status " << int{r.status};
    }
    // The backward walk must deliver every element too, so after rewind(0) the first
    // post-decrement has to deliver the last element for the test to pass.
    it->rewind(0);
    for (r = (*it)--; r.status == CONTAINER::ITERATOR_DELIVERED; r = (*it)--) {
        backward.push_back(r.get());
    }
    if (r.status != endStatus) {
        return ::testing::AssertionFailure() << "backward walk ended with status " << int{r.status};
    }
    // Reversed so that both walks are compared against the same ascending sequence.
    std::reverse(backward.begin(), backward.end());
    if (forward != expected || backward != expected) {
        return ::testing::AssertionFailure() << "walks differ from the in-order sequence";
    }
    return ::testing::AssertionSuccess();
}

// ---- randomised differential test --------------------------------------------------

// The reference: (key, serial) in ascending key order, the most recent first among
// equal keys.
struct Model {
    // One element as the tree should hold it: its key and the serial that tells equal keys apart.
    struct Entry {
        int key;
        int serial;
        bool operator==(const Entry&) const = default;
    };

    void Insert(int key, int serial) {
        // lower_bound puts the new entry before every entry of the same key, which is the
        // most-recent-first rule. For example, entries with keys 4 and 7 (serial 2), then an
        // insert of key 7 with serial 4, give 4, 7 (serial 4), 7 (serial 2).
        auto at = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const Entry& e, int k) { return e.key < k; });
        entries.insert(at, {key, serial});
    }
    void Erase(int serial) {
        // Serials are unique within a fixture, so this removes exactly the entry that the tree
        // removed.
        entries.erase(std::find_if(entries.begin(), entries.end(),
                                   [&](const Entry& e) { return e.serial == serial; }));
    }
    // True when any entry has the key, whatever its serial.
    bool Has(int key) const {
        return std::any_of(entries.begin(), entries.end(),
                           [&](const Entry& e) { return e.key == key; });
    }

    std::vector<Entry> entries;
};

TYPED_TEST(TreeVariants, RandomOperationsMatchTheReferenceModel) {
    using Node = typename TestFixture::Node;
    // Three fixed seeds make every run repeat the same operations; the trace names the seed on
    // failure.
    for (uint32_t seed : {11u, 2024u, 77777u}) {
        SCOPED_TRACE(seed);
        // The fixture's tree carries over between seeds, so it is emptied along with a fresh
        // model.
        this->tree().clear();
        Model model;
        std::mt19937 rng(seed);
        const int steps = 3000;
        for (int step = 0; step < steps; ++step) {
            // Growing, then steady, then shrinking: large trees and many equal keys.
            const int attachShare = step < steps / 3 ? 70 : step < 2 * steps / 3 ? 45 : 20;
            // Every step draws roll, key and fromLast in this order, so one seed always yields the
            // same sequence of operations.
            const int roll = static_cast<int>(rng() % 100);
            const int key = static_cast<int>(rng() % 64);
            const bool fromLast = rng() % 2 == 0;
            // Made on every step, so the probe's items pass through the live count even when no
            // branch uses them.
            ItemHandle probe = TestFixture::Probe(key);
            // Bands after attachShare: 12 detach, 12 pump, 8 pop, 8 discard, 5 peek. At share 45,
            // rolls 45 to 56 detach, 57 to 68 pump, 69 to 76 pop, 77 to 84 discard and 85 to 89
            // peek. At share 70 the pop band reaches 94 to 99, so discard, peek and clear occur
            // only in the later thirds.
            if (roll < attachShare) {
                ItemHandle item = this->Attach(key);
                model.Insert(key, item->serial);
            } else if (roll < attachShare + 12) {
                // find uses the same search as detach: it names the node detach removes.
                ItemHandle found = this->tree().find(probe);
                // detach succeeds exactly when find had something to return.
                ASSERT_EQ(this->tree().detach(probe), !found.isNull()) << "step " << step;
                // The tree and the model must agree on whether the key is present.
                ASSERT_EQ(found.isNull(), !model.Has(key)) << "step " << step;
                if (!found.isNull()) {
                    ASSERT_EQ(found->key, key);
                    // The model drops the very serial the tree removed, which the in-order
                    // comparison below then checks.
                    model.Erase(found->serial);
                }
            } else if (roll < attachShare + 24) {
                // find first, so the pumped element can be compared by identity with the one find
                // names.
                ItemHandle found = this->tree().find(probe);
                ItemHandle pumped = this->tree().pump(probe);
                // The same object, not just the same key: pump removes and returns the element
                // that find reports.
                ASSERT_EQ(pumped.get(), found.get()) << "step " << step;
                ASSERT_EQ(pumped.isNull(), !model.Has(key)) << "step " << step;
                if (!pumped.isNull()) {
                    ASSERT_EQ(pumped->key, key);
                    model.Erase(pumped->serial);
                }
            } else if (roll < attachShare + 32) {
                // Removes and returns an end element; the front is the smallest key, and among
                // equal keys the most recent.
                ItemHandle popped = this->tree().pop(fromLast);
                ASSERT_EQ(popped.isNull(), model.entries.empty()) << "step " << step;
                if (!popped.isNull()) {
                    // The model's ends have the same order as the tree's, so the expected serial
                    // is read from them.
                    Model::Entry expected = fromLast ? model.entries.back() : model.entries.front();
                    ASSERT_EQ(popped->serial, expected.serial) << "step " << step;
                    model.Erase(expected.serial);
                }
            } else if (roll < attachShare + 40) {
                // True only when there was an element to remove; the removed one is not returned,
                // so the model drops its own end entry.
                ASSERT_EQ(this->tree().discard(fromLast), !model.entries.empty())
                    << "step " << step;
                if (!model.entries.empty()) {
                    model.Erase(fromLast ? model.entries.back().serial
                                         : model.entries.front().serial);
                }
            } else if (roll < attachShare + 45) {
                // Does not remove, so the model stays unchanged.
                ItemHandle peeked = this->tree().peek(fromLast);
                ASSERT_EQ(peeked.isNull(), model.entries.empty()) << "step " << step;
                if (!peeked.isNull()) {
                    ASSERT_EQ(peeked->serial, fromLast ? model.entries.back().serial
                                                       : model.entries.front().serial);
                }
            } else if (roll == 99 && rng() % 4 == 0) {
                this->tree().clear();
                model.entries.clear();
            }

            std::vector<Node*> order;
            // The structure is checked after every step, whatever the step did.
            ASSERT_TRUE(this->Check(&order)) << "step " << step;
            std::vector<Model::Entry> actual;
            for (Node* node : order) {
                actual.push_back({node->value->key, node->value->serial});
            }
            // Keys and serials in in-order position must match the model exactly, which also
            // checks the order of equal keys.
            ASSERT_EQ(actual, model.entries) << "step " << step;
            ASSERT_EQ(this->tree().isEmpty(), model.entries.empty());
            // The iterator walks run only every 16th step and on the last.
            if (step % 16 == 0 || step == steps - 1) {
                std::vector<Item*> items;
                for (Node* node : order) {
                    items.push_back(node->value.get());
                }
                ASSERT_TRUE(WalksAgree(this->tree(), items)) << "step " << step;
            }
        }
    }
}

// ---- shapes and removals common to every variant ------------------------------------

TYPED_TEST(TreeVariants, AscendingThenDescendingInsertionsKeepInvariants) {
    // Ascending and then descending keys give long one-sided chains in the plain variant and many
    // rotations in the balanced ones.
    for (int key = 0; key < 200; ++key) {
        this->Attach(key);
        ASSERT_TRUE(this->Check()) << "after attaching " << key;
    }
    for (int key = 399; key >= 200; --key) {
        this->Attach(key);
        ASSERT_TRUE(this->Check()) << "after attaching " << key;
    }
    // 0 is the smallest key and 399 the largest.
    EXPECT_EQ(this->KeyOf(this->tree().First()), 0);
    EXPECT_EQ(this->KeyOf(this->tree().Last()), 399);
    // Even i passes true (the last end), odd i false (the first), so the tree shrinks from both
    // ends in turn.
    for (int i = 0; !this->tree().isEmpty(); ++i) {
        ASSERT_TRUE(this->tree().discard(i % 2 == 0));
        ASSERT_TRUE(this->Check()) << "after removal " << i;
    }
    // Emptying by discards must clear root, first and last together.
    EXPECT_EQ(this->tree().Root(), nullptr);
    EXPECT_EQ(this->tree().First(), nullptr);
    EXPECT_EQ(this->tree().Last(), nullptr);
}

TYPED_TEST(TreeVariants, RemovingFirstWithARightChildMovesFirstToItsLeftmostDescendant) {
    // Plain: 5 over 2 over 4 over 3. Balanced: 4 over (2 with right child 3) and 5.
    this->AttachKeys({5, 2, 4, 3});
    ASSERT_TRUE(this->Check());
    auto* first = this->tree().First();
    ASSERT_EQ(this->KeyOf(first), 2);
    // The removal below is meant for a first node that has a right child, so that shape is
    // asserted.
    ASSERT_FALSE(first->noRightChild());

    // false removes the first element.
    ASSERT_TRUE(this->tree().discard(false));
    ASSERT_TRUE(this->Check());
    EXPECT_EQ(this->KeyOf(this->tree().First()), 3);
    EXPECT_EQ(this->Keys(), (std::vector<int>{3, 4, 5}));
}

TYPED_TEST(TreeVariants, RemovingALeafFirstMakesItsParentFirst) {
    this->AttachKeys({5, 3, 8});
    auto* first = this->tree().First();
    ASSERT_EQ(this->KeyOf(first), 3);
    // 3 is a leaf here, the case named by the test.
    ASSERT_TRUE(first->noRightChild());
    ASSERT_TRUE(this->Detach(3));
    ASSERT_TRUE(this->Check());
    // After 3 goes, 5 is both the root and the first node.
    EXPECT_EQ(this->tree().First(), this->tree().Root());
    EXPECT_EQ(this->KeyOf(this->tree().First()), 5);
}

// 2 over 1 and 3: removing the root lifts its in-order predecessor 1, its left child.
TYPED_TEST(TreeVariants, RemovingTheRootOfAThreeNodeTreeLiftsItsLeftChild) {
    this->AttachKeys({2, 1, 3});
    auto* left = this->NodeOf(1);
    auto* right = this->NodeOf(3);
    ASSERT_TRUE(this->Detach(2));
    ASSERT_TRUE(this->Check());
    EXPECT_EQ(this->tree().Root(), left);
    EXPECT_EQ(left->right, right);
    EXPECT_EQ(right->parent, left);
    if constexpr (TestFixture::Tree::threaded) {
        EXPECT_EQ(right->left, left) << "3's left thread now points at the replacement";
        EXPECT_TRUE(right->noLeftChild());
    }
    if constexpr (TestFixture::Tree::balanced) {
        // 1 is left with only the right child 3, so its right height exceeds its left by one.
        EXPECT_EQ(StoredBalance(left), 1);
    }
}

// A shuffled insertion order under a fixed seed gives a varied but repeatable shape.
TYPED_TEST(TreeVariants, RemovalRelinksNodesAndNeverMovesElements) {
    std::mt19937 rng(5);
    std::vector<int> keys(64);
    for (int i = 0; i < 64; ++i) {
        keys[i] = i;
    }
    std::shuffle(keys.begin(), keys.end(), rng);
    // Filled in key order below, so items[key] is the element of that key.
    std::vector<Item*> items;
    for (int key : keys) {
        this->Attach(key);
    }
    std::vector<typename TestFixture::Node*> nodes(64);
    for (int key = 0; key < 64; ++key) {
        nodes[key] = this->NodeOf(key);
        items.push_back(nodes[key]->value.get());
    }
    std::shuffle(keys.begin(), keys.end(), rng);
    // 48 of the 64 keys are removed in a second shuffled order, leaving 16.
    for (int i = 0; i < 48; ++i) {
        ASSERT_TRUE(this->Detach(keys[i]));
        // Removed keys are skipped in the comparisons below.
        nodes[keys[i]] = nullptr;
        ASSERT_TRUE(this->Check());
        for (int key = 0; key < 64; ++key) {
            if (nodes[key] != nullptr) {
                // Each key still present must stay in the node it was in at the start and keep the
                // same element: removal relinks nodes instead of moving values between them.
                ASSERT_EQ(this->NodeOf(key), nodes[key]) << "key " << key << " changed node";
                ASSERT_EQ(nodes[key]->value.get(), items[key])
                    << "key " << key << " changed element";
            }
        }
    }
}

TYPED_TEST(TreeVariants, EqualKeysComeMostRecentFirstAndLeaveOneAtATime) {
    this->AttachKeys({4, 7, 1, 7, 7});
    std::vector<typename TestFixture::Node*> order;
    ASSERT_TRUE(this->Check(&order));
    std::vector<int> serials;
    for (auto* node : order) {
        serials.push_back(node->value->serial);
    }
    // Serials: 4 -> 1, 7 -> 2, 1 -> 3, then the second and third 7 are 4 and 5.
    EXPECT_EQ(serials, (std::vector<int>{3, 1, 5, 4, 2}));
    // Each pass removes one 7, leaving 2, then 1, then 0.
    for (int left = 2; left >= 0; --left) {
        ASSERT_TRUE(this->Detach(7));
        ASSERT_TRUE(this->Check());
        std::vector<int> keys = this->Keys();
        EXPECT_EQ(std::count(keys.begin(), keys.end(), 7), left);
    }
    // No 7 is left, so a fourth detach reports false.
    EXPECT_FALSE(this->Detach(7));
    EXPECT_EQ(this->Keys(), (std::vector<int>{1, 4}));
}

// A tree deleted directly, not through Release, frees its elements all the same.
TYPED_TEST(TreeVariants, TreeDeletedByAnOrdinaryHandleFreesItsElements) {
    // Counted here because this tree is outside the fixture's owner.
    int before = Item::live.load();
    {
        // An ordinary Smart_Ptr, not a Container_Ptr, owns this tree.
        Smart_Ptr<typename TestFixture::Tree> plain(new typename TestFixture::Tree);
        // The two 1s are both attached: equal keys are separate elements.
        for (int key : {3, 1, 4, 1, 5, 9, 2, 6}) {
            ItemHandle item(new Item(key, 0));
            plain->attach(item);
        }
        // Each loop's `item` handle is gone, so the tree holds the only handles to the 8 items.
        EXPECT_EQ(Item::live.load(), before + 8);
    }
    // Deleting the tree at the end of the block destroyed all 8.
    EXPECT_EQ(Item::live.load(), before);
}

// ---- default order ------------------------------------------------------------------

// Two pages mapped where their full addresses and their lower 32 bits order them
// oppositely: an order on the lower 32 bits alone would put every item of the high page
// first.
class PagesAcrossTheLowWord {
  public:
    // Low is at 0x210080000000, whose lower 32 bits are 0x80000000; high is at 0x310000010000,
    // whose lower 32 bits are 0x00010000. In full, low is below high; by lower word alone, high is
    // below low.
    PagesAcrossTheLowWord() : low(Map(0x210080000000u)), high(Map(0x310000010000u)) {}
    // Only the pages that were actually mapped are unmapped.
    ~PagesAcrossTheLowWord() {
        for (void* page : {low, high}) {
            if (page != nullptr) {
                munmap(page, kPage);
            }
        }
    }
    PagesAcrossTheLowWord(const PagesAcrossTheLowWord&) = delete;
    PagesAcrossTheLowWord& operator=(const PagesAcrossTheLowWord&) = delete;

    // An item placed in the page; its handle only runs its destructor.
    static ItemHandle Place(void* page, int slot, int key) {
        // The test uses slots 0 to 3, laid end to end from the start of the page.
        void* at = static_cast<char*>(page) + slot * sizeof(Item);
        // Placement new in the mapped page; the deleter only runs the destructor, since the memory
        // belongs to the mapping and is released by munmap.
        return ItemHandle(new (at) Item(key, 0), [](Item* item) { item->~Item(); });
    }

    static constexpr size_t kPage = 4096;
    void* low;
    void* high;

  private:
    // MAP_FIXED_NOREPLACE maps at exactly the given address or fails, instead of replacing a
    // mapping already there; failure becomes nullptr.
    static void* Map(uintptr_t at) {
        void* page = mmap(reinterpret_cast<void*>(at), kPage, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        return page == MAP_FAILED ? nullptr : page;
    }
};

// Inspectable without Keyed, so the tree keeps its default order.
TYPED_TEST(TreeVariants, DefaultOrderComparesFullPointerWidth) {
    using Plain = Inspectable<TypeParam>;
    PagesAcrossTheLowWord pages;  // outlives the tree
    if (pages.low == nullptr || pages.high == nullptr) {
        // ThreadSanitizer, for one, reserves those addresses for itself.
        GTEST_SKIP() << "the pages cannot be mapped at their fixed addresses here";
    }
    // The precondition of the test: the full addresses order low first.
    ASSERT_LT(reinterpret_cast<uintptr_t>(pages.low), reinterpret_cast<uintptr_t>(pages.high));
    // And the lower 32 bits alone order high first, so only a full-width comparison gets the order
    // right.
    ASSERT_GT(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pages.low)),
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pages.high)));

    Container_Ptr<ItemHandle, Plain> owner(new Plain);
    std::vector<ItemHandle> handles;
    for (int i = 0; i < 4; ++i) {
        // High, low and heap items are interleaved, so the insertion order differs from address
        // order; the keys play no part in the default order.
        handles.push_back(PagesAcrossTheLowWord::Place(pages.high, i, 10 + i));
        handles.push_back(PagesAcrossTheLowWord::Place(pages.low, i, i));
        handles.emplace_back(new Item(20 + i, 0));  // and some from the heap
    }
    for (ItemHandle& h : handles) {
        owner->attach(h);
        // Checked after every attach against full-width address order.
        ASSERT_TRUE(CheckTree(*owner.impl, AddressOrder));
    }
    std::vector<Item*> expected;
    for (ItemHandle& h : handles) {
        expected.push_back(h.get());
    }
    // Addresses are distinct, so strict < gives the one expected sequence.
    std::sort(expected.begin(), expected.end(), [](Item* a, Item* b) {
        return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
    });
    EXPECT_TRUE(WalksAgree(*owner, expected));
    // Equality is identity: another object never matches, the same object always does.
    ItemHandle stranger(new Item(10, 0));
    EXPECT_TRUE(owner->find(stranger).isNull());
    for (ItemHandle& h : handles) {
        EXPECT_EQ(owner->find(h).get(), h.get());
    }
    owner->clear();
}

// A keyed tree that logs its comparisons as "L a b" (less) and "E a b" (equal), by key.
template <class Tree>
class Logged : public Keyed<Tree> {
  public:
    // Public, so the test reads and clears it through owner.impl.
    std::vector<std::string> calls;

  protected:
    // Logs the arguments in the order the tree passes them, then answers as Keyed does.
    bool less(ItemHandle a, ItemHandle b) override {
        calls.push_back("L " + std::to_string(a->key) + " " + std::to_string(b->key));
        return Keyed<Tree>::less(a, b);
    }
    bool equal(ItemHandle a, ItemHandle b) override {
        calls.push_back("E " + std::to_string(a->key) + " " + std::to_string(b->key));
        return Keyed<Tree>::equal(a, b);
    }
};

// A tree that overrides only less and equal is asked exactly as designed: the insertion
// descent asks less per node, the search equal and then (when not equal) less; the stored
// element always comes first.
TYPED_TEST(TreeVariants, OverridesOfLessAndEqualAreAskedAsDesigned) {
    using Tree = Logged<TypeParam>;
    // Logged adds no Inspectable; only the container interface and the log are used.
    Container_Ptr<ItemHandle, Tree> owner(new Tree);
    std::vector<ItemHandle> items;
    // 20 is the root with 10 left and 30 right, and 25 goes left under 30; in the balanced
    // variants 30 then leans left and 20 right by one, within limits.
    for (int key : {20, 10, 30, 25}) {  // no rotation in any variant
        items.emplace_back(new Item(key, 0));
        owner->attach(items.back());
    }
    using Calls = std::vector<std::string>;
    // 20 attaches without a comparison. For 25, less(20, 25) is true so the descent goes right,
    // then less(30, 25) is false so 25 becomes 30's left child: true means the new element goes
    // right.
    EXPECT_EQ(owner.impl->calls, (Calls{"L 20 10", "L 20 30", "L 20 25", "L 30 25"}));

    // Search for 25: equal(20, 25) fails, less(20, 25) sends it right; equal(30, 25) fails,
    // less(30, 25) sends it left; equal(25, 25) finds it. A missing key stops after the last less
    // that leads to an empty link.
    struct {
        int key;
        bool found;
        Calls calls;
    } searches[] = {
        {25, true, {"E 20 25", "L 20 25", "E 30 25", "L 30 25", "E 25 25"}},
        {5, false, {"E 20 5", "L 20 5", "E 10 5", "L 10 5"}},
        {20, true, {"E 20 20"}},
        {40, false, {"E 20 40", "L 20 40", "E 30 40", "L 30 40"}},
    };
    for (const auto& search : searches) {
        SCOPED_TRACE(search.key);
        ItemHandle probe(new Item(search.key, -1));
        owner.impl->calls.clear();
        EXPECT_EQ(owner->find(probe).isNull(), !search.found);
        EXPECT_EQ(owner.impl->calls, search.calls);
    }
    ItemHandle probe(new Item(30, -1));
    owner.impl->calls.clear();
    EXPECT_TRUE(owner->detach(probe));
    // detach asks the same questions as find for 30: it is found at the root's right child.
    EXPECT_EQ(owner.impl->calls, (Calls{"E 20 30", "L 20 30", "E 30 30"}));
    owner->clear();
}

// ---- balanced variants --------------------------------------------------------------

TYPED_TEST(BalancedTrees, AscendingTripleRotatesLeftAtTheRoot) {
    // 1 then 2 make 1 lean right by one; 3 pushes it to two, and one left rotation makes 2 the
    // root.
    this->AttachKeys({1, 2, 3});
    ASSERT_TRUE(this->Check());
    auto* root = this->tree().Root();
    ASSERT_EQ(this->KeyOf(root), 2);
    auto* one = this->NodeOf(1);
    auto* three = this->NodeOf(3);
    EXPECT_EQ(root->left, one);
    EXPECT_EQ(root->right, three);
    for (auto* node : {root, one, three}) {
        EXPECT_EQ(StoredBalance(node), 0);
    }
    // In the threaded variants the leaves' free links are threads to 2, and the outer ends are
    // null.
    if constexpr (TestFixture::Tree::threaded) {
        EXPECT_EQ(one->left, nullptr);
        EXPECT_EQ(one->right, root);
        EXPECT_TRUE(one->noRightChild());
        EXPECT_EQ(three->left, root);
        EXPECT_TRUE(three->noLeftChild());
        EXPECT_EQ(three->right, nullptr);
    }
}

TYPED_TEST(BalancedTrees, LeftRightCaseMakesTheMiddleKeyTheRoot) {
    // 3 leans left and its left child 1 leans right: the left-right case, a double rotation that
    // lifts 2.
    this->AttachKeys({3, 1, 2});
    ASSERT_TRUE(this->Check());
    auto* root = this->tree().Root();
    ASSERT_EQ(this->KeyOf(root), 2);
    auto* one = this->NodeOf(1);
    auto* three = this->NodeOf(3);
    for (auto* node : {root, one, three}) {
        EXPECT_EQ(StoredBalance(node), 0);
    }
    if constexpr (TestFixture::Tree::threaded) {
        EXPECT_EQ(one->right, root);
        EXPECT_TRUE(one->noRightChild());
        EXPECT_EQ(three->left, root);
        EXPECT_TRUE(three->noLeftChild());
    }
}

TYPED_TEST(BalancedTrees, RightLeftCaseMakesTheMiddleKeyTheRoot) {
    // The mirror image: 1 leans right and its right child 3 leans left.
    this->AttachKeys({1, 3, 2});
    ASSERT_TRUE(this->Check());
    EXPECT_EQ(this->KeyOf(this->tree().Root()), 2);
}

TYPED_TEST(BalancedTrees, DoubleRotationsWithSubtreesUnderTheMiddleNode) {
    // Each case ends with a double rotation whose middle node has children, under both
    // of its possible balances.
    const std::vector<std::vector<int>> cases = {
        {50, 30, 70, 20, 40, 45},  // left-right, x = 40 leaning right
        {50, 30, 70, 20, 40, 35},  // left-right, x = 40 leaning left
        {50, 30, 70, 60, 80, 65},  // right-left, x = 60 leaning right
        {50, 30, 70, 60, 80, 55},  // right-left, x = 60 leaning left
    };
    for (const auto& keys : cases) {
        SCOPED_TRACE(::testing::PrintToString(keys));
        // Each case starts from an empty tree; the tree holds the only handles, so clear frees the
        // items of the previous case.
        this->tree().clear();
        for (int key : keys) {
            this->Attach(key);
            ASSERT_TRUE(this->Check());
        }
    }
}

TYPED_TEST(BalancedTrees, RemovingLeavesOfAThreeNodeTreeNeedsNoRotation) {
    this->AttachKeys({2, 1, 3});
    auto* root = this->tree().Root();
    // Removing the right leaf leaves 2 leaning left by one, which needs no rotation.
    ASSERT_TRUE(this->Detach(3));
    ASSERT_TRUE(this->Check());
    EXPECT_EQ(this->tree().Root(), root);
    EXPECT_EQ(StoredBalance(root), -1);
    // With both leaves gone, 2 is alone and level.
    ASSERT_TRUE(this->Detach(1));
    ASSERT_TRUE(this->Check());
    EXPECT_EQ(this->tree().Root(), root);
    EXPECT_EQ(StoredBalance(root), 0);
}

TYPED_TEST(BalancedTrees, RemovalAgainstALevelLeftChildRotatesOnceAndStops) {
    // 5 over (3 over 2, 4) and (8 over 9); removing 9 then 8 leaves 5 at -2 with its left
    // child 3 at 0: one right rotation, 3 ends at +1 and 5 at -1.
    this->AttachKeys({5, 3, 8, 2, 4, 9});
    ASSERT_TRUE(this->Detach(9));
    ASSERT_TRUE(this->Check());
    // After 9 goes, 8 is a leaf and 5 leans left by one, while 3 stays level with children 2 and
    // 4.
    ASSERT_EQ(StoredBalance(this->NodeOf(3)), 0);
    ASSERT_TRUE(this->Detach(8));
    ASSERT_TRUE(this->Check());
    auto* three = this->tree().Root();
    ASSERT_EQ(this->KeyOf(three), 3);
    EXPECT_EQ(StoredBalance(three), 1);
    EXPECT_EQ(StoredBalance(this->NodeOf(5)), -1);
    // The rotation hands 3's right subtree, 4, to 5 as its left child.
    EXPECT_EQ(this->KeyOf(this->NodeOf(5)->left), 4);
}

// Every key is larger than the ones before, so the last node moves with each attach while the
// first stays 1.
TYPED_TEST(BalancedTrees, AscendingInsertionsMoveTheRootAndKeepTheEnds) {
    std::vector<int> roots;
    for (int key = 1; key <= 64; ++key) {
        this->Attach(key);
        ASSERT_TRUE(this->Check());
        ASSERT_EQ(this->KeyOf(this->tree().First()), 1);
        ASSERT_EQ(this->KeyOf(this->tree().Last()), key);
        int root = this->KeyOf(this->tree().Root());
        // Records each new root once, giving the sequence of roots after left rotations at the
        // top.
        if (roots.empty() || roots.back() != root) {
            roots.push_back(root);
        }
    }
    // With ascending keys the root changes when the count first reaches a power of two above 1: to
    // 2 at three nodes, to 4 at six, to 8 at twelve, and so on.
    EXPECT_EQ(roots, (std::vector<int>{1, 2, 4, 8, 16, 32}));
}

// 100 equal keys put the whole tree under the same-key rule; each newcomer goes before all
// existing equals, yet the balance rules must still hold.
TYPED_TEST(BalancedTrees, ManyEqualKeysStayBalancedMostRecentFirst) {
    std::vector<int> serials;
    for (int i = 0; i < 100; ++i) {
        serials.push_back(this->Attach(42)->serial);
        ASSERT_TRUE(this->Check());
    }
    std::vector<typename TestFixture::Node*> order;
    ASSERT_TRUE(this->Check(&order));
    std::vector<int> walked;
    for (auto* node : order) {
        walked.push_back(node->value->serial);
    }
    // Most recent first means the in-order serials are the attach order reversed.
    std::reverse(serials.begin(), serials.end());
    EXPECT_EQ(walked, serials);
}

// ---- threaded variants --------------------------------------------------------------

TYPED_TEST(ThreadedTrees, NewLeftChildOfFirstThreadsToTheOldFirst) {
    // 5 is the first node before 2 arrives.
    this->AttachKeys({5, 8});
    auto* oldFirst = this->tree().First();
    this->Attach(2);
    auto* made = this->tree().First();
    ASSERT_EQ(this->KeyOf(made), 2);
    // The new first node has no predecessor, so its left link is null.
    EXPECT_EQ(made->left, nullptr);
    // Its right link is a thread to its successor, the old first.
    EXPECT_EQ(made->right, oldFirst);
    EXPECT_TRUE(made->noRightChild());
    ASSERT_TRUE(this->Check());
}

TYPED_TEST(ThreadedTrees, NeighboursComeFromThreadsWithoutClimbing) {
    // Inserted level by level, this builds the same full shape in both threaded variants without
    // any rotation.
    this->AttachKeys({8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7});
    ASSERT_TRUE(this->Check());
    // 7 has no right child; its successor 8 is two levels up, reached by the thread.
    auto* seven = this->NodeOf(7);
    ASSERT_TRUE(seven->noRightChild());
    EXPECT_EQ(seven->right, this->NodeOf(8));
    EXPECT_EQ(this->tree().Successor(seven), this->NodeOf(8));
    // A non-null link whose target has another parent is no child.
    auto* five = this->NodeOf(5);
    ASSERT_NE(five->left, nullptr);
    // 5's left link points at 4, but 4's children are 2 and 6, so the link is a thread.
    EXPECT_TRUE(five->noLeftChild());
    EXPECT_EQ(this->tree().Predecessor(five), this->NodeOf(4));
}

TYPED_TEST(ThreadedTrees, RemovingANodeWithTwoChildrenRedirectsItsSuccessorsThread) {
    // 8 over (4 over 2, 6) and (12 over 10, 14); removing 8 lifts its predecessor 6,
    // whose old parent 4 keeps its right link on 6, now a thread.
    this->AttachKeys({8, 4, 12, 2, 6, 10, 14});
    auto* four = this->NodeOf(4);
    auto* six = this->NodeOf(6);
    auto* ten = this->NodeOf(10);
    ASSERT_TRUE(this->Detach(8));
    ASSERT_TRUE(this->Check());
    EXPECT_EQ(this->tree().Root(), six);
    // 10 was the first node of 8's right subtree; its left thread pointed at 8 and now points at
    // 8's replacement 6.
    EXPECT_EQ(ten->left, six);
    EXPECT_TRUE(ten->noLeftChild());
    EXPECT_EQ(four->right, six);
    EXPECT_TRUE(four->noRightChild());
    EXPECT_EQ(this->Keys(), (std::vector<int>{2, 4, 6, 10, 12, 14}));
}

TYPED_TEST(ThreadedTrees, RemovingALeafLeftChildHandsItsThreadToTheParent) {
    this->AttachKeys({8, 4, 12, 2, 6, 10, 14});
    // 10 was 12's left child and a leaf; 12's left link becomes a thread to 10's predecessor, 8.
    ASSERT_TRUE(this->Detach(10));
    ASSERT_TRUE(this->Check());
    EXPECT_EQ(this->NodeOf(12)->left, this->NodeOf(8));
    // 2 was the first node, so 4's left link takes 2's null thread.
    ASSERT_TRUE(this->Detach(2));
    ASSERT_TRUE(this->Check());
    EXPECT_EQ(this->NodeOf(4)->left, nullptr) << "2 was first: the thread is null";
}

// Without balancing, ascending keys make a chain of right children, so every left link is a
// thread.
TEST(ThreadedTree, UnbalancedAscendingInsertionThreadsEveryLeftLink) {
    using Tree = KeyedTree<ThreadedVariant>;
    Container_Ptr<ItemHandle, Tree> owner(new Tree);
    for (int key = 0; key < 20; ++key) {
        ItemHandle item(new Item(key, 0));
        owner->attach(item);
    }
    std::vector<Tree::Node*> order;
    ASSERT_TRUE(CheckTree(*owner.impl, KeyOrder, &order));
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_TRUE(order[i]->noLeftChild());
        EXPECT_EQ(order[i]->left, i == 0 ? nullptr : order[i - 1]);
    }
    // The unbalanced root is key 0, the first node.
    Tree::Node* one = owner.impl->Root();
    // The root's successor is its right child, order[1].
    EXPECT_EQ(owner.impl->Successor(one), order[1]);
}

TEST(ThreadedTree, OneNodeHasNoNeighboursAndLeavesAnEmptyTree) {
    using Tree = KeyedTree<ThreadedVariant>;
    Container_Ptr<ItemHandle, Tree> owner(new Tree);
    ItemHandle item(new Item(1, 0));
    owner->attach(item);
    // The only node is root, first and last at once.
    Tree::Node* only = owner.impl->Root();
    EXPECT_EQ(only->left, nullptr);
    EXPECT_EQ(only->right, nullptr);
    EXPECT_EQ(owner.impl->Successor(only), nullptr);
    EXPECT_EQ(owner.impl->Predecessor(only), nullptr);
    // The attached item itself serves as the probe.
    EXPECT_TRUE(owner->detach(item));
    // Removing the last node must leave root, first and last all null.
    EXPECT_TRUE(CheckTree(*owner.impl, KeyOrder));
    EXPECT_TRUE(owner->isEmpty());
}

// ---- iterator ---------------------------------------------------------------------

// Counts how the iterator reaches neighbours.
template <class Variant>
class CountingSteps : public Keyed<Variant> {
  public:
    using Node = typename Keyed<Variant>::Node;
    // Calls to successor and predecessor made on this tree, by the iterator or otherwise.
    int successors = 0;
    int predecessors = 0;

  protected:
    Node* successor(Node* node) override {
        ++successors;
        // Counts, then answers as the variant does, so the walks stay correct.
        return Keyed<Variant>::successor(node);
    }
    Node* predecessor(Node* node) override {
        ++predecessors;
        return Keyed<Variant>::predecessor(node);
    }
};

TYPED_TEST(TreeVariants, IteratorStepsThroughTheTreesNeighbourOperations) {
    using Tree = CountingSteps<TypeParam>;
    Container_Ptr<ItemHandle, Tree> owner(new Tree);
    // Out-of-order keys make the walks pass through both child links and threads or parents.
    for (int key : {3, 1, 4, 5, 2}) {
        ItemHandle item(new Item(key, 0));
        owner->attach(item);
    }
    auto it = owner->iterator();
    std::vector<int> keys;
    for (auto r = (*it)++; r.status == CONTAINER::ITERATOR_DELIVERED; r = (*it)++) {
        keys.push_back(r->key);
    }
    EXPECT_EQ(keys, (std::vector<int>{1, 2, 3, 4, 5}));
    // 5 successor calls for 5 elements: the forward walk reaches neighbours through the tree's
    // overridable successor, not by following links itself.
    EXPECT_EQ(owner.impl->successors, 5);
    it->rewind(0);
    while ((*it)--.status == CONTAINER::ITERATOR_DELIVERED) {
    }
    // Likewise 5 predecessor calls on the way back from rewind(0).
    EXPECT_EQ(owner.impl->predecessors, 5);
}

// An iterator whose position a test can spoil, made by a tree that hands it out.
template <class Variant>
class SpoilableTree : public Keyed<Variant> {
  public:
    // An iterator of the base iterator type that a test can put in a position the tree does not
    // have.
    class SpoilableIterator : public TBTREE::TB_treeIterator<ItemHandle> {
      public:
        SpoilableIterator(Smart_Ptr<TBTREE::TB_tree<ItemHandle>> tree,
                          CRITICAL_SEC_Quorvel::ICriticalSec* lock,
                          TBTREE::TBtreeNode<ItemHandle>* start)
            : TBTREE::TB_treeIterator<ItemHandle>(tree, lock, start) {}
        // The tree in this test has one element, so position 7 lies outside its range; inRange
        // turns false, as the test checks.
        void Spoil() { this->position = 7; }
    };

  protected:
    // Lets the tree's iterator() hand out the spoilable kind, started at the first node like an
    // ordinary one.
    TBTREE::TB_treeIterator<ItemHandle>* makeIterator() override {
        return new SpoilableIterator(this->template SelfHandle<TBTREE::TB_tree<ItemHandle>>(),
                                     this->lock, this->firstNode());
    }
};

TYPED_TEST(TreeVariants, StepFromAnImpossiblePositionIsReported) {
    using Tree = SpoilableTree<TypeParam>;
    using Iter = CONTAINER::Iterator<ItemHandle>;
    using Step = IteratorRet<ItemHandle> (*)(Iter&);
    struct Case {
        const char* name;
        Step step;
        const wchar_t* message;
    };
    // One case for each of the four step operators, each with the report text that operator
    // produces.
    const Case cases[] = {
        {"++()", [](Iter& i) { return ++i; },
         L"\u6709\u554f\u984c.(TB_treeIterator<T>::operator ++ (void))\n"},
        {"++(int)", [](Iter& i) { return i++; },
         L"\u6709\u554f\u984c.(TB_treeIterator<T>::operator ++ (int))\n"},
        {"--()", [](Iter& i) { return --i; },
         L"\u6709\u554f\u984c.(TB_treeIterator<T>::operator -- (void))\n"},
        {"--(int)", [](Iter& i) { return i--; },
         L"\u6709\u554f\u984c.(TB_treeIterator<T>::operator -- (int))\n"},
    };
    Container_Ptr<ItemHandle, Tree> owner(new Tree);
    ItemHandle item(new Item(1, 0));
    owner->attach(item);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Collects only the reports made while this case runs.
        quorvel_test::CaptureReports reports;
        auto it = owner->iterator();
        // The tree's override made the iterator, so the cast must succeed.
        auto* spoilable = dynamic_cast<typename Tree::SpoilableIterator*>(it.get());
        ASSERT_NE(spoilable, nullptr);
        spoilable->Spoil();
        EXPECT_FALSE(it->inRange());
        // A step from the spoilt position delivers a null element under a DELIVERED status,
        // together with one report.
        IteratorRet<ItemHandle> r = c.step(*it);
        EXPECT_EQ(r.status, CONTAINER::ITERATOR_DELIVERED);
        EXPECT_TRUE(r.isNull());
        EXPECT_EQ(reports.wide(), std::vector<std::wstring>{c.message});
        // Reading current afterwards gives BEYOND_END without a second report, as the count below
        // confirms.
        EXPECT_EQ(it->current().status, CONTAINER::ITERATOR_BEYOND_END);  // reports nothing
        EXPECT_EQ(reports.count(), 1u);
    }
}

TYPED_TEST(TreeVariants, PositionBeforeTheFirstAndAfterTheLast) {
    this->AttachKeys({1, 2});
    // A new iterator starts on the first element, position 0.
    auto it = this->tree().iterator();
    // Pre-decrement from the first moves to -1 and delivers nothing.
    EXPECT_EQ((--*it).status, CONTAINER::ITERATOR_BEYOND_END);  // position -1
    EXPECT_FALSE(it->inRange());
    EXPECT_EQ(it->current().status, CONTAINER::ITERATOR_BEYOND_END);
    // Already at -1, post-decrement stays there.
    EXPECT_EQ((*it)--.status, CONTAINER::ITERATOR_BEYOND_END);
    EXPECT_EQ((*it)++.status, CONTAINER::ITERATOR_BEYOND_END);  // back to 0, delivers nothing
    EXPECT_TRUE(it->inRange());
    EXPECT_EQ(it->current()->key, 1);
    // Pre-increment moves to 1 and delivers key 2.
    EXPECT_EQ((++*it)->key, 2);
    EXPECT_EQ((++*it).status, CONTAINER::ITERATOR_BEYOND_END);  // position 1
    EXPECT_EQ((++*it).status, CONTAINER::ITERATOR_BEYOND_END);  // stays there
    EXPECT_EQ((*it)--.status, CONTAINER::ITERATOR_BEYOND_END);  // back to 0, delivers nothing
    EXPECT_EQ(it->current()->key, 2);
}

// ---- exceptions from removed elements ----------------------------------------------

// Fails in removeNode after the node is gone, as a throwing element would.
template <class Variant>
class FailingRemoval : public Keyed<Variant> {
  public:
    using Node = typename Keyed<Variant>::Node;
    // One-shot: armed by a test and reset before the throw.
    bool failNext = false;

  protected:
    // The base removal runs to completion first, so the tree is whole when the exception leaves;
    // clearing failNext keeps later removals, such as the tree's release, from throwing again.
    void removeNode(Node* node) override {
        Keyed<Variant>::removeNode(node);
        if (failNext) {
            failNext = false;
            throw ItemDestroyed{-1};
        }
    }
};

// Each case makes one operation throw ItemDestroyed and expects one report naming that operation,
// an intact tree, iterators marked only when this tree lost a node, and no items lost.
TYPED_TEST(TreeVariants, ExceptionsFromRemovedElementsAreReportedAndThrownOn) {
    using Tree = Inspectable<FailingRemoval<TypeParam>>;
    using Owner = Container_Ptr<ItemHandle, Tree>;
    // Attaches an item of key 5, armed or not; the tree keeps the only handle.
    auto attachFive = [](Owner& owner, bool armed) {
        // Dropped at the end of the lambda, leaving the tree the only handle to the item.
        ItemHandle five(new Item(5, 0));
        five->throwOnDestroy = armed;
        owner->attach(five);
    };
    struct Case {
        const char* name;
        const wchar_t* message;
        bool armedFive;                   // the tree's item 5 throws when destroyed
        bool marksIterators;              // the operation removed a node of the tree under test
        std::function<void(Owner&)> run;  // the operation that must throw
    };
    // detach throws from the armed item's destructor, pump from FailingRemoval, Release from a
    // second tree destroyed inside the lambda.
    const Case cases[] = {
        {"detach", L"Got an exception.(TB_tree<T>::detach())\n", true, true,
         [](Owner& owner) {
             ItemHandle probe(new Item(5, 0));
             owner->detach(probe);
         }},
        // pump keeps a handle to the element it returns, so the element's destruction
        // cannot throw there; the failure comes from the removal itself.
        {"pump", L"Got an exception.(TB_tree<T>::pump(T &toPump))\n", false, true,
         [](Owner& owner) {
             owner.impl->failNext = true;
             ItemHandle probe(new Item(5, 0));
             owner->pump(probe);
         }},
        {"Release", L"Got an exception.(TB_tree<T>::Release())\n", false, false,
         [&](Owner&) {
             Owner doomed(new Tree);
             attachFive(doomed, true);
         }},  // `doomed` goes with its last handle here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int before = Item::live.load();
        quorvel_test::CaptureReports reports;
        {
            // The tree under test, with five items besides key 5.
            Owner owner(new Tree);
            for (int key : {3, 8, 1, 9, 12}) {
                ItemHandle item(new Item(key, 0));
                owner->attach(item);
            }
            attachFive(owner, c.armedFive);
            auto it = owner->iterator();  // unmarked until the operation
            EXPECT_THROW(c.run(owner), ItemDestroyed);
            EXPECT_EQ(reports.wide(), std::vector<std::wstring>{c.message});
            // After the throw the tree still meets every invariant.
            EXPECT_TRUE(CheckTree(*owner.impl, KeyOrder));
            // A removal from this tree marks its iterators CHANGED; in the Release case another
            // tree failed, so this iterator still reads DELIVERED.
            EXPECT_EQ(it->current().status, c.marksIterators ? CONTAINER::ITERATOR_CHANGED
                                                             : CONTAINER::ITERATOR_DELIVERED);
            ItemHandle probe(new Item(5, 0));
            // Key 5 is gone exactly when this tree removed it.
            EXPECT_EQ(owner->find(probe).isNull(), c.marksIterators);
        }
        // The thrown-on item was still freed, and so were the rest at the end of the block.
        EXPECT_EQ(Item::live.load(), before) << "the failure lost items";
    }
}

// Two armed items in one tree: its release must destroy all ten, report both failures and throw on
// one.
TYPED_TEST(TreeVariants, ReleaseFreesEveryElementWhenSeveralThrow) {
    int before = Item::live.load();
    quorvel_test::CaptureReports reports;
    int thrownKey = 0;
    try {
        // The owner dies at the end of the try block; the exception from its release is caught
        // below.
        Container_Ptr<ItemHandle, typename TestFixture::Tree> owner(new typename TestFixture::Tree);
        for (int key = 0; key < 10; ++key) {
            ItemHandle item(new Item(key, 0));
            // Keys 2 and 7 throw when destroyed.
            item->throwOnDestroy = key == 2 || key == 7;
            owner->attach(item);
        }
    } catch (const ItemDestroyed& e) {
        thrownKey = e.key;
    }
    EXPECT_EQ(thrownKey, 2) << "the first failure is the one thrown on";
    // All ten items are gone despite two failures.
    EXPECT_EQ(Item::live.load(), before);
    const std::wstring message = L"Got an exception.(TB_tree<T>::Release())\n";
    // One report per failing item.
    EXPECT_EQ(reports.wide(), (std::vector<std::wstring>{message, message}));
}

TYPED_TEST(TreeVariants, IteratorThatOutlivesTheOwnerPassesOnAThrowingElement) {
    int before = Item::live.load();
    quorvel_test::CaptureReports reports;
    using IterHandle = Smart_Ptr<CONTAINER::Iterator<ItemHandle>>;
    // Declared outside the block, so the iterator survives the owner.
    IterHandle it;
    {
        Container_Ptr<ItemHandle, typename TestFixture::Tree> owner(new typename TestFixture::Tree);
        ItemHandle bomb(new Item(1, 0));
        bomb->throwOnDestroy = true;
        owner->attach(bomb);
        // After the block the tree stays alive through this iterator, and with it the armed item.
        it = owner->iterator();
    }
    EXPECT_THROW(it = IterHandle(), ItemDestroyed);  // the iterator held the last handle
    // The item was destroyed, and its failure reported once.
    EXPECT_EQ(Item::live.load(), before);
    EXPECT_EQ(reports.count(), 1u);
}

// ---- threads ------------------------------------------------------------------------

TEST(TreeThreads, ConcurrentChangesAndWalksKeepTheTreeWhole) {
    using Tree = KeyedTree<ThreadedBalancedVariant>;
    // Taken before the tree exists; items must all be gone after its block.
    int before = Item::live.load();
    {
        Container_Ptr<ItemHandle, Tree> owner(new Tree);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // Four threads share one tree; each has its own seed, and each item's serial carries
            // its thread number.
            threads.emplace_back([&owner, t] {
                std::mt19937 rng(100 + t);
                for (int i = 0; i < 400; ++i) {
                    int key = static_cast<int>(rng() % 50);
                    ItemHandle item(new Item(key, t));
                    // Two steps in three attach; the rest detach an element equal by key to the
                    // new item, which then goes with its handle.
                    if (rng() % 3 != 0) {
                        owner->attach(item);
                    } else {
                        owner->detach(item);
                    }
                }
                auto it = owner->iterator();
                it->lock();  // holds off changes for the length of the walk
                int previous = -1;
                for (auto r = (*it)++; r.status == CONTAINER::ITERATOR_DELIVERED; r = (*it)++) {
                    // Keys must come in non-decreasing order while the walk holds the lock.
                    EXPECT_LE(previous, r->key);
                    previous = r->key;
                }
                it->unlock();
            });
        }
        for (std::thread& th : threads) {
            th.join();
        }
        // After the joins only this thread touches the tree, so CheckTree's single-threaded rule
        // holds.
        EXPECT_TRUE(CheckTree(*owner.impl, KeyOrder));
    }
    // Every item made by the threads is gone with the tree.
    EXPECT_EQ(Item::live.load(), before);
}

}  // namespace

// ---- the container conformance suite over every variant ----------------------------

namespace quorvel_test {
namespace {

// Maker for the conformance suite: the trees are created without Keyed, so they use their default
// order, and the expected order is the inserted handles sorted by address.
template <class Tree>
struct TreeMaker {
    using Impl = Tree;
    static Impl* create() { return new Impl; }
    static std::vector<RecHandle> expectedOrder(std::vector<RecHandle> inserted) {
        return SortedByAddress(std::move(inserted));
    }
};

using TreeMakers =
    ::testing::Types<TreeMaker<TBTREE::TB_tree<RecHandle>>, TreeMaker<TBTTREE::TBT_tree<RecHandle>>,
                     TreeMaker<TBATREE::TBA_tree<RecHandle>>,
                     TreeMaker<TBATTREE::TBAT_tree<RecHandle>>>;

}  // namespace

// Runs every ContainerConformance test over all four variants, named with the Trees prefix.
INSTANTIATE_TYPED_TEST_SUITE_P(Trees, ContainerConformance, TreeMakers);

}  // namespace quorvel_test

/*
 * Tests a doubly linked list container whose iterators are kept in a registry on the list. The
 * tests cover a shared conformance suite, a 40-cell table of single iterator steps, registry
 * unlinking, sorting (including an overridden order and forced sort limits), elements or handles
 * whose destruction throws, lists of wide characters, and concurrent use from several threads. The
 * test doubles InspectList and InspectIterator subclass the list and its iterator only to read
 * protected state: chain ends, cursor, position and registry links. ChainIs checks the chain in
 * both directions against an expected sequence of element addresses. CaptureReports collects the
 * wide-string reports the list emits, so each test can assert exactly which messages appeared.
 */
#include <quorvel/container/quor_list.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "container/container_conformance.h"
#include "support/capture_reports.h"

namespace quorvel_test {
namespace {

using CONTAINER::Container_Ptr;
using CONTAINER::ITERATOR_BEYOND_END;
using CONTAINER::ITERATOR_CHANGED;
using CONTAINER::ITERATOR_DELIVERED;
using CONTAINER::ITERATOR_NO_CURRENT;
using LIST::QuorList;
using LIST::QuorListIterator;
using LIST::QuorListNode;
using SMART_PTR_Quorvel::Smart_Ptr;

// Adapts the list to the typed conformance suite. expectedOrder returns the inserted sequence
// unchanged, so the suite expects the list to keep insertion order.
struct QuorListMaker {
    using Impl = QuorList<RecHandle>;
    static Impl* create() { return new Impl; }
    static std::vector<RecHandle> expectedOrder(std::vector<RecHandle> inserted) {
        return inserted;
    }
};
// Runs every test of the ContainerConformance pattern once, against QuorList<RecHandle>.
INSTANTIATE_TYPED_TEST_SUITE_P(QuorList, ContainerConformance, ::testing::Types<QuorListMaker>);

// ---- Test doubles that open the list's chain and its iterators -----------------------

template <class T>
class InspectIterator : public QuorListIterator<T> {
  public:
    using QuorListIterator<T>::QuorListIterator;
    // Position codes as the step table expects them: -1 before the first element, 0 on an element,
    // 1 beyond the last. The inRange check in the table ties inRange() to position 0.
    int32_t pos() const { return this->position.load(); }
    // Sets a position value the iterator never produces by stepping, which is how the BadPosition
    // start is built.
    void forcePosition(int32_t p) { this->position.store(p); }
    // The node the iterator stands on; null on an empty list, according to the table.
    QuorListNode<T>* at() const { return this->cursor; }
    // Link to the next iterator in the list's registry. registered() follows these links to count
    // the registry.
    QuorListIterator<T>* nextInRegistry() const { return this->next; }
};

template <class T>
class InspectList : public QuorList<T> {
  public:
    using Node = QuorListNode<T>;
    // Every iterator this list hands out is an InspectIterator. That is what makes the static_cast
    // in Inspect and in registered() valid, so any list used with those helpers must be an
    // InspectList or derived from it.
    QuorListIterator<T>* makeIterator() override { return new InspectIterator<T>(*this); }
    Node* headNode() const { return this->first(); }
    Node* tailNode() const { return this->tail; }
    bool hasLock() const { return this->lock != nullptr; }
    // Counts the iterators currently linked into the list's registry by walking from its head. An
    // iterator that unlinked incorrectly would show up as a wrong count, or as a walk through
    // freed memory.
    int registered() const {
        int n = 0;
        for (QuorListIterator<T>* it = this->iterators; it != nullptr;
             it = static_cast<InspectIterator<T>*>(it)->nextInRegistry()) {
            ++n;
        }
        return n;
    }
};

template <class T>
InspectIterator<T>& Inspect(Smart_Ptr<CONTAINER::Iterator<T>>& it) {
    // Unchecked downcast: only valid for an iterator obtained from an InspectList, because of the
    // makeIterator override.
    return *static_cast<InspectIterator<T>*>(it.get());
}

// The chain read both ways: head has no prev, every next has its prev pointing back,
// the forward walk ends at tail, and the backward walk is its mirror.
template <class T>
::testing::AssertionResult ChainIs(const InspectList<T>& list, const std::vector<void*>& expected) {
    using Node = QuorListNode<T>;
    // Element addresses collected head to tail; this walk also checks that each prev link points
    // back to the node before it.
    std::vector<void*> forward;
    const Node* before = nullptr;
    for (const Node* n = list.headNode(); n != nullptr; n = n->next) {
        if (n->prev != before) {
            return ::testing::AssertionFailure() << "prev link broken at " << forward.size();
        }
        forward.push_back(static_cast<void*>(n->value.get()));
        // Stops as soon as the walk outgrows the expectation, so a cycle in the next links fails
        // the test instead of looping forever.
        if (forward.size() > expected.size()) {
            return ::testing::AssertionFailure() << "chain longer than " << expected.size();
        }
        before = n;
    }
    // After the walk, before holds the last node reached, or null for an empty chain, so an empty
    // list passes only if tail is null too.
    if (before != list.tailNode()) {
        return ::testing::AssertionFailure() << "forward walk does not end at tail";
    }
    std::vector<void*> backward;
    // Bounded to one more than expected.size() entries, so a cycle in the prev links ends the
    // loop; the extra entry then makes the comparison below fail.
    for (const Node* n = list.tailNode(); n != nullptr && backward.size() <= expected.size();
         n = n->prev) {
        backward.push_back(static_cast<void*>(n->value.get()));
    }
    std::reverse(backward.begin(), backward.end());
    // Both walks must match exactly. For example, an expectation of {a,b} with a stale prev on b
    // fails here or at the prev check, even when the forward walk alone looks right.
    if (forward != expected || backward != expected) {
        return ::testing::AssertionFailure()
               << "contents differ (forward " << forward.size() << ", backward " << backward.size()
               << ", expected " << expected.size() << ")";
    }
    return ::testing::AssertionSuccess();
}

template <class H>
std::vector<void*> Addresses(const std::vector<H>& handles) {
    std::vector<void*> out;
    for (const H& h : handles) {
        out.push_back(static_cast<void*>(h.get()));
    }
    return out;
}

using RecList = InspectList<RecHandle>;
using RecListPtr = Container_Ptr<RecHandle, RecList>;
using RecIter = Smart_Ptr<CONTAINER::Iterator<RecHandle>>;

// ---- The iterator's step table -------------------------------------------------------

enum class Start { Before, OnFirst, OnMiddle, OnLast, After, Changed, Empty, BadPosition };
// The five operations tried in every start state of the step table.
enum class Op { Current, PreInc, PostInc, PreDec, PostDec };

// Indexed by the enum's underlying value, so this array must list names in the same order as
// Start.
const char* Name(Start s) {
    static const char* const names[] = {"before first", "on first", "on middle", "on last",
                                        "after last",   "changed",  "empty",     "bad position"};
    return names[static_cast<int>(s)];
}
const char* Name(Op op) {
    // Same rule as above: the order must match Op.
    static const char* const names[] = {"current()", "++()", "++(int)", "--()", "--(int)"};
    return names[static_cast<int>(op)];
}

// PostDec breaks out of the switch and is handled by the return after it, so every path returns a
// value without a default case.
CONTAINER::IteratorRet<RecHandle> Apply(Op op, CONTAINER::Iterator<RecHandle>& it) {
    switch (op) {
        case Op::Current:
            return it.current();
        case Op::PreInc:
            return ++it;
        case Op::PostInc:
            return it++;
        case Op::PreDec:
            return --it;
        case Op::PostDec:
            break;
    }
    return it--;
}

// One row of the step table: the operation, the start state, and the expected outcome. The outcome
// is the returned status, the delivered element, the position and cursor afterwards, and the
// single expected report, or null when none is expected.
struct StepCell {
    Op op;
    Start start;
    uint8_t status;
    // Letters name the three records in attach order: 'a' is recs[0], 'b' is recs[1], 'c' is
    // recs[2].
    char delivered;  // 'a', 'b', 'c' or 0 for a null handle
    int32_t positionAfter;
    char cursorAfter;  // 0: null cursor
    const wchar_t* message;
};

TEST(ListIterator, StepTableCellByCell) {
    using It = QuorListIterator<RecHandle>;
    const wchar_t* const preInc = It::preIncrementMessage;
    const wchar_t* const postInc = It::postIncrementMessage;
    const wchar_t* const preDec = It::preDecrementMessage;
    const wchar_t* const postDec = It::postDecrementMessage;
    // Reading one row: PostInc from OnLast returns 'c' as DELIVERED, then leaves the position at 1
    // (beyond end) while the cursor stays on 'c'. PreDec from OnFirst instead returns BEYOND_END
    // with position -1 and the cursor still on 'a'. In the BadPosition rows, every stepping
    // operation reports its own message, returns a null element marked DELIVERED, and leaves
    // position 7 unchanged.
    const std::vector<StepCell> table = {
        {Op::Current, Start::Before, ITERATOR_BEYOND_END, 0, -1, 'a', nullptr},
        {Op::Current, Start::OnFirst, ITERATOR_DELIVERED, 'a', 0, 'a', nullptr},
        {Op::Current, Start::OnMiddle, ITERATOR_DELIVERED, 'b', 0, 'b', nullptr},
        {Op::Current, Start::OnLast, ITERATOR_DELIVERED, 'c', 0, 'c', nullptr},
        {Op::Current, Start::After, ITERATOR_BEYOND_END, 0, 1, 'c', nullptr},
        {Op::Current, Start::Changed, ITERATOR_CHANGED, 0, 0, 'a', nullptr},
        {Op::Current, Start::Empty, ITERATOR_NO_CURRENT, 0, 0, 0, nullptr},
        {Op::Current, Start::BadPosition, ITERATOR_BEYOND_END, 0, 7, 'a', nullptr},

        {Op::PreInc, Start::Before, ITERATOR_DELIVERED, 'a', 0, 'a', nullptr},
        {Op::PreInc, Start::OnFirst, ITERATOR_DELIVERED, 'b', 0, 'b', nullptr},
        {Op::PreInc, Start::OnMiddle, ITERATOR_DELIVERED, 'c', 0, 'c', nullptr},
        {Op::PreInc, Start::OnLast, ITERATOR_BEYOND_END, 0, 1, 'c', nullptr},
        {Op::PreInc, Start::After, ITERATOR_BEYOND_END, 0, 1, 'c', nullptr},
        {Op::PreInc, Start::Changed, ITERATOR_CHANGED, 0, 0, 'a', nullptr},
        {Op::PreInc, Start::Empty, ITERATOR_NO_CURRENT, 0, 0, 0, nullptr},
        {Op::PreInc, Start::BadPosition, ITERATOR_DELIVERED, 0, 7, 'a', preInc},

        {Op::PostInc, Start::Before, ITERATOR_BEYOND_END, 0, 0, 'a', nullptr},
        {Op::PostInc, Start::OnFirst, ITERATOR_DELIVERED, 'a', 0, 'b', nullptr},
        {Op::PostInc, Start::OnMiddle, ITERATOR_DELIVERED, 'b', 0, 'c', nullptr},
        {Op::PostInc, Start::OnLast, ITERATOR_DELIVERED, 'c', 1, 'c', nullptr},
        {Op::PostInc, Start::After, ITERATOR_BEYOND_END, 0, 1, 'c', nullptr},
        {Op::PostInc, Start::Changed, ITERATOR_CHANGED, 0, 0, 'a', nullptr},
        {Op::PostInc, Start::Empty, ITERATOR_NO_CURRENT, 0, 0, 0, nullptr},
        {Op::PostInc, Start::BadPosition, ITERATOR_DELIVERED, 0, 7, 'a', postInc},

        {Op::PreDec, Start::Before, ITERATOR_BEYOND_END, 0, -1, 'a', nullptr},
        {Op::PreDec, Start::OnFirst, ITERATOR_BEYOND_END, 0, -1, 'a', nullptr},
        {Op::PreDec, Start::OnMiddle, ITERATOR_DELIVERED, 'a', 0, 'a', nullptr},
        {Op::PreDec, Start::OnLast, ITERATOR_DELIVERED, 'b', 0, 'b', nullptr},
        {Op::PreDec, Start::After, ITERATOR_DELIVERED, 'c', 0, 'c', nullptr},
        {Op::PreDec, Start::Changed, ITERATOR_CHANGED, 0, 0, 'a', nullptr},
        {Op::PreDec, Start::Empty, ITERATOR_NO_CURRENT, 0, 0, 0, nullptr},
        {Op::PreDec, Start::BadPosition, ITERATOR_DELIVERED, 0, 7, 'a', preDec},

        {Op::PostDec, Start::Before, ITERATOR_BEYOND_END, 0, -1, 'a', nullptr},
        {Op::PostDec, Start::OnFirst, ITERATOR_DELIVERED, 'a', -1, 'a', nullptr},
        {Op::PostDec, Start::OnMiddle, ITERATOR_DELIVERED, 'b', 0, 'a', nullptr},
        {Op::PostDec, Start::OnLast, ITERATOR_DELIVERED, 'c', 0, 'b', nullptr},
        {Op::PostDec, Start::After, ITERATOR_BEYOND_END, 0, 0, 'c', nullptr},
        {Op::PostDec, Start::Changed, ITERATOR_CHANGED, 0, 0, 'a', nullptr},
        {Op::PostDec, Start::Empty, ITERATOR_NO_CURRENT, 0, 0, 0, nullptr},
        {Op::PostDec, Start::BadPosition, ITERATOR_DELIVERED, 0, 7, 'a', postDec},
    };

    // Each cell builds a fresh list and iterator, so cells cannot affect one another.
    for (const StepCell& cell : table) {
        SCOPED_TRACE(std::string(Name(cell.op)) + " " + Name(cell.start));
        RecHandle recs[] = {RecHandle(new Rec(0)), RecHandle(new Rec(1)), RecHandle(new Rec(2))};
        // Maps a table letter to the expected record pointer; 0 maps to null.
        auto rec = [&](char name) -> Rec* { return name == 0 ? nullptr : recs[name - 'a'].get(); };
        RecListPtr list(new RecList);
        // Only the Empty start leaves the list without elements.
        if (cell.start != Start::Empty) {
            for (RecHandle& r : recs) {
                list->attach(r);
            }
        }
        // A fresh iterator starts on the first element, which is why OnFirst needs no setup.
        RecIter it = list->iterator();
        InspectIterator<RecHandle>& inspect = Inspect(it);
        switch (cell.start) {
            case Start::Before:
                // Stepping back from the first element gives the before-first state, with position
                // -1 and the cursor still on 'a'.
                --*it;
                break;
            case Start::OnMiddle:
                ++*it;
                break;
            case Start::OnLast:
                // rewind(0) lands on the last element here; later tests use rewind(1) to land on
                // the first.
                it->rewind(0);
                break;
            case Start::After:
                it->rewind(0);
                ++*it;
                break;
            case Start::Changed: {
                // Attaching after the iterator exists marks it as changed; the table expects that
                // mark to win over every operation while the cursor stays on 'a'.
                RecHandle more(new Rec(3));
                list->attach(more);
                break;
            }
            case Start::BadPosition:
                inspect.forcePosition(7);
                break;
            case Start::OnFirst:
            case Start::Empty:
                break;
        }
        // Created only after the setup, so only reports from the operation under test are
        // captured.
        CaptureReports reports;
        CONTAINER::IteratorRet<RecHandle> r = Apply(cell.op, *it);
        EXPECT_EQ(r.status, cell.status);
        EXPECT_EQ(r.get(), rec(cell.delivered));
        EXPECT_EQ(inspect.pos(), cell.positionAfter);
        Rec* at = inspect.at() == nullptr ? nullptr : inspect.at()->value.get();
        EXPECT_EQ(at, rec(cell.cursorAfter));
        // Checks that inRange() agrees with the position code: true exactly when the position is
        // 0.
        EXPECT_EQ(it->inRange(), cell.positionAfter == 0);
        std::vector<std::wstring> expectedReports;
        if (cell.message != nullptr) {
            expectedReports.emplace_back(cell.message);
        }
        EXPECT_EQ(reports.wide(), expectedReports);
    }
}

// ---- Iterator registry ------------------------------------------------------------------

TEST(ListIterator, DroppingIteratorsInAnyOrderKeepsTheRegistryWhole) {
    // One record is attached up front; it is attached again in every round only to trigger
    // marking.
    RecListPtr list(new RecList);
    RecHandle r(new Rec(1));
    list->attach(r);
    std::vector<RecIter> its;
    for (int i = 0; i < 4; ++i) {
        its.push_back(list->iterator());  // each new one heads the registry
    }
    EXPECT_EQ(list.impl->registered(), 4);
    // Drop a middle one, the registry's head (newest) and its tail (oldest).
    for (size_t drop : {size_t{1}, size_t{2}, size_t{0}}) {
        SCOPED_TRACE(drop);
        // Erasing drops the last handle to that iterator, which must unlink itself from the
        // registry.
        its.erase(its.begin() + static_cast<std::ptrdiff_t>(drop));
        for (RecIter& it : its) {
            // Rewinding clears any earlier mark, so a CHANGED status after the attach proves the
            // attach still reached each remaining iterator.
            it->rewind(1);
        }
        list->attach(r);  // marks every iterator still registered
        for (RecIter& it : its) {
            EXPECT_EQ(it->current().status, ITERATOR_CHANGED);
        }
        // The count must shrink by exactly one per round; a broken unlink would leave a dangling
        // entry or cut off the rest of the chain.
        EXPECT_EQ(list.impl->registered(), static_cast<int>(its.size()));
    }
    its.clear();
    // Destroying every iterator must leave the registry head null.
    EXPECT_EQ(list.impl->registered(), 0);
    list->attach(r);  // nothing left to mark
}

// ---- Sorting -------------------------------------------------------------------------

std::vector<RecHandle> NewRecs(int n) {
    // Records get ids 0..n-1 in creation order.
    std::vector<RecHandle> recs;
    for (int i = 0; i < n; ++i) {
        recs.emplace_back(new Rec(i));
    }
    return recs;
}

std::vector<QuorListNode<RecHandle>*> Nodes(const RecList& list) {
    // Node pointers from head to tail, used to check whether nodes themselves were relinked or
    // left in place.
    std::vector<QuorListNode<RecHandle>*> nodes;
    for (auto* n = list.headNode(); n != nullptr; n = n->next) {
        nodes.push_back(n);
    }
    return nodes;
}

// Covers the empty list, a single element, small sizes and large sizes, each with three shuffles.
// The default ordering is by element address, so the chain after doSort must equal SortedByAddress
// of the inputs, with each record present exactly once.
TEST(ListSort, RandomPermutationsEndInAddressOrderWithEveryNodeOnce) {
    for (int size : {0, 1, 2, 3, 4, 5, 8, 17, 100, 1000}) {
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE("size " + std::to_string(size) + " seed " + std::to_string(seed));
            std::vector<RecHandle> recs = NewRecs(size);
            std::shuffle(recs.begin(), recs.end(), std::mt19937(seed));
            RecListPtr list(new RecList);
            for (RecHandle& r : recs) {
                list->attach(r);
            }
            list.impl->doSort();
            EXPECT_TRUE(ChainIs(*list.impl, Addresses(SortedByAddress(recs))));
        }
    }
}

// Because 5 and 7 are coprime, (i*5)%7 cycles through all seven records. Sixty attachments
// therefore give records 0, 5, 3 and 1 nine copies each and the other three records eight copies
// each, and every copy must survive the sort.
TEST(ListSort, RepeatedElementsAreAllKept) {
    std::vector<RecHandle> distinct = NewRecs(7);
    std::vector<RecHandle> attached;
    for (int i = 0; i < 60; ++i) {
        attached.push_back(distinct[(i * 5) % 7]);
    }
    std::shuffle(attached.begin(), attached.end(), std::mt19937(11));
    RecListPtr list(new RecList);
    for (RecHandle& r : attached) {
        list->attach(r);
    }
    list.impl->doSort();
    EXPECT_TRUE(ChainIs(*list.impl, Addresses(SortedByAddress(attached))));
}

// Worst-case input order. peek(false) reads the head and peek(true) reads the tail, so these
// checks confirm that the list's ends were updated to match the relinked chain.
TEST(ListSort, DescendingInputBecomesAscendingWithHeadAndTailAtTheEnds) {
    std::vector<RecHandle> recs = SortedByAddress(NewRecs(9));
    std::vector<RecHandle> descending(recs.rbegin(), recs.rend());
    RecListPtr list(new RecList);
    for (RecHandle& r : descending) {
        list->attach(r);
    }
    list.impl->doSort();
    EXPECT_TRUE(ChainIs(*list.impl, Addresses(recs)));
    EXPECT_EQ(list->peek(false).get(), recs.front().get());
    EXPECT_EQ(list->peek(true).get(), recs.back().get());
}

// The two nodes swap places in the chain, so the old tail node becomes the head and the old head
// node becomes the tail.
TEST(ListSort, TwoNodesInTheWrongOrderExchangePlaces) {
    std::vector<RecHandle> recs = SortedByAddress(NewRecs(2));
    RecListPtr list(new RecList);
    list->attach(recs[1]);
    list->attach(recs[0]);
    auto* wasHead = list.impl->headNode();
    auto* wasTail = list.impl->tailNode();
    list.impl->doSort();
    EXPECT_TRUE(ChainIs(*list.impl, Addresses(recs)));
    // Nodes move, values stay in their nodes.
    EXPECT_EQ(list.impl->headNode(), wasTail);
    EXPECT_EQ(list.impl->tailNode(), wasHead);
}

// Already-sorted input must keep every node at its original place in the chain.
TEST(ListSort, SortedListKeepsItsNodesInPlace) {
    std::vector<RecHandle> recs = SortedByAddress(NewRecs(12));
    RecListPtr list(new RecList);
    for (RecHandle& r : recs) {
        list->attach(r);
    }
    auto before = Nodes(*list.impl);
    list.impl->doSort();
    EXPECT_EQ(Nodes(*list.impl), before);
}

// Sorting an empty list leaves the iterator unmarked, so it still reports NO_CURRENT rather than
// CHANGED. Sorting three elements marks it. A later rewind(1) clears the mark and lands on the
// element with the lowest address.
TEST(ListSort, SortMarksIteratorsOnlyWhenThereWasSomethingToSort) {
    RecListPtr list(new RecList);
    RecIter it = list->iterator();
    list.impl->doSort();
    EXPECT_EQ(it->current().status, ITERATOR_NO_CURRENT);
    std::vector<RecHandle> recs = NewRecs(3);
    for (RecHandle& r : recs) {
        list->attach(r);
    }
    it->rewind(1);
    list.impl->doSort();
    EXPECT_EQ(it->current().status, ITERATOR_CHANGED);
    it->rewind(1);
    EXPECT_EQ(it->current().get(), SortedByAddress(recs).front().get());
}

// Sorts by descending id instead of by address.
class ByIdDescending : public InspectList<RecHandle> {
  public:
    // Returns true when a has the larger id, so larger ids sort first; doSort takes its order from
    // this override.
    bool less(RecHandle a, RecHandle b) override { return a->id > b->id; }
};

TEST(ListSort, AnOverriddenLessDecidesTheOrder) {
    std::vector<RecHandle> recs = NewRecs(30);
    std::shuffle(recs.begin(), recs.end(), std::mt19937(5));
    // Container_Ptr of the derived type, so doSort runs on a list whose less() is overridden.
    Container_Ptr<RecHandle, ByIdDescending> list(new ByIdDescending);
    for (RecHandle& r : recs) {
        list->attach(r);
    }
    list.impl->doSort();
    // The expected order is computed with the same rule as the override.
    std::sort(recs.begin(), recs.end(),
              [](const RecHandle& a, const RecHandle& b) { return a->id > b->id; });
    EXPECT_TRUE(ChainIs(*list.impl, Addresses(recs)));
}

// A record type of its own, so that lowering its list's sort limits touches no other test.
struct SortRec {
    // Only used so that this test has its own list type; the id is not compared anywhere.
    int id;
};
using SortHandle = Smart_Ptr<SortRec>;
using SortList = InspectList<SortHandle>;

// Sets the static sort limits of QuorList<SortHandle> for the lifetime of the object. The
// destructor restores INT32_MAX and INT32_MIN, which the later doSort treats as the normal limits.
class LoweredSortLimits {
  public:
    LoweredSortLimits(int32_t upper, int32_t lower) {
        QuorList<SortHandle>::sortUpperLimit = upper;
        QuorList<SortHandle>::sortLowerLimit = lower;
    }
    ~LoweredSortLimits() {
        QuorList<SortHandle>::sortUpperLimit = INT32_MAX;
        QuorList<SortHandle>::sortLowerLimit = INT32_MIN;
    }
};

TEST(ListSort, ReachingASortLimitReportsAndThrowsLeavingTheListUsable) {
    // Ascending input: the right cursor walks towards the pivot and the counter falls.
    // Descending input: after the first exchange the left cursor walks and it rises.
    for (bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending, upper limit" : "ascending, lower limit");
        std::vector<SortHandle> recs;
        for (int i = 0; i < 8; ++i) {
            recs.emplace_back(new SortRec{i});
        }
        // Address order is the default sort order, so the unreversed sequence is already sorted
        // and the reversed one is the opposite order.
        std::sort(recs.begin(), recs.end(), [](const SortHandle& a, const SortHandle& b) {
            return reinterpret_cast<uintptr_t>(a.get()) < reinterpret_cast<uintptr_t>(b.get());
        });
        if (descending) {
            std::reverse(recs.begin(), recs.end());
        }
        Container_Ptr<SortHandle, SortList> list(new SortList);
        for (SortHandle& r : recs) {
            list->attach(r);
        }
        Smart_Ptr<CONTAINER::Iterator<SortHandle>> it = list->iterator();
        // Puts the iterator on the first node; it should still deliver after the failed sort,
        // showing that a sort that throws leaves iterators unmarked.
        it->rewind(1);
        CaptureReports reports;
        {
            // The inner scope restores the limits before the second doSort below.
            LoweredSortLimits limits(2, -2);
            EXPECT_THROW(list.impl->doSort(), LIST::SortLimit_exception);
        }
        // Exactly one report, and it is the sort-limit message.
        EXPECT_EQ(reports.wide(),
                  std::vector<std::wstring>{QuorList<SortHandle>::sortLimitMessage});
        EXPECT_EQ(it->current().status, ITERATOR_DELIVERED) << "iterators must stay unmarked";
        // Partly sorted: every node still there once, links consistent.
        std::vector<void*> inChain;
        for (auto* n = list.impl->headNode(); n != nullptr; n = n->next) {
            inChain.push_back(n->value.get());
        }
        std::vector<void*> expected = Addresses(recs);
        // The order is only partly sorted, so both sides are sorted by address and compared as
        // multisets.
        std::sort(inChain.begin(), inChain.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(inChain, expected);
        // The lock was left: another thread can take it.
        std::thread other([&] {
            SortHandle more(new SortRec{99});
            list->attach(more);
        });
        other.join();
        // Must finish without throwing and yield a fully ordered chain.
        list.impl->doSort();  // the normal limits again
        std::vector<void*> sorted;
        for (auto* n = list.impl->headNode(); n != nullptr; n = n->next) {
            sorted.push_back(n->value.get());
        }
        EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), [](void* a, void* b) {
            return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
        }));
        // The 8 original records plus the one attached from the other thread.
        EXPECT_EQ(sorted.size(), 9u);
    }
}

// ---- Elements whose destruction throws -------------------------------------------------

struct BombError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws from its destructor when armed.
struct Bomb {
    // live counts Bomb objects that have been constructed and not yet destroyed.
    explicit Bomb(int k, bool arm = false) : key(k), armed(arm) { ++live; }
    // Copying is deleted, so each Bomb exists once and only handles to it are shared.
    Bomb(const Bomb&) = delete;
    Bomb& operator=(const Bomb&) = delete;
    // noexcept(false) is required, because a destructor that throws would otherwise call
    // std::terminate. live is decremented before the throw, so the count stays exact even for
    // armed bombs.
    ~Bomb() noexcept(false) {
        --live;
        if (armed) {
            throw BombError("bomb " + std::to_string(key));
        }
    }
    int key;
    bool armed;
    // Atomic because tests read the count around work done on other threads.
    static inline std::atomic<int> live{0};
};
using BombHandle = Smart_Ptr<Bomb>;

// Finds by key, as the delimiter set finds by character: a probe is another object, so
// removing the found node releases the last handle to its element.
class KeyList : public InspectList<BombHandle> {
  public:
    // Matches elements by key, so a freshly made probe finds a stored bomb with the same key.
    bool equal(BombHandle a, BombHandle b) override { return a->key == b->key; }
};
using KeyListPtr = Container_Ptr<BombHandle, KeyList>;

std::vector<void*> Keys(const KeyList& list) {
    // Each key is packed into a void* so the result compares directly with KeysOf.
    std::vector<void*> keys;
    for (auto* n = list.headNode(); n != nullptr; n = n->next) {
        keys.push_back(reinterpret_cast<void*>(static_cast<intptr_t>(n->value->key)));
    }
    return keys;
}
std::vector<void*> KeysOf(std::initializer_list<int> ks) {
    std::vector<void*> out;
    for (int k : ks) {
        out.push_back(reinterpret_cast<void*>(static_cast<intptr_t>(k)));
    }
    return out;
}

// Attaches bombs with the given keys; only the list holds them afterwards.
void FillBombs(KeyList& list, std::initializer_list<std::pair<int, bool>> bombs) {
    for (auto [key, armed] : bombs) {
        BombHandle b(new Bomb(key, armed));
        list.attach(b);
    }
}

template <class Fn>
std::string WhatOfBombError(Fn&& fn) {
    try {
        fn();
    } catch (const BombError& e) {
        return e.what();
    }
    return "no BombError";
}

TEST(ListElementDestructionThrows, DetachReportsRethrowsAndLeavesTheNodeOut) {
    // Baseline count, so bombs left over from other tests do not affect the checks.
    int before = Bomb::live.load();
    {
        KeyListPtr list(new KeyList);
        // Bomb 2 is armed. After FillBombs, the list holds the only handle to each bomb.
        FillBombs(*list.impl, {{1, false}, {2, true}, {3, false}});
        auto it = list->iterator();
        ++*it;  // stands on the node that goes
        // An unarmed probe with key 2. It is a separate object, so detaching releases the list's
        // handle, which is the last one to the armed bomb.
        BombHandle probe(new Bomb(2));
        CaptureReports reports;
        EXPECT_EQ(WhatOfBombError([&] { list->detach(probe); }), "bomb 2");
        EXPECT_EQ(reports.wide(), std::vector<std::wstring>{QuorList<BombHandle>::detachMessage});
        EXPECT_EQ(Keys(*list.impl), KeysOf({1, 3}));
        // Its cursor's node is gone: the iterator must not step onto it.
        EXPECT_EQ(it->current().status, ITERATOR_CHANGED);
        // From another thread, a second detach must return false without blocking, which shows the
        // lock was released after the throw.
        std::thread other([&] { EXPECT_FALSE(list->detach(probe)); });
        other.join();
        // Bombs 1 and 3 remain in the list and the probe is still held; the armed bomb 2 is gone.
        EXPECT_EQ(Bomb::live.load(), before + 3);  // 1, 3 and the probe
    }
    EXPECT_EQ(Bomb::live.load(), before);
}

// A handle whose own destruction throws once its fuse is lit; copies come unlit.
struct FuseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
class FuseHandle : public RecHandle {
  public:
    // lit always starts false. Neither the copy constructor nor copy assignment carries it over,
    // so the copy stored in the list starts unlit.
    FuseHandle() = default;
    explicit FuseHandle(Rec* r) : RecHandle(r) {}
    FuseHandle(const FuseHandle& other) : RecHandle(other) {}
    FuseHandle& operator=(const FuseHandle& other) {
        RecHandle::operator=(other);
        return *this;
    }
    // Clears lit before throwing, so destroying the same object a second time does not throw
    // again.
    ~FuseHandle() noexcept(false) {
        if (lit) {
            lit = false;
            throw FuseError("fuse");
        }
    }
    bool lit = false;
};

TEST(ListElementDestructionThrows, PumpReportsRethrowsAndLeavesTheNodeOut) {
    // Rec::live is declared outside this file; the test only compares it against this baseline.
    int before = Rec::live.load();
    {
        Container_Ptr<FuseHandle, InspectList<FuseHandle>> list(new InspectList<FuseHandle>);
        FuseHandle h[] = {FuseHandle(new Rec(1)), FuseHandle(new Rec(2)), FuseHandle(new Rec(3))};
        for (FuseHandle& f : h) {
            list->attach(f);
        }
        auto it = list->iterator();
        // Lights the copy held in the second node, not h[1] itself, so it is the list's own
        // removal that throws.
        list.impl->headNode()->next->value.lit = true;  // the stored handle of h[1]
        CaptureReports reports;
        // Pump removes the matching node. Destroying its lit handle throws FuseError, which the
        // list reports once and rethrows.
        EXPECT_THROW(list->pump(h[1]), FuseError);
        EXPECT_EQ(reports.wide(), std::vector<std::wstring>{QuorList<FuseHandle>::pumpMessage});
        // The node is out of the chain even though the removal threw.
        EXPECT_TRUE(ChainIs(*list.impl, {h[0].get(), h[2].get()}));
        EXPECT_EQ(it->current().status, ITERATOR_CHANGED);
        // From another thread, pumping again returns a null handle, which shows the element is
        // gone and the lock was released.
        std::thread other([&] { EXPECT_TRUE(list->pump(h[1]).isNull()); });
        other.join();
    }
    // Every record, including the one behind the thrown handle, is freed once the list and the h
    // array are gone.
    EXPECT_EQ(Rec::live.load(), before);
}

TEST(ListElementDestructionThrows, ReleaseReportsRethrowsAndLeavesTheRestForDelete) {
    // Same baseline as above.
    int before = Bomb::live.load();
    KeyList* survivor = nullptr;
    CaptureReports reports;
    // The Container_Ptr goes out of scope inside the lambda, so the Release exception surfaces
    // here.
    std::string what = WhatOfBombError([&] {
        KeyListPtr list(new KeyList);
        survivor = list.impl;
        FillBombs(*list.impl, {{1, false}, {2, true}, {3, false}, {4, false}});
    });  // the owner goes last: Release runs and meets bomb 2
    EXPECT_EQ(what, "bomb 2");
    EXPECT_EQ(reports.wide(), std::vector<std::wstring>{QuorList<BombHandle>::releaseMessage});
    ASSERT_NE(survivor, nullptr);
    // The lock is deleted before any element is released, so hasLock() is already false on the
    // surviving list.
    EXPECT_FALSE(survivor->hasLock()) << "Release deletes the lock first";
    // Bomb 1 was freed and armed bomb 2 threw, so bombs 3 and 4 are still in the list.
    EXPECT_EQ(Keys(*survivor), KeysOf({3, 4})) << "removal stops at the throwing element";
    // Bombs 3 and 4 only.
    EXPECT_EQ(Bomb::live.load(), before + 2);
    reports.reset();
    // reports was reset just before this delete, so the emptiness check below covers only the
    // delete.
    delete survivor;  // frees the rest and the owner package it still refers to
    EXPECT_EQ(Bomb::live.load(), before);
    EXPECT_TRUE(reports.wide().empty());
}

TEST(ListElementDestructionThrows, DeletingDirectlyFreesEveryNodeThenRethrowsTheFirst) {
    int before = Bomb::live.load();
    CaptureReports reports;
    // A plain Smart_Ptr deletes the list directly rather than going through Release.
    std::string what = WhatOfBombError([&] {
        Smart_Ptr<KeyList> plain(new KeyList);
        FillBombs(*plain, {{1, true}, {2, false}, {3, true}});
    });
    // Bombs 1 and 3 are both armed; the list frees every node and rethrows only the first error,
    // from bomb 1.
    EXPECT_EQ(what, "bomb 1");
    // A single report for the whole deletion.
    EXPECT_EQ(reports.wide(), std::vector<std::wstring>{QuorList<BombHandle>::releaseMessage});
    // All three bombs are destroyed, including bomb 3 after the first throw.
    EXPECT_EQ(Bomb::live.load(), before);
}

TEST(ListElementDestructionThrows, DiscardAndClearPassTheExceptionOnUnreported) {
    int before = Bomb::live.load();
    {
        KeyListPtr list(new KeyList);
        FillBombs(*list.impl, {{1, true}, {2, false}, {3, true}});
        auto it = list->iterator();
        CaptureReports reports;
        // discard(false) removes the head, bomb 1, which throws. The exception reaches the caller
        // without any report, and the iterator is still marked changed.
        EXPECT_EQ(WhatOfBombError([&] { list->discard(false); }), "bomb 1");
        EXPECT_EQ(it->current().status, ITERATOR_CHANGED);
        EXPECT_EQ(Keys(*list.impl), KeysOf({2, 3}));
        // clear removes bombs 2 and 3; the error from bomb 3 propagates, and the list ends empty.
        EXPECT_EQ(WhatOfBombError([&] { list->clear(); }), "bomb 3");
        EXPECT_TRUE(reports.wide().empty());
        EXPECT_TRUE(list->isEmpty());
    }
    EXPECT_EQ(Bomb::live.load(), before);
}

// ---- Lists held by ordinary handles, wide characters -----------------------------------

// Finds by character, as the tokenizer's delimiter set does.
class CharSet : public QuorList<Smart_Ptr<wchar_t>> {
  public:
    // Compares the pointed-to characters, so a probe made with Char matches a stored character.
    bool equal(Smart_Ptr<wchar_t> a, Smart_Ptr<wchar_t> b) override { return *a == *b; }
};

Smart_Ptr<wchar_t> Char(wchar_t c) {
    // Each call allocates a new character, so two calls with the same value give distinct
    // addresses.
    return Smart_Ptr<wchar_t>(new wchar_t(c));
}

TEST(ListOfWideCharacters, DerivedSetFindsByCharacterAndIsFreedByItsHandle) {
    Smart_Ptr<CharSet> set(new CharSet);
    // Stores a space, a comma, a semicolon and one character outside ASCII, in that order.
    for (wchar_t c : std::wstring(L" ,;\u6709")) {
        Smart_Ptr<wchar_t> h = Char(c);
        set->attach(h);
    }
    Smart_Ptr<wchar_t> comma = Char(L',');
    Smart_Ptr<wchar_t> found = set->find(comma);
    ASSERT_FALSE(found.isNull());
    // find returns the stored handle, not the probe passed to it.
    EXPECT_NE(found.get(), comma.get());
    EXPECT_EQ(*found, L',');
    Smart_Ptr<wchar_t> space = Char(L' ');
    EXPECT_TRUE(set->detach(space));
    // The second detach finds nothing, because the matching element was removed the first time.
    EXPECT_FALSE(set->detach(space));
    Smart_Ptr<wchar_t> cjk = Char(L'\u6709');
    // pump removes the match and returns the stored element.
    EXPECT_EQ(*set->pump(cjk), L'\u6709');
    // After the two removals, the comma is the head and the semicolon is the tail.
    EXPECT_EQ(*set->peek(false), L',');
    EXPECT_EQ(*set->peek(true), L';');
    EXPECT_THROW(set->iterator(), std::logic_error);  // not owned through its selfRef
}  // the plain handle deletes the set: nodes and lock go with it (LeakSanitizer checks)

TEST(ListOfWideCharacters, OwnedListWalksAndSorts) {
    using E = Smart_Ptr<wchar_t>;
    // Owned through a Container_Ptr, so iterator() works here, unlike the CharSet above.
    Container_Ptr<E, QuorList<E>> list(new QuorList<E>);
    std::vector<E> chars = {Char(L'x'), Char(L'y'), Char(L'z')};
    for (E& c : chars) {
        list->attach(c);
    }
    std::wstring walked;
    Smart_Ptr<CONTAINER::Iterator<E>> it = list->iterator();
    // Postfix steps return the current element and then advance; the loop stops at the first
    // status other than DELIVERED.
    for (auto r = (*it)++; r.status == ITERATOR_DELIVERED; r = (*it)++) {
        walked += *r;
    }
    EXPECT_EQ(walked, L"xyz");
    list.impl->doSort();
    // Sorting three elements marks the live iterator as changed.
    EXPECT_EQ(it->current().status, ITERATOR_CHANGED);
    // The default order is by address, so after the sort the head is the element with the lowest
    // address.
    EXPECT_EQ(list->pop(false).get(), std::min({chars[0].get(), chars[1].get(), chars[2].get()}));
}

TEST(ListDeletedDirectly, PlainHandleReleasesEveryElement) {
    int before = Rec::live.load();
    {
        Smart_Ptr<QuorList<RecHandle>> plain(new QuorList<RecHandle>);
        for (int i = 0; i < 5; ++i) {
            RecHandle r(new Rec(i));
            plain->attach(r);
        }
        // Each record is held only by the list once its local handle goes out of scope.
        EXPECT_EQ(Rec::live.load(), before + 5);
    }
    EXPECT_EQ(Rec::live.load(), before);
}

TEST(ListDeletedDirectly, AfterReleaseTheDestructorFreesNothingTwice) {
    int before = Rec::live.load();
    auto* list = new QuorList<RecHandle>;
    RecHandle r(new Rec(1));
    list->attach(r);
    // r is attached twice, so two nodes share one record.
    list->attach(r);
    // list must not be used after this call.
    list->Release();  // deletes the list; AddressSanitizer would see a second free
    // Only r's own handle keeps the record alive; both nodes' references were dropped exactly
    // once.
    EXPECT_EQ(Rec::live.load(), before + 1);
}

// ---- Threads -----------------------------------------------------------------------------

TEST(ListThreads, AttachingAndPoppingAtOnceLosesAndDuplicatesNothing) {
    // 4 threads times 1500 attaches gives ids 0..5999, each attached exactly once.
    constexpr int kThreads = 4;
    constexpr int kPerThread = 1500;
    int before = Rec::live.load();
    {
        RecListPtr list(new RecList);
        // One slot per worker, plus a last slot for the final drain on this thread.
        std::vector<std::vector<int>> popped(kThreads + 1);
        std::atomic<bool> stop{false};
        std::atomic<int> cleanWalks{0};
        std::thread walker([&] {
            while (!stop.load()) {
                RecIter it = list->iterator();
                it->lock();  // hold the lock across the walk: nothing may change under it
                it->rewind(1);
                std::vector<Rec*> seen;
                uint8_t end = ITERATOR_DELIVERED;
                for (;;) {
                    auto r = (*it)++;
                    if (r.status != ITERATOR_DELIVERED) {
                        end = r.status;
                        break;
                    }
                    seen.push_back(r.get());
                }
                it->unlock();
                std::sort(seen.begin(), seen.end());
                // A clean walk ends beyond the end, or with NO_CURRENT when the list was empty,
                // and sees no record twice; seen is sorted so adjacent_find catches duplicates.
                bool ok =
                    (end == ITERATOR_BEYOND_END || (end == ITERATOR_NO_CURRENT && seen.empty())) &&
                    std::adjacent_find(seen.begin(), seen.end()) == seen.end();
                EXPECT_TRUE(ok);
                cleanWalks += ok ? 1 : 0;
                (void)list->isEmpty();
            }
        });
        std::vector<std::thread> workers;
        for (int t = 0; t < kThreads; ++t) {
            workers.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    RecHandle r(new Rec(t * kPerThread + i));
                    list->attach(r);
                    // Pops after every odd attach: i%4==1 pops with true, i%4==3 pops with false.
                    // Popping from both ends races attaches from the other threads.
                    if (i % 2 == 1) {
                        RecHandle got = list->pop(i % 4 == 1);
                        // Another thread may have emptied the list in the meantime, so pop can
                        // return null.
                        if (!got.isNull()) {
                            popped[t].push_back(got->id);
                        }
                    }
                }
            });
        }
        for (std::thread& w : workers) {
            w.join();
        }
        stop = true;
        walker.join();
        // Drains what the workers left, until pop returns null.
        for (RecHandle r = list->pop(false); !r.isNull(); r = list->pop(false)) {
            popped[kThreads].push_back(r->id);
        }
        std::vector<int> all;
        for (auto& v : popped) {
            all.insert(all.end(), v.begin(), v.end());
        }
        std::sort(all.begin(), all.end());
        std::vector<int> expected(kThreads * kPerThread);
        for (int i = 0; i < kThreads * kPerThread; ++i) {
            expected[i] = i;
        }
        // Every id appears exactly once across all pops: nothing lost and nothing duplicated.
        EXPECT_EQ(all, expected);
        // The walker must have finished at least one locked walk.
        EXPECT_GT(cleanWalks.load(), 0);
        // The drained list must have a null head and a null tail.
        EXPECT_TRUE(ChainIs(*list.impl, {}));
    }
    // All 6000 records are freed once the list and the pop results are gone.
    EXPECT_EQ(Rec::live.load(), before);
}

TEST(ListThreads, IteratorsComeAndGoWhileTheListChanges) {
    RecListPtr list(new RecList);
    std::vector<RecHandle> recs = NewRecs(16);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 800; ++i) {
                // All three threads index into the same 16 records, with a different offset per
                // thread.
                RecHandle& r = recs[(t * 7 + i) % recs.size()];
                if (t == 0) {
                    // Thread 0 repeatedly adds and removes a record, marking any registered
                    // iterators while threads 1 and 2 create and step theirs.
                    list->attach(r);
                    list->detach(r);
                } else {
                    RecIter it = list->iterator();
                    auto step = (*it)++;
                    // Any status is acceptable here; the test checks that concurrent registration,
                    // marking and stepping neither crash nor corrupt the registry.
                    EXPECT_TRUE(
                        step.status == ITERATOR_DELIVERED || step.status == ITERATOR_CHANGED ||
                        step.status == ITERATOR_NO_CURRENT || step.status == ITERATOR_BEYOND_END);
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    // Every attach was followed by a detach of the same record on the same thread.
    EXPECT_TRUE(list->isEmpty());
    // Every iterator went out of scope inside its loop, so none may remain in the registry.
    EXPECT_EQ(list.impl->registered(), 0);
}

}  // namespace
}  // namespace quorvel_test

/*
 * Runs one typed googletest fixture over each Container<RecHandle> implementation named by a maker
 * trait. SetUp records Rec::live and builds an owner around Maker::create(). Tests fill the
 * container with shuffled records and keep their own handles in kept, ordered by the maker's
 * expectedOrder. They then compare what an iterator walks against those records' addresses.
 * TearDown drops the owner and the kept handles, then requires Rec::live to be back at its
 * starting value, so every test also checks that each element was released exactly once.
 */
#pragma once
// Typed conformance suite for the Container<T> interface, run over every container.
// Elements are Smart_Ptr<Rec>; Rec counts its live instances, so lost or doubly
// released elements show up as a wrong count.
//
// A maker trait names the implementation and the order in which it keeps elements:
//
//   struct QuorListMaker {
//       using Impl = LIST::QuorList<quorvel_test::RecHandle>;
//       static Impl* create() { return new Impl; }
//       // Insertion order for the list; trees return SortedByAddress(inserted).
//       static std::vector<quorvel_test::RecHandle> expectedOrder(
//           std::vector<quorvel_test::RecHandle> inserted) { return inserted; }
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(QuorList, ContainerConformance,
//                                  ::testing::Types<QuorListMaker>);
//
// The suite uses only the interface: end operations take false for the first and true
// for the last element of expectedOrder, iterators walk it in that order.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>
#include "support/slot.h"

#include <quorvel/container/container.h>
#include <quorvel/smart/smart_ptr.h>

namespace quorvel_test {

// Construction and destruction move the shared live count, and copying is deleted, so every
// counted Rec is a single object reached only through handles.
struct Rec {
    explicit Rec(int ident = 0) : id(ident) { ++live; }
    Rec(const Rec&) = delete;
    Rec& operator=(const Rec&) = delete;
    ~Rec() { --live; }

    int id;
    // An inline static atomic gives one counter shared by every Rec, whichever typed instantiation
    // made it.
    static inline std::atomic<int> live{0};
};

using RecHandle = SMART_PTR_Quorvel::Smart_Ptr<Rec>;

// The order of elements in a container ordered by object address.
inline std::vector<RecHandle> SortedByAddress(std::vector<RecHandle> elements) {
    // Comparing uintptr_t values gives a total order even for unrelated objects. The stable sort
    // keeps a handle attached twice in its inserted place among equals.
    std::stable_sort(elements.begin(), elements.end(), [](const RecHandle& a, const RecHandle& b) {
        return reinterpret_cast<uintptr_t>(a.get()) < reinterpret_cast<uintptr_t>(b.get());
    });
    return elements;
}

// Stripping the handles lets EXPECT_EQ compare plain addresses and print them on failure.
inline std::vector<Rec*> Objects(const std::vector<RecHandle>& handles) {
    std::vector<Rec*> objects;
    for (const RecHandle& h : handles) {
        objects.push_back(h.get());
    }
    return objects;
}

template <class Maker>
class ContainerConformance : public ::testing::Test {
  protected:
    using Impl = typename Maker::Impl;
    using Owner = CONTAINER::Container_Ptr<RecHandle, Impl>;
    using Ret = CONTAINER::IteratorRet<RecHandle>;
    using Iter = CONTAINER::Iterator<RecHandle>;
    using IterHandle = SMART_PTR_Quorvel::Smart_Ptr<Iter>;

    // The baseline is taken before the test makes any record, so TearDown can compare against it.
    void SetUp() override {
        liveBefore = Rec::live.load();
        owner.emplace(Maker::create());
    }
    // Both the container's handles and the test's handles are gone before the count is checked. A
    // record still alive means a leak; a count below the baseline means a double release.
    void TearDown() override {
        owner.reset();
        kept.clear();
        EXPECT_EQ(Rec::live.load(), liveBefore) << "elements leaked or released twice";
    }

    // Dereferences the slot and then the owner. It is valid only while owner holds a value, so
    // tests that reset owner must not call it afterwards.
    CONTAINER::Container<RecHandle>& c() { return **owner; }

    // n new records with ids 1..n, shuffled (fixed seed) so that the order of
    // attaching differs from the order of addresses.
    static std::vector<RecHandle> MakeRecs(int n) {
        std::vector<RecHandle> recs;
        for (int i = 1; i <= n; ++i) {
            recs.emplace_back(new Rec(i));
        }
        // The seed is fixed so a failing order reproduces, and it varies with n so each size gets
        // its own shuffle.
        std::shuffle(recs.begin(), recs.end(), std::mt19937(20240607u + n));
        return recs;
    }
    void AttachAll(std::vector<RecHandle>& recs) {
        for (RecHandle& r : recs) {
            c().attach(r);
        }
    }
    // Fills the container with n records; returns them in the container's order.
    std::vector<Rec*> Fill(int n) {
        std::vector<RecHandle> recs = MakeRecs(n);
        AttachAll(recs);
        // kept keeps every record alive independently of the container. It is reordered to the
        // order the container should report, e.g. by address for trees.
        kept = Maker::expectedOrder(recs);
        return Objects(kept);
    }

    // Walks with a postfix step from the iterator's place while it delivers.
    static std::vector<Rec*> Walk(Iter& it, bool forward, uint8_t* endStatus = nullptr) {
        std::vector<Rec*> seen;
        for (;;) {
            Ret r = forward ? it++ : it--;
            if (r.status != CONTAINER::ITERATOR_DELIVERED) {
                if (endStatus != nullptr) {
                    *endStatus = r.status;
                }
                return seen;
            }
            seen.push_back(r.get());
        }
    }
    std::vector<Rec*> Contents() {
        // The handle is held in a local so the iterator lives for the whole walk.
        IterHandle it = c().iterator();
        return Walk(*it, true);
    }

    // Every step kind of the interface, for checks that must hold for all of them.
    struct Step {
        const char* name;
        std::function<Ret(Iter&)> run;
    };
    static std::vector<Step> AllSteps() {
        return {{"current", [](Iter& i) { return i.current(); }},
                {"++()", [](Iter& i) { return ++i; }},
                {"++(int)", [](Iter& i) { return i++; }},
                {"--()", [](Iter& i) { return --i; }},
                {"--(int)", [](Iter& i) { return i--; }}};
    }
    // All five step kinds run in turn on the same iterator. Each must report status with a null
    // element, so no step may bring a non-delivering iterator back to delivering.
    static void ExpectEveryStepAnswers(Iter& it, uint8_t status) {
        for (const Step& step : AllSteps()) {
            SCOPED_TRACE(step.name);
            Ret r = step.run(it);
            EXPECT_EQ(r.status, status);
            EXPECT_TRUE(r.isNull());
        }
    }

    int liveBefore = 0;
    // The slot lets a test reset the owner early, and lets SetUp build it fresh for each test.
    quorvel_test::Slot<Owner> owner;
    std::vector<RecHandle> kept;  // the test's own handles, in the container's order
};

TYPED_TEST_SUITE_P(ContainerConformance);

TYPED_TEST_P(ContainerConformance, EmptyContainerGivesEmptyResults) {
    RecHandle probe(new Rec(99));
    auto& c = this->c();
    EXPECT_TRUE(c.isEmpty());
    EXPECT_FALSE(c.detach(probe));
    EXPECT_FALSE(c.discard(false));
    EXPECT_FALSE(c.discard(true));
    EXPECT_TRUE(c.pump(probe).isNull());
    EXPECT_TRUE(c.pop(false).isNull());
    EXPECT_TRUE(c.pop(true).isNull());
    EXPECT_TRUE(c.find(probe).isNull());
    EXPECT_TRUE(c.peek(false).isNull());
    EXPECT_TRUE(c.peek(true).isNull());
    // The iterator is made before clear(). Clearing an empty container must leave it NO_CURRENT,
    // not CHANGED.
    typename TestFixture::IterHandle it = c.iterator();
    c.clear();  // nothing to remove: marks nothing
    EXPECT_TRUE(c.isEmpty());
    TestFixture::ExpectEveryStepAnswers(*it, CONTAINER::ITERATOR_NO_CURRENT);
    it->rewind(1);
    TestFixture::ExpectEveryStepAnswers(*it, CONTAINER::ITERATOR_NO_CURRENT);
}

TYPED_TEST_P(ContainerConformance, WalksForwardThenBackThenStopsBeyondEitherEnd) {
    std::vector<Rec*> order = this->Fill(6);
    typename TestFixture::IterHandle it = this->c().iterator();
    uint8_t end = 0xff;
    EXPECT_EQ(TestFixture::Walk(*it, true, &end), order);
    EXPECT_EQ(end, CONTAINER::ITERATOR_BEYOND_END);
    EXPECT_EQ(it->current().status, CONTAINER::ITERATOR_BEYOND_END);
    // A postfix step beyond the end stays there, while a prefix step back returns the last
    // element.
    EXPECT_EQ((*it)++.status, CONTAINER::ITERATOR_BEYOND_END);  // stays beyond
    EXPECT_EQ((--*it).get(), order.back());                     // back onto the last

    // rewind(0) stands on the last element, so the backward walk yields the reversed order, then
    // stops beyond the front.
    it->rewind(0);
    std::vector<Rec*> backwards(order.rbegin(), order.rend());
    EXPECT_EQ(TestFixture::Walk(*it, false, &end), backwards);
    EXPECT_EQ(end, CONTAINER::ITERATOR_BEYOND_END);
    EXPECT_EQ((--*it).status, CONTAINER::ITERATOR_BEYOND_END);
    EXPECT_EQ((++*it).get(), order.front());  // back onto the first
}

TYPED_TEST_P(ContainerConformance, RewindOneStandsOnFirstAnyOtherOnLast) {
    std::vector<Rec*> order = this->Fill(4);
    typename TestFixture::IterHandle it = this->c().iterator();
    EXPECT_EQ(it->current().get(), order.front());  // a new iterator stands on the first
    EXPECT_TRUE(it->inRange());
    // Only 1 selects the first element; 0, 2 and -1 all select the last. The step before each
    // rewind moves the iterator away, so the rewind's effect shows.
    for (char which : {char{0}, char{2}, char{-1}, char{1}}) {
        SCOPED_TRACE(static_cast<int>(which));
        (*it)++;
        it->rewind(which);
        typename TestFixture::Ret r = it->current();
        EXPECT_EQ(r.status, CONTAINER::ITERATOR_DELIVERED);
        EXPECT_EQ(r.get(), which == 1 ? order.front() : order.back());
        EXPECT_TRUE(it->inRange());
    }
}

TYPED_TEST_P(ContainerConformance, EndOperationsTakeFirstOrLast) {
    std::vector<Rec*> order = this->Fill(6);
    auto& c = this->c();
    EXPECT_FALSE(c.isEmpty());
    EXPECT_EQ(c.peek(false).get(), order[0]);
    EXPECT_EQ(c.peek(true).get(), order[5]);
    EXPECT_EQ(this->Contents(), order);  // peek removes nothing

    // After popping order[0] and order[5], discarding removes the new ends, order[1] and order[4].
    // That leaves only order[2] and order[3].
    EXPECT_EQ(c.pop(false).get(), order[0]);
    EXPECT_EQ(c.pop(true).get(), order[5]);
    EXPECT_TRUE(c.discard(false));
    EXPECT_TRUE(c.discard(true));
    EXPECT_EQ(this->Contents(), (std::vector<Rec*>{order[2], order[3]}));

    // Removed elements are released by the container: only the test's handles remain.
    int before = Rec::live.load();
    // The four removed records now have only their kept handles, so clearing kept frees exactly
    // four.
    this->kept.clear();
    EXPECT_EQ(Rec::live.load(), before - 4);
}

TYPED_TEST_P(ContainerConformance, PopOfTheOnlyElementEmptiesTheContainer) {
    for (bool last : {false, true}) {
        SCOPED_TRACE(last);
        // Each pass refills an emptied container. popped is the last handle left once Fill
        // replaces kept, so its record dies at the end of the pass.
        std::vector<Rec*> order = this->Fill(1);
        RecHandle popped = this->c().pop(last);
        EXPECT_EQ(popped.get(), order[0]);
        EXPECT_TRUE(this->c().isEmpty());
        EXPECT_TRUE(this->c().peek(!last).isNull());
    }
}

TYPED_TEST_P(ContainerConformance, FindDetachAndPumpUseTheProbe) {
    std::vector<Rec*> order = this->Fill(5);
    auto& c = this->c();
    // The probe is the test's own handle to order[2]. A repeated detach or pump of a removed
    // element must fail and return nothing.
    RecHandle probe = this->kept[2];
    EXPECT_EQ(c.find(probe).get(), order[2]);
    EXPECT_EQ(this->Contents(), order);  // find removes nothing

    EXPECT_TRUE(c.detach(probe));
    EXPECT_TRUE(c.find(probe).isNull());
    EXPECT_FALSE(c.detach(probe));

    RecHandle other = this->kept[4];
    RecHandle pumped = c.pump(other);
    EXPECT_EQ(pumped.get(), order[4]);
    EXPECT_TRUE(c.pump(other).isNull());
    EXPECT_EQ(this->Contents(), (std::vector<Rec*>{order[0], order[1], order[3]}));
}

TYPED_TEST_P(ContainerConformance, ProbesMatchingNothingChangeNothing) {
    std::vector<Rec*> order = this->Fill(4);
    auto& c = this->c();
    typename TestFixture::IterHandle it = c.iterator();
    // stranger was never attached. A miss must leave both the contents and an existing iterator's
    // state untouched.
    RecHandle stranger(new Rec(42));
    EXPECT_TRUE(c.pump(stranger).isNull());
    EXPECT_FALSE(c.detach(stranger));
    EXPECT_TRUE(c.find(stranger).isNull());
    EXPECT_EQ(this->Contents(), order);
    typename TestFixture::Ret r = it->current();
    EXPECT_EQ(r.status, CONTAINER::ITERATOR_DELIVERED) << "a failed probe marked the iterator";
    EXPECT_EQ(r.get(), order.front());
}

TYPED_TEST_P(ContainerConformance, EveryChangeMarksEveryIteratorUntilRewind) {
    using Container = CONTAINER::Container<RecHandle>;
    struct Case {
        const char* name;
        bool changes;
        std::function<void(Container&, RecHandle&, RecHandle&)> run;
    };
    const std::vector<Case> cases = {
        {"attach", true, [](Container& c, RecHandle&, RecHandle& fresh) { c.attach(fresh); }},
        {"detach", true, [](Container& c, RecHandle& in, RecHandle&) { c.detach(in); }},
        {"discard(false)", true, [](Container& c, RecHandle&, RecHandle&) { c.discard(false); }},
        {"discard(true)", true, [](Container& c, RecHandle&, RecHandle&) { c.discard(true); }},
        {"pump", true, [](Container& c, RecHandle& in, RecHandle&) { c.pump(in); }},
        {"pop(false)", true, [](Container& c, RecHandle&, RecHandle&) { c.pop(false); }},
        {"pop(true)", true, [](Container& c, RecHandle&, RecHandle&) { c.pop(true); }},
        {"clear", true, [](Container& c, RecHandle&, RecHandle&) { c.clear(); }},
        {"find", false, [](Container& c, RecHandle& in, RecHandle&) { c.find(in); }},
        {"peek", false, [](Container& c, RecHandle&, RecHandle&) { c.peek(true); }},
        {"isEmpty", false, [](Container& c, RecHandle&, RecHandle&) { c.isEmpty(); }},
        {"iterator", false, [](Container& c, RecHandle&, RecHandle&) { c.iterator(); }},
        {"detach miss", false, [](Container& c, RecHandle&, RecHandle& out) { c.detach(out); }},
    };
    // Each case clears, then refills with three records. The second iterator is stepped off the
    // first element, so marking cannot depend on position. kept[1] is an element in the container;
    // fresh was never attached, which makes detach miss a non-change.
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        auto& c = this->c();
        c.clear();
        this->Fill(3);
        typename TestFixture::IterHandle first = c.iterator();
        typename TestFixture::IterHandle second = c.iterator();
        (*second)++;
        RecHandle fresh(new Rec(7));
        cs.run(c, this->kept[1], fresh);
        if (!cs.changes) {
            EXPECT_EQ(first->current().status, CONTAINER::ITERATOR_DELIVERED);
            EXPECT_EQ(second->current().status, CONTAINER::ITERATOR_DELIVERED);
            continue;
        }
        // Steps on a marked iterator must not clear the mark.
        for (int repeat = 0; repeat < 2; ++repeat) {  // the mark stays until rewind
            TestFixture::ExpectEveryStepAnswers(*first, CONTAINER::ITERATOR_CHANGED);
            TestFixture::ExpectEveryStepAnswers(*second, CONTAINER::ITERATOR_CHANGED);
        }
        // Rewinding one iterator clears only its own mark. After clear() the container is empty,
        // so the rewound iterator has no current element.
        first->rewind(1);
        EXPECT_EQ(first->current().status,
                  c.isEmpty() ? CONTAINER::ITERATOR_NO_CURRENT : CONTAINER::ITERATOR_DELIVERED);
        EXPECT_EQ(second->current().status, CONTAINER::ITERATOR_CHANGED);
    }
}

TYPED_TEST_P(ContainerConformance, IteratorOfAnEmptyContainerSeesAttachAfterRewind) {
    auto& c = this->c();
    typename TestFixture::IterHandle it = c.iterator();
    std::vector<Rec*> order = this->Fill(2);
    // Attaching to a container whose iterator was made while it was empty marks that iterator.
    // Only after rewind does it walk the new contents.
    EXPECT_EQ(it->current().status, CONTAINER::ITERATOR_CHANGED);
    it->rewind(1);
    EXPECT_EQ(TestFixture::Walk(*it, true), order);
}

TYPED_TEST_P(ContainerConformance, ContainerOutlivesItsOwnerWhileAnIteratorExists) {
    int before = Rec::live.load();
    std::vector<Rec*> order = this->Fill(3);
    // Once kept is cleared, the container holds the only handles to the three records. Records
    // still alive after the owner is reset show that the iterator keeps the container alive.
    this->kept.clear();  // the container holds the only handles
    typename TestFixture::IterHandle it = this->c().iterator();
    this->owner.reset();
    EXPECT_EQ(Rec::live.load(), before + 3) << "the container went with its owner";
    EXPECT_EQ(TestFixture::Walk(*it, true), order);
    typename TestFixture::IterHandle copy = it;
    it = typename TestFixture::IterHandle();
    EXPECT_EQ(Rec::live.load(), before + 3);
    // Dropping the first iterator handle while a copy exists frees nothing. Dropping the copy
    // frees all three records at once.
    copy = typename TestFixture::IterHandle();  // the last strong handle: destroyed once
    EXPECT_EQ(Rec::live.load(), before);
}

TYPED_TEST_P(ContainerConformance, DestroyingTheContainerReleasesEveryElement) {
    int before = Rec::live.load();
    this->Fill(5);
    this->kept.clear();
    EXPECT_EQ(Rec::live.load(), before + 5);
    {
        // A copy of the owner keeps the container alive. Leaving the block drops the last owner
        // and must free all five records.
        typename TestFixture::Owner copy = *this->owner;
        this->owner.reset();
        EXPECT_EQ(Rec::live.load(), before + 5) << "a copy of the owner still holds it";
    }
    EXPECT_EQ(Rec::live.load(), before);
}

TYPED_TEST_P(ContainerConformance, ClearRemovesAndReleasesEverything) {
    int before = Rec::live.load();
    this->Fill(4);
    this->kept.clear();
    this->c().clear();
    EXPECT_TRUE(this->c().isEmpty());
    EXPECT_EQ(Rec::live.load(), before);
    EXPECT_TRUE(this->Contents().empty());
}

TYPED_TEST_P(ContainerConformance, DuplicateHandleIsKeptTwiceAndDetachedOneAtATime) {
    RecHandle twice(new Rec(1));
    RecHandle other(new Rec(2));
    auto& c = this->c();
    c.attach(twice);
    c.attach(other);
    // The same handle attached twice counts as two elements. Each detach removes one, and find
    // still succeeds while one remains.
    c.attach(twice);
    auto count = [&] {
        std::vector<Rec*> all = this->Contents();
        return std::count(all.begin(), all.end(), twice.get());
    };
    EXPECT_EQ(count(), 2);
    EXPECT_TRUE(c.detach(twice));
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(c.find(twice).get(), twice.get());
    EXPECT_TRUE(c.detach(twice));
    EXPECT_EQ(count(), 0);
    EXPECT_FALSE(c.detach(twice));
    EXPECT_EQ(this->Contents(), std::vector<Rec*>{other.get()});
}

TYPED_TEST_P(ContainerConformance, IteratorOfAnUnownedContainerIsRefused) {
    // Made without an owner, so iterator() must throw logic_error. peek afterwards must still
    // work, and the container is released by hand because nothing owns it.
    typename TypeParam::Impl* unowned = TypeParam::create();
    RecHandle r(new Rec(1));
    unowned->attach(r);
    EXPECT_THROW(unowned->iterator(), std::logic_error);
    EXPECT_EQ(unowned->peek(false).get(), r.get());  // the lock was left again
    unowned->Release();
}

// googletest reports an error when a TYPED_TEST_P is defined but missing from this list.
REGISTER_TYPED_TEST_SUITE_P(
    ContainerConformance, EmptyContainerGivesEmptyResults,
    WalksForwardThenBackThenStopsBeyondEitherEnd, RewindOneStandsOnFirstAnyOtherOnLast,
    EndOperationsTakeFirstOrLast, PopOfTheOnlyElementEmptiesTheContainer,
    FindDetachAndPumpUseTheProbe, ProbesMatchingNothingChangeNothing,
    EveryChangeMarksEveryIteratorUntilRewind, IteratorOfAnEmptyContainerSeesAttachAfterRewind,
    ContainerOutlivesItsOwnerWhileAnIteratorExists, DestroyingTheContainerReleasesEveryElement,
    ClearRemovesAndReleasesEverything, DuplicateHandleIsKeptTwiceAndDetachedOneAtATime,
    IteratorOfAnUnownedContainerIsRefused);

}  // namespace quorvel_test

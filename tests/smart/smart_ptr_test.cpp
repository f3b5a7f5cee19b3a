#include <quorvel/smart/smart_ptr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <concepts>
#include <functional>
#include <latch>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>
#include "support/slot.h"

#include "platform/alloc_failure.h"
#include "platform/recording_presenter.h"

namespace {

using SMART_PTR_Quorvel::dynamicCast;
using SMART_PTR_Quorvel::Ref_Ptr;
using SMART_PTR_Quorvel::Smart_Ptr;

// Constructions and destructions of the objects of one test.
struct Tally {
    std::atomic<int> constructed{0};
    std::atomic<int> destroyed{0};
};

// A counted object. `alive` is checked through handles: reading it after destruction
// is a use after free that the address sanitizer build reports.
class Base {
  public:
    explicit Base(Tally& tally) : tally_(tally) { ++tally_.constructed; }
    virtual ~Base() {
        alive = false;
        ++tally_.destroyed;
    }
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;

    bool alive = true;

  private:
    Tally& tally_;
};

class Derived : public Base {
  public:
    using Base::Base;
};

class Other : public Base {
  public:
    using Base::Base;
};

// Destroy routines are plain function pointers, so their calls are counted globally;
// each test resets the counts through the fixture.
std::atomic<int> routineCalls{0};
std::atomic<int> routineNullCalls{0};

template <class T>
void CountingDelete(T* object) {
    ++routineCalls;
    if (object == nullptr) {
        ++routineNullCalls;
    }
    delete object;
}

class SmartPtr : public testing::Test {
  protected:
    void SetUp() override {
        routineCalls = 0;
        routineNullCalls = 0;
    }
    Tally tally;
};

// --- What must not compile -------------------------------------------------------

// Taking ownership of a raw pointer is always spelled out.
static_assert(std::is_constructible_v<Smart_Ptr<Base>, Base*>);
static_assert(!std::is_convertible_v<Base*, Smart_Ptr<Base>>);
// No handle of one type from a handle of another without the checked down-cast: the
// two packages would not share a counter and the object would be destroyed twice.
static_assert(!std::is_constructible_v<Smart_Ptr<Derived>, const Smart_Ptr<Base>&>);
static_assert(!std::is_convertible_v<Smart_Ptr<Base>, Smart_Ptr<Derived>>);
static_assert(!std::is_constructible_v<Smart_Ptr<Base>, const Smart_Ptr<Derived>&>);
static_assert(std::is_constructible_v<Smart_Ptr<Derived>, const Smart_Ptr<Base>&,
                                      SMART_PTR_Quorvel::DynamicCast>);
// A weak handle gives no access to the object, and converts to a strong one only
// explicitly; a strong handle becomes weak only explicitly.
template <class W>
concept Dereferenceable = requires(W weak) {
    *weak;
}
|| requires(W weak) {
    weak.operator->();
}
|| requires(W weak) {
    weak.get();
};
static_assert(Dereferenceable<Smart_Ptr<Base>>);
static_assert(!Dereferenceable<Ref_Ptr<Base>>);
static_assert(!std::is_convertible_v<Ref_Ptr<Base>, Smart_Ptr<Base>>);
static_assert(std::is_constructible_v<Smart_Ptr<Base>, const Ref_Ptr<Base>&>);
static_assert(!std::is_convertible_v<Smart_Ptr<Base>, Ref_Ptr<Base>>);
// Handles are one pointer wide: they travel by value everywhere.
static_assert(sizeof(Smart_Ptr<Base>) == sizeof(void*));
static_assert(sizeof(Ref_Ptr<Base>) == sizeof(void*));

// --- Ownership and release order -------------------------------------------------

// Four handles on one object (the original, a copy, a copy of the copy and an assigned
// handle), dropped in every order: the object goes exactly once, with the last.
TEST_F(SmartPtr, ObjectDestroyedOnceAfterTheLastOfFourHandlesInEveryOrder) {
    std::array<int, 4> order = {0, 1, 2, 3};
    do {
        SCOPED_TRACE(testing::PrintToString(order));
        Tally local;
        std::array<quorvel_test::Slot<Smart_Ptr<Base>>, 4> handles;
        handles[0].emplace(new Base(local));
        handles[1].emplace(*handles[0]);
        handles[2].emplace(*handles[1]);
        handles[3].emplace();
        *handles[3] = *handles[0];
        for (const auto& handle : handles) {
            EXPECT_EQ(handle->get(), handles[0]->get());
        }
        for (std::size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(local.destroyed.load(), 0);
            EXPECT_TRUE((*handles[order[i]])->alive);
            handles[order[i]].reset();
        }
        EXPECT_EQ(local.destroyed.load(), 1);
        EXPECT_EQ(local.constructed.load(), 1);
    } while (std::next_permutation(order.begin(), order.end()));
}

// The two makers of handles whose locks are made only when first needed: a handle taking
// an object over, and an object made in one block with its counter (MadeTogether).
enum class LazyMaker { kTakesObject, kMadeTogether };
constexpr std::array<LazyMaker, 2> kLazyMakers = {LazyMaker::kTakesObject,
                                                  LazyMaker::kMadeTogether};

Smart_Ptr<Base> MakeLazy(LazyMaker maker, Tally& tally) {
    if (maker == LazyMaker::kMadeTogether) {
        return Smart_Ptr<Base>::MadeTogether<Derived>(tally);
    }
    return Smart_Ptr<Base>(new Derived(tally), SMART_PTR_Quorvel::locksWhenNeeded);
}

// A handle whose locks are made only when first needed shares, down-casts, expires and
// releases as any other, whichever handle goes last: the original, a copy, a down-cast
// sharing its counter, or a strong handle from a weak one; also when the original is never
// copied and only a down-cast shares its counter. Both makers alike (the address sanitizer
// build sees the block of a made-together object freed once, as a whole).
TEST_F(SmartPtr, LocksWhenNeededBehavesAsAnyHandleInEveryReleaseOrder) {
    for (LazyMaker maker : kLazyMakers) {
        SCOPED_TRACE(maker == LazyMaker::kMadeTogether ? "made together" : "takes the object");
        std::array<int, 4> order = {0, 1, 2, 3};
        do {
            SCOPED_TRACE(testing::PrintToString(order));
            Tally local;
            quorvel_test::Slot<Smart_Ptr<Base>> original(std::in_place, MakeLazy(maker, local));
            Base* object = original->get();
            EXPECT_EQ(local.constructed.load(), 1);
            Ref_Ptr<Base> weak(*original);
            quorvel_test::Slot<Smart_Ptr<Base>> copy(*original);
            quorvel_test::Slot<Smart_Ptr<Derived>> cast(std::in_place, *original, dynamicCast);
            quorvel_test::Slot<Smart_Ptr<Base>> fromWeak(std::in_place, weak);
            EXPECT_EQ(cast->get(), object);
            EXPECT_EQ(fromWeak->get(), object);
            std::array<std::function<void()>, 4> drops = {
                [&] { original.reset(); }, [&] { copy.reset(); }, [&] { cast.reset(); },
                [&] { fromWeak.reset(); }};
            for (int step : order) {
                EXPECT_EQ(local.destroyed.load(), 0);
                drops[static_cast<size_t>(step)]();
            }
            EXPECT_EQ(local.destroyed.load(), 1);
            EXPECT_TRUE(Smart_Ptr<Base>(weak).isNull());
        } while (std::next_permutation(order.begin(), order.end()));
        for (bool castGoesFirst : {false, true}) {
            Tally local;
            quorvel_test::Slot<Smart_Ptr<Base>> original(std::in_place, MakeLazy(maker, local));
            quorvel_test::Slot<Smart_Ptr<Derived>> cast(std::in_place, *original, dynamicCast);
            (castGoesFirst ? cast.reset() : original.reset());
            EXPECT_EQ(local.destroyed.load(), 0);
            EXPECT_TRUE(castGoesFirst ? (*original)->alive : (*cast)->alive);
            (castGoesFirst ? original.reset() : cast.reset());
            EXPECT_EQ(local.destroyed.load(), 1);
        }
    }
}

TEST_F(SmartPtr, LocksWhenNeededIsTwoAllocationsAndDisposesOfTheObjectOnFailure) {
    quorvel_test::RecordingPresenter quiet;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        SetUp();
        Tally local;
        Base* object = new Base(local);
        bool threw = false;
        bool fired = false;
        {
            quorvel_test::FailNthAllocation fail(n);
            try {
                Smart_Ptr<Base> handle(object, SMART_PTR_Quorvel::locksWhenNeeded);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            fired = fail.fired();
        }
        EXPECT_EQ(threw, fired);
        EXPECT_EQ(local.destroyed.load(), 1);
        if (!fired) {
            EXPECT_EQ(n, 3) << "a package and a counter, no lock until one is needed";
            break;
        }
    }
}

// An object made together with its counter is two allocations (the block and the package);
// when either fails nothing is left behind: an object made is destroyed once.
TEST_F(SmartPtr, MadeTogetherIsTwoAllocationsAndLeavesNothingOnFailure) {
    quorvel_test::RecordingPresenter quiet;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        SetUp();
        Tally local;
        bool threw = false;
        bool fired = false;
        {
            quorvel_test::FailNthAllocation fail(n);
            try {
                Smart_Ptr<Base> handle = Smart_Ptr<Base>::MadeTogether<Derived>(local);
                EXPECT_TRUE(handle->alive);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            fired = fail.fired();
        }
        EXPECT_EQ(threw, fired);
        EXPECT_EQ(local.destroyed.load(), local.constructed.load());
        if (!fired) {
            EXPECT_EQ(n, 3) << "one block for the object and its counter, and a package";
            break;
        }
    }
}

// Taking a handle over moves its reference: no object is destroyed or shared anew, and
// the emptied handle is a null handle that may be copied, weakened and dropped.
TEST_F(SmartPtr, TakeOverLeavesANullHandle) {
    Smart_Ptr<Base> source(new Base(tally));
    Base* object = source.get();
    Ref_Ptr<Base> weak(source);
    {
        Smart_Ptr<Base> taken(source, SMART_PTR_Quorvel::takeOver);
        EXPECT_EQ(taken.get(), object);
        EXPECT_TRUE(source.isNull());
        Smart_Ptr<Base> copyOfEmpty(source);
        Ref_Ptr<Base> weakOfEmpty(copyOfEmpty);
        EXPECT_TRUE(Smart_Ptr<Base>(weakOfEmpty).isNull());
        EXPECT_EQ(tally.destroyed.load(), 0);
    }
    EXPECT_EQ(tally.destroyed.load(), 1);
    EXPECT_TRUE(Smart_Ptr<Base>(weak).isNull());
    source = Smart_Ptr<Base>(new Base(tally));
    EXPECT_FALSE(source.isNull());
}

TEST_F(SmartPtr, DestroyRoutineReplacesDeleteAndRunsOnceWithTheLastHandle) {
    Base* object = new Base(tally);
    quorvel_test::Slot<Smart_Ptr<Base>> first(std::in_place, object, &CountingDelete<Base>);
    quorvel_test::Slot<Smart_Ptr<Base>> second(*first);
    first.reset();
    EXPECT_EQ(routineCalls.load(), 0);
    EXPECT_EQ((*second).get(), object);
    second.reset();
    EXPECT_EQ(routineCalls.load(), 1);
    EXPECT_EQ(tally.destroyed.load(), 1);
}

TEST_F(SmartPtr, AssignmentReleasesTheOldObject) {
    Tally otherTally;
    Smart_Ptr<Base> target(new Base(tally));
    Smart_Ptr<Base> source(new Base(otherTally));
    target = source;
    EXPECT_EQ(tally.destroyed.load(), 1);
    EXPECT_EQ(target.get(), source.get());
    EXPECT_EQ(otherTally.destroyed.load(), 0);
}

TEST_F(SmartPtr, SelfAssignmentKeepsTheCounts) {
    {
        Smart_Ptr<Base> handle(new Base(tally));
        Smart_Ptr<Base>& alias = handle;
        handle = alias;
        EXPECT_TRUE(handle->alive);
        Smart_Ptr<Base> copy(handle);
        copy = handle;  // two handles on the same package
        handle = copy;
        EXPECT_EQ(tally.destroyed.load(), 0);
    }
    EXPECT_EQ(tally.destroyed.load(), 1);
    {
        Smart_Ptr<Base> strong(new Base(tally));
        Ref_Ptr<Base> weak(strong);
        Ref_Ptr<Base>& alias = weak;
        weak = alias;
        EXPECT_EQ(weak.lock().get(), strong.get());
    }
    EXPECT_EQ(tally.destroyed.load(), 2);
}

// --- Null handles ----------------------------------------------------------------

TEST_F(SmartPtr, NullHandlesHoldNoObjectAndDestroyNothing) {
    {
        Smart_Ptr<Base> defaulted;
        EXPECT_TRUE(defaulted.isNull());
        EXPECT_EQ(defaulted.get(), nullptr);
        Smart_Ptr<Base> copy(defaulted);
        Smart_Ptr<Base> assigned(new Base(tally));
        assigned = copy;
        EXPECT_TRUE(assigned.isNull());
        EXPECT_EQ(tally.destroyed.load(), 1);  // only the object that was replaced
        Smart_Ptr<Base> fromNullPointer(static_cast<Base*>(nullptr));
        EXPECT_TRUE(fromNullPointer.isNull());
    }
    EXPECT_EQ(tally.constructed.load(), 1);
    EXPECT_EQ(tally.destroyed.load(), 1);
}

TEST_F(SmartPtr, DestroyRoutineOfANullHandleIsCalledOnceWithNull) {
    quorvel_test::Slot<Smart_Ptr<Base>> first(std::in_place, nullptr, &CountingDelete<Base>);
    quorvel_test::Slot<Smart_Ptr<Base>> second(*first);
    EXPECT_TRUE(second->isNull());
    first.reset();
    EXPECT_EQ(routineCalls.load(), 0);
    second.reset();
    EXPECT_EQ(routineCalls.load(), 1);
    EXPECT_EQ(routineNullCalls.load(), 1);
}

// --- Weak handles ----------------------------------------------------------------

TEST_F(SmartPtr, WeakHandleGivesTheObjectWhileItLivesAndNullAfterwards) {
    quorvel_test::Slot<Smart_Ptr<Base>> strong(std::in_place, new Base(tally));
    Ref_Ptr<Base> weak(*strong);
    Ref_Ptr<Base> weakCopy(weak);
    {
        Smart_Ptr<Base> again = weak.lock();
        EXPECT_EQ(again.get(), strong->get());
        strong.reset();
        EXPECT_EQ(tally.destroyed.load(), 0) << "a strong handle from the weak one keeps it";
        EXPECT_TRUE(again->alive);
    }
    EXPECT_EQ(tally.destroyed.load(), 1);
    // The package outlives the object as long as a weak handle refers to it.
    EXPECT_TRUE(weak.lock().isNull());
    EXPECT_TRUE(Smart_Ptr<Base>(weakCopy).isNull());
    Ref_Ptr<Base> assigned;
    assigned = weakCopy;
    EXPECT_TRUE(assigned.lock().isNull());
    EXPECT_EQ(tally.destroyed.load(), 1);
}

TEST_F(SmartPtr, DefaultWeakHandleNeverGivesAnObject) {
    Ref_Ptr<Base> weak;
    EXPECT_TRUE(weak.lock().isNull());
    Smart_Ptr<Base> strong(new Base(tally));
    weak = Ref_Ptr<Base>(strong);
    EXPECT_EQ(weak.lock().get(), strong.get());
}

// --- Dynamic down-cast -----------------------------------------------------------

// Base handle with or without a routine, derived handle with or without one, released
// in both orders: the object lives while either lives and is destroyed once, by the
// way of the package that drops the shared count to zero.
TEST_F(SmartPtr, SuccessfulDownCastSharesTheObject) {
    for (bool baseRoutine : {false, true}) {
        for (bool derivedRoutine : {false, true}) {
            for (bool derivedLast : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "base routine " << baseRoutine << ", derived routine "
                             << derivedRoutine << ", derived released last " << derivedLast);
                SetUp();
                Tally local;
                auto* object = new Derived(local);
                quorvel_test::Slot<Smart_Ptr<Base>> base;
                if (baseRoutine) {
                    base.emplace(object, &CountingDelete<Base>);
                } else {
                    base.emplace(object);
                }
                quorvel_test::Slot<Smart_Ptr<Derived>> derived;
                if (derivedRoutine) {
                    derived.emplace(*base, dynamicCast, &CountingDelete<Derived>);
                } else {
                    derived.emplace(*base, dynamicCast);
                }
                EXPECT_EQ(derived->get(), object);
                quorvel_test::Slot<Smart_Ptr<Derived>> derivedCopy(*derived);

                auto releaseFirst = [&] { derivedLast ? base.reset() : derived.reset(); };
                auto releaseLast = [&] { derivedLast ? derived.reset() : base.reset(); };
                releaseFirst();
                EXPECT_EQ(local.destroyed.load(), 0);
                derivedCopy.reset();
                EXPECT_EQ(local.destroyed.load(), 0);
                releaseLast();
                EXPECT_EQ(local.destroyed.load(), 1);
                bool lastHadRoutine = derivedLast ? derivedRoutine : baseRoutine;
                EXPECT_EQ(routineCalls.load(), lastHadRoutine ? 1 : 0);
            }
        }
    }
}

TEST_F(SmartPtr, DownCastKeepsWeakHandlesPerPackage) {
    Smart_Ptr<Base> base(new Derived(tally));
    quorvel_test::Slot<Smart_Ptr<Derived>> derived(std::in_place, base, dynamicCast);
    Ref_Ptr<Derived> weakDerived(*derived);
    derived.reset();
    // The derived package has expired although the object lives on through `base`.
    EXPECT_TRUE(weakDerived.lock().isNull());
    EXPECT_TRUE(base->alive);
    EXPECT_EQ(tally.destroyed.load(), 0);
}

TEST_F(SmartPtr, FailedDownCastGivesAnIndependentNull) {
    struct Case {
        const char* name;
        bool nullSource;
        bool withRoutine;
    };
    for (const Case& test :
         {Case{"wrong type", false, false}, Case{"wrong type, routine", false, true},
          Case{"null source", true, false}, Case{"null source, routine", true, true}}) {
        SCOPED_TRACE(test.name);
        SetUp();
        Tally local;
        Smart_Ptr<Base> source =
            test.nullSource ? Smart_Ptr<Base>() : Smart_Ptr<Base>(new Other(local));
        {
            quorvel_test::Slot<Smart_Ptr<Derived>> cast;
            if (test.withRoutine) {
                cast.emplace(source, dynamicCast, &CountingDelete<Derived>);
            } else {
                cast.emplace(source, dynamicCast);
            }
            EXPECT_TRUE(cast->isNull());
            Smart_Ptr<Derived> copy(*cast);
            cast.reset();
            EXPECT_TRUE(copy.isNull());
        }
        // The routine of a null package is still called, with null; the source is untouched.
        EXPECT_EQ(routineCalls.load(), test.withRoutine ? 1 : 0);
        EXPECT_EQ(routineNullCalls.load(), routineCalls.load());
        EXPECT_EQ(local.destroyed.load(), 0);
        if (!test.nullSource) {
            EXPECT_TRUE(source->alive);
        }
    }
}

// --- An object that refers to its own package ------------------------------------

// Holds a weak handle to its own package and hands out strong handles to itself. Its
// destructor drops that weak handle while the package's Release is still running.
class SelfReferring {
  public:
    explicit SelfReferring(Tally& tally) : tally_(tally) { ++tally_.constructed; }
    ~SelfReferring() { ++tally_.destroyed; }
    Smart_Ptr<SelfReferring> Me() const { return self.lock(); }

    Ref_Ptr<SelfReferring> self;

  private:
    Tally& tally_;
};

Smart_Ptr<SelfReferring> MakeSelfReferring(Tally& tally, bool withRoutine) {
    Smart_Ptr<SelfReferring> handle =
        withRoutine
            ? Smart_Ptr<SelfReferring>(new SelfReferring(tally), &CountingDelete<SelfReferring>)
            : Smart_Ptr<SelfReferring>(new SelfReferring(tally));
    handle->self = Ref_Ptr<SelfReferring>(handle);
    return handle;
}

TEST_F(SmartPtr, ObjectDroppingAWeakHandleToItsOwnPackageIsFreedOnce) {
    for (bool withRoutine : {true, false}) {
        SCOPED_TRACE(withRoutine ? "with destroy routine" : "without destroy routine");
        SetUp();
        Tally local;
        {
            Smart_Ptr<SelfReferring> handle = MakeSelfReferring(local, withRoutine);
            Smart_Ptr<SelfReferring> me = handle->Me();
            EXPECT_EQ(me.get(), handle.get());
        }
        EXPECT_EQ(local.destroyed.load(), 1);
        EXPECT_EQ(routineCalls.load(), withRoutine ? 1 : 0);
    }
}

// --- Allocation failure ----------------------------------------------------------

// Every allocation made while creating a package may fail: the caller gets
// std::bad_alloc, the object is disposed of exactly once, and nothing leaks (the leak
// sanitizer build checks the last point).
TEST_F(SmartPtr, AllocationFailureWhileCreatingAPackageDisposesOfTheObject) {
    quorvel_test::RecordingPresenter quiet;  // the lock factory's box lands here
    for (bool withRoutine : {false, true}) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(testing::Message() << "routine " << withRoutine << ", allocation " << n);
            SetUp();
            Tally local;
            Base* object = new Base(local);
            bool threw = false;
            bool fired = false;
            {
                quorvel_test::FailNthAllocation fail(n);
                try {
                    if (withRoutine) {
                        Smart_Ptr<Base> handle(object, &CountingDelete<Base>);
                    } else {
                        Smart_Ptr<Base> handle(object);
                    }
                } catch (const std::bad_alloc&) {
                    threw = true;
                }
                fired = fail.fired();
            }
            EXPECT_EQ(threw, fired);
            EXPECT_EQ(local.destroyed.load(), 1);
            EXPECT_EQ(routineCalls.load(), withRoutine ? 1 : 0);
            if (!fired) {
                EXPECT_EQ(n, 5) << "a package, a counter and two locks";
                break;
            }
        }
    }
}

TEST_F(SmartPtr, AllocationFailureInADownCastLeavesTheSourceAlone) {
    quorvel_test::RecordingPresenter quiet;
    Smart_Ptr<Base> base(new Derived(tally));
    for (int n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        bool threw = false;
        bool fired = false;
        {
            quorvel_test::FailNthAllocation fail(n);
            try {
                Smart_Ptr<Derived> derived(base, dynamicCast);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            fired = fail.fired();
        }
        EXPECT_EQ(threw, fired);
        EXPECT_TRUE(base->alive);
        EXPECT_EQ(tally.destroyed.load(), 0);
        if (!fired) {
            break;
        }
    }
    Smart_Ptr<Base> last(base);
    base = Smart_Ptr<Base>();
    EXPECT_EQ(tally.destroyed.load(), 0);
    last = Smart_Ptr<Base>();
    EXPECT_EQ(tally.destroyed.load(), 1);
}

// --- Several threads -------------------------------------------------------------

constexpr int kThreads = 4;
constexpr int kCopiesPerThread = 200;

class SmartPtrThreads : public SmartPtr {};

// Each thread copies the shared handle many times (copying, assigning, dropping),
// then all drop their copies at once while the main thread drops the original.
TEST_F(SmartPtrThreads, CopiesReleasedFromSeveralThreadsDestroyOnce) {
    quorvel_test::Slot<Smart_Ptr<Base>> original(std::in_place, new Base(tally));
    std::latch copied(kThreads + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            std::vector<Smart_Ptr<Base>> copies;
            copies.reserve(kCopiesPerThread);
            for (int i = 0; i < kCopiesPerThread; ++i) {
                copies.push_back(*original);
                if (i > 0) {
                    copies[i - 1] = copies[i];
                }
            }
            EXPECT_TRUE(copies.back()->alive);
            copied.arrive_and_wait();
            while (!copies.empty()) {
                copies.pop_back();
            }
        });
    }
    copied.arrive_and_wait();
    original.reset();
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(tally.destroyed.load(), 1);
}

// Threads turn a weak handle into strong ones while the strong handles go away: each
// result is either null or an object that stays alive while it is held.
TEST_F(SmartPtrThreads, WeakHandlesRaceWithTheLastStrongRelease) {
    for (int round = 0; round < 20; ++round) {
        Tally local;
        quorvel_test::Slot<Smart_Ptr<Base>> strong(std::in_place, new Base(local));
        Ref_Ptr<Base> weak(*strong);
        std::latch start(kThreads + 1);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                Ref_Ptr<Base> mine(weak);
                start.arrive_and_wait();
                for (int i = 0; i < 50; ++i) {
                    Smart_Ptr<Base> got = mine.lock();
                    if (!got.isNull()) {
                        EXPECT_TRUE(got->alive);
                    }
                }
            });
        }
        start.arrive_and_wait();
        strong.reset();
        for (std::thread& t : threads) {
            t.join();
        }
        EXPECT_EQ(local.destroyed.load(), 1);
        EXPECT_TRUE(weak.lock().isNull());
    }
}

// A base and a derived package share one counter; their handles go on two threads. Also
// for an object made in one block with its counter, which either thread may free.
TEST_F(SmartPtrThreads, DownCastHandlesReleasedOnTwoThreadsDestroyOnce) {
    for (int round = 0; round < 100; ++round) {
        Tally local;
        auto* base =
            new Smart_Ptr<Base>(round % 2 == 0 ? Smart_Ptr<Base>(new Derived(local))
                                               : MakeLazy(LazyMaker::kMadeTogether, local));
        auto* derived = new Smart_Ptr<Derived>(*base, dynamicCast);
        std::latch start(2);
        std::thread other([&] {
            std::vector<Smart_Ptr<Derived>> copies(20, *derived);
            start.arrive_and_wait();
            copies.clear();
            delete derived;
        });
        std::vector<Smart_Ptr<Base>> copies(20, *base);
        start.arrive_and_wait();
        copies.clear();
        delete base;
        other.join();
        EXPECT_EQ(local.destroyed.load(), 1);
    }
}

// Self-referring objects released from several threads at once.
TEST_F(SmartPtrThreads, SelfReferringObjectReleasedFromSeveralThreadsIsFreedOnce) {
    Tally local;
    quorvel_test::Slot<Smart_Ptr<SelfReferring>> original(std::in_place,
                                                          MakeSelfReferring(local, true));
    std::latch start(kThreads + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            std::vector<Smart_Ptr<SelfReferring>> mine;
            for (int i = 0; i < 20; ++i) {
                mine.push_back((*original)->Me());
            }
            start.arrive_and_wait();
            mine.clear();
        });
    }
    start.arrive_and_wait();
    original.reset();
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(local.destroyed.load(), 1);
    EXPECT_EQ(routineCalls.load(), 1);
}

// Copies and weak handles of a handle whose locks are made when first needed, taken from
// several threads at once: the threads race to make the locks and agree on one; the object
// goes once, with the last handle.
TEST_F(SmartPtrThreads, LocksWhenNeededMadeOnceUnderRacingCopies) {
    constexpr int kThreads = 4;
    for (int round = 0; round < 20; ++round) {
        Tally local;
        quorvel_test::Slot<Smart_Ptr<Base>> original(std::in_place, new Base(local),
                                                     SMART_PTR_Quorvel::locksWhenNeeded);
        std::latch start(kThreads);
        std::latch copied(kThreads + 1);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                std::vector<Smart_Ptr<Base>> copies;
                std::vector<Ref_Ptr<Base>> weaks;
                for (int i = 0; i < 20; ++i) {
                    if ((i + t) % 2 == 0) {
                        copies.push_back(*original);
                    } else {
                        weaks.emplace_back(*original);
                    }
                }
                copied.arrive_and_wait();
                for (const Ref_Ptr<Base>& weak : weaks) {
                    Smart_Ptr<Base> back(weak);
                    EXPECT_TRUE(back.isNull() || back->alive);
                }
            });
        }
        copied.arrive_and_wait();
        original.reset();
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(local.destroyed.load(), 1);
    }
}

}  // namespace

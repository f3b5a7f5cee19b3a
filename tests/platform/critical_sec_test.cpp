#include <quorvel/platform/critical_sec.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/alloc_failure.h"
#include "platform/recording_presenter.h"
#include "support/capture_reports.h"

namespace {

using CRITICAL_SEC_Quorvel::CriticalSecHamdle;
using CRITICAL_SEC_Quorvel::FactoryCriticalSecCreate;
using CRITICAL_SEC_Quorvel::ICriticalSec;

using LockPtr = std::unique_ptr<ICriticalSec>;

void SpinUntil(const std::atomic<bool>& flag) {
    while (!flag.load()) {
        std::this_thread::yield();
    }
}

// Gives a thread that should stay blocked a chance to run. Only ever used before
// asserting that something has NOT happened yet, which a correct lock guarantees.
void LetOthersRun() {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

// True when a thread other than the caller can take and release the lock. A lock left
// held hangs here, which the test runner reports as a timeout.
bool AnotherThreadCanEnter(ICriticalSec* lock) {
    std::atomic<bool> entered{false};
    std::thread other([&] {
        CriticalSecHamdle hold(lock);
        entered = true;
    });
    other.join();
    return entered.load();
}

TEST(CriticalSec, FactoryMakesAFreeLock) {
    LockPtr lock(FactoryCriticalSecCreate());
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(AnotherThreadCanEnter(lock.get()));
}

TEST(CriticalSec, OwnerReentersWithoutBlockingAndLeavesOncePerEnter) {
    LockPtr lock(FactoryCriticalSecCreate());
    lock->Enter();
    lock->Enter();
    {
        CriticalSecHamdle third(lock.get());  // nested scoped entry by the owner
    }
    lock->Leave();
    lock->Leave();
    EXPECT_TRUE(AnotherThreadCanEnter(lock.get()));
}

TEST(CriticalSec, ScopedHolderReleasesWhenLeftByException) {
    LockPtr lock(FactoryCriticalSecCreate());
    lock->Enter();  // an outer level that must survive the exception
    EXPECT_THROW(
        {
            CriticalSecHamdle hold(lock.get());
            throw std::runtime_error("leaving the scope");
        },
        std::runtime_error);
    lock->Leave();  // balances the outer level: the holder must have left exactly once
    EXPECT_TRUE(AnotherThreadCanEnter(lock.get()));
}

TEST(CriticalSec, FactoryShowsItsOwnBoxAndRethrowsOnAllocationFailure) {
    quorvel_test::CaptureReports centreReports;
    quorvel_test::RecordingPresenter presenter;
    bool threw = false;
    {
        quorvel_test::FailNthAllocation failFirst(1);
        try {
            delete FactoryCriticalSecCreate();
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        EXPECT_TRUE(failFirst.fired());
    }
    EXPECT_TRUE(threw);
    using Shown = quorvel_test::RecordingPresenter::Shown;
    EXPECT_EQ(presenter.shown(),
              (std::vector<Shown>{{true, "CRITICAL_SEC_Quorvel::FactoryCriticalSecCreate())"}}));
    EXPECT_EQ(centreReports.count(), 0u) << "the lock factory bypasses the error message centre";
}

// The lock is entered before the process has a second thread and left after one started
// (run as its own process, as CTest does, the test begins single-threaded): the new
// thread waits for the owner's last Leave, gets the lock, and leaves it free.
TEST(CriticalSecThreads, SecondThreadWaitsUntilTheOwnersLastLeave) {
    LockPtr lock(FactoryCriticalSecCreate());
    lock->Enter();
    lock->Enter();
    std::atomic<bool> aboutToEnter{false};
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        aboutToEnter = true;
        lock->Enter();
        acquired = true;
        lock->Leave();
    });
    SpinUntil(aboutToEnter);
    LetOthersRun();
    EXPECT_FALSE(acquired.load()) << "entered while the owner held two levels";
    lock->Leave();
    LetOthersRun();
    EXPECT_FALSE(acquired.load()) << "entered while the owner still held one level";
    lock->Leave();
    other.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_TRUE(AnotherThreadCanEnter(lock.get()));
}

TEST(CriticalSecThreads, DestructionWaitsForAHolderOnAnotherThread) {
    ICriticalSec* lock = FactoryCriticalSecCreate();
    std::atomic<bool> held{false};
    std::atomic<bool> mayLeave{false};
    std::atomic<bool> leaving{false};
    std::thread holder([&] {
        lock->Enter();
        held = true;
        SpinUntil(mayLeave);
        LetOthersRun();  // the destructor is running meanwhile and must keep waiting
        leaving = true;
        lock->Leave();
    });
    SpinUntil(held);
    mayLeave = true;
    delete lock;
    EXPECT_TRUE(leaving.load()) << "the lock was destroyed before its holder left it";
    holder.join();
}

TEST(CriticalSecThreads, ExcludesOtherThreadsAcrossNestedEntries) {
    LockPtr lock(FactoryCriticalSecCreate());
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    long guarded = 0;  // plain on purpose: only the lock protects it
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                CriticalSecHamdle outer(lock.get());
                long seen = guarded;
                CriticalSecHamdle inner(lock.get());
                guarded = seen + 1;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(guarded, long{kThreads} * kRounds);
}

// The owner holds the lock while every other thread queues up behind it (spinning,
// then sleeping in the kernel); each release must hand the lock on until all have had
// it, and the plain counter shows that they had it one at a time.
TEST(CriticalSecThreads, EveryQueuedThreadGetsTheLockInTurn) {
    constexpr int kWaiters = 6;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        LockPtr lock(FactoryCriticalSecCreate());
        long guarded = 0;  // plain on purpose: only the lock protects it
        std::atomic<int> started{0};
        lock->Enter();
        std::vector<std::thread> waiters;
        for (int t = 0; t < kWaiters; ++t) {
            waiters.emplace_back([&] {
                ++started;
                CriticalSecHamdle hold(lock.get());
                long seen = guarded;
                std::this_thread::yield();  // invites another thread into the section
                guarded = seen + 1;
            });
        }
        while (started.load() < kWaiters) {
            std::this_thread::yield();
        }
        if (round % 2 == 0) {
            LetOthersRun();  // long enough for the waiters to fall asleep
        }
        EXPECT_EQ(guarded, 0) << "a waiter entered while the owner held the lock";
        lock->Leave();
        for (std::thread& waiter : waiters) {
            waiter.join();
        }
        EXPECT_EQ(guarded, kWaiters);
        EXPECT_TRUE(AnotherThreadCanEnter(lock.get()));
    }
}

// The memory of freed locks is reused for new ones (the block pool hands it out again
// on the freeing thread): a lock made where another one was used and freed starts
// free and unowned.
TEST(CriticalSecThreads, RecycledLocksStartFree) {
    std::vector<ICriticalSec*> made;
    for (int i = 0; i < 50; ++i) {
        made.push_back(FactoryCriticalSecCreate());
    }
    std::thread([&] {
        for (ICriticalSec* lock : made) {
            lock->Enter();
            lock->Enter();
            lock->Leave();
            lock->Leave();
            delete lock;
        }
        for (int i = 0; i < 50; ++i) {
            LockPtr recycled(FactoryCriticalSecCreate());
            EXPECT_TRUE(AnotherThreadCanEnter(recycled.get()));
            recycled->Enter();
            recycled->Leave();
        }
    }).join();
}

}  // namespace

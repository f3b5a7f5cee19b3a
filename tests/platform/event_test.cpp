#include <quorvel/platform/event.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/alloc_failure.h"
#include "support/capture_reports.h"

namespace {

using EVENT_Quorvel::CEventWin32;
using EVENT_Quorvel::IEvent;
using EVENT_Quorvel::TheFactoryEvent;

using EventPtr = std::unique_ptr<IEvent>;

constexpr const wchar_t* kCouldNotCreate = L"Could not create Event.(CEventWin32::CEventWin32())";
constexpr const wchar_t* kCouldNotAllocate = L"Could not allocate.(CFactoryEventWin32::Create())";

void SpinUntil(const std::atomic<int>& value, int wanted) {
    while (value.load() < wanted) {
        std::this_thread::yield();
    }
}

// Gives a thread that should stay blocked a chance to run. Only ever used before
// asserting that something has NOT happened yet, which a correct event guarantees.
void LetOthersRun() {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

// Makes the platform refuse events while alive.
class EventCreationFails {
  public:
    EventCreationFails() { PLATFORM_Quorvel::SetEventCreationFails(true); }
    ~EventCreationFails() { PLATFORM_Quorvel::SetEventCreationFails(false); }
};

TEST(Event, FactoryMakesAnUnsignalledEventThatASetReleases) {
    ASSERT_NE(TheFactoryEvent, nullptr);
    EventPtr event(TheFactoryEvent->Create());
    ASSERT_NE(event, nullptr);
    EXPECT_NE(event->Set(), 0);
    EXPECT_EQ(event->Wait(), 0u);
}

TEST(Event, FailedCreationThroughTheFactoryReportsTwiceInOrderAndThrows) {
    quorvel_test::CaptureReports reports;
    EventCreationFails failing;
    EXPECT_THROW(delete TheFactoryEvent->Create(), std::bad_alloc);
    EXPECT_EQ(reports.wide(), (std::vector<std::wstring>{kCouldNotCreate, kCouldNotAllocate}));
    EXPECT_TRUE(reports.multibyte().empty());
}

TEST(Event, FailedCreationWithoutTheFactoryReportsOnce) {
    quorvel_test::CaptureReports reports;
    EventCreationFails failing;
    EXPECT_THROW(CEventWin32 event, std::bad_alloc);
    EXPECT_EQ(reports.wide(), std::vector<std::wstring>{kCouldNotCreate});
}

// Walks every allocation of Create: each refusal gives the reports of its kind and
// std::bad_alloc, and nothing leaks (checked by the leak sanitizer build).
TEST(Event, AllocationFailureAnywhereInCreateReportsAndThrows) {
    quorvel_test::CaptureReports reports;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        reports.reset();
        bool threw = false;
        bool fired = false;
        {
            quorvel_test::FailNthAllocation fail(n);
            try {
                delete TheFactoryEvent->Create();
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            fired = fail.fired();
        }
        EXPECT_EQ(threw, fired);
        if (!fired) {
            EXPECT_EQ(reports.count(), 0u);
            EXPECT_GT(n, 1) << "Create made no allocation at all";
            break;
        }
        std::vector<std::wstring> wide = reports.wide();
        ASSERT_FALSE(wide.empty());
        EXPECT_EQ(wide.back(), kCouldNotAllocate);
        if (wide.size() == 2) {
            EXPECT_EQ(wide.front(), kCouldNotCreate);
        } else {
            EXPECT_EQ(wide.size(), 1u);
        }
    }
}

// Counts threads that have started waiting and threads whose Wait has returned.
struct WaitTally {
    std::atomic<int> started{0};
    std::atomic<int> released{0};
};

// A thread that waits once on the event; joined on destruction.
class Waiter {
  public:
    Waiter(IEvent* event, WaitTally& tally)
        : thread_([event, &tally] {
              tally.started.fetch_add(1);
              event->Wait();
              tally.released.fetch_add(1);
          }) {}
    ~Waiter() { thread_.join(); }

  private:
    std::thread thread_;
};

TEST(EventThreads, SignalIsConsumedByOneWaitAndTheNextWaitBlocksUntilTheNextSet) {
    for (int setsBefore : {1, 2}) {  // an auto-reset event does not count its Sets
        SCOPED_TRACE("Sets before the first Wait: " + std::to_string(setsBefore));
        EventPtr event(TheFactoryEvent->Create());
        WaitTally tally;
        for (int i = 0; i < setsBefore; ++i) {
            event->Set();
        }
        event->Wait();  // returns at once: the event was signalled
        {
            Waiter second(event.get(), tally);
            SpinUntil(tally.started, 1);
            LetOthersRun();
            EXPECT_EQ(tally.released.load(), 0) << "the signal was not consumed";
            event->Set();
        }
        EXPECT_EQ(tally.released.load(), 1);
    }
}

TEST(EventThreads, EachSetReleasesExactlyOneOfSeveralWaiters) {
    EventPtr event(TheFactoryEvent->Create());
    WaitTally tally;
    {
        Waiter first(event.get(), tally);
        Waiter second(event.get(), tally);
        SpinUntil(tally.started, 2);
        event->Set();
        SpinUntil(tally.released, 1);
        LetOthersRun();
        EXPECT_EQ(tally.released.load(), 1) << "one Set released two waiters";
        event->Set();
    }
    EXPECT_EQ(tally.released.load(), 2);
}

// Completion signalling: the waiter owns the event and deletes it as soon as its Wait
// returns, while the signalling thread may still be inside Set.
TEST(EventThreads, WaiterMayDeleteTheEventAsSoonAsWaitReturns) {
    for (int round = 0; round < 500; ++round) {
        IEvent* event = TheFactoryEvent->Create();
        std::thread signaller([event] { event->Set(); });
        event->Wait();
        delete event;
        signaller.join();
    }
}

}  // namespace

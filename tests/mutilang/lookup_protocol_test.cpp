// The lock-free lookup's edges: a writer that waits for a reader sleeps instead of
// spinning, never waits for its own thread, and readers nested on one thread leave each
// other's protection alone; the manager's lookups nested in a lookup answer without the
// manager's lock while a load waits for the outer one. Schedules are made deterministic by
// waiting for a thread's state (asleep in the kernel), never by sleeping for a time.

#include <quorvel/mutilang/published_index.h>

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <quorvel/mutilang/muti_lang_base.h>
#include "mutilang/lang_test_support.h"
#include "platform/alloc_failure.h"
#include "support/capture_reports.h"

namespace {

using CATALOG_Quorvel::ValueIndex;
using MUTILANG_Quorvel::PublishedIndex;

// ---- scheduling helpers ----

pid_t ThisThreadId() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// The scheduler's state of a thread of this process: 'R' running, 'S' asleep, ...
char StateOf(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t end = line.rfind(')');  // the name may hold spaces and parentheses
    return end == std::string::npos || end + 2 >= line.size() ? '?' : line[end + 2];
}

// Waits until `done()`; false should it not come within a minute (a failure, not a
// measurement: the condition comes in microseconds when the code is right).
template <class Done>
bool EventuallyTrue(Done done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// A thread that withdraws the index of `published` when told, and records what came back.
class Withdrawer {
  public:
    explicit Withdrawer(PublishedIndex& published)
        : thread([this, &published] {
              id = ThisThreadId();
              started = true;
              result = published.Withdraw();
              returned = true;
          }) {}
    ~Withdrawer() {
        if (thread.joinable()) {
            thread.join();
        }
    }

    // Asleep in the kernel before it has returned: waiting for a reader, not spinning.
    bool Sleeps() {
        return EventuallyTrue([this] { return returned || (started && StateOf(id) == 'S'); }) &&
               !returned;
    }
    PublishedIndex::Withdrawal Result() {
        thread.join();
        return result;
    }

  private:
    std::atomic<pid_t> id{0};
    std::atomic<bool> started{false};
    std::atomic<bool> returned{false};
    PublishedIndex::Withdrawal result{};
    std::thread thread;
};

// One-shot signal from one thread to another.
class Gate {
  public:
    void Open() {
        std::lock_guard<std::mutex> hold(mutex);
        open = true;
        changed.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait(hold, [this] { return open; });
    }

  private:
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
};

// An index of one name; its key is a static object, as the catalog's keys are nodes.
std::shared_ptr<const ValueIndex> OneNameIndex() {
    alignas(8) static const char key = 0;
    ValueIndex::Builder builder([](const void*, const wchar_t* tag,
                                   size_t length) { return length == 1 && tag[0] == L'x'; },
                                1);
    builder.Add(&key, L"x", nullptr);
    return builder.Finish();
}

// ---- PublishedIndex ----

// Runs `read` on a thread of its own; once `read` calls the function it is given, a
// Withdraw on another thread must sleep (not spin, not return) until `read` returns, and
// then withdraw the index.
void ExpectWithdrawToSleepWhile(PublishedIndex& published,
                                const std::function<void(const std::function<void()>&)>& read) {
    Gate reading;
    Gate stop;
    std::thread reader([&] {
        read([&] {
            reading.Open();
            stop.Wait();
        });
    });
    reading.Wait();
    Withdrawer writer(published);
    EXPECT_TRUE(writer.Sleeps());
    stop.Open();
    reader.join();
    EXPECT_EQ(writer.Result(), PublishedIndex::Withdrawal::kDone);
    EXPECT_EQ(published.Current(), nullptr);
}

TEST(PublishedIndexThreads, WithdrawSleepsWhileAReaderReadsAndEndsWhenItStops) {
    PublishedIndex published;
    published.Publish(OneNameIndex());
    ExpectWithdrawToSleepWhile(published, [&](const std::function<void()>& holdHere) {
        PublishedIndex::Reader read(published);
        EXPECT_NE(read.get(), nullptr);
        holdHere();
    });
}

// A reader nested in another on the same thread (a signal handler's lookup) reads the
// outer one's index and, when it ends, leaves the outer one's announcement in place.
TEST(PublishedIndexThreads, NestedReaderLeavesTheOuterReadersProtection) {
    PublishedIndex published;
    published.Publish(OneNameIndex());
    PublishedIndex other;
    other.Publish(OneNameIndex());
    ExpectWithdrawToSleepWhile(published, [&](const std::function<void()>& holdHere) {
        PublishedIndex::Reader outer(published);
        {
            PublishedIndex::Reader nested(published);
            EXPECT_EQ(nested.get(), outer.get());
            PublishedIndex::Reader nestedOfOther(other);
            EXPECT_EQ(nestedOfOther.get(), nullptr);  // not protected by the outer one
            EXPECT_TRUE(PublishedIndex::ReadingOnThisThread());
        }
        EXPECT_TRUE(PublishedIndex::ReadingOnThisThread());
        holdHere();
    });
    EXPECT_EQ(other.Withdraw(), PublishedIndex::Withdrawal::kDone);
}

// A Withdraw on the thread whose own reader reads the index would wait for itself.
TEST(PublishedIndex, WithdrawOnTheReadingThreadIsRefused) {
    PublishedIndex published;
    published.Publish(OneNameIndex());
    {
        PublishedIndex::Reader read(published);
        ASSERT_NE(read.get(), nullptr);
        EXPECT_EQ(published.Withdraw(), PublishedIndex::Withdrawal::kRefused);
        EXPECT_EQ(published.Current(), read.get());
        const void* key = nullptr;
        EXPECT_EQ(read.get()->Find(L"x", &key), ValueIndex::Result::kFound);
    }
    EXPECT_FALSE(PublishedIndex::ReadingOnThisThread());
    EXPECT_EQ(published.Withdraw(), PublishedIndex::Withdrawal::kDone);
    EXPECT_EQ(published.Current(), nullptr);
}

// ---- the manager's lookups nested in a lookup ----

using MUTILANG_Quorvel::CreateMutiLang;
using MUTILANG_Quorvel::MutiLang_Ptr;
using quorvel_test::LangText;
using quorvel_test::TextOf;
using SMART_STRING_Quorvel::UNICODEstring;

// A manager with one file loaded, and one lookup made in a process that has had a second
// thread (lookups then count on stand-ins): the thread's slot and table exist, so the next
// lookup's first allocation is the stand-in for its text, made while it reads the index.
struct NestedLookups {
    NestedLookups() {
        std::thread([] {}).join();
        quorvel_test::WriteUtf16File(
            file,
            LangText(u"A", u"C.UTF-8",
                     u"[#ERR_0001]=\"Lacks \"\r\n[One]=\"1\"\r\n[Two]=\"2\"\r\n[Three]=\"3\"\r\n"));
        EXPECT_TRUE(lang->LoadLangFile(file.c_str()));
        EXPECT_EQ(TextOf(lang->GetText(L"One")), L"1");
    }

    quorvel_test::TempDir dir;
    std::string file = dir / "a.lang";
    MutiLang_Ptr lang{CreateMutiLang()};
    quorvel_test::CaptureReports reports;
};

// While the outer lookup reads the index, a load on another thread waits for it holding
// the manager's lock; lookups nested in the outer one (as from a signal handler) answer
// without that lock, present and missing tags alike, and the load goes on afterwards.
TEST(NestedLookupsThreads, AnswerWhileALoadWaitsForTheOuterLookup) {
    if (!quorvel_test::AllocationHooksWork()) {
        GTEST_SKIP() << "no allocation hook in this build";
    }
    NestedLookups setUp;
    NestedLookups* test = &setUp;
    struct Context {
        NestedLookups* test;
        std::unique_ptr<std::thread> loader;
        std::atomic<pid_t> loaderId{0};
        std::atomic<bool> loaded{false};
    } context{test, nullptr};
    auto nested = [](void* raw) {
        auto& c = *static_cast<Context*>(raw);
        c.loader = std::make_unique<std::thread>([&c] {
            c.loaderId = ThisThreadId();
            EXPECT_TRUE(c.test->lang->LoadLangFile(c.test->file.c_str()));
            c.loaded = true;
        });
        EXPECT_TRUE(EventuallyTrue([&c] { return c.loaderId != 0 && StateOf(c.loaderId) == 'S'; }));
        EXPECT_FALSE(c.loaded.load());
        EXPECT_EQ(TextOf(c.test->lang->GetText(L"Three")), L"3");
        EXPECT_EQ(TextOf(c.test->lang->GetText(L"Missing")), L"<null>");
        EXPECT_EQ(TextOf(c.test->lang->GetText(nullptr)), L"<null>");
        EXPECT_FALSE(c.loaded.load());
    };
    UNICODEstring outer;
    {
        quorvel_test::RunAtNthAllocation hook(1, nested, &context);
        outer = test->lang->GetText(L"Two");
        EXPECT_TRUE(hook.ran());
    }
    ASSERT_NE(context.loader, nullptr);
    context.loader->join();
    EXPECT_TRUE(context.loaded.load());
    EXPECT_EQ(TextOf(outer), L"2");
    EXPECT_EQ(test->reports.wide(), (std::vector<std::wstring>{L"Lacks Missing", L"Lacks "}));
}

// A load asked for by code nested in a lookup on the same thread would wait for that
// lookup: it fails at once and leaves the catalog as it is.
TEST(NestedLookups, LoadInsideALookupOnTheSameThreadFails) {
    if (!quorvel_test::AllocationHooksWork()) {
        GTEST_SKIP() << "no allocation hook in this build";
    }
    NestedLookups setUp;
    NestedLookups* test = &setUp;
    std::string other = test->dir / "b.lang";
    quorvel_test::WriteUtf16File(other, LangText(u"B", u"C.UTF-8", u"[Two]=\"two\"\r\n"));
    struct Context {
        NestedLookups* test;
        std::string path;
    } context{test, other};
    auto nested = [](void* raw) {
        auto& c = *static_cast<Context*>(raw);
        EXPECT_FALSE(c.test->lang->LoadLangFile(c.path.c_str()));
    };
    UNICODEstring outer;
    {
        quorvel_test::RunAtNthAllocation hook(1, nested, &context);
        outer = test->lang->GetText(L"Two");
        EXPECT_TRUE(hook.ran());
    }
    EXPECT_EQ(TextOf(outer), L"2");
    EXPECT_EQ(TextOf(test->lang->GetText(L"Three")), L"3");
    EXPECT_TRUE(test->lang->LoadLangFile(other.c_str()));
    EXPECT_EQ(TextOf(test->lang->GetText(L"Two")), L"two");
    EXPECT_TRUE(test->reports.wide().empty());
}

}  // namespace

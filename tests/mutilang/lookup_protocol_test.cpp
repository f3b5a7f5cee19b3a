// The lock-free lookup's edges: a publisher never waits for readers, a reader's index
// stays whole while it reads and goes with the last thread that keeps it, a thread's kept
// index follows the publisher, and readers nested on one thread read the outer one's
// index; the manager's lookups nested in a lookup answer while another thread loads, and
// a load nested in a lookup works. Schedules are made deterministic by gates between
// threads, never by sleeping for a time.

#include <quorvel/mutilang/published_index.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <quorvel/catalog/value_index.h>
#include <quorvel/mutilang/muti_lang_base.h>
#include "mutilang/lang_test_support.h"
#include "platform/alloc_failure.h"
#include "support/capture_reports.h"

namespace {

using CATALOG_Quorvel::TextIndex;
using CATALOG_Quorvel::ValueIndex;
using MUTILANG_Quorvel::PublishedIndex;

// ---- helpers ----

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

// Whether `index` holds the name "x", as OneNameIndex makes.
bool FindsX(const TextIndex* index) {
    const TextIndex::Text* text = nullptr;
    size_t slot = 0;
    return index != nullptr && index->FindText(L"x", &text, &slot) == TextIndex::Result::kFound;
}

// A Publish on another thread returns while a reader reads; the reader's index stays
// whole until it stops, and goes once the reading thread has ended.
TEST(PublishedIndexThreads, PublishDoesNotWaitForReadersAndTheOldIndexGoesWithThem) {
    PublishedIndex published;
    std::weak_ptr<const ValueIndex> first;
    {
        std::shared_ptr<const ValueIndex> made = OneNameIndex();
        first = made;
        published.Publish(std::move(made));
    }
    Gate reading;
    Gate published2;
    std::thread reader([&] {
        PublishedIndex::Reader read(published);
        EXPECT_TRUE(FindsX(read.get()));
        reading.Open();
        published2.Wait();
        EXPECT_TRUE(FindsX(read.get()));  // still the first index, whole
    });
    reading.Wait();
    published.Publish(OneNameIndex());  // returns with the reader still reading
    EXPECT_FALSE(first.expired());
    published2.Open();
    reader.join();
    EXPECT_TRUE(first.expired());  // the reader's thread let it go when it ended
}

// A thread keeps the index it read until the publisher has a new one: the next read takes
// that, and the old one goes.
TEST(PublishedIndex, AThreadsKeptIndexFollowsThePublisher) {
    PublishedIndex published;
    std::shared_ptr<const ValueIndex> first = OneNameIndex();
    std::weak_ptr<const ValueIndex> firstSeen = first;
    published.Publish(std::move(first));
    const TextIndex* read1 = nullptr;
    {
        PublishedIndex::Reader read(published);
        read1 = read.get();
        EXPECT_TRUE(FindsX(read1));
    }
    {
        PublishedIndex::Reader again(published);
        EXPECT_EQ(again.get(), read1);  // kept: nothing taken anew
    }
    published.Publish(OneNameIndex());
    EXPECT_FALSE(firstSeen.expired());  // this thread keeps it until its next read
    {
        PublishedIndex::Reader read(published);
        EXPECT_EQ(read.get(), published.Current());
        EXPECT_TRUE(FindsX(read.get()));
    }
    EXPECT_TRUE(firstSeen.expired());
    published.Publish(nullptr);
    PublishedIndex::Reader none(published);
    EXPECT_EQ(none.get(), nullptr);
}

// A reader nested in another on the same thread (a signal handler's lookup) reads the
// outer one's index, and none of another publisher; a Publish on the reading thread
// leaves the outer reader's index whole.
TEST(PublishedIndex, NestedReadersAndAPublishInsideAReader) {
    PublishedIndex published;
    published.Publish(OneNameIndex());
    PublishedIndex other;
    other.Publish(OneNameIndex());
    {
        PublishedIndex::Reader outer(published);
        ASSERT_TRUE(FindsX(outer.get()));
        {
            PublishedIndex::Reader nested(published);
            EXPECT_EQ(nested.get(), outer.get());
            PublishedIndex::Reader nestedOfOther(other);
            EXPECT_EQ(nestedOfOther.get(), nullptr);
            EXPECT_TRUE(PublishedIndex::ReadingOnThisThread());
        }
        EXPECT_TRUE(PublishedIndex::ReadingOnThisThread());
        published.Publish(OneNameIndex());
        EXPECT_NE(published.Current(), outer.get());
        EXPECT_TRUE(FindsX(outer.get()));
    }
    EXPECT_FALSE(PublishedIndex::ReadingOnThisThread());
    PublishedIndex::Reader after(published);
    EXPECT_EQ(after.get(), published.Current());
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

// While the outer lookup reads the index, a load on another thread runs to its end (it
// does not wait for the outer lookup), and lookups nested in the outer one (as from a
// signal handler) answer, present and missing tags alike: present ones from the catalog
// the outer lookup reads.
TEST(NestedLookupsThreads, AnswerWhileAnotherThreadLoads) {
    if (!quorvel_test::AllocationHooksWork()) {
        GTEST_SKIP() << "no allocation hook in this build";
    }
    NestedLookups setUp;
    NestedLookups* test = &setUp;
    std::string other = test->dir / "b.lang";
    quorvel_test::WriteUtf16File(
        other, LangText(u"B", u"C.UTF-8", u"[#ERR_0001]=\"Lacks \"\r\n[Three]=\"three\"\r\n"));
    struct Context {
        NestedLookups* test;
        std::string path;
    } context{test, other};
    auto nested = [](void* raw) {
        auto& c = *static_cast<Context*>(raw);
        std::thread loader([&c] { EXPECT_TRUE(c.test->lang->LoadLangFile(c.path.c_str())); });
        loader.join();
        // The outer lookup's catalog: the index the thread reads.
        EXPECT_EQ(TextOf(c.test->lang->GetText(L"Three")), L"3");
        EXPECT_EQ(TextOf(c.test->lang->GetText(L"Missing")), L"<null>");
        EXPECT_EQ(TextOf(c.test->lang->GetText(nullptr)), L"<null>");
    };
    UNICODEstring outer;
    {
        quorvel_test::RunAtNthAllocation hook(1, nested, &context);
        outer = test->lang->GetText(L"Two");
        EXPECT_TRUE(hook.ran());
    }
    EXPECT_EQ(TextOf(outer), L"2");  // from the catalog the outer lookup began with
    EXPECT_EQ(TextOf(test->lang->GetText(L"Three")), L"three");
    EXPECT_EQ(test->reports.wide(), (std::vector<std::wstring>{L"Lacks Missing", L"Lacks "}));
}

// A load asked for by code nested in a lookup on the same thread loads; the outer lookup
// answers from the catalog it began with.
TEST(NestedLookups, LoadInsideALookupOnTheSameThreadLoads) {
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
        EXPECT_TRUE(c.test->lang->LoadLangFile(c.path.c_str()));
    };
    UNICODEstring outer;
    {
        quorvel_test::RunAtNthAllocation hook(1, nested, &context);
        outer = test->lang->GetText(L"Two");
        EXPECT_TRUE(hook.ran());
    }
    EXPECT_EQ(TextOf(outer), L"2");
    EXPECT_EQ(TextOf(test->lang->GetText(L"Two")), L"two");
    EXPECT_TRUE(test->reports.wide().empty());
}

}  // namespace

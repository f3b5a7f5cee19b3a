#include <quorvel/platform/err_msg.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstddef>
#include <latch>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <quorvel/platform/message_box.h>
#include "platform/alloc_failure.h"
#include "platform/recording_presenter.h"

namespace {

using ERRMSG_Quorvel::ErrMsgCenter;
using ERRMSG_Quorvel::IErrMsgMember;
using ERRMSG_Quorvel::TheDefaultErrMsgMember;
using ERRMSG_Quorvel::TheErrMsgCenter;
using quorvel_test::RecordingPresenter;
using Shown = RecordingPresenter::Shown;

// A receiver that registers nowhere by itself and records what reaches it.
class Member : public IErrMsgMember {
  public:
    explicit Member(std::string name) : name(std::move(name)) {}
    int ShowMsg(const char* text) override { return Record({false, text}); }
    int ShowMsg(const wchar_t* text) override {
        return Record({true, PLATFORM_Quorvel::Utf16ToUtf8(text)});
    }
    std::vector<Shown> received() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return received_;
    }
    std::size_t count() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return received_.size();
    }

    const std::string name;

  private:
    int Record(Shown entry) {
        std::lock_guard<std::mutex> hold(mutex_);
        received_.push_back(std::move(entry));
        return 7;  // distinguishable from the presenter's 1
    }
    mutable std::mutex mutex_;
    std::vector<Shown> received_;
};

constexpr const char* kDefault = "default";

// Who got one probe report: the name of the member, or "default" for the presenter.
std::string WhoGets(ErrMsgCenter& center, const std::vector<Member*>& members,
                    const RecordingPresenter& presenter) {
    std::size_t presenterBefore = presenter.count();
    std::vector<std::size_t> before;
    for (Member* m : members) {
        before.push_back(m->count());
    }
    center.ShowMsg("probe");
    std::string who;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i]->count() != before[i]) {
            who += members[i]->name;
        }
    }
    if (presenter.count() != presenterBefore) {
        who += kDefault;
    }
    return who;
}

// Reads the whole receiver stack, top first, by reporting and removing the receiver
// that got the report until the default receiver gets it. Leaves only the default.
std::vector<std::string> TakeStack(ErrMsgCenter& center, const std::vector<Member*>& members,
                                   const RecordingPresenter& presenter) {
    std::vector<std::string> stack;
    for (std::size_t guard = 0; guard <= members.size(); ++guard) {
        std::string who = WhoGets(center, members, presenter);
        stack.push_back(who);
        auto found =
            std::find_if(members.begin(), members.end(), [&](Member* m) { return m->name == who; });
        if (found == members.end()) {
            break;
        }
        center.RemoveMember(*found);
    }
    return stack;
}

using Names = std::vector<std::string>;

// Comes first: the process-wide centre before any receiver is registered with it.
TEST(ErrMsgCenter, ReportWithoutReceiversGoesToTheDefaultPresenter) {
    RecordingPresenter presenter;
    EXPECT_EQ(TheErrMsgCenter->ShowMsg("multibyte text"), 1);
    EXPECT_EQ(TheErrMsgCenter->ShowMsg(L"wide text"), 1);
    EXPECT_EQ(presenter.shown(),
              (std::vector<Shown>{{false, "multibyte text"}, {true, "wide text"}}));
}

TEST(ErrMsgCenter, ProcessWideCentreForwardsToItsTopReceiver) {
    RecordingPresenter presenter;
    Member a("A");
    TheErrMsgCenter->AddMember(&a);
    EXPECT_EQ(TheErrMsgCenter->ShowMsg(L"to A"), 7);
    TheErrMsgCenter->RemoveMember(&a);
    TheErrMsgCenter->ShowMsg("to default");
    EXPECT_EQ(a.received(), (std::vector<Shown>{{true, "to A"}}));
    EXPECT_EQ(presenter.shown(), (std::vector<Shown>{{false, "to default"}}));
}

class ErrMsgCenterStack : public testing::Test {
  protected:
    std::vector<Member*> all() { return {&a, &b, &c}; }
    Names Take() { return TakeStack(center, all(), presenter); }

    RecordingPresenter presenter;
    ErrMsgCenter center;
    Member a{"A"};
    Member b{"B"};
    Member c{"C"};
};

TEST_F(ErrMsgCenterStack, ReportsGoToTheLatestReceiverThenBackDownTheStack) {
    center.AddMember(&a);
    center.AddMember(&b);
    center.ShowMsg(L"for B");
    center.RemoveMember(&b);
    center.ShowMsg("for A");
    EXPECT_EQ(b.received(), (std::vector<Shown>{{true, "for B"}}));
    EXPECT_EQ(a.received(), (std::vector<Shown>{{false, "for A"}}));
    EXPECT_EQ(Take(), (Names{"A", kDefault}));
}

TEST_F(ErrMsgCenterStack, DestroyingARegisteredReceiverUnregistersIt) {
    {
        Member shortLived("S");
        center.AddMember(&a);
        center.AddMember(&shortLived);
        center.AddMember(&b);
    }
    EXPECT_EQ(Take(), (Names{"B", "A", kDefault}));
    {
        Member top("T");
        center.AddMember(&top);
    }
    EXPECT_EQ(WhoGets(center, all(), presenter), kDefault);
}

TEST_F(ErrMsgCenterStack, RemovalKeepsTheOrderOfTheOthers) {
    struct Case {
        Member* removed;
        Names expected;
    };
    for (const Case& test : {Case{&a, {"C", "B", kDefault}}, Case{&b, {"C", "A", kDefault}},
                             Case{&c, {"B", "A", kDefault}}}) {
        SCOPED_TRACE("removing " + test.removed->name);
        center.AddMember(&a);
        center.AddMember(&b);
        center.AddMember(&c);
        center.RemoveMember(test.removed);
        EXPECT_EQ(Take(), test.expected);
    }
}

TEST_F(ErrMsgCenterStack, RegisteringTwiceChangesNothing) {
    center.AddMember(&a);
    center.AddMember(&b);
    center.AddMember(&a);  // already registered below B
    EXPECT_EQ(Take(), (Names{"B", "A", kDefault}));
}

TEST_F(ErrMsgCenterStack, TheDefaultReceiverIsNeverRegistered) {
    center.AddMember(&a);
    center.AddMember(TheDefaultErrMsgMember);
    EXPECT_EQ(WhoGets(center, all(), presenter), "A");
    center.RemoveMember(TheDefaultErrMsgMember);
    EXPECT_EQ(Take(), (Names{"A", kDefault}));
}

TEST_F(ErrMsgCenterStack, AnotherCentreCanNeitherTakeNorRemoveARegisteredReceiver) {
    ErrMsgCenter other;
    center.AddMember(&a);
    center.AddMember(&b);
    other.AddMember(&a);
    other.RemoveMember(&a);
    other.RemoveMember(&b);
    EXPECT_EQ(WhoGets(other, all(), presenter), kDefault);
    EXPECT_EQ(Take(), (Names{"B", "A", kDefault}));
}

TEST_F(ErrMsgCenterStack, RemovingAnUnregisteredReceiverChangesNothing) {
    center.AddMember(&a);
    center.RemoveMember(&b);
    EXPECT_EQ(Take(), (Names{"A", kDefault}));
}

TEST_F(ErrMsgCenterStack, DestroyedCentreLeavesItsReceiversFreeToRegisterElsewhere) {
    {
        ErrMsgCenter shortLived;
        shortLived.AddMember(&a);
        shortLived.AddMember(&b);
    }
    center.AddMember(&a);
    center.AddMember(&b);
    EXPECT_EQ(Take(), (Names{"B", "A", kDefault}));
}

// Each entry point may be the first call; afterwards the centre works normally and is
// not initialised again (which would drop the receivers registered since).
TEST(ErrMsgCenterFirstUse, AnyEntryPointInitialisesOnce) {
    struct Case {
        const char* name;
        void (*firstCall)(ErrMsgCenter&, Member&);
        Names expected;  // the stack after registering A, then B
    };
    const Case cases[] = {
        {"AddMember",
         [](ErrMsgCenter& c, Member& m) { c.AddMember(&m); },
         {"B", "A", "F", kDefault}},
        {"RemoveMember of an unregistered receiver",
         [](ErrMsgCenter& c, Member& m) { c.RemoveMember(&m); },
         {"B", "A", kDefault}},
        {"ShowMsg(const char*)",
         [](ErrMsgCenter& c, Member&) { c.ShowMsg("first"); },
         {"B", "A", kDefault}},
        {"ShowMsg(const wchar_t*)",
         [](ErrMsgCenter& c, Member&) { c.ShowMsg(L"first"); },
         {"B", "A", kDefault}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingPresenter presenter;
        ErrMsgCenter center;
        Member first("F");
        Member a("A");
        Member b("B");
        test.firstCall(center, first);
        center.AddMember(&a);
        EXPECT_EQ(center.ShowMsg(L"after"), 7);
        center.AddMember(&b);
        EXPECT_EQ(TakeStack(center, {&first, &a, &b}, presenter), test.expected);
    }
}

// When the first call cannot make the centre's lock, the allocation failure reaches
// the caller after the lock factory's own box; the next call initialises normally.
TEST(ErrMsgCenterFirstUse, LockAllocationFailureReachesTheCallerAndInitialisationRetries) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's pthread_once never resets the flag after an exception left
    // std::call_once, so the retry below would wait for ever (a program without our code
    // hangs the same way); the same test runs in every other build.
    GTEST_SKIP() << "std::call_once cannot be retried after an exception under ThreadSanitizer";
#endif
    RecordingPresenter presenter;
    ErrMsgCenter center;
    Member a("A");
    bool threw = false;
    {
        quorvel_test::FailNthAllocation failFirst(1);
        try {
            center.AddMember(&a);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        EXPECT_TRUE(failFirst.fired());
    }
    EXPECT_TRUE(threw);
    EXPECT_EQ(presenter.shown(),
              (std::vector<Shown>{{true, "CRITICAL_SEC_Quorvel::FactoryCriticalSecCreate())"}}));
    center.AddMember(&a);
    EXPECT_EQ(TakeStack(center, {&a}, presenter), (Names{"A", kDefault}));
}

// Threads race to make the first calls of a fresh centre: half register a receiver of
// their own, half report. Every receiver must end up on one stack exactly once, and
// every report must reach exactly one receiver.
TEST(ErrMsgCenterThreads, ConcurrentFirstCallsInitialiseOnceAndBuildOneStack) {
    constexpr int kThreads = 8;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RecordingPresenter presenter;
        ErrMsgCenter center;
        std::vector<std::unique_ptr<Member>> owned;
        std::vector<Member*> members;
        for (int i = 0; i < kThreads; ++i) {
            owned.push_back(std::make_unique<Member>("M" + std::to_string(i)));
            members.push_back(owned.back().get());
        }
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                if (i % 2 == 0) {
                    center.AddMember(members[i]);
                } else {
                    center.ShowMsg(L"racing report");
                }
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        std::size_t reports = presenter.count();
        for (Member* m : members) {
            reports += m->count();
        }
        EXPECT_EQ(reports, std::size_t{kThreads / 2});

        Names stack = TakeStack(center, members, presenter);
        ASSERT_FALSE(stack.empty());
        EXPECT_EQ(stack.back(), kDefault);
        stack.pop_back();
        std::sort(stack.begin(), stack.end());
        EXPECT_EQ(stack, (Names{"M0", "M2", "M4", "M6"}));
    }
}

TEST(Utf16ToUtf8, ConvertsCodeUnitsAndReplacesLoneSurrogates) {
    struct Case {
        std::vector<wchar_t> units;  // without the terminator
        std::string utf8;
    };
    const Case cases[] = {
        {{}, ""},
        {{L'a', L'b', L'c'}, "abc"},
        {{0x7F, 0x80}, "\x7F\xC2\x80"},
        {{0x7FF, 0x800}, "\xDF\xBF\xE0\xA0\x80"},
        {{0x20AC, 0xFFFF}, "\xE2\x82\xAC\xEF\xBF\xBF"},
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},  // U+1F600, a surrogate pair
        {{0xD800, 0xDC00}, "\xF0\x90\x80\x80"},  // U+10000
        {{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},  // U+10FFFF
        {{0xD800}, "\xEF\xBF\xBD"},              // high surrogate at the end
        {{0xD800, L'a'},
         "\xEF\xBF\xBD"
         "a"},  // high surrogate before a letter
        {{0xDC00, L'a'},
         "\xEF\xBF\xBD"
         "a"},                                           // low surrogate alone
        {{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // pair in the wrong order
        {{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const Case& test : cases) {
        std::vector<wchar_t> text = test.units;
        text.push_back(0);
        SCOPED_TRACE(testing::PrintToString(test.utf8));
        EXPECT_EQ(PLATFORM_Quorvel::Utf16ToUtf8(text.data()), test.utf8);
    }
}

// Standard error gets what the program's other output gets: wide text in the multibyte
// code of the locale, a character the code lacks as '?', a lone surrogate as U+FFFD or '?'.
TEST(DefaultPresenter, WritesOneWarningLinePerTextToStandardErrorInTheLocaleCode) {
    struct Case {
        const char* locale;
        std::vector<wchar_t> wide;  // without the terminator
        std::string written;        // the wide text's line, without "warning: " and the line end
    };
    const Case cases[] = {
        {"C.UTF-8",
         {L'c', L'a', L'f', 0xE9, L' ', 0xD83D, 0xDE00, L' ', 0xD800, L'x'},
         "caf\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBDx"},
        {"de_DE.iso88591",
         {L'f', 0xFC, L'r', L' ', 0x4E2D, L' ', 0xD83D, 0xDE00, L' ', 0xDC00},
         "f\xFCr ? ? ?"},
        {"ja_JP.eucjp",
         {L'f', 0xFC, L'r', L' ', 0x4E2D, 0x6587, L' ', 0xD55C},
         "f\x8F\xAB\xE4r \xC3\xE6\xCA\xB8 ?"},
        {"zh_TW.big5", {0x4E2D, 0x6587, L' ', 0xFC, L' ', 0xD83D, 0xDE00}, "\xA4\xA4\xA4\xE5 ? ?"},
        {"C", {L'c', L'a', L'f', 0xE9}, "caf?"},
    };
    PLATFORM_Quorvel::IMessagePresenter* installed = PLATFORM_Quorvel::SetMessagePresenter(nullptr);
    std::string previous = std::setlocale(LC_CTYPE, nullptr);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.locale);
        ASSERT_NE(std::setlocale(LC_CTYPE, test.locale), nullptr)
            << "locale " << test.locale << " is missing; run scripts/setup.sh";
        std::vector<wchar_t> wide = test.wide;
        wide.push_back(0);
        testing::internal::CaptureStderr();
        int mbResult = PLATFORM_Quorvel::ShowWarningBox("plain text");
        int wideResult = PLATFORM_Quorvel::ShowWarningBox(wide.data());
        std::string written = testing::internal::GetCapturedStderr();
        EXPECT_EQ(mbResult, 1);
        EXPECT_EQ(wideResult, 1);
        EXPECT_EQ(written, "warning: plain text\nwarning: " + test.written + "\n");
    }
    std::setlocale(LC_CTYPE, previous.c_str());
    PLATFORM_Quorvel::SetMessagePresenter(installed);
}

}  // namespace

#include <quorvel/smart/smart_array.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <latch>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>
#include "support/slot.h"

#include <quorvel/smart/smart_string.h>
#include "platform/alloc_failure.h"
#include "platform/recording_presenter.h"

namespace {

using SMART_ARRAY_Quorvel::Smart_Array;
using SMART_STRING_Quorvel::MBstring;
using SMART_STRING_Quorvel::UNICODEstring;

static_assert(!std::is_convertible_v<const char*, MBstring>);
static_assert(!std::is_convertible_v<const wchar_t*, UNICODEstring>);
static_assert(!std::is_convertible_v<wchar_t*, Smart_Array<wchar_t>>);
static_assert(sizeof(Smart_Array<char>) == sizeof(void*));
static_assert(sizeof(UNICODEstring) == sizeof(void*));

// A package that counts how often its array is freed; it frees it like the ordinary
// package does, so the address sanitizer build also sees every double free.
class CountingPackage : public SMART_ARRAY_Quorvel::Package<wchar_t> {
  public:
    CountingPackage(wchar_t* array, std::atomic<int>& frees) : Package(array), frees_(frees) {}
    void Release() override {
        ReleaseRef([this] {
            ++frees_;
            delete[] array;
        });
    }

  private:
    std::atomic<int>& frees_;
};

// A wide array handle whose package counts its frees.
class CountedArray : public Smart_Array<wchar_t> {
  public:
    CountedArray(const wchar_t* text, std::atomic<int>& frees)
        : Smart_Array<wchar_t>(new CountingPackage(Copy(text), frees)) {}

  private:
    static wchar_t* Copy(const wchar_t* text) {
        auto* copy = new wchar_t[std::wcslen(text) + 1];
        std::wcscpy(copy, text);
        return copy;
    }
};

TEST(SmartString, EmptyTextIsNotNull) {
    MBstring narrow("");
    UNICODEstring wide(L"");
    ASSERT_FALSE(narrow.isNull());
    ASSERT_FALSE(wide.isNull());
    EXPECT_EQ(narrow.get()[0], '\0');
    EXPECT_EQ(wide[0], L'\0');
}

TEST(SmartString, NullTextPointerAndDefaultGiveNullStrings) {
    MBstring narrowFromNull(static_cast<const char*>(nullptr));
    UNICODEstring wideFromNull(static_cast<const wchar_t*>(nullptr));
    MBstring narrowDefault;
    UNICODEstring wideDefault;
    for (bool isNull : {narrowFromNull.isNull(), wideFromNull.isNull(), narrowDefault.isNull(),
                        wideDefault.isNull()}) {
        EXPECT_TRUE(isNull);
    }
    MBstring copy(narrowFromNull);
    EXPECT_TRUE(copy.isNull());
    UNICODEstring assigned(L"text");
    assigned = wideFromNull;
    EXPECT_TRUE(assigned.isNull());
    EXPECT_EQ(assigned.get(), nullptr);
}

TEST(SmartString, CopiesTheTextSoTheSourceMayChangeOrGo) {
    char narrowSource[] = "abc";
    auto wideSource = std::make_unique<wchar_t[]>(4);
    std::wcscpy(wideSource.get(), L"xyz");

    MBstring narrow(narrowSource);
    UNICODEstring wide(wideSource.get());
    EXPECT_NE(narrow.get(), narrowSource);
    EXPECT_NE(wide.get(), wideSource.get());
    narrowSource[0] = 'Z';
    wideSource.reset();  // the address sanitizer build catches a handle still reading it

    EXPECT_STREQ(narrow.get(), "abc");
    EXPECT_STREQ(wide.get(), L"xyz");
}

TEST(SmartString, KeepsEveryByteAndUnitAsGiven) {
    const char utf8[] = "\xE6\x97\xA5\xE6\x9C\xAC caf\xC3\xA9";
    const wchar_t units[] = {L'a', 0xD83D, 0xDE00, 0xFFFF, 0xDC00, 0};
    MBstring narrow(utf8);
    UNICODEstring wide(units);
    EXPECT_EQ(std::string(narrow.get()), std::string(utf8));
    EXPECT_EQ(std::wstring(wide.get()), std::wstring(units));
}

TEST(SmartString, CopiesOfAHandleShareOneArray) {
    MBstring original("shared");
    MBstring copy(original);
    Smart_Array<char> assigned;
    assigned = original;
    EXPECT_EQ(copy.get(), original.get());
    EXPECT_EQ(assigned.get(), original.get());
    original[0] = 'S';
    EXPECT_STREQ(copy.get(), "Shared");
    EXPECT_STREQ(assigned.get(), "Shared");
}

TEST(SmartString, SelfAssignmentKeepsTheArray) {
    UNICODEstring text(L"same");
    UNICODEstring& alias = text;
    text = alias;
    UNICODEstring copy(text);
    copy = text;
    text = copy;
    EXPECT_STREQ(text.get(), L"same");
    EXPECT_EQ(copy.get(), text.get());
}

TEST(SmartArray, NullWithRoutineBehavesLikeAnyNullHandle) {
    quorvel_test::Slot<Smart_Array<wchar_t>> null(Smart_Array<wchar_t>::NullWithRoutine());
    EXPECT_TRUE(null->isNull());
    Smart_Array<wchar_t> copy(*null);
    null.reset();
    EXPECT_TRUE(copy.isNull());
    copy = UNICODEstring(L"now text");
    EXPECT_STREQ(copy.get(), L"now text");
}

// Three handles on one array (original, copy, assigned copy), released in every order:
// the array is freed once, with the last handle.
TEST(SmartArray, ArrayFreedOnceAfterTheLastOfThreeHandlesInEveryOrder) {
    std::array<int, 3> order = {0, 1, 2};
    do {
        SCOPED_TRACE(testing::PrintToString(order));
        std::atomic<int> frees{0};
        std::array<quorvel_test::Slot<Smart_Array<wchar_t>>, 3> handles;
        handles[0].emplace(CountedArray(L"text", frees));
        handles[1].emplace(*handles[0]);
        handles[2].emplace(UNICODEstring(L"replaced"));
        *handles[2] = *handles[1];
        for (std::size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(frees.load(), 0);
            EXPECT_STREQ(handles[order[i]]->get(), L"text");
            handles[order[i]].reset();
        }
        EXPECT_EQ(frees.load(), 1);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(SmartArray, AssignmentReleasesTheOldArray) {
    std::atomic<int> frees{0};
    Smart_Array<wchar_t> target = CountedArray(L"old", frees);
    target = UNICODEstring(L"new");
    EXPECT_EQ(frees.load(), 1);
    EXPECT_STREQ(target.get(), L"new");
}

// Taking over a handle's array exchanges the arrays: the target has the source's, the
// source keeps the target's old one until it goes, and each array is freed exactly once.
TEST(SmartArray, MoveAssignmentExchangesAndFreesEachArrayOnce) {
    std::atomic<int> oldFrees{0};
    std::atomic<int> newFrees{0};
    {
        Smart_Array<wchar_t> target = CountedArray(L"old", oldFrees);
        {
            Smart_Array<wchar_t> source = CountedArray(L"new", newFrees);
            target = std::move(source);
            EXPECT_STREQ(target.get(), L"new");
            EXPECT_STREQ(source.get(), L"old");  // NOLINT(bugprone-use-after-move)
            EXPECT_EQ(oldFrees.load() + newFrees.load(), 0);
        }
        EXPECT_EQ(oldFrees.load(), 1);
        EXPECT_EQ(newFrees.load(), 0);
    }
    EXPECT_EQ(newFrees.load(), 1);
}

// Every allocation of making a string may fail: the caller gets std::bad_alloc and
// nothing leaks (checked by the leak sanitizer build).
TEST(SmartString, AllocationFailureAnywhereThrowsAndLeaksNothing) {
    quorvel_test::RecordingPresenter quiet;  // the lock factory's box lands here
    for (int n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        bool threw = false;
        bool fired = false;
        {
            quorvel_test::FailNthAllocation fail(n);
            try {
                MBstring narrow("narrow");
                UNICODEstring wide(L"wide");
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            fired = fail.fired();
        }
        EXPECT_EQ(threw, fired);
        if (!fired) {
            EXPECT_EQ(n, 7) << "per string: the copy, the package and its lock";
            break;
        }
    }
}

// An array with room: writable before it is shared, shared by copies like any array, and
// made in a single allocation (its package and array together, no lock).
TEST(SmartArray, WithRoomIsOneAllocationSharedByItsCopies) {
    quorvel_test::RecordingPresenter quiet;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        bool threw = false;
        bool fired = false;
        {
            quorvel_test::FailNthAllocation fail(n);
            try {
                Smart_Array<wchar_t> text = Smart_Array<wchar_t>::WithRoom(6);
                std::wmemcpy(text.get(), L"room!", 6);
                Smart_Array<wchar_t> copy = text;
                Smart_Array<wchar_t> other = Smart_Array<wchar_t>::WithRoom(1);
                other = copy;
                EXPECT_EQ(copy.get(), text.get());
                EXPECT_STREQ(other.get(), L"room!");
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            fired = fail.fired();
        }
        EXPECT_EQ(threw, fired);
        if (!fired) {
            EXPECT_EQ(n, 3) << "one block per array with room";
            break;
        }
    }
}

// The room a handle reports: the elements of an array made together with its package,
// the same through every copy; 0 for a package given an array made elsewhere.
TEST(SmartArray, RoomIsKnownForArraysMadeWithTheirPackage) {
    Smart_Array<wchar_t> made = Smart_Array<wchar_t>::WithRoom(6);
    Smart_Array<wchar_t> copy = made;
    Smart_Array<wchar_t> assigned;
    assigned = copy;
    MBstring bytes = MBstring::WithRoom(9);
    std::memcpy(bytes.get(), "eight by", 9);
    MBstring sharedBytes(bytes);
    struct Case {
        const char* title;
        size_t room;
        size_t expected;
    };
    const Case cases[] = {
        {"wide array with room", made.Room(), 6},
        {"its copy", copy.Room(), 6},
        {"a handle assigned its copy", assigned.Room(), 6},
        {"multibyte string with room", bytes.Room(), 9},
        {"a string sharing it", sharedBytes.Room(), 9},
        {"one element", Smart_Array<char>::WithRoom(1).Room(), 1},
        {"array made with new[]", Smart_Array<wchar_t>(new wchar_t[4]()).Room(), 0},
        {"null handle", Smart_Array<char>().Room(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.room, c.expected);
    }
    EXPECT_STREQ(sharedBytes.get(), "eight by");
}

// Copies of `original` made, reassigned and released on four threads while the
// original goes on the main thread; the copies read the text throughout.
void CopyAndReleaseOnSeveralThreads(quorvel_test::Slot<Smart_Array<wchar_t>>& original) {
    constexpr int kThreads = 4;
    std::latch copied(kThreads + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            std::vector<Smart_Array<wchar_t>> copies(50, *original);
            copies.front() = copies.back();
            EXPECT_STREQ(copies.back().get(), L"shared");
            copied.arrive_and_wait();
            copies.clear();
        });
    }
    copied.arrive_and_wait();
    original.reset();
    for (std::thread& t : threads) {
        t.join();
    }
}

TEST(SmartArrayThreads, WithRoomCopiesReleasedFromSeveralThreads) {
    for (int round = 0; round < 20; ++round) {
        quorvel_test::Slot<Smart_Array<wchar_t>> original(Smart_Array<wchar_t>::WithRoom(7));
        std::wmemcpy(original->get(), L"shared", 7);
        CopyAndReleaseOnSeveralThreads(original);
    }
}

TEST(SmartArrayThreads, CopiesReleasedFromSeveralThreadsFreeOnce) {
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> frees{0};
        quorvel_test::Slot<Smart_Array<wchar_t>> original(CountedArray(L"shared", frees));
        CopyAndReleaseOnSeveralThreads(original);
        EXPECT_EQ(frees.load(), 1);
    }
}

}  // namespace

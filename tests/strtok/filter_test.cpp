/*
 * Tests for the filters that read characters from a source and classify each one, as delimiter or
 * text, against a FilterChar set they share. The base Filter has no source; FilterWC reads wide
 * units; FilterMB decodes bytes through a window under the current locale. Each test builds a set
 * with MakeSet, wraps a source in a filter, then drives GetState, TakeChar, TakeRun, SetDelimiters
 * or Restart. The counting sources log reads and destruction into a SourceLog, which the tests
 * check. Locale-dependent tests switch the locale with ScopedLocale and check the switch took
 * effect before relying on it.
 */
#include <quorvel/strtok/filter.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strtok_test_support.h"

namespace {

using SMART_PTR_Quorvel::Smart_Ptr;
using STRTOK_Quorvel::Filter;
using STRTOK_Quorvel::FilterChar;
using STRTOK_Quorvel::FilterMB;
using STRTOK_Quorvel::FilterWC;
using STRTOK_Quorvel::STRTOK_CONVERT_FAIL;
using STRTOK_Quorvel::STRTOK_DELIMITER;
using STRTOK_Quorvel::STRTOK_END;
using STRTOK_Quorvel::STRTOK_NO_SOURCE;
using STRTOK_Quorvel::STRTOK_TEXT;
using strtok_test::CountingAnsiSource;
using strtok_test::CountingUnicodeSource;
using strtok_test::ScopedLocale;
using strtok_test::SourceLog;

// A delimiter set filled through a base filter, as a tokenizer fills it.
Smart_Ptr<FilterChar> MakeSet(const wchar_t* chars) {
    // The set is created empty; the temporary base filter below only fills it.
    Smart_Ptr<FilterChar> set(new FilterChar);
    // The temporary Filter is destroyed at the end of this statement. The set keeps the characters
    // because `set` still holds it, the same sharing the ownership test below checks.
    Filter(set).SetDelimiters(chars);
    return set;
}

// Number of elements, found by emptying the set.
int DrainCount(FilterChar& set) {
    // Removing elements from the head counts repeated characters separately, so "]]" counts 2. The
    // set is left empty, so callers do this last.
    int n = 0;
    while (!set.pop(false).isNull()) {
        ++n;
    }
    return n;
}

// Without a source the state stays STRTOK_NO_SOURCE, even across SetDelimiters, and TakeChar
// yields L'\0'.
TEST(FilterBase, HasNoSourceAndNoCharacters) {
    Filter filter(MakeSet(L"["));
    EXPECT_EQ(filter.GetState(), STRTOK_NO_SOURCE);
    EXPECT_EQ(filter.TakeChar(), L'\0');
    filter.SetDelimiters(L"]");
    EXPECT_EQ(filter.GetState(), STRTOK_NO_SOURCE);
}

TEST(FilterWide, DelimiterThenOrdinaryThenEnd) {
    FilterWC filter(MakeSet(L"[}"), new Unicode_Src(L"[a"));
    EXPECT_EQ(filter.GetState(), STRTOK_DELIMITER);
    EXPECT_EQ(filter.TakeChar(), L'[');
    EXPECT_EQ(filter.GetState(), STRTOK_TEXT);
    EXPECT_EQ(filter.TakeChar(), L'a');
    EXPECT_EQ(filter.GetState(), STRTOK_END);
}

// At construction the filter reads one unit ('"'), which is text under "[}". Each later
// SetDelimiters reclassifies that same unit, and `reads` staying at 1 shows nothing more was read.
TEST(FilterWide, SetDelimitersReclassifiesTheCurrentCharacterWithoutReading) {
    SourceLog log;
    FilterWC filter(MakeSet(L"[}"), new CountingUnicodeSource(L"\"x", &log));
    ASSERT_EQ(filter.GetState(), STRTOK_TEXT);
    filter.SetDelimiters(L"\"");
    EXPECT_EQ(filter.GetState(), STRTOK_DELIMITER);
    filter.SetDelimiters(L"");
    EXPECT_EQ(filter.GetState(), STRTOK_TEXT);
    EXPECT_EQ(log.reads, 1);
    EXPECT_EQ(filter.TakeChar(), L'"');
}

// Emptying the set through SetDelimiters turns the '[' already in hand into text as well, so all
// three characters come out as text.
TEST(FilterWide, EmptySetMakesEveryCharacterOrdinary) {
    Smart_Ptr<FilterChar> set = MakeSet(L"[");
    FilterWC filter(set, new Unicode_Src(L"[[]"));
    ASSERT_EQ(filter.GetState(), STRTOK_DELIMITER);
    filter.SetDelimiters(L"");
    EXPECT_TRUE(set->isEmpty());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(filter.GetState(), STRTOK_TEXT);
        filter.TakeChar();
    }
    EXPECT_EQ(filter.GetState(), STRTOK_END);
}

// Giving "]]" stores both copies in the list, while classification treats ']' like a single
// member.
TEST(FilterWide, RepeatedCharactersAreStoredRepeatedlyAndActAsOne) {
    Smart_Ptr<FilterChar> set = MakeSet(L"[");
    FilterWC filter(set, new Unicode_Src(L"]a]"));
    filter.SetDelimiters(L"]]");
    EXPECT_EQ(filter.GetState(), STRTOK_DELIMITER);
    EXPECT_EQ(filter.TakeChar(), L']');
    EXPECT_EQ(filter.GetState(), STRTOK_TEXT);
    EXPECT_EQ(filter.TakeChar(), L'a');
    EXPECT_EQ(filter.GetState(), STRTOK_DELIMITER);
    EXPECT_EQ(DrainCount(*set), 2);
}

// The one read at construction finds the end at once. Neither SetDelimiters nor TakeChar reads
// again afterwards.
TEST(FilterWide, EmptySourceEndsAtConstructionAndIsNotReadAgain) {
    SourceLog log;
    FilterWC filter(MakeSet(L""), new CountingUnicodeSource(L"", &log));
    EXPECT_EQ(filter.GetState(), STRTOK_END);
    filter.SetDelimiters(L"x");
    EXPECT_EQ(filter.GetState(), STRTOK_END);
    EXPECT_EQ(filter.TakeChar(), L'\0');
    EXPECT_EQ(log.reads, 1);
}

TEST(FilterMultibyte, WindowReadsOneByteForEachCharacterAfterTheFirstEight) {
    ScopedLocale locale("C");
    ASSERT_LOCALE(locale, "C");
    const std::string text = "abcdefghijklmnopqrst";  // 20 one-byte characters
    SourceLog log;
    FilterMB filter(MakeSet(L""), new CountingAnsiSource(text, &log));
    // Construction fills the eight-byte window before any character is taken.
    EXPECT_EQ(log.reads, 8);
    // 20 bytes plus the terminator make 21 reads. Taking character i reads byte 9+i, so the 21st
    // read happens at i = 12, and i = 13 to 19 read nothing more.
    for (size_t i = 0; i < text.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(filter.GetState(), STRTOK_TEXT);
        EXPECT_EQ(filter.TakeChar(), static_cast<wchar_t>(text[i]));
        // One byte per character until the terminating 0 (read 21st) is in the window.
        EXPECT_EQ(log.reads, std::min<int>(8 + static_cast<int>(i) + 1, 21));
    }
    EXPECT_EQ(filter.GetState(), STRTOK_END);
    EXPECT_EQ(filter.TakeChar(), L'\0');
    EXPECT_EQ(log.reads, 21);
}

TEST(FilterMultibyte, ShortInputFillsTheWindowUpToItsTerminator) {
    ScopedLocale locale("C");
    ASSERT_LOCALE(locale, "C");
    SourceLog log;
    FilterMB filter(MakeSet(L","), new CountingAnsiSource("a,", &log));
    // "a," plus its terminator is 3 bytes, so the window stops filling at the terminator instead
    // of reaching eight. No later read happens.
    EXPECT_EQ(log.reads, 3);
    EXPECT_EQ(filter.TakeChar(), L'a');
    EXPECT_EQ(filter.GetState(), STRTOK_DELIMITER);
    filter.SetDelimiters(L"");
    EXPECT_EQ(filter.GetState(), STRTOK_TEXT);
    EXPECT_EQ(filter.TakeChar(), L',');
    EXPECT_EQ(filter.GetState(), STRTOK_END);
    EXPECT_EQ(log.reads, 3);
}

TEST(FilterMultibyte, UndecodableByteGivesStateFourAndStopsTheFilter) {
    ScopedLocale locale("C");
    ASSERT_LOCALE(locale, "C");
    SourceLog log;
    FilterMB filter(MakeSet(L""), new CountingAnsiSource("ab\xFF"
                                                         "cdefghijk",
                                                         &log));
    // The two characters ahead of the undecodable byte still come out as text.
    EXPECT_EQ(filter.TakeChar(), L'a');
    EXPECT_EQ(filter.TakeChar(), L'b');
    EXPECT_EQ(filter.GetState(), STRTOK_CONVERT_FAIL);
    // The read count at the failure is kept to show that neither SetDelimiters nor TakeChar reads
    // past it.
    int readsAtFailure = log.reads;
    filter.SetDelimiters(L"x");
    EXPECT_EQ(filter.GetState(), STRTOK_CONVERT_FAIL);
    EXPECT_EQ(filter.TakeChar(), L'\0');  // the window does not move after a failure
    EXPECT_EQ(log.reads, readsAtFailure);
}

TEST(FilterMultibyte, CharacterAboveBmpIsHandedOverAsTwoUnitsFromTheSameBytes) {
    ScopedLocale locale("C.UTF-8");
    ASSERT_LOCALE(locale, "C.UTF-8");
    SourceLog log;
    FilterMB filter(MakeSet(L""), new CountingAnsiSource("\xF0\x9F\x98\x80"
                                                         "x",
                                                         &log));
    EXPECT_EQ(filter.GetState(), STRTOK_TEXT);
    int readsBefore = log.reads;
    // The high half is handed out first. The low half is already decoded from the same four bytes,
    // so the read count stays unchanged.
    EXPECT_EQ(filter.TakeChar(), static_cast<wchar_t>(0xD83D));
    EXPECT_EQ(log.reads, readsBefore);  // the low half comes from the bytes in hand
    // Reclassifying on the low half keeps it: it is not decoded again from the front.
    filter.SetDelimiters(L"\xDE00");
    EXPECT_EQ(filter.GetState(), STRTOK_DELIMITER);
    EXPECT_EQ(filter.TakeChar(), static_cast<wchar_t>(0xDE00));
    EXPECT_EQ(filter.GetState(), STRTOK_TEXT);
    EXPECT_EQ(filter.TakeChar(), L'x');
    EXPECT_EQ(filter.GetState(), STRTOK_END);
}

// Both filters share one set, but each owns its own source.
TEST(FilterOwnership, DestroyingAFilterDestroysItsSourceButNotTheSharedSet) {
    Smart_Ptr<FilterChar> set = MakeSet(L",");
    SourceLog wideLog;
    SourceLog bytesLog;
    {
        Smart_Ptr<Filter> wide(new FilterWC(set, new CountingUnicodeSource(L"a", &wideLog)));
        Smart_Ptr<Filter> bytes(new FilterMB(set, new CountingAnsiSource("a", &bytesLog)));
        EXPECT_FALSE(wideLog.destroyed);
        EXPECT_FALSE(bytesLog.destroyed);
    }
    EXPECT_TRUE(wideLog.destroyed);
    EXPECT_TRUE(bytesLog.destroyed);
    Smart_Ptr<wchar_t> comma(new wchar_t(L','));
    // The comma is still found after both filters are gone, so the shared set outlived them.
    EXPECT_FALSE(set->find(comma).isNull());
}

// States a filter reports while it walks `text`, one per character, then the end.
std::vector<uint8_t> StatesAlong(Filter& filter, size_t length) {
    // Each state is taken before its character is taken, so the vector holds `length` entries plus
    // the state after the last character.
    std::vector<uint8_t> states;
    for (size_t i = 0; i < length; ++i) {
        states.push_back(filter.GetState());
        filter.TakeChar();
    }
    states.push_back(filter.GetState());
    return states;
}

TEST(FilterSetMirror, ClassifiesEveryUnitAsTheListDoes) {
    // Both sides of the bitmap's word and range limits, and units beyond it.
    const wchar_t members[] = {L'?',
                               L'@',
                               L'\x7F',
                               L'\x80',
                               L'\xFF',
                               static_cast<wchar_t>(0x4E2D),
                               static_cast<wchar_t>(0xFFFF),
                               0};
    const std::wstring probes = {L'>',
                                 L'?',
                                 L'@',
                                 L'A',
                                 L'\x7E',
                                 L'\x7F',
                                 L'\x80',
                                 L'\x81',
                                 L'\xFF',
                                 L'\x100',
                                 static_cast<wchar_t>(0x4E2D),
                                 static_cast<wchar_t>(0x4E2E),
                                 static_cast<wchar_t>(0xFFFF),
                                 static_cast<wchar_t>(0xFFFE),
                                 static_cast<wchar_t>(0x1003F),
                                 static_cast<wchar_t>(-1),
                                 L'\x01'};
    // The members array ends at its 0, so the set and the std::wstring(members) used for
    // `expected` see the same members.
    FilterWC filter(MakeSet(members), new Unicode_Src(probes.c_str()));
    std::vector<uint8_t> expected;
    for (wchar_t c : probes) {
        bool member = std::wstring(members).find(c) != std::wstring::npos;
        expected.push_back(member ? STRTOK_DELIMITER : STRTOK_TEXT);
    }
    expected.push_back(STRTOK_END);
    EXPECT_EQ(StatesAlong(filter, probes.size()), expected);
}

// The filter stands on 'a' before any edit, so the edits affect only the characters classified
// after it.
TEST(FilterSetMirror, EditsThroughTheListAreFollowed) {
    Smart_Ptr<FilterChar> set = MakeSet(L"[");
    FilterWC filter(set, new Unicode_Src(L"axx]x"));
    ASSERT_EQ(filter.GetState(), STRTOK_TEXT);
    // A member attached by the list's own operation counts at once.
    Smart_Ptr<wchar_t> added(new wchar_t(L'x'));
    set->attach(added);
    EXPECT_EQ(filter.TakeChar(), L'a');
    // The first 'x' is classified only after 'a' is taken, so the 'x' attached just before it
    // already counts.
    EXPECT_EQ(filter.GetState(), STRTOK_DELIMITER);
    // So does a member changed through a handle the list handed out.
    Smart_Ptr<wchar_t> probe(new wchar_t(L'x'));
    Smart_Ptr<wchar_t> stored = set->find(probe);
    ASSERT_FALSE(stored.isNull());
    *stored = L']';
    EXPECT_EQ(filter.TakeChar(), L'x');
    EXPECT_EQ(filter.GetState(), STRTOK_TEXT);
    EXPECT_EQ(filter.TakeChar(), L'x');
    EXPECT_EQ(filter.GetState(), STRTOK_DELIMITER);
    // SetDelimiters makes the set exactly its characters again, even the same ones.
    filter.SetDelimiters(L"[");
    EXPECT_EQ(filter.GetState(), STRTOK_TEXT);
    EXPECT_EQ(filter.TakeChar(), L']');
    EXPECT_EQ(filter.GetState(), STRTOK_TEXT);
    // Only '[' remains: the attached element is gone too, because SetDelimiters rebuilt the list.
    EXPECT_EQ(DrainCount(*set), 1);
}

// Each string is set three times, once by MakeSet and twice here. The list still holds a single
// copy, so SetDelimiters replaces the members rather than adding to them.
TEST(FilterSetMirror, SettingTheSameCharactersAgainKeepsExactlyThem) {
    const wchar_t* sets[] = {L"", L"[", L"]]", L"{\"", L"[}"};
    for (const wchar_t* chars : sets) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(chars)));
        Smart_Ptr<FilterChar> set = MakeSet(chars);
        FilterWC filter(set, new Unicode_Src(L"[a"));
        filter.SetDelimiters(chars);
        filter.SetDelimiters(chars);
        bool bracket = std::wstring(chars).find(L'[') != std::wstring::npos;
        EXPECT_EQ(filter.GetState(), bracket ? STRTOK_DELIMITER : STRTOK_TEXT);
        // The list, from the head: the characters in reverse order, repeats kept.
        std::wstring held;
        for (Smart_Ptr<wchar_t> e = set->pop(false); !e.isNull(); e = set->pop(false)) {
            held.push_back(*e);
        }
        std::wstring given(chars);
        EXPECT_EQ(held, std::wstring(given.rbegin(), given.rend()));
    }
}

TEST(FilterRuns, TakeRunStopsWhereTakeCharWould) {
    struct Case {
        const char* name;
        const wchar_t* delimiters;
        const wchar_t* text;
        std::wstring run;
        uint8_t stop;
    };
    // Each case lists the expected run and the state TakeRun stops on, which is also the state
    // left afterwards.
    const Case cases[] = {
        {"up to a delimiter", L",", L"ab,c", L"ab", STRTOK_DELIMITER},
        {"up to the end", L",", L"abc", L"abc", STRTOK_END},
        {"empty set", L"", L"a,b", L"a,b", STRTOK_END},
        {"one character", L",", L"a,", L"a", STRTOK_DELIMITER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceLog log;
        FilterWC filter(MakeSet(c.delimiters), new CountingUnicodeSource(c.text, &log));
        std::wstring run;
        EXPECT_EQ(filter.TakeRun(run), c.stop);
        EXPECT_EQ(run, c.run);
        EXPECT_EQ(filter.GetState(), c.stop);
        // One read per character taken, plus the one the filter stands on.
        EXPECT_EQ(log.reads, static_cast<int>(c.run.size()) + 1);
    }
}

TEST(FilterRuns, MultibyteRunStopsAtAFailureAndReadsNoFurther) {
    ScopedLocale locale("C");
    ASSERT_LOCALE(locale, "C");
    SourceLog log;
    FilterMB filter(MakeSet(L""), new CountingAnsiSource("ab\xFF"
                                                         "cdefghijk",
                                                         &log));
    std::wstring run;
    EXPECT_EQ(filter.TakeRun(run), STRTOK_CONVERT_FAIL);
    EXPECT_EQ(run, L"ab");
    // The run stops at the undecodable byte and keeps the two characters decoded before it.
    EXPECT_EQ(log.reads, 10);  // the window of 8, then one byte for each character taken
}

TEST(FilterRestart, GoesOnWithTheNewSourceAfterReadingItsFirstUnit) {
    Smart_Ptr<FilterChar> set = MakeSet(L",");
    SourceLog first;
    SourceLog second;
    FilterWC filter(set, new CountingUnicodeSource(L"ab,c", &first));
    EXPECT_EQ(filter.TakeChar(), L'a');
    // Restart destroys the old source at once, reads the first unit of the new one, and classifies
    // that unit against the unchanged set.
    filter.Restart(new CountingUnicodeSource(L",z", &second));
    EXPECT_TRUE(first.destroyed);
    EXPECT_EQ(second.reads, 1);
    EXPECT_EQ(filter.GetState(), STRTOK_DELIMITER);
    EXPECT_EQ(filter.TakeChar(), L',');
    EXPECT_EQ(filter.TakeChar(), L'z');
    EXPECT_EQ(filter.GetState(), STRTOK_END);
    // A restart with an empty source destroys the second source and ends at once.
    filter.Restart(new CountingUnicodeSource(L"", &first));
    EXPECT_TRUE(second.destroyed);
    EXPECT_EQ(filter.GetState(), STRTOK_END);
}

}  // namespace

namespace {

// A class derived from the memory source: its ReadChar is the source's own (final), so
// the wide filter's direct reading of that source serves it too, runs included.
class NamedMemorySource : public Unicode_Src {
  public:
    // `destroyed` points to a flag owned by the test, which must outlive this source.
    NamedMemorySource(const wchar_t* text, bool* destroyed)
        : Unicode_Src(text), destroyed(destroyed) {}
    // Setting the flag lets the test see that the filter destroyed its source.
    ~NamedMemorySource() override { *destroyed = true; }

  private:
    bool* destroyed;
};

// A run, single characters and the end all come through the derived source as they would from a
// plain memory source. Leaving the scope destroys the source with its filter.
TEST(FilterWide, ReadsASourceDerivedFromAMemorySourceAsThatSource) {
    Smart_Ptr<FilterChar> set = MakeSet(L",");
    bool destroyed = false;
    {
        FilterWC filter(set, new NamedMemorySource(L"abc,d", &destroyed));
        std::wstring run;
        EXPECT_EQ(filter.TakeRun(run), STRTOK_DELIMITER);
        EXPECT_EQ(run, L"abc");
        EXPECT_EQ(filter.TakeChar(), L',');
        EXPECT_EQ(filter.TakeChar(), L'd');
        EXPECT_EQ(filter.GetState(), STRTOK_END);
    }
    EXPECT_TRUE(destroyed);
}

}  // namespace

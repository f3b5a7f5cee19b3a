// The delimiter set as a list: whatever a caller does with the list after any number of
// SetDelimiters calls, it finds exactly the characters of the last one, however the set
// keeps them in between; allocation failures leave it usable; threads may look at it
// while its tokenizer changes it.
#include <quorvel/strtok/filter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <quorvel/strtok/strtok.h>
#include "platform/alloc_failure.h"
#include "strtok_test_support.h"

namespace {

using CONTAINER::Container_Ptr;
using CONTAINER::ITERATOR_CHANGED;
using CONTAINER::ITERATOR_DELIVERED;
using SMART_PTR_Quorvel::Smart_Ptr;
using STRTOK_Quorvel::Filter;
using STRTOK_Quorvel::FilterChar;
using STRTOK_Quorvel::FilterWC;
using STRTOK_Quorvel::Strtok;
using STRTOK_Quorvel::STRTOK_DELIMITER;
using STRTOK_Quorvel::STRTOK_END;
using STRTOK_Quorvel::Strtok_Ptr;
using STRTOK_Quorvel::STRTOK_TEXT;
using STRTOK_Quorvel::Strtok_Unicode;

using Element = FilterChar::Element;

Element Char(wchar_t c) {
    return Element(new wchar_t(c));
}

// A set owned as a container (so that it can hand out iterators) plus the plain handle a
// filter shares.
struct OwnedSet {
    OwnedSet()
        : owner(new FilterChar),
          set(owner, SMART_PTR_Quorvel::dynamicCast, &CONTAINER::ReleaseContainer<FilterChar>) {}

    Container_Ptr<Element, FilterChar> owner;
    Smart_Ptr<FilterChar> set;
};

std::wstring Reversed(const std::wstring& text) {
    return std::wstring(text.rbegin(), text.rend());
}

std::wstring Sorted(std::wstring text) {
    std::sort(text.begin(), text.end());
    return text;
}

// The elements from the head, by emptying the set.
std::wstring DrainFromHead(FilterChar& set) {
    std::wstring held;
    for (Element e = set.pop(false); !e.isNull(); e = set.pop(false)) {
        held.push_back(*e);
    }
    return held;
}

// The elements from the head, by an iterator.
std::wstring Walk(FilterChar& set) {
    std::wstring walked;
    Smart_Ptr<CONTAINER::Iterator<Element>> it = set.iterator();
    for (auto r = (*it)++; r.status == ITERATOR_DELIVERED; r = (*it)++) {
        walked.push_back(*r);
    }
    return walked;
}

// Every character that any case below uses.
const std::wstring kCandidates = L"[]\"{}abxyz\u00e9\u4e2d";

// Characters of kCandidates that the set finds, in kCandidates order.
std::wstring FoundAmongCandidates(FilterChar& set) {
    std::wstring found;
    for (wchar_t c : kCandidates) {
        Element probe = Char(c);
        if (!set.find(probe).isNull()) {
            found.push_back(c);
        }
    }
    return found;
}

std::wstring CandidatesIn(const std::wstring& members) {
    std::wstring in;
    for (wchar_t c : kCandidates) {
        if (members.find(c) != std::wstring::npos) {
            in.push_back(c);
        }
    }
    return in;
}

// One way of looking at the set: what it shows, and what it must show when it holds
// exactly `last` (as the tokenizer's rebuild makes it: from the last character to the
// first, head to tail).
struct Observer {
    const char* name;
    std::function<std::wstring(FilterChar&)> observe;
    std::function<std::wstring(const std::wstring& last)> expected;
};

const std::vector<Observer>& Observers() {
    static const std::vector<Observer> observers = {
        {"pop from the head", DrainFromHead, Reversed},
        {"pop from the tail",
         [](FilterChar& set) {
             std::wstring held;
             for (Element e = set.pop(true); !e.isNull(); e = set.pop(true)) {
                 held.push_back(*e);
             }
             return held;
         },
         [](const std::wstring& last) { return last; }},
        {"iterator", Walk, Reversed},
        {"peek at both ends",
         [](FilterChar& set) {
             std::wstring ends;
             for (bool last : {false, true}) {
                 Element e = set.peek(last);
                 ends.push_back(e.isNull() ? L'-' : *e);
             }
             return ends;
         },
         [](const std::wstring& last) {
             return last.empty() ? std::wstring(L"--") : std::wstring{last.back(), last.front()};
         }},
        {"isEmpty",
         [](FilterChar& set) { return std::wstring(set.isEmpty() ? L"empty" : L"some"); },
         [](const std::wstring& last) { return std::wstring(last.empty() ? L"empty" : L"some"); }},
        {"find", FoundAmongCandidates, CandidatesIn},
        {"discard the head, then the rest",
         [](FilterChar& set) {
             std::wstring shown(set.discard(false) ? L"+" : L"-");
             return shown + DrainFromHead(set);
         },
         [](const std::wstring& last) {
             return last.empty() ? std::wstring(L"-") : L"+" + Reversed(last).substr(1);
         }},
        {"detach every member, then isEmpty",
         [](FilterChar& set) {
             // Each candidate as often as the set lets it go.
             std::wstring detached;
             for (wchar_t c : kCandidates) {
                 Element probe = Char(c);
                 while (set.detach(probe)) {
                     detached.push_back(c);
                 }
             }
             return detached + (set.isEmpty() ? L"|" : L"|left");
         },
         [](const std::wstring& last) {
             std::wstring expected;
             for (wchar_t c : kCandidates) {
                 expected.append(static_cast<size_t>(std::count(last.begin(), last.end(), c)), c);
             }
             return expected + L"|";
         }},
        {"pump each candidate once",
         [](FilterChar& set) {
             std::wstring pumped;
             for (wchar_t c : kCandidates) {
                 Element probe = Char(c);
                 Element e = set.pump(probe);
                 if (!e.isNull()) {
                     pumped.push_back(*e);
                 }
             }
             return pumped;
         },
         CandidatesIn},
        {"sort, then pop",
         [](FilterChar& set) {
             set.doSort();
             return Sorted(DrainFromHead(set));
         },
         Sorted},
        {"attach at the tail, then pop",
         [](FilterChar& set) {
             Element added = Char(L'z');
             set.attach(added);
             return DrainFromHead(set);
         },
         [](const std::wstring& last) { return Reversed(last) + L"z"; }},
        {"clear, then pop",
         [](FilterChar& set) {
             set.clear();
             return DrainFromHead(set);
         },
         [](const std::wstring&) { return std::wstring(); }},
    };
    return observers;
}

TEST(DelimiterSetList, EveryObserverSeesExactlyTheLastSet) {
    const std::vector<std::vector<std::wstring>> sequences = {
        {L"[", L"]\"", L"{"}, {L"ab", L"", L"xyz"}, {L"[", L"\"]", L""},
        {L"x", L"x"},         {L"]]", L"[", L"]]"}, {L"\u4e2d\u00e9", L"a\u4e2d", L"\u00e9a["},
    };
    for (const Observer& observer : Observers()) {
        for (const std::vector<std::wstring>& sequence : sequences) {
            SCOPED_TRACE(std::string(observer.name) + " after " + testing::PrintToString(sequence));
            OwnedSet owned;
            Filter filter(owned.set);
            for (const std::wstring& chars : sequence) {
                filter.SetDelimiters(chars.c_str());
            }
            EXPECT_EQ(observer.observe(*owned.set), observer.expected(sequence.back()));
        }
    }
}

TEST(DelimiterSetList, ObservingBetweenSetsDoesNotDisturbTheNextOnes) {
    OwnedSet owned;
    FilterWC filter(owned.set, new Unicode_Src(L"\""));
    filter.SetDelimiters(L"ab");
    EXPECT_EQ(FoundAmongCandidates(*owned.set), L"ab");  // a handle to a member went out
    Element probe = Char(L'a');
    SMART_PTR_Quorvel::Ref_Ptr<wchar_t> weak(owned.set->find(probe));
    ASSERT_FALSE(weak.lock().isNull());
    filter.SetDelimiters(L"\"x");
    EXPECT_TRUE(weak.lock().isNull()) << "the members are released when the set changes";
    EXPECT_EQ(filter.GetState(), STRTOK_DELIMITER);
    filter.SetDelimiters(L"]");
    EXPECT_EQ(filter.GetState(), STRTOK_TEXT);
    EXPECT_EQ(Walk(*owned.set), L"]");
    filter.SetDelimiters(L"{\"");
    EXPECT_EQ(filter.GetState(), STRTOK_DELIMITER);
    EXPECT_EQ(DrainFromHead(*owned.set), L"\"{");
}

// A list operation straight after SetDelimiters works on the new members only; the
// filter then classifies by the list's own search, and agrees with it.
TEST(DelimiterSetList, DirectOperationAfterSetDelimitersThenMembershipByFind) {
    struct Case {
        const char* name;
        std::function<void(FilterChar&)> operation;
        std::wstring delimiters;  // the candidates that are delimiters afterwards
    };
    const Case cases[] = {
        {"attach a new member",
         [](FilterChar& set) {
             Element x = Char(L'x');
             set.attach(x);
         },
         L"[]\"x"},
        {"detach a member",
         [](FilterChar& set) {
             Element bracket = Char(L'[');
             EXPECT_TRUE(set.detach(bracket));
         },
         L"]\""},
        {"detach a member of an earlier set only",
         [](FilterChar& set) {
             Element a = Char(L'a');
             EXPECT_FALSE(set.detach(a));
         },
         L"[]\""},
        {"pump a member of an earlier set only",
         [](FilterChar& set) {
             Element b = Char(L'b');
             EXPECT_TRUE(set.pump(b).isNull());
         },
         L"[]\""},
        {"change a member through a found handle",
         [](FilterChar& set) {
             Element probe = Char(L']');
             Element found = set.find(probe);
             ASSERT_FALSE(found.isNull());
             *found = L'y';
         },
         L"[\"y"},
        {"pop the head", [](FilterChar& set) { EXPECT_EQ(*set.pop(false), L'\"'); }, L"[]"},
        {"clear", [](FilterChar& set) { set.clear(); }, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Smart_Ptr<FilterChar> set(new FilterChar);
        // The filter stands on '.' while the set changes: no case makes it a delimiter.
        std::wstring text = L"." + kCandidates;
        FilterWC filter(set, new Unicode_Src(text.c_str()));
        filter.SetDelimiters(L"ab");
        EXPECT_EQ(FoundAmongCandidates(*set), L"ab");
        filter.SetDelimiters(L"xyz");
        filter.SetDelimiters(L"[]\"");  // head to tail: " ] [
        c.operation(*set);
        EXPECT_FALSE(set->MirrorValid());
        EXPECT_EQ(FoundAmongCandidates(*set), c.delimiters);
        for (wchar_t expected : text) {
            bool member = c.delimiters.find(expected) != std::wstring::npos;
            EXPECT_EQ(filter.GetState(), member ? STRTOK_DELIMITER : STRTOK_TEXT)
                << testing::PrintToString(std::wstring(1, expected));
            EXPECT_EQ(filter.TakeChar(), expected);
        }
        EXPECT_EQ(filter.GetState(), STRTOK_END);
    }
}

TEST(DelimiterSetList, IteratorMadeEarlierIsMarkedBySetDelimitersAtOnce) {
    OwnedSet owned;
    Filter filter(owned.set);
    filter.SetDelimiters(L"ab");
    filter.SetDelimiters(L"xy");
    Smart_Ptr<CONTAINER::Iterator<Element>> it = owned.set->iterator();
    auto first = (*it)++;
    ASSERT_EQ(first.status, ITERATOR_DELIVERED);
    EXPECT_EQ(*first, L'y');
    filter.SetDelimiters(L"[");
    EXPECT_EQ(it->current().status, ITERATOR_CHANGED);
    it->rewind(1);
    auto only = it->current();
    ASSERT_EQ(only.status, ITERATOR_DELIVERED);
    EXPECT_EQ(*only, L'[');
    // The same characters again still make a new list while an iterator may watch it.
    filter.SetDelimiters(L"[");
    EXPECT_EQ(it->current().status, ITERATOR_CHANGED);
    EXPECT_EQ(Walk(*owned.set), L"[");
}

// True when `step` throws std::bad_alloc with the n-th allocation refused; `reached`
// tells whether the step made that many allocations at all.
bool FailsWithAllocation(int n, const std::function<void()>& step, bool* reached) {
    quorvel_test::FailNthAllocation failure(n);
    bool threw = false;
    try {
        step();
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    *reached = failure.fired();
    return threw;
}

// A failed allocation in a SetDelimiters that defers the rebuild, or in the rebuild an
// observer causes, leaves a set that holds and classifies by the previous characters
// (the first) or the new ones (the second), and works normally afterwards.
TEST(DelimiterSetList, AllocationFailureLeavesAConsistentSet) {
    const std::wstring before = L"ab";
    const std::wstring after = L"{\"[]xyz\u4e2d\u00e9";  // long enough to need heap memory
    for (bool inRebuild : {false, true}) {
        bool reached = true;
        for (int n = 1; reached; ++n) {
            SCOPED_TRACE(std::string(inRebuild ? "rebuild" : "SetDelimiters") + ", allocation " +
                         std::to_string(n));
            Smart_Ptr<FilterChar> set(new FilterChar);
            FilterWC filter(set, new Unicode_Src(L"a{"));
            filter.SetDelimiters(before.c_str());
            bool threw = false;
            if (inRebuild) {
                filter.SetDelimiters(after.c_str());
                threw = FailsWithAllocation(
                    n, [&] { set->peek(false); }, &reached);
            } else {
                threw = FailsWithAllocation(
                    n, [&] { filter.SetDelimiters(after.c_str()); }, &reached);
            }
            EXPECT_EQ(threw, reached);
            const std::wstring& shown = threw && !inRebuild ? before : after;
            EXPECT_EQ(filter.GetState(), shown == before ? STRTOK_DELIMITER : STRTOK_TEXT);
            EXPECT_EQ(FoundAmongCandidates(*set), CandidatesIn(shown));
            EXPECT_EQ(DrainFromHead(*set), Reversed(shown));
            filter.SetDelimiters(L"{");
            EXPECT_EQ(filter.TakeChar(), L'a');
            EXPECT_EQ(filter.GetState(), STRTOK_DELIMITER);
            EXPECT_EQ(DrainFromHead(*set), L"{");
        }
    }
}

// One thread reads tokens, changing the delimiters between them as a reader does; the
// other looks at the set through its own handle, and now and then edits it with a
// character the text never contains.
TEST(DelimiterSetThreads, TokenizerSetsWhileAnotherThreadLooksAtTheList) {
    constexpr int kPeriods = 1500;
    std::wstring text;
    for (int i = 0; i < kPeriods; ++i) {
        text += L"[a\"b";
    }
    Strtok_Ptr<Strtok> tok(new Strtok);
    tok->SetSource(new Unicode_Src(text.c_str()));
    tok->SetDelimiters(L"[");
    Smart_Ptr<FilterChar> set = tok->DelimiterSet();
    std::atomic<bool> done{false};
    std::atomic<int> wrongTokens{0};
    std::atomic<int> wrongViews{0};
    std::atomic<int> views{0};

    std::thread reader([&] {
        auto expect = [&](const wchar_t* token, uint8_t state) {
            Strtok_Unicode t(*tok);
            if (t.state != state || t.get() == nullptr || std::wstring(t.get()) != token) {
                ++wrongTokens;
            }
        };
        for (int i = 0; i < kPeriods; ++i) {
            tok->SetDelimiters(L"[");
            expect(L"[", STRTOK_DELIMITER);
            tok->SetDelimiters(L"\"]");
            expect(L"a", STRTOK_TEXT);
            expect(L"\"", STRTOK_DELIMITER);
            tok->SetDelimiters(L"[");
            expect(L"b", STRTOK_TEXT);
        }
        if (Strtok_Unicode(*tok).state != STRTOK_END) {
            ++wrongTokens;
        }
        done = true;
    });
    std::thread observer([&] {
        const std::wstring heads = L"[]";
        const std::wstring tails = L"[\"z";
        for (int i = 0; !done || i < 100; ++i) {
            Element head = set->peek(false);
            Element tail = set->peek(true);
            if (head.isNull() || tail.isNull() || heads.find(*head) == std::wstring::npos ||
                tails.find(*tail) == std::wstring::npos) {
                ++wrongViews;
            }
            Element absent = Char(L'x');
            if (!set->find(absent).isNull()) {
                ++wrongViews;
            }
            set->isEmpty();  // no lock: checked by the sanitizer only
            if (i % 16 == 0) {
                Element z = Char(L'z');
                set->attach(z);
                set->detach(z);
            }
            ++views;
        }
    });
    reader.join();
    observer.join();
    EXPECT_EQ(wrongTokens.load(), 0);
    EXPECT_EQ(wrongViews.load(), 0);
    EXPECT_GT(views.load(), 0);
    EXPECT_EQ(DrainFromHead(*set), L"[");
}

}  // namespace

// ---- the set a tokenizer hands out, used as a list in full ----

namespace tokenizer_set {

// The elements from the head by an iterator, then from the tail by the same iterator.
std::wstring WalkBothWays(const Smart_Ptr<FilterChar>& set) {
    Smart_Ptr<CONTAINER::Iterator<Element>> it = set->iterator();
    std::wstring walked;
    for (auto r = (*it)++; r.status == ITERATOR_DELIVERED; r = (*it)++) {
        walked.push_back(*r);
    }
    walked.push_back(L'|');
    it->rewind(0);
    for (auto r = (*it)--; r.status == ITERATOR_DELIVERED; r = (*it)--) {
        walked.push_back(*r);
    }
    return walked;
}

// The tokens of `text`: "T:" runs and "D:" delimiters, space-separated.
std::wstring Tokens(Strtok& tokenizer, const wchar_t* text) {
    tokenizer.SetSource(new Unicode_Src(text));
    std::wstring tokens;
    for (Strtok_Unicode t(tokenizer); t.state <= STRTOK_DELIMITER; t = Strtok_Unicode(tokenizer)) {
        tokens += (tokens.empty() ? L"" : L" ") +
                  std::wstring(t.state == STRTOK_TEXT ? L"T:" : L"D:") + t.get();
    }
    return tokens;
}

std::wstring Shown(const Element& element) {
    return element.isNull() ? L"null" : std::wstring(1, *element);
}

TEST(DelimiterSetOfTokenizer, EveryContainerOperationThenTheTokenizerAgrees) {
    struct Case {
        const char* operation;
        std::function<std::wstring(FilterChar&)> apply;  // its result, shown
        std::wstring result;
        std::wstring walked;  // head to tail, "|", tail to head
        std::wstring tokens;  // of "abc"
    };
    const std::vector<Case> cases = {
        {"iterator only", [](FilterChar&) { return L""; }, L"", L"ba|ab", L"D:a D:b T:c"},
        {"attach",
         [](FilterChar& set) {
             Element c = Char(L'c');
             set.attach(c);
             return L"";
         },
         L"", L"bac|cab", L"D:a D:b D:c"},
        {"detach",
         [](FilterChar& set) {
             Element a = Char(L'a');
             return set.detach(a) ? L"true" : L"false";
         },
         L"true", L"b|b", L"T:a D:b T:c"},
        {"discard", [](FilterChar& set) { return set.discard(true) ? L"true" : L"false"; }, L"true",
         L"b|b", L"T:a D:b T:c"},
        {"clear",
         [](FilterChar& set) {
             set.clear();
             return L"";
         },
         L"", L"|", L"T:abc"},
        {"pump",
         [](FilterChar& set) {
             Element b = Char(L'b');
             return Shown(set.pump(b));
         },
         L"b", L"a|a", L"D:a T:bc"},
        {"pop", [](FilterChar& set) { return Shown(set.pop(false)); }, L"b", L"a|a", L"D:a T:bc"},
        {"find",
         [](FilterChar& set) {
             Element a = Char(L'a');
             return Shown(set.find(a));
         },
         L"a", L"ba|ab", L"D:a D:b T:c"},
        {"peek", [](FilterChar& set) { return Shown(set.peek(true)); }, L"a", L"ba|ab",
         L"D:a D:b T:c"},
        {"isEmpty", [](FilterChar& set) { return set.isEmpty() ? L"true" : L"false"; }, L"false",
         L"ba|ab", L"D:a D:b T:c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        Strtok tokenizer;
        tokenizer.SetDelimiters(L"ab");
        Smart_Ptr<FilterChar> set = tokenizer.DelimiterSet();
        EXPECT_EQ(c.apply(*set), c.result);
        EXPECT_EQ(WalkBothWays(set), c.walked);
        EXPECT_EQ(Tokens(tokenizer, L"abc"), c.tokens);
    }
}

// The iterator keeps the set alive after the tokenizer and every other handle have gone,
// and a SetDelimiters while it exists marks it as changed.
TEST(DelimiterSetOfTokenizer, IteratorOutlivesTheTokenizerAndSeesItsChanges) {
    Smart_Ptr<CONTAINER::Iterator<Element>> it;
    {
        Strtok tokenizer;
        tokenizer.SetDelimiters(L"xy");
        it = tokenizer.DelimiterSet()->iterator();
        EXPECT_EQ(Shown(it->current()), L"y");
        tokenizer.SetDelimiters(L"z");
        EXPECT_EQ(it->current().status, ITERATOR_CHANGED);
    }
    it->rewind(1);
    EXPECT_EQ(Shown((*it)++), L"z");
    EXPECT_EQ(((*it)++).status, CONTAINER::ITERATOR_BEYOND_END);
}

}  // namespace tokenizer_set

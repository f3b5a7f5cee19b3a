/*
 * Exercises the Strtok tokenizer through scripts that set delimiters, attach wide or multibyte
 * sources, and read tokens as Strtok_Unicode or Strtok_MB values checked for state and text. As
 * the scripts expect them, state 0 is a run of non-delimiter units, 1 a single delimiter, 3 the
 * end of the source, 2 no source attached, and 4 a failed conversion with no text. The ownership
 * tests use counting sources whose logs record reads and destruction, showing that the tokenizer
 * owns each source it is given. Further tests cover tokens longer than the buffers and the copying
 * of token values.
 */
#include <quorvel/strtok/strtok.h>

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "strtok_test_support.h"

namespace {

using STRTOK_Quorvel::Strtok;
using STRTOK_Quorvel::Strtok_MB;
using STRTOK_Quorvel::Strtok_Ptr;
using STRTOK_Quorvel::Strtok_Unicode;
using strtok_test::CountingUnicodeSource;
using strtok_test::ScopedLocale;
using strtok_test::SourceLog;

// One step of a tokenizer script: change the tokenizer, or read a token and compare.
struct Step {
    // kind picks which other fields a step uses: delimiter and attach steps take their text, while
    // token steps compare the state and, when hasText is set, the text.
    enum Kind { kDelimiters, kAttachWide, kAttachBytes, kWideToken, kBytesToken } kind;
    std::wstring wide;  // delimiters, wide source text, or expected wide token text
    std::string bytes;  // multibyte source text, or expected multibyte token text
    uint8_t state = 0;
    bool hasText = false;  // the token carries text (states 0 and 1)
};

Step Delimiters(std::wstring chars) {
    return {Step::kDelimiters, std::move(chars), {}, 0, false};
}
Step AttachWide(std::wstring text) {
    return {Step::kAttachWide, std::move(text), {}, 0, false};
}
Step AttachBytes(std::string text) {
    return {Step::kAttachBytes, {}, std::move(text), 0, false};
}
Step Wide(std::wstring text, uint8_t state) {
    return {Step::kWideToken, std::move(text), {}, state, true};
}
// The None helpers expect a null token, as for states 2, 3 and 4.
Step WideNone(uint8_t state) {
    return {Step::kWideToken, {}, {}, state, false};
}
Step Bytes(std::string text, uint8_t state) {
    return {Step::kBytesToken, {}, std::move(text), state, true};
}
Step BytesNone(uint8_t state) {
    return {Step::kBytesToken, {}, {}, state, false};
}

struct Script {
    const char* name;
    const char* locale;
    std::vector<Step> steps;
};

// Sources are attached from texts kept alive by the script for the tokenizer's life.
void RunScript(const Script& script) {
    SCOPED_TRACE(script.name);
    ScopedLocale locale(script.locale);
    ASSERT_LOCALE(locale, script.locale);
    // One tokenizer serves the whole script, so delimiters and sources carry over from step to
    // step.
    Strtok_Ptr<Strtok> tokenizer(new Strtok);
    for (size_t i = 0; i < script.steps.size(); ++i) {
        const Step& step = script.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        switch (step.kind) {
            case Step::kDelimiters:
                tokenizer->SetDelimiters(step.wide.c_str());
                break;
            case Step::kAttachWide:
                // The new source reads straight from step.wide, which the script keeps alive. The
                // tokenizer takes ownership of it and destroys whatever source it replaces.
                tokenizer->SetSource(new Unicode_Src(step.wide.c_str()));
                break;
            case Step::kAttachBytes:
                tokenizer->SetSource(new MB_Src(step.bytes.c_str()));
                break;
            case Step::kWideToken: {
                Strtok_Unicode token(*tokenizer);
                EXPECT_EQ(token.state, step.state);
                // Asserting here keeps a null token from ever being read as text.
                ASSERT_EQ(token.isNull(), !step.hasText);
                if (step.hasText) {
                    EXPECT_EQ(std::wstring(token.get()), step.wide);
                }
                break;
            }
            case Step::kBytesToken: {
                Strtok_MB token(*tokenizer);
                EXPECT_EQ(token.state, step.state);
                ASSERT_EQ(token.isNull(), !step.hasText);
                if (step.hasText) {
                    EXPECT_EQ(std::string(token.get()), step.bytes);
                }
                break;
            }
        }
    }
}

// A multibyte source that fails to decode drops the text read so far and the source itself, so the
// next read gives 2. A wide token that cannot be converted to bytes fails alone, and the tokens
// after it still come. In C.UTF-8 each of U+4E2D, U+6587 and U+5B57 becomes three bytes and U+00E9
// two.
TEST(Tokenizer, Scripts) {
    // After the end, one read gives state 3 and every later read state 2. Each delimiter is a
    // token of its own, even when two are adjacent. Delimiters set between tokens apply to the
    // rest of the source and stay set for new sources. With no delimiters the whole source is one
    // run, and replacing a partly read source discards the rest of the old one.
    const Script scripts[] = {
        {"no source", "C", {WideNone(2), WideNone(2), BytesNone(2)}},
        {"run, delimiter, run, end, then no source",
         "C",
         {Delimiters(L"[}"), AttachWide(L"ab[c"), Wide(L"ab", 0), Wide(L"[", 1), Wide(L"c", 0),
          WideNone(3), WideNone(2), WideNone(2)}},
        {"adjacent delimiters",
         "C",
         {Delimiters(L"["), AttachWide(L"[["), Wide(L"[", 1), Wide(L"[", 1), WideNone(3)}},
        {"empty source", "C", {Delimiters(L"["), AttachWide(L""), WideNone(3), WideNone(2)}},
        {"delimiters changed between tokens",
         "C",
         {Delimiters(L"[}"), AttachWide(L"[a}b]"), Wide(L"[", 1), Delimiters(L"]"), Wide(L"a}b", 0),
          Wide(L"]", 1), WideNone(3)}},
        {"delimiters set after attaching",
         "C",
         {AttachWide(L"k=v"), Delimiters(L"="), Wide(L"k", 0), Wide(L"=", 1), Wide(L"v", 0),
          WideNone(3)}},
        {"empty delimiter set gives one run",
         "C",
         {AttachWide(L"a[b}\"c"), Wide(L"a[b}\"c", 0), WideNone(3), WideNone(2)}},
        {"line ends are ordinary characters",
         "C",
         {Delimiters(L"]"), AttachWide(L"a\r\nb]"), Wide(L"a\r\nb", 0), Wide(L"]", 1)}},
        {"multibyte source",
         "C",
         {Delimiters(L" "), AttachBytes("ab cd"), Wide(L"ab", 0), Wide(L" ", 1), Wide(L"cd", 0),
          WideNone(3)}},
        {"undecodable third character drops the run and resets",
         "C",
         {AttachBytes("ab\xFF"
                      "cd"),
          WideNone(4), WideNone(2), WideNone(2)}},
        {"undecodable first character", "C", {AttachBytes("\xFF"), WideNone(4), WideNone(2)}},
        {"failure after a delimiter",
         "C",
         {Delimiters(L","), AttachBytes("a,\xFF"), Wide(L"a", 0), Wide(L",", 1), WideNone(4),
          WideNone(2)}},
        {"source replaced while partly read",
         "C",
         {Delimiters(L","), AttachWide(L"ab,cd"), Wide(L"ab", 0), AttachWide(L"x,y"), Wide(L"x", 0),
          Wide(L",", 1), Wide(L"y", 0), WideNone(3)}},
        {"new source after the end keeps the delimiters",
         "C",
         {Delimiters(L","), AttachWide(L"a"), Wide(L"a", 0), WideNone(3), WideNone(2),
          AttachWide(L",b"), Wide(L",", 1), Wide(L"b", 0), WideNone(3)}},
        {"new source after a failure",
         "C",
         {AttachBytes("\xFF"), WideNone(4), AttachWide(L"ok"), Wide(L"ok", 0)}},
        {"surrogate pair from a multibyte source",
         "C.UTF-8",
         {Delimiters(L","),
          AttachBytes("a\xF0\x9F\x98\x80"
                      "b,"),
          Wide(L"a\xD83D\xDE00"
               L"b",
               0),
          Wide(L",", 1), WideNone(3)}},
        {"multibyte tokens",
         "C",
         {Delimiters(L"["), AttachWide(L"ab[c"), Bytes("ab", 0), Bytes("[", 1), Bytes("c", 0),
          BytesNone(3), BytesNone(2)}},
        {"multibyte tokens take up to MB_CUR_MAX bytes per unit",
         "C.UTF-8",
         {Delimiters(L","), AttachWide(L"\x4E2D\x6587\x5B57,\xE9"),
          Bytes("\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", 0), Bytes(",", 1), Bytes("\xC3\xA9", 0),
          BytesNone(3)}},
        {"unconvertible token fails alone and reading goes on",
         "C",
         {Delimiters(L","), AttachWide(L"a,caf\xE9,b"), Bytes("a", 0), Bytes(",", 1), BytesNone(4),
          Bytes(",", 1), Bytes("b", 0), BytesNone(3), BytesNone(2)}},
        {"lone surrogate does not convert",
         "C.UTF-8",
         {Delimiters(L","), AttachWide(L"x\xD800,y"), BytesNone(4), Bytes(",", 1), Bytes("y", 0)}},
        {"surrogate pair converts to one character",
         "C.UTF-8",
         {AttachWide(L"\xD83D\xDE00"), Bytes("\xF0\x9F\x98\x80", 0), BytesNone(3)}},
        {"decoding failure through the multibyte reader",
         "C",
         {AttachBytes("a\xFF"), BytesNone(4), BytesNone(2)}},
    };
    // Each script runs in its own locale with a fresh tokenizer.
    for (const Script& script : scripts) {
        RunScript(script);
    }
}

// A source is destroyed as soon as another replaces it, or when the read that reaches its end
// returns state 3, or otherwise together with the tokenizer at the end of the scope.
TEST(TokenizerOwnership, SourcesAreDestroyedWhenReplacedEndedOrWithTheTokenizer) {
    SourceLog replaced;
    SourceLog ended;
    SourceLog last;
    {
        Strtok_Ptr<Strtok> tokenizer(new Strtok);
        tokenizer->SetSource(new CountingUnicodeSource(L"abc", &replaced));
        Strtok_Unicode first(*tokenizer);
        tokenizer->SetSource(new CountingUnicodeSource(L"", &ended));
        EXPECT_TRUE(replaced.destroyed);
        EXPECT_FALSE(ended.destroyed);
        EXPECT_EQ(Strtok_Unicode(*tokenizer).state, 3);
        EXPECT_TRUE(ended.destroyed);
        tokenizer->SetSource(new CountingUnicodeSource(L"x", &last));
        EXPECT_FALSE(last.destroyed);
    }
    EXPECT_TRUE(last.destroyed);
}

// SetSource reads the first unit of a new wide source right away, before any token is asked for.
// Replacing a counting source with an MB_Src destroys it just like any other replacement.
TEST(TokenizerOwnership, ReplacingAWideSourceDestroysTheOldAndReadsOneUnitOfTheNew) {
    SourceLog first;
    SourceLog second;
    SourceLog third;
    Strtok tokenizer;
    tokenizer.SetDelimiters(L",");
    tokenizer.SetSource(new CountingUnicodeSource(L"ab,c", &first));
    EXPECT_EQ(Strtok_Unicode(tokenizer).state, 0);
    tokenizer.SetSource(new CountingUnicodeSource(L",d", &second));
    EXPECT_TRUE(first.destroyed);
    EXPECT_EQ(second.reads, 1);  // the new source's first unit, classified at once
    Strtok_Unicode comma(tokenizer);
    EXPECT_EQ(comma.state, 1);
    tokenizer.SetSource(new MB_Src("x"));
    EXPECT_TRUE(second.destroyed);
    tokenizer.SetSource(new CountingUnicodeSource(L"e", &third));
    EXPECT_EQ(third.reads, 1);
    Strtok_Unicode token(tokenizer);
    EXPECT_EQ(token.state, 0);
    EXPECT_EQ(std::wstring(token.get()), L"e");
}

// Tokens far longer than any the buffers keep, between short ones: each comes whole.
TEST(Tokenizer, LongTokensBetweenShortOnes) {
    ScopedLocale locale("C.UTF-8");
    ASSERT_LOCALE(locale, "C.UTF-8");
    // The runs of 5000 and 70000 units, whose UTF-8 forms are three times as long, sit between
    // runs of 1, 2 and 3 units. Each run is followed by a comma, so reads alternate between run
    // and delimiter and finish with state 3.
    const size_t lengths[] = {1, 5000, 2, 70000, 3};
    std::wstring text;
    std::vector<std::wstring> runs;
    for (size_t i = 0; i < std::size(lengths); ++i) {
        // Non-ASCII units from the second run on, so the multibyte form is longer.
        runs.emplace_back(lengths[i], i == 0 ? L'a' : static_cast<wchar_t>(0x4E00 + i));
        text += runs.back() + L",";
    }
    for (bool multibyte : {false, true}) {
        SCOPED_TRACE(multibyte ? "multibyte" : "wide");
        Strtok tokenizer;
        tokenizer.SetDelimiters(L",");
        tokenizer.SetSource(new Unicode_Src(text.c_str()));
        for (const std::wstring& run : runs) {
            SCOPED_TRACE(run.size());
            if (multibyte) {
                Strtok_MB token(tokenizer);
                ASSERT_EQ(token.state, 0);
                // U+4E0x takes three bytes in UTF-8, 'a' one.
                size_t bytesPerUnit = run[0] == L'a' ? 1 : 3;
                // For the 70000-unit run this is 210000 bytes.
                EXPECT_EQ(std::strlen(token.get()), run.size() * bytesPerUnit);
                EXPECT_EQ(Strtok_MB(tokenizer).state, 1);
            } else {
                Strtok_Unicode token(tokenizer);
                ASSERT_EQ(token.state, 0);
                // Comparing inside EXPECT_TRUE keeps a failure from printing strings tens of
                // thousands of units long.
                EXPECT_TRUE(std::wstring(token.get()) == run);
                EXPECT_EQ(Strtok_Unicode(tokenizer).state, 1);
            }
        }
        EXPECT_EQ(Strtok_Unicode(tokenizer).state, 3);
    }
}

// Copying or assigning a token gives another token over the same text pointer. Assignment also
// takes over the state, so the token that read the end now has state 0 and the text "abc".
TEST(TokenizerOwnership, TokensAreValuesThatShareTheirText) {
    Strtok tokenizer;
    tokenizer.SetSource(new Unicode_Src(L"abc"));
    Strtok_Unicode token(tokenizer);
    Strtok_Unicode copy = token;
    Strtok_Unicode assigned(tokenizer);  // (none, 3)
    assigned = token;
    EXPECT_EQ(copy.get(), token.get());
    EXPECT_EQ(assigned.get(), token.get());
    EXPECT_EQ(assigned.state, 0);
    EXPECT_EQ(std::wstring(assigned.get()), L"abc");
}

}  // namespace

#include <quorvel/strtok/locale_convert.h>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cwchar>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <quorvel/strtok/strtok.h>
#include <quorvel/strtok/utf16_locale.h>
#include "strtok_test_support.h"
#include "support/conversion_texts.h"

namespace {

using STRTOK_Quorvel::Strtok;
using STRTOK_Quorvel::Strtok_MB;
using STRTOK_Quorvel::Strtok_Unicode;

TEST(Convert, SharedTokenizerExistsFromStartUp) {
    EXPECT_NE(TheStrtok, nullptr);
    EXPECT_NE(TheStrtokLock, nullptr);
}

TEST(Convert, EmptyTextGivesEndAndTheNextConversionWorks) {
    Strtok_MB emptyBytes = ConvertToMB(L"");
    EXPECT_EQ(emptyBytes.state, 3);
    EXPECT_TRUE(emptyBytes.isNull());
    Strtok_MB bytes = ConvertToMB(L"next");
    EXPECT_EQ(bytes.state, 0);
    EXPECT_STREQ(bytes.get(), "next");

    Strtok_Unicode emptyWide = ConvertToUnicode("");
    EXPECT_EQ(emptyWide.state, 3);
    EXPECT_TRUE(emptyWide.isNull());
    Strtok_Unicode wide = ConvertToUnicode("next");
    EXPECT_EQ(wide.state, 0);
    EXPECT_EQ(std::wstring(wide.get()), L"next");
}

TEST(Convert, BracketsQuotesAndBracesConvertUnchanged) {
    const char* bytes = "[English (US)] {\"#ERR_0001\" = \"Missing: \"} ]]\r\n";
    const wchar_t* units = L"[English (US)] {\"#ERR_0001\" = \"Missing: \"} ]]\r\n";
    Strtok_MB toBytes = ConvertToMB(units);
    ASSERT_EQ(toBytes.state, 0);
    EXPECT_STREQ(toBytes.get(), bytes);
    Strtok_Unicode toUnits = ConvertToUnicode(bytes);
    ASSERT_EQ(toUnits.state, 0);
    EXPECT_EQ(std::wstring(toUnits.get()), units);
}

TEST(Convert, ResultOutlivesTheInputAndSharesNothingWithTheTokenizer) {
    std::wstring text = L"temporary";
    Strtok_MB result = ConvertToMB(text.c_str());
    text.assign(text.size(), L'x');
    Strtok_MB other = ConvertToMB(L"other");
    EXPECT_STREQ(result.get(), "temporary");
    EXPECT_STREQ(other.get(), "other");
}

TEST(Convert, MultibyteFormOfEveryKindOfUnit) {
    strtok_test::ScopedLocale locale("C.UTF-8");
    ASSERT_LOCALE(locale, "C.UTF-8");
    struct Case {
        const char* name;
        std::wstring units;
        uint8_t state;
        std::string bytes;
    };
    const Case cases[] = {
        {"ASCII and a CJK unit", L"a\x4E2D", 0, "a\xE4\xB8\xAD"},
        {"units above the surrogates",
         {static_cast<wchar_t>(0xE000), static_cast<wchar_t>(0xFF01), static_cast<wchar_t>(0xFFFD)},
         0,
         "\xEE\x80\x80\xEF\xBC\x81\xEF\xBF\xBD"},
        {"a pair between other units",
         {L'x', static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00), L'y'},
         0,
         "x\xF0\x9F\x98\x80y"},
        {"two pairs in a row",
         {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xDC00), static_cast<wchar_t>(0xDBFF),
          static_cast<wchar_t>(0xDFFF)},
         0,
         "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {"lone high surrogate at the end", {L'x', static_cast<wchar_t>(0xD83D)}, 4, ""},
        {"lone low surrogate", {static_cast<wchar_t>(0xDE00), L'x'}, 4, ""},
        {"pair in the wrong order",
         {static_cast<wchar_t>(0xDE00), static_cast<wchar_t>(0xD83D)},
         4,
         ""},
        {"a value beyond 16 bits", {L'x', static_cast<wchar_t>(0x1F600)}, 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Strtok_MB result = ConvertToMB(c.units.c_str());
        EXPECT_EQ(result.state, c.state);
        ASSERT_EQ(result.isNull(), c.state != 0);
        if (c.state == 0) {
            EXPECT_EQ(std::string(result.get()), c.bytes);
        }
    }
}

// The locale's code of UTF-16 text by glibc alone, one code point at a time; false when a
// unit is a lone surrogate or cannot be represented.
bool ReferenceEncode(const std::wstring& units, std::string* bytes) {
    std::mbstate_t state{};
    char one[MB_LEN_MAX];
    for (size_t i = 0; i < units.size(); ++i) {
        auto unit = static_cast<uint32_t>(units[i]);
        uint32_t low = i + 1 < units.size() ? static_cast<uint32_t>(units[i + 1]) : 0;
        if (unit >= 0xD800 && unit < 0xDC00 && low >= 0xDC00 && low <= 0xDFFF) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            return false;
        }
        size_t length = std::wcrtomb(one, static_cast<wchar_t>(unit), &state);
        if (length == static_cast<size_t>(-1)) {
            return false;
        }
        bytes->append(one, length);
    }
    return true;
}

// Characters placed where the work is split: the last and first units of a block of
// units, and the last byte of the first output chunk and of a later one. Each result
// is checked against glibc, and a converted text converts back to the same units.
TEST(Convert, TextsSplitAcrossBlocksAndChunksConvertAsAWhole) {
    constexpr size_t kBlock = STRTOK_Quorvel::MultibyteEncoder::kBlockUnits;
    constexpr size_t kChunk = STRTOK_Quorvel::MultibyteEncoder::kChunkBytes;
    const std::wstring pair = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
    const std::wstring high(1, static_cast<wchar_t>(0xD83D));
    const std::wstring low(1, static_cast<wchar_t>(0xDE00));
    struct Case {
        const char* locale;
        size_t before;        // ASCII units before `middle`
        std::wstring middle;  // the characters at the split
        size_t after;         // ASCII units after it
        bool converts;
    };
    const Case cases[] = {
        {"C.UTF-8", kBlock - 1, L"\x4E2D", 5, true},
        {"C.UTF-8", kBlock, L"\x4E2D", 0, true},
        {"C.UTF-8", kBlock - 1, pair, 3, true},  // the pair's halves in two blocks
        {"C.UTF-8", kBlock - 2, pair, 0, true},
        {"C.UTF-8", 2 * kBlock - 1, pair + pair, 1, true},
        {"C.UTF-8", kChunk - 1, L"\x4E2D", 2, true},  // bytes across head and chunk
        {"C.UTF-8", 2 * kChunk - 2, pair, 2, true},   // across two chunks
        {"C.UTF-8", kBlock - 1, high, 1, false},      // high half, then no low half
        {"C.UTF-8", kBlock - 1, high, 0, false},      // high half at the very end
        {"C.UTF-8", kBlock, low, 1, false},
        {"zh_TW", kBlock - 1, L"\x4E2D\x6587", 1, true},
        {"zh_TW", kChunk - 1, L"\x4E2D", 0, true},
        {"zh_TW", kBlock, L"\x0E01", 1, false},  // no Big5 form
        {"zh_TW", kChunk + 7, L"\x0E01", 0, false},
        {"ja_JP.EUC-JP", kBlock - 1, L"\x65E5\x4E02", 1, true},  // two and three bytes
        {"ja_JP.EUC-JP", kChunk - 2, L"\x4E02", 1, true},
        {"ja_JP.EUC-JP", kBlock + 1, L"\x0E01", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.locale << " at " << c.before);
        strtok_test::ScopedLocale locale(c.locale);
        ASSERT_LOCALE(locale, c.locale);
        std::wstring units = std::wstring(c.before, L'a') + c.middle + std::wstring(c.after, L'z');
        std::string expected;
        ASSERT_EQ(ReferenceEncode(units, &expected), c.converts);
        Strtok_MB result = ConvertToMB(units.c_str());
        ASSERT_EQ(result.state, c.converts ? 0 : 4);
        ASSERT_EQ(result.isNull(), !c.converts);
        // The encoder alone, given the whole text at once, splits it into blocks itself.
        STRTOK_Quorvel::MultibyteEncoder encoder;
        EXPECT_EQ(encoder.Add(units.data(), units.size()),
                  c.converts || (c.middle == high && c.after == 0));
        size_t length = 0;
        std::unique_ptr<char[]> whole = encoder.Finish(&length);
        ASSERT_EQ(whole == nullptr, !c.converts);
        if (c.converts) {
            EXPECT_TRUE(std::string(result.get()) == expected);
            EXPECT_TRUE(std::string(whole.get(), length) == expected);
            Strtok_Unicode back = ConvertToUnicode(result.get());
            EXPECT_TRUE(back.state == 0 && std::wstring(back.get()) == units);
        }
    }
}

// The one token a tokenizer of its own, without delimiters, reads from `units`.
Strtok_MB TokenizerToken(const std::wstring& units) {
    Strtok tokenizer;
    tokenizer.SetSource(new Unicode_Src(units.c_str()));
    return Strtok_MB(tokenizer);
}

// ConvertToMBstring with the text's own length as its bound, and with a larger bound
// over a 0 unit followed by units that would not convert, gives `expected`'s text and
// state: the conversion ends at the bound or at the first 0 unit, whichever comes first.
void ExpectSameWithABound(const std::wstring& text, const Strtok_MB& expected) {
    std::wstring followed = text + L'\0' + static_cast<wchar_t>(0xD800) + L"tail";
    for (size_t most : {text.size(), followed.size()}) {
        SCOPED_TRACE(testing::Message() << "bound " << most);
        uint8_t state = 0xFF;
        SMART_STRING_Quorvel::MBstring converted =
            ConvertToMBstring(followed.c_str(), most, &state);
        EXPECT_EQ(state, expected.state);
        ASSERT_EQ(converted.isNull(), expected.isNull());
        if (!expected.isNull()) {
            EXPECT_TRUE(std::string(converted.get()) == std::string(expected.get()));
        }
    }
}

// ConvertToMB reads the whole text itself while the shared tokenizer has no delimiters:
// the text and state are the tokenizer's own, in every locale, for texts of every kind
// (short and long, ASCII, Latin, CJK, pairs also across the encoder's blocks, lone
// surrogates and units beyond 16 bits), and ConvertToMBstring's with any bound at or past
// the text's end. A failure leaves the thread's encoder ready.
TEST(Convert, WholeTextIsWhatTheTokenizerReads) {
    const std::vector<std::wstring> texts =
        quorvel_test::TextsOfEveryKind(STRTOK_Quorvel::MultibyteEncoder::kBlockUnits);
    for (const char* name : {"C.UTF-8", "C", "de_DE.iso88591", "ja_JP.eucjp", "zh_TW.big5"}) {
        strtok_test::ScopedLocale locale(name);
        ASSERT_LOCALE(locale, name);
        for (const std::wstring& text : texts) {
            SCOPED_TRACE(testing::Message() << name << ", " << text.size() << " units from "
                                            << (text.empty() ? 0 : static_cast<uint32_t>(text[0])));
            Strtok_MB expected = TokenizerToken(text);
            Strtok_MB converted = ConvertToMB(text.c_str());
            EXPECT_EQ(converted.state, expected.state);
            ASSERT_EQ(converted.isNull(), expected.isNull());
            if (!expected.isNull()) {
                EXPECT_TRUE(std::string(converted.get()) == std::string(expected.get()));
            }
            ExpectSameWithABound(text, expected);
        }
    }
    Strtok_MB null = ConvertToMB(nullptr);
    EXPECT_EQ(null.state, STRTOK_Quorvel::STRTOK_END);
    EXPECT_TRUE(null.isNull());
    uint8_t state = STRTOK_Quorvel::STRTOK_TEXT;
    EXPECT_TRUE(ConvertToMBstring(nullptr, 5, &state).isNull());
    EXPECT_EQ(state, STRTOK_Quorvel::STRTOK_END);
}

// Delimiters set on the shared tokenizer make ConvertToMB stop at the first one, as the
// tokenizer does; without them again it converts whole texts.
TEST(Convert, FollowsDelimitersSetOnTheSharedTokenizer) {
    strtok_test::ScopedLocale locale("C.UTF-8");
    ASSERT_LOCALE(locale, "C.UTF-8");
    auto setDelimiters = [](const wchar_t* chars) {
        CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(TheStrtokLock);
        TheStrtok->SetDelimiters(chars);
    };
    EXPECT_FALSE(TheStrtok->HasDelimiters());
    setDelimiters(L" ");
    EXPECT_TRUE(TheStrtok->HasDelimiters());
    Strtok_MB first = ConvertToMB(L"two words");
    uint8_t state = 0xFF;
    SMART_STRING_Quorvel::MBstring firstString = ConvertToMBstring(L"two words", 9, &state);
    Strtok_MB delimiter = ConvertToMB(L" leading");
    setDelimiters(L"");
    EXPECT_FALSE(TheStrtok->HasDelimiters());
    Strtok_MB whole = ConvertToMB(L"two words");
    ASSERT_FALSE(first.isNull() || delimiter.isNull() || whole.isNull());
    ASSERT_FALSE(firstString.isNull());
    EXPECT_STREQ(firstString.get(), "two");
    EXPECT_EQ(state, STRTOK_Quorvel::STRTOK_TEXT);
    EXPECT_STREQ(first.get(), "two");
    EXPECT_EQ(delimiter.state, STRTOK_Quorvel::STRTOK_DELIMITER);
    EXPECT_STREQ(delimiter.get(), " ");
    EXPECT_STREQ(whole.get(), "two words");
}

TEST(ConvertThreads, TwoThreadsEachGetTheirOwnText) {
    constexpr int kRounds = 300;
    std::atomic<int> wrong{0};
    auto convertMany = [&wrong](const std::wstring& units, const std::string& bytes) {
        for (int i = 0; i < kRounds; ++i) {
            Strtok_MB toBytes = ConvertToMB(units.c_str());
            if (toBytes.state != 0 || toBytes.get() != bytes) {
                ++wrong;
            }
            Strtok_Unicode toUnits = ConvertToUnicode(bytes.c_str());
            if (toUnits.state != 0 || toUnits.get() != units) {
                ++wrong;
            }
        }
    };
    std::thread first(convertMany, L"first thread's text [a]", "first thread's text [a]");
    std::thread second(convertMany, L"SECOND {b} \"c\"", "SECOND {b} \"c\"");
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Long texts grow the shared buffers and short ones follow them; neither thread ever
// sees the other's text.
TEST(ConvertThreads, LongAndShortTextsInTurns) {
    constexpr int kRounds = 40;
    std::atomic<int> wrong{0};
    auto convertMany = [&wrong](wchar_t unit, char byte) {
        for (int i = 0; i < kRounds; ++i) {
            size_t length = i % 2 == 0 ? 9000 + static_cast<size_t>(i) : 3;
            std::wstring units(length, unit);
            Strtok_MB result = ConvertToMB(units.c_str());
            if (result.state != 0 || result.get() != std::string(length, byte)) {
                ++wrong;
            }
        }
    };
    std::thread first(convertMany, L'p', 'p');
    std::thread second(convertMany, L'q', 'q');
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(TokenizerThreads, ConcurrentReadersSplitOneSourceIntoWholeTokens) {
    constexpr int kWords = 400;
    std::wstring text;
    for (int i = 0; i < kWords; ++i) {
        text += L"word,";
    }
    Strtok tokenizer;
    tokenizer.SetDelimiters(L",");
    tokenizer.SetSource(new Unicode_Src(text.c_str()));
    std::atomic<int> words{0};
    std::atomic<int> commas{0};
    std::atomic<int> ends{0};
    std::atomic<int> other{0};
    auto read = [&] {
        for (;;) {
            Strtok_Unicode token(tokenizer);
            if (token.state == 2) {
                return;
            }
            if (token.state == 3) {
                ++ends;
            } else if (token.state == 0 && std::wstring(token.get()) == L"word") {
                ++words;
            } else if (token.state == 1 && std::wstring(token.get()) == L",") {
                ++commas;
            } else {
                ++other;
            }
        }
    };
    std::thread first(read);
    std::thread second(read);
    first.join();
    second.join();
    EXPECT_EQ(words.load(), kWords);
    EXPECT_EQ(commas.load(), kWords);
    EXPECT_EQ(ends.load(), 1);
    EXPECT_EQ(other.load(), 0);
}

}  // namespace

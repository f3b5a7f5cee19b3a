// Conversions under real locales: double-byte and three-byte code pages, UTF-8 with
// characters outside the Basic Multilingual Plane, and the plain C locale.

#include <gtest/gtest.h>

#include <langinfo.h>

#include <clocale>
#include <string>

#include <quorvel/strtok/locale_convert.h>
#include <quorvel/strtok/strtok.h>
#include "strtok_test_support.h"

namespace {

using STRTOK_Quorvel::Strtok;
using STRTOK_Quorvel::Strtok_Unicode;
using strtok_test::ScopedLocale;

// Each locale the other tests switch to must exist and must report the expected codeset through
// nl_langinfo; SCOPED_TRACE names the locale in any failure.
TEST(Locales, EveryLocaleTheSystemUsesIsInstalled) {
    const char* names[][2] = {{"en_US.UTF-8", "UTF-8"},   {"zh_TW.UTF-8", "UTF-8"},
                              {"zh_TW", "BIG5"},          {"ja_JP.UTF-8", "UTF-8"},
                              {"ja_JP.EUC-JP", "EUC-JP"}, {"de_DE.UTF-8", "UTF-8"},
                              {"C.UTF-8", "UTF-8"}};
    for (const auto& entry : names) {
        SCOPED_TRACE(entry[0]);
        ScopedLocale locale(entry[0]);
        ASSERT_LOCALE(locale, entry[0]);
        EXPECT_STREQ(nl_langinfo(CODESET), entry[1]);
    }
}

TEST(Locales, Big5LoneLeadByteAtTheEndFailsAndDropsWhatCameBefore) {
    ScopedLocale locale("zh_TW");
    ASSERT_LOCALE(locale, "zh_TW");
    // "ab", then U+4E2D (A4 A4), then a lead byte with no trail byte.
    Strtok tokenizer;
    tokenizer.SetSource(new MB_Src("ab\xA4\xA4\xA4"));
    Strtok_Unicode token(tokenizer);
    EXPECT_EQ(token.state, 4);
    EXPECT_TRUE(token.isNull());
    EXPECT_EQ(Strtok_Unicode(tokenizer).state, 2);

    // ConvertToUnicode fails the same way on the same cut-off bytes and gives no partial result.
    Strtok_Unicode converted = ConvertToUnicode("\xA4\xA4\xA4");
    EXPECT_EQ(converted.state, 4);
    EXPECT_TRUE(converted.isNull());
}

// One round-trip case: a locale, text in that locale's multibyte encoding, and the same text as
// UTF-16 units.
struct RoundTrip {
    const char* locale;
    std::string bytes;
    std::wstring units;
};

TEST(Locales, NonAsciiTextRoundTrips) {
    const RoundTrip cases[] = {
        {"zh_TW", "\xA4\xA4\xA4\xE5", L"\x4E2D\x6587"},
        {"ja_JP.EUC-JP", "\xC6\xFC\xCB\xDC\xB8\xEC", L"\x65E5\x672C\x8A9E"},
        // Two three-byte characters of JIS X 0212: more than two bytes per unit.
        {"ja_JP.EUC-JP", "\x8F\xB0\xA1\x8F\xB0\xA2", L"\x4E02\x4E04"},
        {"C.UTF-8",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE4\xB8\xAD\xE6\x96\x87",
         L"Gr\xFC\xDF"
         L"e \x4E2D\x6587"},
        {"de_DE.UTF-8", "\xC3\x84rger [x]", L"\xC4rger [x]"},
        {"zh_TW.UTF-8", "\xE4\xB8\xAD\xE6\x96\x87", L"\x4E2D\x6587"},
        {"ja_JP.UTF-8", "\xE6\x97\xA5\xE6\x9C\xAC", L"\x65E5\x672C"},
        // Above U+FFFF: one multibyte character, two UTF-16 units.
        {"C.UTF-8",
         "a\xF0\x9F\x98\x80"
         "b",
         L"a\xD83D\xDE00"
         L"b"},
        {"en_US.UTF-8", "\xF0\x90\x8D\x88", L"\xD800\xDF48"},
    };
    // Both directions must succeed: the bytes must give exactly the units, and the units must give
    // back the original bytes. The state is asserted before get() because a failed result holds no
    // text.
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.locale);
        ScopedLocale locale(c.locale);
        ASSERT_LOCALE(locale, c.locale);
        Strtok_Unicode wide = ConvertToUnicode(c.bytes.c_str());
        ASSERT_EQ(wide.state, 0);
        EXPECT_EQ(std::wstring(wide.get()), c.units);
        STRTOK_Quorvel::Strtok_MB bytes = ConvertToMB(c.units.c_str());
        ASSERT_EQ(bytes.state, 0);
        EXPECT_EQ(std::string(bytes.get()), c.bytes);
    }
}

TEST(Locales, LoneSurrogatesDoNotConvert) {
    ScopedLocale locale("C.UTF-8");
    ASSERT_LOCALE(locale, "C.UTF-8");
    // Each text has a surrogate without a partner in the right place: a high one alone or last, a
    // low one alone, a pair in reverse order, or a pair split by another unit.
    const wchar_t* texts[] = {L"\xD800", L"\xDE00", L"a\xD83D", L"\xDE00\xD83D", L"\xD83Dx\xDE00"};
    for (const wchar_t* text : texts) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(text)));
        STRTOK_Quorvel::Strtok_MB bytes = ConvertToMB(text);
        EXPECT_EQ(bytes.state, 4);
        EXPECT_TRUE(bytes.isNull());
    }
}

// In the C locale only ASCII converts. U+00E9 has no byte form and the UTF-8 bytes for it do not
// decode, so both give state 4, while a later ASCII conversion still succeeds.
TEST(Locales, PlainCLocaleConvertsAsciiOnly) {
    ScopedLocale locale("C");
    ASSERT_LOCALE(locale, "C");
    EXPECT_EQ(ConvertToMB(L"caf\xE9").state, 4);
    STRTOK_Quorvel::Strtok_MB next = ConvertToMB(L"cafe");
    EXPECT_EQ(next.state, 0);
    EXPECT_STREQ(next.get(), "cafe");
    EXPECT_EQ(ConvertToUnicode("caf\xC3\xA9").state, 4);
}

TEST(Locales, LocaleNameConvertsToTheSameCharacters) {
    const char* names[] = {"C", "en_US.UTF-8", "de_DE.UTF-8", "zh_TW"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ScopedLocale locale(name);
        ASSERT_LOCALE(locale, name);
        // The name setlocale reports is ASCII, so in every listed locale, Big5 included, it must
        // decode to one unit per byte, equal to the name widened character by character.
        std::string current = std::setlocale(LC_CTYPE, nullptr);
        Strtok_Unicode wide = ConvertToUnicode(current.c_str());
        ASSERT_EQ(wide.state, 0);
        EXPECT_EQ(std::wstring(wide.get()), std::wstring(current.begin(), current.end()));
    }
}

}  // namespace

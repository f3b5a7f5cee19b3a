// quorvel::to_locale under single-byte and multibyte legacy codes: characters the code
// has, transliterated ones, and "?" for the rest, with and without transliteration.

#include <quorvel/translator.h>

#include <gtest/gtest.h>

#include <string>

#include "mutilang/lang_test_support.h"

namespace {

using quorvel::to_locale;
using quorvel::Transliterate;
using quorvel_test::LocaleScope;

struct Case {
    const char* locale;
    const char* utf8;
    std::string transliterated;  // the locale's bytes
    std::string plain;           // the same with Transliterate::no
};

TEST(ToLocale, LegacyCodes) {
    const Case cases[] = {
        // ISO-8859-1: ü and ß are there; the dash, the euro sign, an emoji and kanji are not.
        {"de_DE", "Grüße – 5 € \xF0\x9F\x98\x80 日本",
         "Gr\xFC\xDF"
         "e - 5 EUR ? ??",
         "Gr\xFC\xDF"
         "e ? 5 ? ? ??"},
        // Big5: Chinese is there; é and the circled one are not, nor the emoji.
        {"zh_TW", "中文 é ① \xF0\x9F\x98\x80", "\xA4\xA4\xA4\xE5 e (1) ?",
         "\xA4\xA4\xA4\xE5 ? ? ?"},
        // EUC-JP: Japanese and é (JIS X 0212) are there; the circled one and € are not.
        {"ja_JP.EUC-JP", "日本 é ① €", "\xC6\xFC\xCB\xDC \x8F\xAB\xB1 (1) EUR",
         "\xC6\xFC\xCB\xDC \x8F\xAB\xB1 ? ?"},
        // UTF-8 holds everything; only bytes that are no UTF-8 become "?".
        {"de_DE.UTF-8", "Grüße \xF0\x9F\x98\x80 \xFF!", "Grüße \xF0\x9F\x98\x80 ?!",
         "Grüße \xF0\x9F\x98\x80 ?!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        LocaleScope scope(c.locale);
        EXPECT_EQ(to_locale(c.utf8), c.transliterated);
        EXPECT_EQ(to_locale(c.utf8, Transliterate::no), c.plain);
        EXPECT_EQ(to_locale(""), "");
    }
}

TEST(ToLocale, BrokenInputAndLongTexts) {
    LocaleScope scope("de_DE");
    // A cut-off character at the end, a stray continuation byte, an overlong form.
    EXPECT_EQ(to_locale("a\xC3"), "a?");
    EXPECT_EQ(to_locale("a\x80z"), "a?z");
    EXPECT_EQ(to_locale("\xC0\x80z"), "??z");
    // Longer than one round of the converter's buffer.
    std::string utf8;
    std::string latin1;
    for (int i = 0; i < 1000; ++i) {
        utf8 += "ä–";
        latin1 += "\xE4-";
    }
    EXPECT_EQ(to_locale(utf8), latin1);
}

}  // namespace

/*
 * Drives MessageCache::format and try_format end to end: one set of typed arguments through many
 * patterns in English and German, the plural categories of a locale, and the syntax, argument and
 * locale error kinds. format throws MessageError on failure, while try_format hands back the
 * pattern itself as text together with the error. The cache keeps one entry per locale and
 * pattern, failures included, until clear.
 */
#include <quorvel/messages/message_format.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "messages/fixed_time_zone.h"

namespace {

using quorvel::FormatResult;
using quorvel::MessageArg;
using quorvel::MessageCache;
using quorvel::MessageError;
using quorvel::MessageValue;

// 2024-01-02 14:30:00 UTC; dates are shown in the process's time zone, UTC here.
const MessageValue::Time kSecondOfJanuary{std::chrono::seconds(1'704'205'800)};

// Every kind of argument at once; each pattern picks what it needs.
std::vector<MessageArg> every_kind() {
    // One list serves every pattern, and arguments a pattern does not name are ignored. The types
    // cover a double, ints of several widths, the largest uint64, strings, a string_view, a time
    // point and a C string.
    return {
        {"x", 1234.5},
        {"n", 1234567},
        {"big", std::numeric_limits<std::uint64_t>::max()},
        {"small", static_cast<std::int8_t>(-5)},
        {"s", std::string("Anna ß 𝄞")},
        {"view", std::string_view("v")},
        {"d", kSecondOfJanuary},
        {"g", "female"},
        {"count", 1234},
        {"one", 1u},
        {"0", 3},
        {"1", 12L},
    };
}

TEST(MessageFormat, EachArgumentKindInTwoLocales) {
    // The date and time expectations hold only when the process runs in UTC.
    ASSERT_TRUE(quorvel_test::kTimeZoneIsUtc);
    struct Case {
        const char* pattern;
        const char* english;
        const char* german;
    };
    // A bare {x} formats as a number in the locale, like {x, number}. In the plural case, count
    // 1234 is other in English, so "# files" is chosen, and # gets the locale's grouping, "1.234"
    // in German. The pattern's own words stay as written, and an argument not supplied, such as
    // {missing}, is left in the text unchanged.
    const Case cases[] = {
        {"{x, number}", "1,234.5", "1.234,5"},
        {"{x}", "1,234.5", "1.234,5"},
        {"{n}", "1,234,567", "1.234.567"},
        {"{n, number, integer}", "1,234,567", "1.234.567"},
        {"{big}", "18,446,744,073,709,551,615", "18.446.744.073.709.551.615"},
        {"{small}", "-5", "-5"},
        {"{s}/{view}", "Anna ß 𝄞/v", "Anna ß 𝄞/v"},
        {"{d, date, short}", "1/2/24", "02.01.24"},
        {"{d, date, long}", "January 2, 2024", "2. Januar 2024"},
        {"{d, time, short}", "2:30\u202FPM", "14:30"},
        {"{d, date,yyyy-MM-dd}", "2024-01-02", "2024-01-02"},  // the style starts at the comma
        {"{g, select, female {she} male {he} other {they}}", "she", "she"},
        {"{count, plural, one {# file} other {# files}}", "1,234 files", "1.234 files"},
        {"{one, plural, one {# file} other {# files}}", "1 file", "1 file"},
        {"{g, select, female {{count, plural, one {her # file} other {her # files}}} "
         "other {{count, plural, one {# file} other {# files}}}}",
         "her 1,234 files", "her 1.234 files"},
        {"Page {0} of {1}", "Page 3 of 12", "Page 3 of 12"},
        {"It''s '{s}' for {s}", "It's {s} for Anna ß 𝄞", "It's {s} for Anna ß 𝄞"},
        {"{count, plural, other {'#' is #}}", "# is 1,234", "# is 1.234"},
        {"no arguments", "no arguments", "no arguments"},
        {"{missing} stays", "{missing} stays", "{missing} stays"},
    };
    // One cache serves both locales, holding a separate entry for each.
    MessageCache cache;
    std::vector<MessageArg> args = every_kind();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(cache.format("en_US.UTF-8", c.pattern, args), c.english);
        EXPECT_EQ(cache.format("de_DE", c.pattern, args), c.german);
    }
}

TEST(MessageFormat, PluralCategoriesOfTheLocale) {
    const char* pattern = "{n, plural, one {# файл} few {# файла} many {# файлов} other {# файла}}";
    struct Case {
        MessageValue n;
        const char* expected;
    };
    // In Russian, 1 and 21 are one, 2 is few, and 0, 5 and 11 are many; 1.5 is other and is
    // printed with the Russian decimal comma.
    const Case cases[] = {
        {1, "1 файл"},   {2, "2 файла"},     {5, "5 файлов"}, {11, "11 файлов"},
        {21, "21 файл"}, {1.5, "1,5 файла"}, {0, "0 файлов"},
    };
    MessageCache cache;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(cache.format("ru_RU.UTF-8", pattern, {{"n", c.n}}), c.expected);
    }
    // French puts 0 in one, so the singular form appears.
    EXPECT_EQ(cache.format("fr", "{n, plural, one {# fichier} other {# fichiers}}", {{"n", 0}}),
              "0 fichier");
    // With offset:1 and n = 3, # prints 3 − 1 = 2, and that 2 picks other in English; =0 does not
    // match 3.
    EXPECT_EQ(cache.format("en", "{n, plural, offset:1 =0 {nobody} one {# other} other {# others}}",
                           {{"n", 3}}),
              "2 others");
}

TEST(MessageFormat, BrokenPatternsComeBackUnformattedWithTheirError) {
    MessageCache cache;
    // try_format keeps the broken pattern as its text and reports a syntax error with a real byte
    // offset.
    FormatResult result = cache.try_format("en", "Saved {n, plural, one {# file}", {{"n", 2}});
    EXPECT_EQ(result.text, "Saved {n, plural, one {# file}");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind(), MessageError::Kind::syntax);
    EXPECT_NE(result.error->byte_offset(), MessageError::npos);

    EXPECT_THROW(cache.format("en", "{n, bogus}", {{"n", 1}}), MessageError);
    try {
        // format throws even with no arguments given, since parsing alone finds the bad type.
        cache.format("en", "Größe: {n, bogus}");
        FAIL() << "no error";
    } catch (const MessageError& e) {
        EXPECT_EQ(e.kind(), MessageError::Kind::syntax);
        EXPECT_EQ(e.byte_offset(), 13u);  // "Größe: {n, " is 13 bytes, 11 characters
        EXPECT_EQ(e.char_offset(), 11u);
    }
}

TEST(MessageFormat, ArgumentOfTheWrongKindIsAnArgumentError) {
    MessageCache cache;
    // A string where number expects a number gives an argument error and returns the unformatted
    // pattern. The same cached pattern still formats afterwards when given an int.
    FormatResult result = cache.try_format("en", "{n, number} items", {{"n", "many"}});
    EXPECT_EQ(result.text, "{n, number} items");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind(), MessageError::Kind::argument);
    EXPECT_EQ(cache.format("en", "{n, number} items", {{"n", 4}}), "4 items");
}

TEST(MessageFormat, MalformedLocaleIsALocaleError) {
    MessageCache cache;
    // A doubled underscore makes no locale name, so the error is of locale kind and the text is
    // the pattern.
    FormatResult result = cache.try_format("ru__RU", "{n}", {{"n", 1}});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind(), MessageError::Kind::locale);
    EXPECT_EQ(result.text, "{n}");
}

TEST(MessageCache, ParsesOncePerLocaleAndPatternAndClears) {
    MessageCache cache;
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.format("en", "{n} a", {{"n", 1000}}), "1,000 a");
    // The second call reuses the parsed en entry, so the size stays 1 while the number changes;
    // German makes a separate entry.
    EXPECT_EQ(cache.format("en", "{n} a", {{"n", 2000}}), "2,000 a");
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.format("de", "{n} a", {{"n", 1000}}), "1.000 a");
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_FALSE(cache.try_format("de", "{broken").ok());
    EXPECT_FALSE(cache.try_format("de", "{broken").ok());
    EXPECT_EQ(cache.size(), 3u);  // a failure is kept too

    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.format("en", "{n} a", {{"n", 3000}}), "3,000 a");

    // A moved cache takes its entries along: here, the one en entry made after clear.
    MessageCache moved(std::move(cache));
    EXPECT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved.format("en", "{n} a", {{"n", 4000}}), "4,000 a");
}

TEST(MessageArgs, FromListsArraysAndVectors) {
    MessageCache cache;
    const MessageArg array[] = {{"a", 1}, {"b", "two"}};
    // Arguments may come as a span over an array, a vector or a braced list; unsigned short and
    // float are accepted too.
    EXPECT_EQ(cache.format("en", "{a} {b}", std::span<const MessageArg>(array)), "1 two");
    std::vector<MessageArg> vector(std::begin(array), std::end(array));
    EXPECT_EQ(cache.format("en", "{b} {a}", vector), "two 1");
    EXPECT_EQ(cache.format("en", "{a}", {{"a", static_cast<unsigned short>(7)}}), "7");
    EXPECT_EQ(cache.format("en", "{a}", {{"a", 2.5f}}), "2.5");
}

// Compile-time checks of which types convert to MessageValue: bool and char are refused, while
// long long, C strings and time points are taken.
static_assert(!std::is_convertible_v<bool, MessageValue>, "a bool is no argument");
static_assert(!std::is_convertible_v<char, MessageValue>, "a char is no argument");
static_assert(std::is_convertible_v<long long, MessageValue>);
static_assert(std::is_convertible_v<const char*, MessageValue>);
static_assert(std::is_convertible_v<MessageValue::Time, MessageValue>);

}  // namespace

// The Translator's own formatting of patterns of plain arguments gives exactly what ICU's
// MessageFormat (through MessageCache) gives, and leaves every other pattern to it.

#include <quorvel/messages/message_args.h>
#include <quorvel/messages/message_format.h>
#include <quorvel/translator/internal/prepared_text.h>

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using quorvel::MessageArg;
using quorvel::MessageCache;
using quorvel::MessageValue;
using quorvel::detail::NumberFormats;
using quorvel::detail::PreparedText;

// Every pattern here holds only plain "{name}" arguments, quoted text and literals, so FormatPlain
// must accept each one. The test walks eight locales, eight patterns and fourteen values, and each
// result must equal MessageCache's text byte for byte.
TEST(PreparedTextTest, PlainArgumentsFormatAsMessageFormatFormatsThem) {
    const std::vector<std::string> locales = {"de_DE", "en_US", "fr_FR", "ar_EG",
                                              "hi_IN", "ja_JP", "und",   "C"};
    const std::vector<std::string> patterns = {
        "{0}",           "{0} files",       "It''s {0}, '{'{0}'}'", "a '{x}' {0} b '' c",
        "{0}{1} {name}", "# {0} # 'x'' y'", "{ 0 } and { name }",   "{1} of {0}"};
    // These values sit at the edges of number formatting: both 64-bit extremes, a sum that is not
    // exactly 0.3, a double too large for plain digits, negative zero, NaN and infinity. The
    // strings look like pattern syntax themselves and must be copied literally, never parsed
    // again.
    const std::vector<MessageValue> values = {0,
                                              1,
                                              -1234567,
                                              std::numeric_limits<std::uint64_t>::max(),
                                              std::numeric_limits<std::int64_t>::min(),
                                              1234.5,
                                              0.1 + 0.2,
                                              1e21,
                                              -0.0,
                                              std::numeric_limits<double>::quiet_NaN(),
                                              std::numeric_limits<double>::infinity(),
                                              "Anna",
                                              "",
                                              "ünï {0} ''"};
    MessageCache icu;
    for (const std::string& locale : locales) {
        NumberFormats numbers(locale);
        for (const std::string& pattern : patterns) {
            PreparedText prepared(pattern);
            for (const MessageValue& value : values) {
                SCOPED_TRACE(locale + " " + pattern);
                // "1" is always 42 and "name" repeats the value under test. The second "0" comes
                // after the first, so both formatters must pick the same one of the two entries,
                // whichever MessageCache's text shows.
                const std::vector<MessageArg> args = {
                    {"0", value}, {"1", 42}, {"name", value}, {"0", "shadowed"}};
                quorvel::FormatResult expected = icu.try_format(locale, pattern, args);
                // ICU's answer is the reference, so a pattern ICU rejects would make the case
                // meaningless; the loop stops instead of comparing against an error.
                ASSERT_TRUE(expected.ok()) << expected.error->what();
                std::string formatted;
                // A false return means the pattern was left to MessageFormat, which counts as a
                // failure here because every pattern in this test is plain.
                ASSERT_TRUE(prepared.FormatPlain(args, numbers, formatted));
                EXPECT_EQ(formatted, expected.text);
            }
        }
    }
}

// Counts from 0 to 999 are written without ICU where it writes them as ASCII digits: in
// every locale ICU has, they come out as MessageFormat writes them.
TEST(PreparedTextTest, SmallCountsInEveryLocaleAsMessageFormatWritesThem) {
    int32_t count = 0;
    // getAvailableLocales writes the number of entries into count. More than 100 are required so
    // that a build with almost no locale data fails instead of passing on a handful of locales.
    const icu::Locale* available = icu::Locale::getAvailableLocales(count);
    ASSERT_GT(count, 100);
    MessageCache icu;
    PreparedText prepared("{0}");
    for (int32_t k = 0; k < count; ++k) {
        const std::string locale = available[k].getName();
        SCOPED_TRACE(locale);
        NumberFormats numbers(locale);
        // Values from 0 to 999 cover the range written without ICU. 1000 and 4096 take a grouping
        // separator in many locales, and -7 takes a minus sign, so these check that values outside
        // that range still match.
        for (std::int64_t n : {0, 3, 58, 100, 999, 1000, 4096, -7}) {
            const std::vector<MessageArg> args = {{"0", n}};
            std::string formatted;
            ASSERT_TRUE(prepared.FormatPlain(args, numbers, formatted));
            EXPECT_EQ(formatted, icu.try_format(locale, "{0}", args).text) << n;
        }
    }
}

// Each case holds something beyond a plain argument: a typed argument, plural, select, a name with
// no value, a time point, or an unclosed brace. IsPattern stays true, yet FormatPlain must decline
// and leave these to MessageFormat.
TEST(PreparedTextTest, OtherPatternsAndArgumentsAreLeftToMessageFormat) {
    NumberFormats numbers("en_US");
    struct Case {
        const char* pattern;
        std::vector<MessageArg> args;
    };
    const auto now = std::chrono::system_clock::now();
    const std::vector<Case> cases = {
        {"{0, number}", {{"0", 1}}},
        {"{n, plural, one {# file} other {# files}}", {{"n", 1}}},
        {"{g, select, female {she} other {they}}", {{"g", "x"}}},
        {"{0} and {missing}", {{"0", 1}}},
        {"{0}", {{"0", now}}},
        {"unmatched {0", {{"0", 1}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.pattern);
        PreparedText prepared(test.pattern);
        EXPECT_TRUE(prepared.IsPattern());
        std::string formatted;
        EXPECT_FALSE(prepared.FormatPlain(test.args, numbers, formatted));
    }
    // Text without braces is no pattern at all, and text() hands it back unchanged, "%" and "#"
    // included.
    PreparedText plain("100% #1, no pattern");
    EXPECT_FALSE(plain.IsPattern());
    EXPECT_EQ(plain.text(), "100% #1, no pattern");
}

}  // namespace

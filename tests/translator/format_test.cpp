// Texts formatted as ICU message patterns through the Translator: every kind of argument
// in the conventions of the text's language, plural messages with their count, invalid
// patterns told once, and the parsed patterns dropped when the language is switched.

#include <quorvel/messages/message_args.h>
#include <quorvel/translator.h>
#include <quorvel/translator/internal/probe.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "messages/fixed_time_zone.h"
#include "translator/translator_test_support.h"

namespace {

using quorvel::FormatError;
using quorvel::MessageArg;
using quorvel::Translator;
using quorvel::detail::TranslatorProbe;
using quorvel_test::Branch;
using quorvel_test::Entry;
using quorvel_test::LangDir;

// The date and time cases expect UTC; the first test asserts this before relying on them.
const bool kUtc = quorvel_test::kTimeZoneIsUtc;

// The same patterns in German and English (the fallback); "Broken" is no valid pattern,
// "Mismatch" gets a text where it formats a number.
LangDir GermanAndEnglish() {
    // Both files get these entries, so German and English output differ here only in the
    // language's conventions. In "Quoted" a doubled apostrophe gives one, and quoted braces stay
    // literal.
    const std::u16string shared =
        Entry(u"Name", u"{name}") + Entry(u"Signed", u"{n}") + Entry(u"Unsigned", u"{u}") +
        Entry(u"Real", u"{x, number}") + Entry(u"Percent", u"{p, number, percent}") +
        Entry(u"Day", u"{d, date, short}") + Entry(u"Hour", u"{d, time, short}") +
        Entry(u"Numbered", u"{1} / {0}") + Entry(u"Quoted", u"It''s '{literal}' {n}") +
        Entry(u"Plain", u"No pattern, 100% #1") + Entry(u"Broken", u"Größe {name") +
        Entry(u"Mismatch", u"{n, number}");
    // Only German has "Box"; only English has "Only" and "Pages", which the German translator must
    // take from the fallback.
    return LangDir{
        {"de_DE.lang", u"de_DE",
         shared +
             Entry(u"Saved",
                   u"{name} hat {count, plural, one {# Datei} other {# Dateien}} "
                   u"gespeichert.") +
             Entry(u"Who", u"{g, select, female {Sie} male {Er} other {Es}} kommt.") +
             Branch(u"Files", Entry(u"one", u"{0} Datei") + Entry(u"other", u"{count} Dateien")) +
             Branch(u"Box", Branch(u"Mail", Entry(u"one", u"{who}: eine Nachricht") +
                                                Entry(u"other", u"{who}: {0} Nachrichten")))},
        {"en_US.lang", u"en_US",
         shared + Entry(u"Saved", u"{name} saved {count, plural, one {# file} other {# files}}.") +
             Entry(u"Who", u"{g, select, female {She} male {He} other {They}} came.") +
             Entry(u"Only", u"{x, number} in English") +
             Branch(u"Files", Entry(u"one", u"{0} file") + Entry(u"other", u"{count} files")) +
             Branch(u"Pages", Entry(u"one", u"one page") + Entry(u"other", u"{0} pages"))},
    };
}

// One tag with its arguments and the output expected in each language.
struct FormatCase {
    const char* tag;
    std::vector<MessageArg> args;
    const char* german;
    const char* english;
};

TEST(TranslatorFormatTest, EveryArgumentKindInTheLanguagesConventions) {
    ASSERT_TRUE(kUtc);
    LangDir dir = GermanAndEnglish();
    Translator tr = Translator::open(dir.path(), {{"de"}});
    // A fixed instant, given in seconds since the epoch, whose short date and time the cases
    // expect under UTC.
    const auto day = std::chrono::system_clock::time_point(std::chrono::seconds(1704207845));
    // The expected texts keep each language's spacing: U+00A0 before "%" in German and U+202F
    // before "PM" in English. UINT64_MAX comes out whole, and "Numbered" places {1} before {0}.
    const std::vector<FormatCase> cases = {
        {"Name", {{"name", "Anna"}}, "Anna", "Anna"},
        {"Signed", {{"n", -1234567}}, "-1.234.567", "-1,234,567"},
        {"Unsigned",
         {{"u", UINT64_MAX}},
         "18.446.744.073.709.551.615",
         "18,446,744,073,709,551,615"},
        {"Real", {{"x", 1234.5}}, "1.234,5", "1,234.5"},
        {"Percent", {{"p", 0.25}}, "25\u00A0%", "25%"},
        {"Day", {{"d", day}}, "02.01.24", "1/2/24"},
        {"Hour", {{"d", day}}, "15:04", "3:04\u202FPM"},
        {"Numbered", {{"0", 3}, {"1", 12}}, "12 / 3", "12 / 3"},
        {"Quoted", {{"n", 2}}, "It's {literal} 2", "It's {literal} 2"},
        {"Plain", {}, "No pattern, 100% #1", "No pattern, 100% #1"},
        {"Saved",
         {{"name", "Anna"}, {"count", 1}},
         "Anna hat 1 Datei gespeichert.",
         "Anna saved 1 file."},
        {"Saved",
         {{"name", "Ben"}, {"count", 1000}},
         "Ben hat 1.000 Dateien gespeichert.",
         "Ben saved 1,000 files."},
        {"Who", {{"g", "female"}}, "Sie kommt.", "She came."},
        {"Who", {{"g", "x"}}, "Es kommt.", "They came."},
    };
    // One translator serves both languages: use switches it, and every case runs under each.
    for (const char* code : {"de", "en"}) {
        ASSERT_TRUE(tr.use(code));
        for (const FormatCase& test : cases) {
            SCOPED_TRACE(std::string(code) + " " + test.tag);
            EXPECT_EQ(tr.format(test.tag, test.args),
                      std::string(code) == "de" ? test.german : test.english);
        }
    }
}

TEST(TranslatorFormatTest, PluralMessagesTakeTheCountAsZeroAndCount) {
    LangDir dir = GermanAndEnglish();
    Translator tr = Translator::open(dir.path(), {{"de"}});
    EXPECT_EQ(tr.format_plural("Files", 1), "1 Datei");
    EXPECT_EQ(tr.format_plural("Files", 1000), "1.000 Dateien");
    // 2.5 takes the other form, written with the German decimal comma.
    EXPECT_EQ(tr.format_plural("Files", 2.5), "2,5 Dateien");
    // "Box" is the context and "Mail" the plural message inside it.
    EXPECT_EQ(tr.format_plural("Box", "Mail", 1, {{"who", "Anna"}}), "Anna: eine Nachricht");
    EXPECT_EQ(tr.format_plural("Box", "Mail", 3, {{"who", "Anna"}}), "Anna: 3 Nachrichten");
    // An argument the caller names {0} or {count} is the caller's.
    EXPECT_EQ(tr.format_plural("Files", 2, {{"count", "viele"}}), "viele Dateien");
    // From the fallback: English rules and English conventions.
    EXPECT_EQ(tr.format_plural("Pages", 1), "one page");
    // "Pages" exists only in English, so both the form chosen and the grouping are English.
    EXPECT_EQ(tr.format_plural("Pages", 1000), "1,000 pages");
    EXPECT_EQ(tr.format("Only", {{"x", 1.5}}), "1.5 in English");
    // The tag stands in, formatted in the fallback language's conventions.
    EXPECT_EQ(tr.format_plural("{0} things", 1000), "1,000 things");
    EXPECT_EQ(tr.format("Hello {name}", {{"name", "Anna"}}), "Hello Anna");
    // With "" as the second value, the tag is formatted in German conventions: 1.000, not 1,000.
    Translator germanOnly = Translator::open(dir.path(), {{"de"}, ""});
    EXPECT_EQ(germanOnly.format_plural("{0} things", 1000), "1.000 things");
}

// Both faulty texts are formatted three times, yet the error function hears of each only once for
// de_DE.
TEST(TranslatorFormatTest, AnInvalidPatternComesBackAsItIsToldOncePerLanguage) {
    LangDir dir = GermanAndEnglish();
    Translator tr = Translator::open(dir.path(), {{"de"}});
    std::vector<FormatError> told;
    tr.on_error([&told](const FormatError& error) { told.push_back(error); });
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tr.format("Broken", {{"name", "Anna"}}), "Größe {name");
        EXPECT_EQ(tr.format("Mismatch", {{"n", "many"}}), "{n, number}");
    }
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].tag, "Broken");
    EXPECT_EQ(told[0].language, "de_DE");
    EXPECT_TRUE(told[0].context.empty());
    EXPECT_EQ(told[0].offset, 6u);  // characters before the "{" without its "}"
    EXPECT_NE(told[0].message.find("unmatched brace"), std::string::npos) << told[0].message;
    EXPECT_EQ(told[1].tag, "Mismatch");
    // "Mismatch" parses; it fails on the text given where a number is formatted, so no offset
    // points into the pattern.
    EXPECT_EQ(told[1].offset, FormatError::npos);
    // Another language is told again, once.
    ASSERT_TRUE(tr.use("en"));
    // "Broken" is shared, so English reports it once more, bringing the count to 3.
    EXPECT_EQ(tr.format("Broken", {{"name", "Anna"}}), "Größe {name");
    EXPECT_EQ(tr.format("Broken", {{"name", "Anna"}}), "Größe {name");
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[2].language, "en_US");
    // Without a function nothing is told; a later function is told what failed meanwhile.
    tr.on_error(nullptr);
    EXPECT_EQ(tr.format("Mismatch", {{"n", "many"}}), "{n, number}");
    EXPECT_EQ(told.size(), 3u);
    tr.on_error([&told](const FormatError& error) { told.push_back(error); });
    EXPECT_EQ(tr.format("Mismatch", {{"n", "many"}}), "{n, number}");
    ASSERT_EQ(told.size(), 4u);
    EXPECT_EQ(told[3].tag, "Mismatch");
}

TEST(TranslatorFormatTest, KeptMessagesAreDroppedWhenTheLanguageIsSwitched) {
    LangDir dir = GermanAndEnglish();
    Translator tr = Translator::open(dir.path(), {{"de"}, ""});
    auto kept = [&tr](const char* code) {
        return std::make_pair(TranslatorProbe::MessagesKept(tr, code),
                              TranslatorProbe::PatternsKept(tr, code));
    };
    using Kept = std::pair<size_t, size_t>;
    // Nothing is kept before the first format call.
    EXPECT_EQ(kept("de_DE"), Kept(0, 0));
    tr.format("Name", {{"name", "Anna"}});
    tr.format("Name", {{"name", "Ben"}});
    tr.format_plural("Files", 2);
    tr.format("Plain", {});
    // MessageFormat parses what the Translator cannot split into plain arguments.
    tr.format("Saved", {{"name", "Anna"}, {"count", 2}});
    tr.format("Saved", {{"name", "Ben"}, {"count", 3}});
    // Four messages are kept, Name, Files, Plain and Saved, although Name and Saved were each
    // formatted twice; only Saved, with its plural inside, holds a parsed pattern.
    EXPECT_EQ(kept("de_DE"), Kept(4, 1));
    ASSERT_TRUE(tr.use("en"));
    // Switching to en empties de_DE's store.
    EXPECT_EQ(kept("de_DE"), Kept(0, 0));
    EXPECT_EQ(tr.format("Name", {{"name", "Anna"}}), "Anna");
    EXPECT_EQ(kept("en_US"), Kept(1, 0));
    ASSERT_TRUE(tr.use("en"));  // no switch: nothing dropped
    EXPECT_EQ(kept("en_US"), Kept(1, 0));
    ASSERT_TRUE(tr.use("de"));
    // Switching back to de empties en_US's store.
    EXPECT_EQ(kept("en_US"), Kept(0, 0));
    EXPECT_EQ(tr.format_plural("Files", 2), "2 Dateien");
    // Files is kept as a message, but {count} needs no parsed pattern.
    EXPECT_EQ(kept("de_DE"), Kept(1, 0));
}

}  // namespace

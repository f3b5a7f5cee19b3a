// quorvel::Translator: the fallback chain down to the tag, on_missing, contexts, UTF-8 and
// UTF-16 results above U+FFFF, switching, moves and destruction, and the folder errors.

#include <quorvel/translator.h>

#include <quorvel/messages/message_args.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <quorvel/catalog/compiled.h>
#include <quorvel/translator/internal/probe.h>
#include <quorvel/translator/internal/utf.h>
#include "support/capture_reports.h"
#include "translator/translator_test_support.h"

namespace {

using quorvel::Language;
using quorvel::Missing;
using quorvel::Translator;
using quorvel::detail::TranslatorProbe;
using quorvel_test::Branch;
using quorvel_test::Entry;
using quorvel_test::LangDir;

// ---- value type ----

static_assert(std::is_nothrow_default_constructible_v<Translator>);
// The Translator can be moved but not copied, and default construction, moves and destruction
// cannot throw. These asserts make those compile-time rules, so a member change that breaks them
// stops the build.
static_assert(std::is_nothrow_move_constructible_v<Translator>);
static_assert(std::is_nothrow_move_assignable_v<Translator>);
static_assert(std::is_nothrow_destructible_v<Translator>);
static_assert(!std::is_copy_constructible_v<Translator>);
static_assert(!std::is_copy_assignable_v<Translator>);

// A Translator is an ordinary member, also of a class whose base has a destructor that
// must not throw (a Qt widget's).
struct Window {
    Translator translator;
    std::string title;
};
struct Widget {
    // Any implicit destructor that may throw cannot override this noexcept virtual one. So
    // TranslatedWidget only compiles while Translator's destructor is noexcept.
    virtual ~Widget() noexcept = default;
};
struct TranslatedWidget : Widget {
    Translator translator;
};
static_assert(std::is_nothrow_destructible_v<Window>);
static_assert(std::is_nothrow_move_constructible_v<Window>);
static_assert(std::is_nothrow_destructible_v<TranslatedWidget>);

// ---- the fallback chain ----

// German and English: German lacks "OnlyEnglish"; "Empty" is empty in German; "Nowhere"
// is in neither.
class FallbackTest : public ::testing::Test {
  protected:
    // German is requested as "de", which no file names exactly, so the German file with code de_DE
    // is chosen. English supplies what German lacks: "OnlyEnglish", "Hint" and a non-empty
    // "Empty".
    LangDir dir{{"de_DE.lang", u"de_DE",
                 Entry(u"Both", u"Beide") + Entry(u"Empty", u"") +
                     Branch(u"Form", Entry(u"Title", u"Titel"))},
                {"en_US.lang", u"en_US",
                 Entry(u"Both", u"Both") + Entry(u"Empty", u"Empty") +
                     Entry(u"OnlyEnglish", u"Only English") +
                     Branch(u"Form", Entry(u"Title", u"Title") + Entry(u"Hint", u"Hint text"))}};
    // Options with only a preferred list keep the default fallback, en_US, which the lookups that
    // German cannot answer depend on.
    Translator tr = Translator::open(dir.path(), {{"de"}});
};

// A lookup tries the current language, then the fallback, and finally returns the tag. With a
// context, only the tag comes back, never the context, as the "NoBranch" lookup shows.
TEST_F(FallbackTest, CurrentThenFallbackThenTag) {
    ASSERT_NE(tr.current(), nullptr);
    EXPECT_EQ(tr.current()->code, "de_DE");
    EXPECT_EQ(tr.text("Both"), "Beide");
    EXPECT_EQ(tr.text("OnlyEnglish"), "Only English");
    EXPECT_EQ(tr.text("Nowhere"), "Nowhere");
    EXPECT_EQ(tr.text("Form", "Title"), "Titel");
    EXPECT_EQ(tr.text("Form", "Hint"), "Hint text");
    EXPECT_EQ(tr.text("Form", "Nowhere"), "Nowhere");
    EXPECT_EQ(tr.text("NoBranch", "Title"), "Title");
    // text16 follows the same chain and gives the UTF-16 form of the same result.
    EXPECT_EQ(tr.text16("OnlyEnglish"), u"Only English");
    EXPECT_EQ(tr.text16("Nowhere"), u"Nowhere");
}

// Compiled forms beside the files: the same languages and the same texts.
TEST_F(FallbackTest, CompiledFilesAnswerAsTheirText) {
    // CompileLanguageFile writes a compiled form beside each text file. Open must then still list
    // exactly two languages, so a compiled file is never counted as a language of its own.
    for (const char* file : {"de_DE.lang", "en_US.lang"}) {
        std::string error;
        std::string path = dir.path() + "/" + file;
        ASSERT_TRUE(CATALOG_Quorvel::CompileLanguageFile(path.c_str(), nullptr, error)) << error;
    }
    Translator compiled = Translator::open(dir.path(), {{"de"}});
    ASSERT_NE(compiled.current(), nullptr);
    EXPECT_EQ(compiled.current()->code, "de_DE");
    EXPECT_EQ(compiled.languages().size(), 2u);
    const std::pair<const char*, const char*> lookups[] = {
        {"", "Both"},      {"", "Empty"},    {"", "OnlyEnglish"}, {"", "Nowhere"},
        {"Form", "Title"}, {"Form", "Hint"}, {"Form", "Nowhere"}, {"NoBranch", "Title"},
    };
    // An empty branch string selects the overloads without a context. Each compiled answer is
    // compared with the text-file Translator `tr` through the same call.
    for (const auto& [branch, tag] : lookups) {
        SCOPED_TRACE(std::string(branch) + "/" + tag);
        if (*branch == '\0') {
            EXPECT_EQ(compiled.text(tag), tr.text(tag));
            EXPECT_EQ(compiled.text16(tag), tr.text16(tag));
        } else {
            EXPECT_EQ(compiled.text(branch, tag), tr.text(branch, tag));
        }
    }
}

// ---- compiled language files ----

// A language's body and the lookups to make in it, compiled and as text.
struct CompiledCase {
    const char* what;
    std::u16string body;
    // A context joins nested branch names with "/", and an empty context means the top level.
    std::vector<std::pair<std::string, std::string>> lookups;  // context ("A/B"), tag
    // text and plural(n = 1) of the first lookup: the file reads as meant.
    std::pair<std::string, std::string> first;
};

// The five bodies cover what a compiled form must preserve: nested branches, a name used both as
// branch and as tag, plural branches, escapes and UTF-16 units at the edges, and patterns, one of
// which cannot be parsed.
std::vector<CompiledCase> CompiledCases() {
    return {
        {"contexts and branches",
         Entry(u"Top", u"Oben") +
             Branch(u"Form", Entry(u"Title", u"Titel") + Branch(u"Inner", Entry(u"Deep", u"Tief"))),
         {{"", "Top"},
          {"Form", "Title"},
          {"Form/Inner", "Deep"},
          {"Form", "Deep"},
          {"Inner", "Deep"},
          {"", "Title"},
          {"Form/Missing", "Deep"}},
         {"Oben", "Top"}},
        {"a tag that is a branch, and a branch and a value of one name",
         Branch(u"Both", Entry(u"x", u"inner")) + Entry(u"Both", u"value") +
             Branch(u"OnlyBranch", Entry(u"y", u"1")),
         {{"", "Both"}, {"Both", "x"}, {"", "OnlyBranch"}, {"OnlyBranch", "y"}},
         {"value", "Both"}},
        {"plural messages",
         Branch(u"Files", Entry(u"one", u"{0} Datei") + Entry(u"other", u"{0} Dateien")) +
             Branch(u"Box", Branch(u"Mail", Entry(u"one", u"{who}: eine Nachricht") +
                                                Entry(u"other", u"{who}: {0} Nachrichten"))) +
             Branch(u"OnlyOne", Entry(u"one", u"eins")),
         {{"", "Files"}, {"Box", "Mail"}, {"", "OnlyOne"}, {"", "Nowhere"}},
         {"Files", "{0} Datei"}},
        {"escapes, surrogates, units above 0x7FFF, empty texts",
         u"#escapes\r\n" + Entry(u"Esc\\]aped", u"q\\\"x\\\\ \\n") + Entry(u"Empty", u"") +
             Entry(u"\u00C4rger\U0001F600", u"\U0001F600 \u20AC \uFFFD \u8000") +
             Entry(u"Lone",
                   u"a\xD800"
                   u"b\xDC00") +
             Entry(u"\uFFFF", u"last") + Entry(u"\u7FFF", u"below") +
             Branch(u"\u00DC", Entry(u"\u00E9", u"\u00E8")),
         {{"", "Esc]aped"},
          {"", "Empty"},
          {"", "\xC3\x84rger\xF0\x9F\x98\x80"},
          {"", "Lone"},
          {"", "\xEF\xBF\xBF"},
          {"", "\xE7\xBF\xBF"},
          {"\xC3\x9C", "\xC3\xA9"},
          {"", "\xC3\x84rger"}},
         {"q\"x\\ \\n", "Esc]aped"}},
        {"patterns",
         Entry(u"Plain", u"{name} hat {count} Dateien") +
             Entry(u"Selected", u"{g, select, female {sie} other {er}}") +
             Entry(u"Broken", u"{unclosed"),
         {{"", "Plain"}, {"", "Selected"}, {"", "Broken"}},
         {"{name} hat {count} Dateien", "Plain"}},
    };
}

// Every answer the Translator gives for the case's lookups, and what on_missing told.
std::vector<std::string> Answers(Translator& tr, const CompiledCase& c) {
    // Lookups and on_missing reports go into one list in call order. Comparing two such lists
    // therefore checks both the texts and the point at which each miss was reported.
    std::vector<std::string> answers;
    tr.on_missing([&](const Missing& missing) {
        answers.push_back("missing " + missing.tag + " in " + missing.language);
    });
    const std::vector<quorvel::MessageArg> arguments{
        {"name", "Anna"}, {"count", 3}, {"g", "female"}, {"who", "Bo"}};
    // args refers to arguments, which must outlive it for the rest of this function.
    const quorvel::MessageArgs args(arguments);  // a view: the vector outlives it
    for (const auto& [context, tag] : c.lookups) {
        // The UTF-16 units are stored as raw bytes so one vector of strings can hold both kinds of
        // result. The byte order is the machine's, which is the same for both Translators
        // compared.
        std::u16string text16 = context.empty() ? tr.text16(tag) : tr.text16(context, tag);
        answers.push_back(context.empty() ? tr.text(tag) : tr.text(context, tag));
        answers.push_back(std::string(reinterpret_cast<const char*>(text16.data()),
                                      text16.size() * sizeof(char16_t)));
        answers.push_back(context.empty() ? tr.format(tag, args) : tr.format(context, tag, args));
        // Each lookup also goes through plural and format_plural at four counts, so a compiled
        // file must agree at every count, not only at 1.
        for (int n : {0, 1, 2, 5}) {
            answers.push_back(context.empty() ? tr.plural(tag, n) : tr.plural(context, tag, n));
            answers.push_back(context.empty() ? tr.format_plural(tag, n, args)
                                              : tr.format_plural(context, tag, n, args));
        }
    }
    // Clearing the handler drops the lambda, which refers to answers, before answers is returned.
    tr.on_missing(nullptr);
    return answers;
}

bool CompileAll(const LangDir& dir, std::initializer_list<const char*> files) {
    bool compiled = true;
    for (const char* file : files) {
        std::string error;
        std::string path = dir / file;
        // The compile call stands before && so it runs for every file even after one fails; the
        // EXPECT records any error text.
        compiled = CATALOG_Quorvel::CompileLanguageFile(path.c_str(), nullptr, error) && compiled;
        EXPECT_EQ(error, "");
    }
    return compiled;
}

// For each case, a text-only Translator's answers are recorded first. Both files are then
// compiled, and a second Translator must serve from the compiled forms and produce an identical
// list.
TEST(CompiledTranslator, EveryAnswerIsTheTextFilesAnswer) {
    for (const CompiledCase& c : CompiledCases()) {
        SCOPED_TRACE(c.what);
        LangDir dir{{"de_DE.lang", u"de_DE", c.body},
                    {"en_US.lang", u"en_US", Entry(u"Nowhere", u"English only")}};
        Translator text = Translator::open(dir.path(), {{"de"}});
        // TranslatorProbe reports whether a language is served compiled. No compiled file exists
        // yet, so the first Translator must read the text.
        ASSERT_FALSE(TranslatorProbe::ServedCompiled(text, "de_DE"));
        std::vector<std::string> expected = Answers(text, c);
        const auto& [context, tag] = c.lookups.front();
        EXPECT_EQ(context, "");
        // first pins what the text file itself gives. A body that reads differently from what the
        // case intends then fails here, instead of passing as two equally wrong answer lists.
        EXPECT_EQ(std::make_pair(text.text(tag), text.plural(tag, 1)), c.first);

        ASSERT_TRUE(CompileAll(dir, {"de_DE.lang", "en_US.lang"}));
        Translator compiled = Translator::open(dir.path(), {{"de"}});
        ASSERT_TRUE(TranslatorProbe::ServedCompiled(compiled, "de_DE"));
        // The fallback must be served compiled as well, so the misses that reach English go
        // through the compiled path too.
        ASSERT_TRUE(TranslatorProbe::ServedCompiled(compiled, "en_US"));
        EXPECT_EQ(Answers(compiled, c), expected);
    }
}

// The compiled form is built from an older text. After dir.Add rewrites the text file, opening
// must ignore the compiled form: the old "Gone" comes back as its tag, and "New" is found.
TEST(CompiledTranslator, StaleCompiledFileIsPassedOver) {
    LangDir dir{{"de_DE.lang", u"de_DE", Entry(u"Both", u"alt") + Entry(u"Gone", u"weg")}};
    ASSERT_TRUE(CompileAll(dir, {"de_DE.lang"}));
    dir.Add({"de_DE.lang", u"de_DE", Entry(u"Both", u"neu") + Entry(u"New", u"da")});
    // The empty fallback loads German alone, so only the German file decides these answers.
    Translator tr = Translator::open(dir.path(), {{"de"}, ""});
    EXPECT_FALSE(TranslatorProbe::ServedCompiled(tr, "de_DE"));
    EXPECT_EQ(tr.text("Both"), "neu");
    EXPECT_EQ(tr.text("New"), "da");
    EXPECT_EQ(tr.text("Gone"), "Gone");

    // Recompiling makes the compiled form match the current text, and a new Translator serves from
    // it again.
    ASSERT_TRUE(CompileAll(dir, {"de_DE.lang"}));
    Translator fresh = Translator::open(dir.path(), {{"de"}, ""});
    EXPECT_TRUE(TranslatorProbe::ServedCompiled(fresh, "de_DE"));
    EXPECT_EQ(fresh.text("Both"), "neu");
}

// The texts cover conversion edge cases: empty, plain ASCII, multi-byte characters, lone high and
// low surrogates, a reversed pair, units 0xFFFF and 0x8000, and a text of over 600 units.
TEST(CompiledTranslator, TextsFromTheMappingAreTheTextFilesTexts) {
    const std::u16string texts[] = {
        u"",
        u"plain ascii longer than four",
        u"\u00E9\u20AC\U0001F600x",
        u"a\xD800"
        u"b",
        u"\xDC00\xD83D",
        u"\xD83D",
        u"\uFFFF\u8000",
        std::u16string(300, u'a') + u"\U0001F600" + std::u16string(300, u'\u20AC')};
    std::u16string body;
    for (size_t i = 0; i < std::size(texts); ++i) {
        // Tags run from "t0" to "t7". Building them from u'0' + i works only while there are at
        // most ten texts.
        body += Entry(u"t" + std::u16string(1, static_cast<char16_t>(u'0' + i)), texts[i]);
    }
    LangDir dir{{"de_DE.lang", u"de_DE", body}};
    ASSERT_TRUE(CompileAll(dir, {"de_DE.lang"}));
    Translator tr = Translator::open(dir.path(), {{"de"}, ""});
    ASSERT_TRUE(TranslatorProbe::ServedCompiled(tr, "de_DE"));
    for (size_t i = 0; i < std::size(texts); ++i) {
        const std::string tag = "t" + std::to_string(i);
        // The expected UTF-8 is what WideToUtf8 makes of the same units, widened one by one.
        // text16 must return the units untouched, lone surrogates included.
        std::wstring wide(texts[i].begin(), texts[i].end());
        EXPECT_EQ(tr.text(tag), quorvel::detail::WideToUtf8(wide.c_str())) << tag;
        EXPECT_EQ(tr.text16(tag), texts[i]) << tag;
    }
}

// A compiled file whose header is sound but one of whose blocks is not: the lookup that
// reads the block finds it out, and the text file serves that lookup and every later one.
TEST(CompiledTranslator, CorruptBlockTurnsToTheTextFile) {
    LangDir dir{{"de_DE.lang", u"de_DE", Entry(u"Both", u"beide") + Entry(u"Only", u"nur")}};
    ASSERT_TRUE(CompileAll(dir, {"de_DE.lang"}));
    const std::string compiled = dir / "de_DE.lang.qlc";
    std::string bytes;
    {
        std::ifstream in(compiled, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // rfind finds the last "beide" in the compiled bytes. Changing one letter there lets the file
    // still open as compiled, so the damage shows only when that block is read.
    const size_t at = bytes.rfind("beide");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'B';
    std::ofstream(compiled, std::ios::binary | std::ios::trunc) << bytes;

    Translator tr = Translator::open(dir.path(), {{"de"}, ""});
    // Opening does not notice the change; the language is served compiled until a lookup reads the
    // changed block.
    ASSERT_TRUE(TranslatorProbe::ServedCompiled(tr, "de_DE"));
    // The lookup that reads the changed block still answers "beide", now from the text file. From
    // then on, the language is no longer served compiled.
    EXPECT_EQ(tr.text("Both"), "beide");
    EXPECT_FALSE(TranslatorProbe::ServedCompiled(tr, "de_DE"));
    EXPECT_EQ(tr.text16("Only"), u"nur");
    EXPECT_EQ(tr.text("Missing"), "Missing");
}

TEST_F(FallbackTest, AnEmptyTextIsATextNotAMissingOne) {
    // The empty German text is returned as it is; it reaches neither English "Empty" nor the tag.
    EXPECT_EQ(tr.text("Empty"), "");
    EXPECT_EQ(tr.text16("Empty"), u"");
}

TEST_F(FallbackTest, TagsNoFileCanHoldComeBackAsGiven) {
    // An embedded NUL, bytes that are not UTF-8, an overlong form and the empty tag cannot name
    // any entry, so each comes back byte for byte.
    const std::string cases[] = {std::string("Both\0x", 6), "\xFF\xFE", "Both\xC0\x80", ""};
    for (const std::string& tag : cases) {
        SCOPED_TRACE(testing::PrintToString(tag));
        EXPECT_EQ(tr.text(tag), tag);
    }
    // text16 has to convert the tag, so the invalid byte becomes U+FFFD and the rest is kept.
    EXPECT_EQ(tr.text16("\xFFok"), u"\uFFFDok");
}

TEST_F(FallbackTest, NoFallbackLanguage) {
    // The empty fallback leaves only the preferred language. Misses give the tag, and "fr" matches
    // no file, so there is no current language at all.
    Translator alone = Translator::open(dir.path(), {{"de"}, ""});
    EXPECT_EQ(alone.text("OnlyEnglish"), "OnlyEnglish");
    Translator none = Translator::open(dir.path(), {{"fr"}, ""});
    EXPECT_EQ(none.current(), nullptr);
    EXPECT_EQ(none.text("Both"), "Both");
    EXPECT_EQ(none.text("Form", "Title"), "Title");
    // use can load a language the Translator was opened without. Afterwards English answers, and
    // for these tags its texts equal the tags.
    EXPECT_TRUE(none.use("en"));
    EXPECT_EQ(none.text("Both"), "Both");
    EXPECT_EQ(none.text("Empty"), "Empty");
}

// A miss is reported once per tag, context and language across all rounds. text and text16 share
// that record, and "Form" given as a string or as a one-element list is the same context, so three
// rounds give four reports.
TEST_F(FallbackTest, MissingIsToldOncePerTagContextAndLanguage) {
    std::vector<Missing> told;
    tr.on_missing([&](const Missing& missing) { told.push_back(missing); });
    for (int round = 0; round < 3; ++round) {
        tr.text("OnlyEnglish");
        tr.text16("OnlyEnglish");
        tr.text("Nowhere");
        tr.text("Form", "Hint");
        tr.text({"Form"}, "Hint");
        tr.text("Both");
    }
    ASSERT_EQ(told.size(), 4u);
    EXPECT_EQ(told[0].tag, "OnlyEnglish");
    EXPECT_TRUE(told[0].context.empty());
    EXPECT_EQ(told[0].language, "de_DE");
    // Missing in both: each language is told.
    EXPECT_EQ(told[1].tag, "Nowhere");
    EXPECT_EQ(told[1].language, "de_DE");
    EXPECT_EQ(told[2].tag, "Nowhere");
    EXPECT_EQ(told[2].language, "en_US");
    EXPECT_EQ(told[3].tag, "Hint");
    EXPECT_EQ(told[3].context, std::vector<std::string>{"Form"});
    EXPECT_EQ(told[3].language, "de_DE");

    // Another language is told again; the first stays told.
    ASSERT_TRUE(tr.use("en"));
    tr.text("Nowhere");
    ASSERT_TRUE(tr.use("de"));
    tr.text("Nowhere");
    EXPECT_EQ(told.size(), 4u);
}

TEST_F(FallbackTest, MissingHandlerMayLookUpAndReplacing) {
    // The handler may call text() itself. The nested miss on "AlsoNowhere" is reported for both
    // languages, and after on_missing(nullptr) nothing more is reported.
    int nested = 0;
    tr.on_missing([&](const Missing& missing) {
        if (missing.tag == "Nowhere") {
            EXPECT_EQ(tr.text("AlsoNowhere"), "AlsoNowhere");  // no lock is held here
        } else {
            ++nested;
        }
    });
    EXPECT_EQ(tr.text("Nowhere"), "Nowhere");
    EXPECT_EQ(nested, 2);  // "AlsoNowhere", in German and in English
    tr.on_missing(nullptr);
    EXPECT_EQ(tr.text("Third"), "Third");
    EXPECT_EQ(nested, 2);
}

// Misses, unknown branches, failed use calls, a file removed after open and a folder with no
// fitting language are all ordinary outcomes, and none may produce a report.
TEST_F(FallbackTest, NothingReachesTheReports) {
    quorvel_test::CaptureReports reports;
    Translator opened = Translator::open(dir.path(), {{"de"}, ""});  // English not loaded
    opened.text("Nowhere");
    opened.text("No/Such/Branch", "Nowhere");
    opened.text16("Nowhere");
    EXPECT_FALSE(opened.use("fr"));
    std::filesystem::remove(dir / "en_US.lang");
    EXPECT_FALSE(opened.use("en"));  // listed when opened, gone since
    EXPECT_EQ(opened.text("Both"), "Beide");
    // Preferred and fallback are both "en", but en_US.lang was removed above, so nothing fits and
    // there is no current language.
    Translator again = Translator::open(dir.path(), {{"en"}, "en"});
    EXPECT_EQ(again.current(), nullptr);
    EXPECT_EQ(reports.count(), 0u);
}

// ---- contexts ----

TEST(TranslatorContexts, BranchesNestAndNamesWithSlashes) {
    // A string context is split at "/", while a list names each branch whole. Only the list form
    // reaches the branch whose name holds a slash, and the string "" reaches the branch named "".
    LangDir dir{{"en_US.lang", u"en_US",
                 Entry(u"Title", u"Top") +
                     Branch(u"Form1", Entry(u"Title", u"Form") +
                                          Branch(u"Inner", Entry(u"Title", u"Inner"))) +
                     Branch(u"a/b", Entry(u"X", u"slash")) + Branch(u"", Entry(u"X", u"unnamed"))}};
    Translator tr = Translator::open(dir.path(), {{"en"}});
    // Each lookup runs while the array is built, before any check.
    struct Case {
        std::string got;
        const char* expected;
    } cases[] = {
        {tr.text("Title"), "Top"},
        {tr.text({}, "Title"), "Top"},
        {tr.text("Form1", "Title"), "Form"},
        {tr.text({"Form1"}, "Title"), "Form"},
        {tr.text("Form1/Inner", "Title"), "Inner"},
        {tr.text({"Form1", "Inner"}, "Title"), "Inner"},
        {tr.text({"a/b"}, "X"), "slash"},
        {tr.text("a/b", "X"), "X"},             // "a/b" is b inside a: none
        {tr.text("Form1", "Inner"), "Inner"},   // a branch is no text: the tag
        {tr.text("Inner", "Title"), "Title"},   // only from the top level in
        {tr.text("Form1/", "Title"), "Title"},  // a branch "" inside Form1: none
        {tr.text("", "X"), "unnamed"},          // the branch named ""
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.expected);
    }
    EXPECT_EQ(tr.text16("Form1/Inner", "Title"), u"Inner");
    EXPECT_EQ(tr.text16({"a/b"}, "X"), u"slash");
}

// ---- UTF-8 and UTF-16 ----

TEST(TranslatorUnicode, TextsAndTagsAboveTheBasicPlane) {
    // U+1F600 and U+1D11E are surrogate pairs in the file.
    const std::u16string text = u"Smile \U0001F600, clef \U0001D11E, Grüße";
    // "Lone" holds a high surrogate with no low half after it.
    LangDir dir{{"en_US.lang", u"en_US",
                 Entry(u"Smile", text) + Entry(u"Tag\U0001F600", u"\U0001F600") +
                     Entry(u"Lone", u"a\xD800z")}};
    Translator tr = Translator::open(dir.path(), {{"en"}});
    // U+1F600 and U+1D11E each become four UTF-8 bytes, built from the file's surrogate pairs.
    EXPECT_EQ(tr.text("Smile"),
              "Smile \xF0\x9F\x98\x80, clef \xF0\x9D\x84\x9E, Gr\xC3\xBC\xC3\x9F"
              "e");
    EXPECT_EQ(tr.text16("Smile"), text);
    // A tag above the basic plane is given in UTF-8 and matched against the surrogate pair in the
    // file.
    EXPECT_EQ(tr.text("Tag\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(tr.text16("Tag\xF0\x9F\x98\x80"), u"\U0001F600");
    // A surrogate without its other half: U+FFFD in UTF-8, the unit itself in UTF-16.
    EXPECT_EQ(tr.text("Lone"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(tr.text16("Lone"), u"a\xD800z");
    // The tag as the text, in UTF-16 too.
    EXPECT_EQ(tr.text16("Missing \xF0\x9D\x84\x9E"), u"Missing \U0001D11E");
}

// ---- switching ----

TEST(TranslatorSwitch, UseChangesLanguageAndTellsOnChange) {
    // The last field of each file is the display name that on_change passes on in Language::name.
    LangDir dir{{"de_DE.lang", u"de_DE", Entry(u"Hello", u"Hallo"), u"Deutsch"},
                {"en_US.lang", u"en_US", Entry(u"Hello", u"Hello"), u"English"},
                {"fr_FR.lang", u"fr_FR", Entry(u"Hello", u"Bonjour"), u"Français"}};
    Translator tr = Translator::open(dir.path(), {{"en"}});
    std::vector<std::string> told;
    tr.on_change([&](const Language& language) {
        // Called after the switch: the texts are the new language's already.
        told.push_back(language.name + ": " + tr.text("Hello"));
    });
    EXPECT_TRUE(tr.use("fr"));
    EXPECT_TRUE(tr.use("de_DE"));
    EXPECT_FALSE(tr.use("ja"));  // absent: nothing changes, nobody is told
    // Switching back to French reports to on_change again, so a switch to a language loaded
    // earlier still counts as a change.
    EXPECT_TRUE(tr.use("fr"));   // loaded before: kept
    EXPECT_EQ(told, (std::vector<std::string>{"Français: Bonjour", "Deutsch: Hallo",
                                              "Français: Bonjour"}));
    EXPECT_EQ(tr.current()->path, dir / "fr_FR.lang");
    // current() points into languages(), which is in file-name order, where fr_FR is third.
    EXPECT_EQ(tr.current(), &tr.languages()[2]);
}

TEST(TranslatorSwitch, AFileGoneSinceOpenIsNotUsed) {
    LangDir dir{{"de_DE.lang", u"de_DE", Entry(u"Hello", u"Hallo")},
                {"en_US.lang", u"en_US", Entry(u"Hello", u"Hello")}};
    // Languages are listed when the Translator opens. The German file removed afterwards makes use
    // fail, and English stays current and keeps answering.
    Translator tr = Translator::open(dir.path(), {{"en"}});
    std::filesystem::remove(dir / "de_DE.lang");
    EXPECT_FALSE(tr.use("de"));
    EXPECT_EQ(tr.current()->code, "en_US");
    EXPECT_EQ(tr.text("Hello"), "Hello");
}

TEST(TranslatorSwitch, AFileReadInPartKeepsWhatWasRead) {
    // A branch given twice stops the reading; the texts before it stay, the rest falls back.
    LangDir dir{{"de_DE.lang", u"de_DE",
                 Entry(u"Before", u"Vorher") + Branch(u"B", u"") + Branch(u"B", u"") +
                     Entry(u"After", u"Nachher")},
                {"en_US.lang", u"en_US", Entry(u"Before", u"Before") + Entry(u"After", u"After")}};
    // The German file, read only in part, still becomes the current language.
    Translator tr = Translator::open(dir.path(), {{"de"}});
    EXPECT_EQ(tr.current()->code, "de_DE");
    EXPECT_EQ(tr.text("Before"), "Vorher");
    EXPECT_EQ(tr.text("After"), "After");
}

// ---- moves, destruction, errors ----

TEST(TranslatorValue, MovesLeaveAnEmptyTranslator) {
    LangDir dir{{"de_DE.lang", u"de_DE", Entry(u"Hello", u"Hallo")}};
    Translator first = Translator::open(dir.path(), {{"de"}});
    // The moved-from Translator is left empty, behaves like a default one, and can be assigned to
    // again later.
    Translator second = std::move(first);
    EXPECT_EQ(second.text("Hello"), "Hallo");
    // A moved-from Translator, like a default one, has no languages: every text is its tag.
    for (Translator* empty : {&first, static_cast<Translator*>(nullptr)}) {
        Translator made;
        Translator& tr = empty != nullptr ? *empty : made;
        EXPECT_TRUE(tr.languages().empty());
        EXPECT_EQ(tr.current(), nullptr);
        EXPECT_FALSE(tr.use("de"));
        EXPECT_EQ(tr.text("Hello"), "Hello");
        EXPECT_EQ(tr.text("A/B", "Hello"), "Hello");
        EXPECT_EQ(tr.text16({"A"}, "Hello"), u"Hello");
        // The handler fails the test if it is called, showing that a Translator with no languages
        // reports no misses.
        tr.on_missing([](const Missing&) { FAIL() << "an empty Translator tells nothing"; });
        EXPECT_EQ(tr.text("Nowhere"), "Nowhere");
    }
    first = std::move(second);
    EXPECT_EQ(first.text("Hello"), "Hallo");
    // Window moves member by member, which the noexcept asserts above make possible.
    Window window{Translator::open(dir.path(), {{"de"}}), "title"};
    Window moved = std::move(window);
    EXPECT_EQ(moved.translator.text("Hello"), "Hallo");
}

TEST(TranslatorValue, DestructionReleasesTheHandlers) {
    LangDir dir{{"en_US.lang", u"en_US", Entry(u"Hello", u"Hello")}};
    // use_count counts the holders of token: itself, plus one copy each in the on_missing and
    // on_change handlers, gives 3.
    auto token = std::make_shared<int>(0);
    {
        Translator tr = Translator::open(dir.path());
        tr.on_missing([token](const Missing&) {});
        tr.on_change([token](const Language&) {});
        EXPECT_EQ(token.use_count(), 3);
        Translator other = Translator::open(dir.path());
        // Assignment ends other's own state while the handlers move with tr, so the count stays 3.
        // Leaving the scope ends both Translators, and the count drops back to 1.
        other = std::move(tr);  // the assigned-to Translator's own state goes now
        EXPECT_EQ(token.use_count(), 3);
    }
    EXPECT_EQ(token.use_count(), 1);
}

TEST(TranslatorValue, OpenThrowsWhenTheFolderCannotBeRead) {
    quorvel_test::CaptureReports reports;
    quorvel_test::TempDir scratch;
    const std::string file = scratch / "plain.txt";
    ASSERT_TRUE(quorvel_test::WriteUtf16LE(file, u"x"));
    // A missing folder, a regular file and an empty path each make open throw std::system_error,
    // and none leaves a report.
    for (const std::string& dir : {scratch / "absent", file, std::string()}) {
        SCOPED_TRACE(dir);
        EXPECT_THROW(Translator::open(dir), std::system_error);
    }
    EXPECT_EQ(reports.count(), 0u);
    // An empty folder is no error: no languages. A path converts.
    Translator empty = Translator::open(std::filesystem::path(scratch.path()));
    EXPECT_TRUE(empty.languages().empty());
    EXPECT_EQ(empty.text("Hello"), "Hello");
}

}  // namespace

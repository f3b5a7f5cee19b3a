// quorvel-lang convert: the shipped sources and files, round trips through .po of the
// shipped files and of generated catalogs in both forms, gettext's tools on the .po
// written, .po files changed by msgmerge and msgcat coming back, and refusals of what a
// format cannot hold, every one listed in one run.

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert.h"
#include "po.h"
#include "reading.h"
#include "tools/convert_support.h"
#include "tools/tool_support.h"

namespace {

using LANGTOOL_Quorvel::ConvertOptions;
using LANGTOOL_Quorvel::Language;
using LANGTOOL_Quorvel::Reading;
using LANGTOOL_Quorvel::Units;
using quorvel_test::Convert;
using quorvel_test::Converted;
using quorvel_test::ExpectMsgfmtAccepts;
using quorvel_test::ExpectSameLanguage;
using quorvel_test::LangBytes;
using quorvel_test::LibraryReading;
using quorvel_test::ReadBytes;
using quorvel_test::RunCommand;
using quorvel_test::ShellWord;
using quorvel_test::TempDir;
using quorvel_test::WriteBytes;

// For each name, the tests find the source at LangDir()/source/<name>.txt and the shipped file at
// LangDir()/<name>.lang.
const char* const kShipped[] = {"de_DE", "en_GB", "en_US", "fr_FR", "ja_JP", "zh_TW"};

// Options with only a reference set, which the tests trace as the bilingual form.
ConvertOptions WithReference(const std::string& reference) {
    ConvertOptions options;
    options.reference = reference;
    return options;
}

// Each way must match the shipped file byte for byte, not just give the same language.
TEST(Convert, ShippedSourcesGiveTheShippedFilesAndBack) {
    TempDir dir("quorvel_convert");
    for (const char* name : kShipped) {
        std::string source = quorvel_test::LangDir() + "/source/" + name + ".txt";
        std::string shipped = quorvel_test::LangDir() + "/" + name + ".lang";
        ASSERT_EQ(Convert(source, dir / "made.lang").status, 0);
        EXPECT_EQ(ReadBytes(dir / "made.lang"), ReadBytes(shipped)) << name;
        ASSERT_EQ(Convert(shipped, dir / "made.txt").status, 0);
        EXPECT_EQ(ReadBytes(dir / "made.txt"), ReadBytes(source)) << name;
    }
}

TEST(Convert, ShippedFilesRoundTripThroughPo) {
    TempDir dir("quorvel_convert");
    std::string english = quorvel_test::LangDir() + "/en_US.lang";
    for (const char* name : kShipped) {
        std::string shipped = quorvel_test::LangDir() + "/" + name + ".lang";
        // Each shipped file goes both ways: plain, and bilingual with itself as the reference.
        for (const ConvertOptions& options : {ConvertOptions(), WithReference(shipped)}) {
            SCOPED_TRACE(std::string(name) + (options.reference ? ", bilingual" : ""));
            Converted toPo = Convert(shipped, dir / "x.po", options);
            ASSERT_EQ(toPo.status, 0) << toPo.messages;
            // A shipped file must convert without a single warning.
            EXPECT_EQ(toPo.messages, "");
            ExpectMsgfmtAccepts(dir / "x.po");
            ASSERT_EQ(Convert(dir / "x.po", dir / "back.lang").status, 0);
            ExpectSameLanguage(shipped, dir / "back.lang");
        }
        // Against the American English file: msgfmt --check compares with the English.
        ASSERT_EQ(Convert(shipped, dir / "de.po", WithReference(english)).status, 0);
        ExpectMsgfmtAccepts(dir / "de.po");
    }
}

// Random languages: names and texts drawn from characters that matter to the format
// (brackets, braces, quotation marks, backslashes, line ends, tabs, non-ASCII, a surrogate
// pair), branches nested up to three deep, no branch empty. A "]" in a name or a quotation
// mark in a text makes the file declare escapes.
class LanguageGenerator {
  public:
    // A fixed seed makes the same languages each run. lineEndsAtEdges lets a tag end in a line end
    // and a text begin or end with one.
    explicit LanguageGenerator(unsigned seed, bool lineEndsAtEdges)
        : random(seed), lineEndsAtEdges(lineEndsAtEdges) {}

    Language Next() {
        Language language;
        // The locale gets 1 to 8 characters; the display name may be empty.
        language.locale = Pick(1, 8, L"abcdefghXYZ_.@-");
        language.displayName = Pick(0, 10, L"abc é中 ,-");
        // 1 to 12 draws, since Below(12) gives 0 to 11; a draw whose path and tag are already
        // taken is dropped, so a language can hold fewer entries.
        size_t entries = Below(12) + 1;
        for (size_t i = 0; i < entries; ++i) {
            LANGTOOL_Quorvel::BranchPath path;
            // Depth 0 to 3; names of 0 to 3 characters from a small alphabet make empty names and
            // repeated paths likely.
            for (size_t depth = Below(4); depth > 0; --depth) {
                path.push_back(Pick(0, 3, L"fgh[]"));
            }
            // Only a top-level tag is kept from being empty.
            Units tag = Name(path.empty());
            if (!Taken(language, path, tag)) {
                // The fourth value is i + 1, counting draws from 1, dropped draws included.
                language.entries.push_back({path, tag, Text(), i + 1});
            }
        }
        // Every prefix of every entry's path becomes a branch, once, in the order first met. So
        // each branch has an entry below it, and none is empty. Example: path {f, g} adds {f},
        // then {f, g}.
        for (const auto& entry : language.entries) {
            for (size_t depth = 1; depth <= entry.path.size(); ++depth) {
                LANGTOOL_Quorvel::BranchPath branch(entry.path.begin(), entry.path.begin() + depth);
                if (std::find(language.branches.begin(), language.branches.end(), branch) ==
                    language.branches.end()) {
                    language.branches.push_back(branch);
                }
            }
        }
        return language;
    }

  private:
    size_t Below(size_t bound) {
        // A uniform draw from 0 to bound - 1.
        return std::uniform_int_distribution<size_t>(0, bound - 1)(random);
    }

    Units Pick(size_t least, size_t most, const Units& alphabet) {
        Units text;
        // The length runs from least to most inclusive. Example: Pick(1, 8, ...) draws 1 +
        // Below(8), 1 to 8 characters.
        for (size_t length = least + Below(most - least + 1); length > 0; --length) {
            text += alphabet[Below(alphabet.size())];
        }
        return text;
    }

    // A tag: never empty at the top level (that is a .po file's header).
    Units Name(bool topLevel) {
        Units name = Pick(topLevel ? 1 : 0, 6, L"abAB&#->{[]\"\\ é");
        // When enabled, one tag in four gets a trailing line end.
        return lineEndsAtEdges && Below(4) == 0 ? name + L"\n" : name;
    }

    // Never empty: an empty msgstr is an untranslated entry, which stays out of the file.
    Units Text() {
        Units text = Pick(1, 20, L"ab AB{}[]\"\\\t\r\n&#中é'");
        // One text in five gets two units appended, high then low, forming one surrogate pair, so
        // the text stays valid.
        text += Below(5) == 0 ? Units(L"\xD83D\xDE00") : Units();
        // Without line ends at the edges, leading and trailing "\n" are stripped, while "\r"
        // stays. msgfmt --check reports an entry whose msgid and msgstr differ in beginning or
        // ending with a line end.
        if (!lineEndsAtEdges) {
            while (!text.empty() && text.front() == L'\n') {
                text.erase(0, 1);
            }
            while (!text.empty() && text.back() == L'\n') {
                text.pop_back();
            }
        }
        // Stripping can empty a text such as "\n\n", which then becomes "x".
        return text.empty() ? Units(L"x") : text;
    }

    static bool Taken(const Language& language, const LANGTOOL_Quorvel::BranchPath& path,
                      const Units& tag) {
        // A linear scan over the entries kept so far, matching path and tag together.
        return std::any_of(
            language.entries.begin(), language.entries.end(),
            [&](const auto& entry) { return entry.path == path && entry.tag == tag; });
    }

    // Seeded in the constructor; every draw of Below and Pick comes from this engine.
    std::mt19937 random;
    bool lineEndsAtEdges;
};

TEST(Convert, GeneratedCatalogsRoundTripThroughPo) {
    TempDir dir("quorvel_convert");
    // Line ends at the edges are on here, since this test needs no msgfmt check.
    LanguageGenerator generator(20261215, true);
    int declaringEscapes = 0;
    for (int i = 0; i < 60; ++i) {
        Language language = generator.Next();
        SCOPED_TRACE(i);
        // The language is written by the tool's own writer in little-endian bytes, and that file
        // is the input of both conversions.
        WriteBytes(dir / "in.lang",
                   LANGTOOL_Quorvel::LittleEndianBytes(LANGTOOL_Quorvel::WriteLangText(language)));
        // Both forms are tried, the bilingual one taking in.lang as its own reference.
        for (const ConvertOptions& options : {ConvertOptions(), WithReference(dir / "in.lang")}) {
            SCOPED_TRACE(options.reference ? "bilingual" : "gettext's form");
            Converted toPo = Convert(dir / "in.lang", dir / "x.po", options);
            ASSERT_EQ(toPo.status, 0) << toPo.messages;
            Converted back = Convert(dir / "x.po", dir / "back.lang");
            ASSERT_EQ(back.status, 0) << back.messages;
            ExpectSameLanguage(dir / "in.lang", dir / "back.lang");
        }
        std::unique_ptr<LANGTOOL_Quorvel::Reading> written = LibraryReading(dir / "in.lang");
        // Checks the writer itself: the written file, read by the library, must give the tree
        // built from the generated language.
        EXPECT_TRUE(written->Catalog() == TreeOf(language));
        // Counts the files that declare escapes; whether a file does depends on its drawn names
        // and texts.
        declaringEscapes += written->trace.Escapes() ? 1 : 0;
    }
    // Files with escapes and files without both among them.
    EXPECT_GT(declaringEscapes, 0);
    EXPECT_LT(declaringEscapes, 60);
}

TEST(Convert, GeneratedPoPassesMsgfmtCheck) {
    TempDir dir("quorvel_convert");
    // A different seed, with line ends at the edges off, so msgfmt --check accepts every entry.
    LanguageGenerator generator(7, false);
    for (int i = 0; i < 8; ++i) {
        WriteBytes(dir / "in.lang", LANGTOOL_Quorvel::LittleEndianBytes(
                                        LANGTOOL_Quorvel::WriteLangText(generator.Next())));
        for (const ConvertOptions& options : {ConvertOptions(), WithReference(dir / "in.lang")}) {
            Converted toPo = Convert(dir / "in.lang", dir / "x.po", options);
            ASSERT_EQ(toPo.status, 0) << toPo.messages;
            // The generated files must convert without a single warning.
            EXPECT_EQ(toPo.messages, "");
            ExpectMsgfmtAccepts(dir / "x.po");
        }
        // A template is made from IN alone, without a reference; ExpectMsgfmtAccepts allows it the
        // one Language warning.
        ASSERT_EQ(Convert(dir / "in.lang", dir / "x.pot").status, 0);
        ExpectMsgfmtAccepts(dir / "x.pot");
    }
}

TEST(Convert, PoFromMsgmergeAndMsgcatComesBack) {
    TempDir dir("quorvel_convert");
    std::string german = quorvel_test::LangDir() + "/de_DE.lang";
    // de.po is what msgcat rewraps and what msgmerge merges; en.po is the source of the template.
    ASSERT_EQ(Convert(german, dir / "de.po").status, 0);
    ASSERT_EQ(Convert(quorvel_test::LangDir() + "/en_US.lang", dir / "en.po").status, 0);

    // A PO editor's rewrapping: the same language comes back.
    ASSERT_EQ(RunCommand(std::string(QUORVEL_MSGCAT) + " --width=24 -o " +
                         ShellWord(dir / "wrapped.po") + " " + ShellWord(dir / "de.po"))
                  .status,
              0);
    // The rewrapped catalog is converted back as it stands.
    ASSERT_EQ(Convert(dir / "wrapped.po", dir / "wrapped.lang").status, 0);
    ExpectSameLanguage(german, dir / "wrapped.lang");

    // Merged into a template made from the American English file: every German text stays;
    // the tags German lacks come in untranslated and stay out of the language file, so that
    // the program shows its fallback text for them.
    quorvel_test::Ran emptied =
        RunCommand(std::string(QUORVEL_MSGFILTER) + " --keep-header -i " +
                   ShellWord(dir / "en.po") + " -o " + ShellWord(dir / "en.pot") + " sed -e d");
    // The msgfilter call above runs sed -e d on every msgstr, emptying them all, and --keep-header
    // keeps the header, so en.pot holds the American English msgids with no texts.
    ASSERT_EQ(emptied.status, 0) << emptied.output;
    // --no-fuzzy-matching keeps msgmerge from giving a German text, marked fuzzy, to a tag German
    // lacks; such tags stay untranslated.
    quorvel_test::Ran merged =
        RunCommand(std::string(QUORVEL_MSGMERGE) + " --quiet --no-fuzzy-matching -o " +
                   ShellWord(dir / "merged.po") + " " + ShellWord(dir / "de.po") + " " +
                   ShellWord(dir / "en.pot"));
    ASSERT_EQ(merged.status, 0) << merged.output;
    Converted back = Convert(dir / "merged.po", dir / "merged.lang");
    ASSERT_EQ(back.status, 0) << back.messages;
    // The counts follow from the shipped German and American English files: the 3 left out are the
    // tags German lacks.
    EXPECT_EQ(quorvel_test::WithoutFolder(back.messages, dir),
              "merged.po: 11 entries converted; left out: 3 untranslated (the program shows its "
              "fallback text for them)\n");
    // Leaving the untranslated entries out gives the German language back unchanged.
    ExpectSameLanguage(german, dir / "merged.lang");
}

TEST(Convert, FuzzyAndUntranslatedEntriesStayOutUnlessFuzzyOnesAreKept) {
    TempDir dir("quorvel_convert");
    // The header itself carries the fuzzy flag; B is fuzzy with a reference and a c-format flag; C
    // has a msgctxt and an empty msgstr.
    WriteBytes(dir / "in.po",
               "#, fuzzy\nmsgid \"\"\nmsgstr \"Language: de_DE\\n\"\n\n"
               "msgid \"A\"\nmsgstr \"a\"\n\n"
               "#: x.lang:9\n#, fuzzy, c-format\nmsgid \"B\"\nmsgstr \"guess\"\n\n"
               "msgctxt \"F\"\nmsgid \"C\"\nmsgstr \"\"\n");
    Converted converted = Convert(dir / "in.po", dir / "out.lang");
    EXPECT_EQ(converted.status, 0);
    // Without keepFuzzy, only A is converted: B is left out as fuzzy, C as untranslated.
    EXPECT_EQ(quorvel_test::WithoutFolder(converted.messages, dir),
              "in.po: 1 entry converted; left out: 1 fuzzy, 1 untranslated (the program shows "
              "its fallback text for them)\n");
    std::unique_ptr<Reading> reading = LibraryReading(dir / "out.lang");
    EXPECT_EQ(reading->Catalog().values, (std::map<Units, Units>{{L"A", L"a"}}));
    // C's msgctxt "F" would have made a branch, but C is left out, so no branch appears.
    EXPECT_TRUE(reading->Catalog().branches.empty());

    ConvertOptions keepFuzzy;
    keepFuzzy.keepFuzzy = true;
    // The same file with keepFuzzy: B now comes in with its guessed text, and only C stays out.
    converted = Convert(dir / "in.po", dir / "out.lang", keepFuzzy);
    EXPECT_EQ(converted.status, 0);
    EXPECT_EQ(quorvel_test::WithoutFolder(converted.messages, dir),
              "in.po: 2 entries converted, 1 of them fuzzy; left out: 1 untranslated (the "
              "program shows its fallback text for them)\n");
    reading = LibraryReading(dir / "out.lang");
    EXPECT_EQ(reading->Catalog().values, (std::map<Units, Units>{{L"A", L"a"}, {L"B", L"guess"}}));
}

TEST(Convert, AnEmptyTextBecomesAnUntranslatedEntry) {
    TempDir dir("quorvel_convert");
    WriteBytes(dir / "in.lang", LangBytes(u"[de_DE]{\n[A]=\"\"\n[B]=\"b\"}"));
    Converted toPo = Convert(dir / "in.lang", dir / "x.po");
    EXPECT_EQ(toPo.status, 0);
    EXPECT_EQ(quorvel_test::WithoutFolder(toPo.messages, dir),
              "in.lang:2: warning: the text of [A] is empty: in a .po an empty msgstr marks an "
              "untranslated entry, which a language file made from it leaves out\n");
    // Back from the .po, the entry with the empty text is gone and only B remains.
    ASSERT_EQ(Convert(dir / "x.po", dir / "back.lang").status, 0);
    EXPECT_EQ(LibraryReading(dir / "back.lang")->Catalog().values,
              (std::map<Units, Units>{{L"B", L"b"}}));
}

// One conversion that must be refused with status 2 and must write nothing.
struct Refused {
    const char* what;
    const char* in;       // file name, which gives the format
    std::string content;  // its bytes
    // Its extension gives the target format.
    const char* out;
    std::string messages;  // file names without their folder
};

std::string Po(const std::string& entries, const std::string& header = "Language: de_DE\\n") {
    return "msgid \"\"\nmsgstr \"" + header + "\"\n\n" + entries;
}

// The summary that follows the entry errors when exactly one entry fails in a .po;
// kNothingWrittenLang is the same for a .lang input.
const std::string kNothingWritten =
    "in.po: error: 1 entry cannot be converted, so nothing is written (--skip-invalid converts "
    "the others)\n";
const std::string kNothingWrittenLang =
    "in.lang: error: 1 entry cannot be converted, so nothing is written (--skip-invalid "
    "converts the others)\n";

TEST(Convert, RefusesWhatTheTargetCannotHold) {
    const Refused cases[] = {
        {"U+0000 in a text", "in.po", Po("msgid \"A\"\nmsgstr \"say \\0 hi\"\n"), "out.lang",
         "in.po:4: error: the text of [A] holds U+0000, which ends a language file\n" +
             kNothingWritten},
        {"U+0000 in a branch name", "in.po", Po("msgctxt \"F\\0\"\nmsgid \"a\"\nmsgstr \"x\"\n"),
         "out.lang",
         "in.po:4: error: the branch name \"F\\u0000\" holds U+0000, which ends a language file\n" +
             kNothingWritten},
        {"a \"]\" in the locale name, \")\" and \"[\" in the display name", "in.po",
         Po("msgid \"a\"\nmsgstr \"x\"\n",
            "X-Quorvel-Locale: de]DE\\nX-Quorvel-Display-Name: D(e)u[tsch\\n"),
         "out.lang",
         "in.po: warning: the head [de]DE] fits no locale installed here or known to glibc\n"
         "in.po:1: error: the locale name holds \"]\" or U+0000, which a language file cannot "
         "hold\n"
         "in.po:1: error: the display name holds \")\", \"[\" or U+0000, which a language file "
         "cannot hold\n"},
        {"a plural entry with fewer forms than nplurals", "in.po",
         Po("msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"x\"\n",
            "Language: de_DE\\nPlural-Forms: nplurals=2; plural=(n != 1);\\n"),
         "out.txt",
         "in.po:4: error: the plural entry msgid \"a\" has 1 msgstr, not nplurals=2\n" +
             kNothingWritten},
        {"msgstr[0] without msgid_plural", "in.po", Po("msgid \"a\"\nmsgstr[0] \"x\"\n"),
         "out.lang",
         "in.po:5: error: msgstr[0] without msgid_plural: only a plural entry has indexed "
         "msgstr\n"},
        {"msgstr in a plural entry", "in.po",
         Po("msgid \"a\"\nmsgid_plural \"as\"\nmsgstr \"x\"\n"), "out.lang",
         "in.po:6: error: a plural entry (msgid_plural) takes msgstr[0], msgstr[1], ..., not "
         "msgstr\n"},
        {"a bilingual entry without a tag", "in.po",
         Po("msgctxt \"Form2\"\nmsgid \"a\"\nmsgstr \"x\"\n",
            "Language: de_DE\\nX-Quorvel-Tags: msgctxt\\n"),
         "out.lang",
         "in.po:4: error: the entry msgctxt \"Form2\", msgid \"a\" has no tag: in a bilingual .po "
         "the msgctxt holds it, such as [OK] or [Form2][OK->Hint]\n" +
             kNothingWritten},
        {"another charset", "in.po",
         Po("msgid \"a\"\nmsgstr \"x\"\n", "Content-Type: text/plain; charset=ISO-8859-1\\n"),
         "out.lang",
         "in.po: error: the .po has no locale name: give it a header with a Language (or "
         "X-Quorvel-Locale) field\nin.po:1: error: the .po is not in UTF-8; convert it first "
         "with msgconv --to-code=UTF-8\n"},
        {"an empty branch", "in.lang", LangBytes(u"[de_DE]{[F]{}[A]=\"a\"}"), "out.po",
         "in.lang: error: the branch [F] holds no text, and a .po file cannot hold an empty "
         "branch; remove it or give it a text\n" +
             kNothingWrittenLang},
        {"an empty tag at the top level", "in.lang", LangBytes(u"[de_DE]{\n[]=\"a\"}"), "out.po",
         "in.lang:2: error: the empty tag [] cannot be a msgid at the top level of a .po file "
         "(that is its header)\n" +
             kNothingWrittenLang},
        {"a \"/\" in a branch name", "in.lang", LangBytes(u"[de_DE]{\n[a/b]{[A]=\"a\"}}"), "out.po",
         "in.lang:2: error: the branch path of [a/b] > [A] holds a \"/\", which separates the "
         "names of a msgctxt (convert with --reference for the bilingual form)\n" +
             kNothingWrittenLang},
        {"a lone surrogate into UTF-8", "in.lang", LangBytes(u"[de_DE]{[A]=\"\xDC00\"}"), "out.txt",
         "in.lang:1:14: error: a lone surrogate cannot be written in UTF-8\n"},
        {"a source that is not UTF-8", "in.txt", "[de_DE]{[A]=\"\xE9\"}", "out.lang",
         "in.txt: error: the file is not valid UTF-8 (byte 14); a source text must be UTF-8\n"},
        {"a duplicate branch", "in.lang", LangBytes(u"[de_DE]{[F]{[a]=\"1\"}[F]{}}"), "out.po",
         "in.lang:1:21: error: the library stops reading at this branch given twice, so the "
         "file cannot be converted whole; see quorvel-lang check\n"},
    };
    // Each case gets a new folder, so no output left by an earlier case can be mistaken for a
    // written file.
    for (const Refused& test : cases) {
        SCOPED_TRACE(test.what);
        TempDir dir("quorvel_convert");
        WriteBytes(dir / test.in, test.content);
        Converted converted = Convert(dir / test.in, dir / test.out);
        EXPECT_EQ(converted.status, 2);
        EXPECT_EQ(quorvel_test::WithoutFolder(converted.messages, dir), test.messages);
        // A refusal leaves no OUT file behind, not even a partial one.
        EXPECT_FALSE(std::filesystem::exists(dir / test.out));
    }
}

TEST(Convert, ListsEveryInvalidEntryInOneRunAndSkipsThemOnRequest) {
    TempDir dir("quorvel_convert");
    // Lines: Usage 4, Say 7, the plural entry 10, the first Menu/Open 15, the second 19, Bad 23,
    // Nul 26; "\xC3" alone is an incomplete UTF-8 sequence.
    WriteBytes(dir / "in.po",
               Po("msgid \"Usage: %s [OPTION]...\"\nmsgstr \"Aufruf: %s [OPTION]...\"\n\n"
                  "msgid \"Say\"\nmsgstr \"Sag \\\"Hallo\\\"\"\n\n"
                  "msgid \"%d file\"\nmsgid_plural \"%d files\"\n"
                  "msgstr[0] \"%d Datei\"\nmsgstr[1] \"%d Dateien\"\n\n"
                  "msgctxt \"Menu\"\nmsgid \"Open\"\nmsgstr \"Öffnen\"\n\n"
                  "msgctxt \"Menu\"\nmsgid \"Open\"\nmsgstr \"Aufmachen\"\n\n"
                  "msgid \"Bad\"\nmsgstr \"\xC3\"\n\n"
                  "msgid \"Nul\"\nmsgstr \"a\\0b\"\n",
                  "Language: de_DE\\nPlural-Forms: nplurals=2; plural=(n != 1);\\n"));
    // The three problems in the order of their lines, each naming the entry's first line; "{}"
    // marks where the kind of message goes.
    const std::string listed =
        "in.po:19: {}the entry msgctxt \"Menu\", msgid \"Open\" gives the tag [Menu] > [Open] "
        "of line 15 again\n"
        "in.po:23: {}the entry msgid \"Bad\" is not valid UTF-8\n"
        "in.po:26: {}the text of [Nul] holds U+0000, which ends a language file\n";
    // Replaces every "{}" with kind. Example: with("error: ") makes "in.po:19: error: the entry
    // msgctxt ...".
    auto with = [&listed](const std::string& kind) {
        std::string text = listed;
        for (size_t at; (at = text.find("{}")) != std::string::npos;) {
            text.replace(at, 2, kind);
        }
        return text;
    };
    // Without skipInvalid, all three problems are listed in one run, then the summary, and nothing
    // is written.
    Converted refused = Convert(dir / "in.po", dir / "out.lang");
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(quorvel_test::WithoutFolder(refused.messages, dir),
              with("error: ") +
                  "in.po: error: 3 entries cannot be converted, so nothing is written "
                  "(--skip-invalid converts the others)\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.lang"));

    ConvertOptions skip;
    skip.skipInvalid = true;
    // With skipInvalid, the same three lines come as warnings with "left out: ". The 4 entries
    // converted are Usage, Say, the plural entry and the first Menu/Open.
    Converted skipped = Convert(dir / "in.po", dir / "out.lang", skip);
    EXPECT_EQ(skipped.status, 0);
    EXPECT_EQ(quorvel_test::WithoutFolder(skipped.messages, dir),
              with("warning: left out: ") +
                  "in.po: 4 entries converted; left out: 3 not convertible (the program shows "
                  "its fallback text for them)\n");
    EXPECT_EQ(quorvel_test::LibraryText(dir / "out.lang", {}, L"Usage: %s [OPTION]..."),
              L"Aufruf: %s [OPTION]...");
    EXPECT_EQ(quorvel_test::LibraryText(dir / "out.lang", {}, L"Say"), L"Sag \"Hallo\"");
    // The first Menu/Open is kept, and the later duplicate is the one left out.
    EXPECT_EQ(quorvel_test::LibraryText(dir / "out.lang", {L"Menu"}, L"Open"), L"Öffnen");
    // The plural entry becomes a branch named by its msgid, "%d file", whose tag "other" holds the
    // msgstr[1] text.
    EXPECT_EQ(quorvel_test::LibraryText(dir / "out.lang", {L"%d file"}, L"other"), L"%d Dateien");

    WriteBytes(dir / "in.lang",
               LangBytes(u"[de_DE]{\n[]=\"a\"\n[a/b]{[A]=\"a\"}\n[E]{}\n[B]=\"b\"}"));
    Converted toPo = Convert(dir / "in.lang", dir / "out.po", skip);
    EXPECT_EQ(toPo.status, 0);
    // The empty-branch warning comes first and without a line number, then the others in line
    // order.
    EXPECT_EQ(quorvel_test::WithoutFolder(toPo.messages, dir),
              "in.lang: warning: left out: the branch [E] holds no text, and a .po file cannot "
              "hold an empty branch; remove it or give it a text\n"
              "in.lang:2: warning: left out: the empty tag [] cannot be a msgid at the top level "
              "of a .po file (that is its header)\n"
              "in.lang:3: warning: left out: the branch path of [a/b] > [A] holds a \"/\", which "
              "separates the names of a msgctxt (convert with --reference for the bilingual "
              "form)\n");
    // Two messages remain, and B is the second.
    LANGTOOL_Quorvel::PoCatalog written = quorvel_test::ReadCatalog(dir / "out.po");
    ASSERT_EQ(written.messages.size(), 2u);
    EXPECT_EQ(written.messages[1].id, "B");
}

TEST(Convert, OptionsThatDoNotFitTheConversion) {
    struct Misfit {
        const char* in;
        const char* out;
        ConvertOptions options;
        const char* message;
    };
    // None of the named files exist; each case expects only the misfit message.
    ConvertOptions reference = WithReference("en.lang");
    ConvertOptions keepFuzzy;
    keepFuzzy.keepFuzzy = true;
    ConvertOptions skip;
    skip.skipInvalid = true;
    const Misfit cases[] = {
        {"a.po",
         "b.po",
         {},
         "convert turns a language file into a catalog or back; between two "
         "catalogs use gettext's msgcat or msgmerge"},
        {"a.pot",
         "b.lang",
         {},
         "a template holds no translations: make a .po of it with msginit "
         "first"},
        {"a.lang", "b.pot", reference,
         "a template is made from IN alone: --reference and "
         "--update go with a .po"},
        {"a.po", "b.lang", reference, "--reference and --update go with a .po as OUT"},
        {"a.lang", "b.po", keepFuzzy, "--keep-fuzzy goes with a .po as IN"},
        {"a.lang", "b.txt", skip, "--skip-invalid goes with a .po or .pot as IN or OUT"},
    };
    for (const Misfit& test : cases) {
        SCOPED_TRACE(test.message);
        Converted converted = Convert(test.in, test.out, test.options);
        EXPECT_EQ(converted.status, 2);
        // These messages carry the program's name, not a file name.
        EXPECT_EQ(converted.messages, "quorvel-lang: " + std::string(test.message) + "\n");
    }
}

// A quotation mark in the file's name, which goes into the header and the references, and
// a charset with a blank after it, as some editors write it.
TEST(Convert, HeaderFieldsAreWrittenEscapedAndReadTrimmed) {
    TempDir dir("quorvel_convert");
    // The display name (Deutsch) goes into the .po header with the locale.
    WriteBytes(dir / "we\"ird.lang", LangBytes(u"(Deutsch)[de_DE]{[A]=\"a\"}"));
    ASSERT_EQ(Convert(dir / "we\"ird.lang", dir / "x.po").status, 0);
    ExpectMsgfmtAccepts(dir / "x.po");
    LANGTOOL_Quorvel::PoCatalog catalog = quorvel_test::ReadCatalog(dir / "x.po");
    // Read back by the tool's .po reader, the field holds the file name with its quotation mark
    // unescaped.
    EXPECT_EQ(LANGTOOL_Quorvel::HeaderField(*catalog.Header(), "Project-Id-Version"),
              "we\"ird.lang");
    // The tool's reader keeps the blank before the reference.
    EXPECT_EQ(catalog.messages[1].references, std::vector<std::string>{" we\"ird.lang:1"});

    // The blank after "UTF-8" must be trimmed, or the charset would not be taken as UTF-8.
    WriteBytes(dir / "blank.po",
               Po("msgid \"A\"\nmsgstr \"a\"\n",
                  "Language: de_DE\\nContent-Type: text/plain; charset=UTF-8 \\n"));
    Converted converted = Convert(dir / "blank.po", dir / "out.lang");
    EXPECT_EQ(converted.status, 0) << converted.messages;
    // The text comes through the library as usual, which shows the header was accepted.
    EXPECT_EQ(quorvel_test::LibraryText(dir / "out.lang", {}, L"A"), L"a");
}

TEST(Convert, UnknownKindOfFile) {
    // The message names OUT, the file whose extension is unknown.
    Converted converted = Convert("a.lang", "b.xml");
    EXPECT_EQ(converted.status, 2);
    EXPECT_EQ(
        converted.messages,
        "quorvel-lang: b.xml: unknown kind of file; the names must end in .lang, .txt, .po or "
        ".pot\n");
}

}  // namespace

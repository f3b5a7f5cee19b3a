// quorvel-lang convert: the shipped sources and files, round trips through .po of the
// shipped files and of generated catalogs, gettext's tools on the .po written, .po files
// changed by msgmerge and msgcat coming back, and refusals of what a format cannot hold.

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert.h"
#include "po.h"
#include "reading.h"
#include "tools/tool_support.h"

namespace {

using LANGTOOL_Quorvel::Language;
using LANGTOOL_Quorvel::Reading;
using LANGTOOL_Quorvel::RunConvert;
using LANGTOOL_Quorvel::Units;
using quorvel_test::LangBytes;
using quorvel_test::ReadBytes;
using quorvel_test::RunCommand;
using quorvel_test::ShellWord;
using quorvel_test::TempDir;
using quorvel_test::WriteBytes;

const char* const kShipped[] = {"de_DE", "en_GB", "en_US", "fr_FR", "ja_JP", "zh_TW"};

struct Converted {
    int status;
    std::string messages;
};

Converted Convert(const std::string& in, const std::string& out) {
    std::ostringstream messages;
    int status = RunConvert(in, out, messages);
    return {status, messages.str()};
}

// What the library reads from a language file.
Reading LibraryReading(const std::string& path) {
    std::string error;
    std::optional<Reading> reading =
        LANGTOOL_Quorvel::ReadAsLibrary(ReadBytes(path), "x.lang", error);
    EXPECT_TRUE(reading.has_value()) << error;
    return reading.value_or(Reading());
}

// The catalog, locale and display name of two language files are the same.
void ExpectSameLanguage(const std::string& expected, const std::string& actual) {
    Reading a = LibraryReading(expected);
    Reading b = LibraryReading(actual);
    EXPECT_FALSE(b.loadFailed);
    EXPECT_FALSE(b.mismatch.has_value());
    EXPECT_TRUE(a.catalog == b.catalog) << actual;
    EXPECT_EQ(a.locale, b.locale);
    EXPECT_EQ(a.displayName, b.displayName);
}

void ExpectMsgfmtAccepts(const std::string& po) {
    quorvel_test::Ran ran =
        RunCommand(std::string(QUORVEL_MSGFMT) + " --check -o /dev/null " + ShellWord(po));
    EXPECT_EQ(ran.status, 0) << ran.output << ReadBytes(po);
    EXPECT_EQ(ran.output, "");
}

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
    for (const char* name : kShipped) {
        std::string shipped = quorvel_test::LangDir() + "/" + name + ".lang";
        Converted toPo = Convert(shipped, dir / "x.po");
        ASSERT_EQ(toPo.status, 0) << toPo.messages;
        EXPECT_EQ(toPo.messages, "");
        ExpectMsgfmtAccepts(dir / "x.po");
        ASSERT_EQ(Convert(dir / "x.po", dir / "back.lang").status, 0);
        ExpectSameLanguage(shipped, dir / "back.lang");
    }
}

// Random languages: names and texts drawn from characters that matter to the format
// (brackets, braces, backslashes, line ends, tabs, non-ASCII, a surrogate pair), branches
// nested up to three deep, no branch empty.
class LanguageGenerator {
  public:
    explicit LanguageGenerator(unsigned seed, bool lineEndsAtEdges)
        : random(seed), lineEndsAtEdges(lineEndsAtEdges) {}

    Language Next() {
        Language language;
        language.locale = Pick(1, 8, L"abcdefghXYZ_.@-");
        language.displayName = Pick(0, 10, L"abc é中 ,-");
        size_t entries = Below(12) + 1;
        for (size_t i = 0; i < entries; ++i) {
            LANGTOOL_Quorvel::BranchPath path;
            for (size_t depth = Below(4); depth > 0; --depth) {
                path.push_back(Pick(0, 3, L"fgh["));
            }
            Units tag = Name(path.empty());
            if (!Taken(language, path, tag)) {
                language.entries.push_back({path, tag, Text(), i + 1});
            }
        }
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
        return std::uniform_int_distribution<size_t>(0, bound - 1)(random);
    }

    Units Pick(size_t least, size_t most, const Units& alphabet) {
        Units text;
        for (size_t length = least + Below(most - least + 1); length > 0; --length) {
            text += alphabet[Below(alphabet.size())];
        }
        return text;
    }

    // A tag: never empty at the top level (that is a .po file's header).
    Units Name(bool topLevel) {
        Units name = Pick(topLevel ? 1 : 0, 6, L"abAB&#->{[\"\\ é");
        return lineEndsAtEdges && Below(4) == 0 ? name + L"\n" : name;
    }

    Units Text() {
        Units text = Pick(0, 20, L"ab AB{}[]\\\t\r\n&#中é'");
        text += Below(5) == 0 ? Units(L"\xD83D\xDE00") : Units();
        if (!lineEndsAtEdges) {
            while (!text.empty() && text.front() == L'\n') {
                text.erase(0, 1);
            }
            while (!text.empty() && text.back() == L'\n') {
                text.pop_back();
            }
        }
        return text;
    }

    static bool Taken(const Language& language, const LANGTOOL_Quorvel::BranchPath& path,
                      const Units& tag) {
        return std::any_of(
            language.entries.begin(), language.entries.end(),
            [&](const auto& entry) { return entry.path == path && entry.tag == tag; });
    }

    std::mt19937 random;
    bool lineEndsAtEdges;
};

TEST(Convert, GeneratedCatalogsRoundTripThroughPo) {
    TempDir dir("quorvel_convert");
    LanguageGenerator generator(20261215, true);
    for (int i = 0; i < 60; ++i) {
        Language language = generator.Next();
        SCOPED_TRACE(i);
        WriteBytes(dir / "in.lang",
                   LANGTOOL_Quorvel::LittleEndianBytes(LANGTOOL_Quorvel::WriteLangText(language)));
        Converted toPo = Convert(dir / "in.lang", dir / "x.po");
        ASSERT_EQ(toPo.status, 0) << toPo.messages;
        Converted back = Convert(dir / "x.po", dir / "back.lang");
        ASSERT_EQ(back.status, 0) << back.messages;
        ExpectSameLanguage(dir / "in.lang", dir / "back.lang");
        EXPECT_TRUE(LibraryReading(dir / "in.lang").catalog == TreeOf(language));
    }
}

TEST(Convert, GeneratedPoPassesMsgfmtCheck) {
    TempDir dir("quorvel_convert");
    LanguageGenerator generator(7, false);
    for (int i = 0; i < 8; ++i) {
        WriteBytes(dir / "in.lang", LANGTOOL_Quorvel::LittleEndianBytes(
                                        LANGTOOL_Quorvel::WriteLangText(generator.Next())));
        Converted toPo = Convert(dir / "in.lang", dir / "x.po");
        ASSERT_EQ(toPo.status, 0) << toPo.messages;
        EXPECT_EQ(toPo.messages, "");
        ExpectMsgfmtAccepts(dir / "x.po");
    }
}

TEST(Convert, PoFromMsgmergeAndMsgcatComesBack) {
    TempDir dir("quorvel_convert");
    std::string german = quorvel_test::LangDir() + "/de_DE.lang";
    ASSERT_EQ(Convert(german, dir / "de.po").status, 0);
    ASSERT_EQ(Convert(quorvel_test::LangDir() + "/en_US.lang", dir / "en.po").status, 0);

    // A PO editor's rewrapping: the same language comes back.
    ASSERT_EQ(RunCommand(std::string(QUORVEL_MSGCAT) + " --width=24 -o " +
                         ShellWord(dir / "wrapped.po") + " " + ShellWord(dir / "de.po"))
                  .status,
              0);
    ASSERT_EQ(Convert(dir / "wrapped.po", dir / "wrapped.lang").status, 0);
    ExpectSameLanguage(german, dir / "wrapped.lang");

    // Merged into a template made from the American English file: every German text stays,
    // the tags German lacks come in with empty texts (msgmerge's "untranslated").
    quorvel_test::Ran emptied =
        RunCommand(std::string(QUORVEL_MSGFILTER) + " --keep-header -i " +
                   ShellWord(dir / "en.po") + " -o " + ShellWord(dir / "en.pot") + " sed -e d");
    ASSERT_EQ(emptied.status, 0) << emptied.output;
    quorvel_test::Ran merged =
        RunCommand(std::string(QUORVEL_MSGMERGE) + " --quiet --no-fuzzy-matching -o " +
                   ShellWord(dir / "merged.po") + " " + ShellWord(dir / "de.po") + " " +
                   ShellWord(dir / "en.pot"));
    ASSERT_EQ(merged.status, 0) << merged.output;
    Converted back = Convert(dir / "merged.po", dir / "merged.lang");
    ASSERT_EQ(back.status, 0) << back.messages;
    Reading original = LibraryReading(german);
    Reading result = LibraryReading(dir / "merged.lang");
    EXPECT_EQ(result.locale, L"de_DE");
    EXPECT_TRUE(result.catalog.values == original.catalog.values);
    const auto& buttons = result.catalog.branches.at(L"Form2").branches.at(L"Buttons");
    EXPECT_EQ(buttons.values.at(L"OK->Hint"), L"");
    EXPECT_EQ(result.catalog.branches.at(L"Form2").values.size(), 1u);
}

TEST(Convert, FuzzyEntriesAreLeftOutAndUntranslatedOnesBecomeEmpty) {
    TempDir dir("quorvel_convert");
    WriteBytes(dir / "in.po",
               "#, fuzzy\nmsgid \"\"\nmsgstr \"Language: de_DE\\n\"\n\n"
               "msgid \"A\"\nmsgstr \"a\"\n\n"
               "#: x.lang:9\n#, fuzzy, c-format\nmsgid \"B\"\nmsgstr \"guess\"\n\n"
               "msgctxt \"[F]\"\nmsgid \"C\"\nmsgstr \"\"\n");
    Converted converted = Convert(dir / "in.po", dir / "out.lang");
    EXPECT_EQ(converted.status, 0);
    EXPECT_EQ(converted.messages,
              dir / "in.po" +
                  ":10: warning: the fuzzy translation of \"B\" is left out, as msgfmt "
                  "leaves it out; review it and clear the fuzzy flag\n" +
                  dir / "in.po" +
                  ":13: warning: \"C\" has no translation: it becomes an empty "
                  "text\n");
    Reading reading = LibraryReading(dir / "out.lang");
    EXPECT_EQ(reading.catalog.values, (std::map<Units, Units>{{L"A", L"a"}}));
    EXPECT_EQ(reading.catalog.branches.at(L"F").values.at(L"C"), L"");
}

struct Refused {
    const char* what;
    const char* in;       // file name, which gives the format
    std::string content;  // its bytes
    const char* out;
    std::string messages;  // file names without their folder
};

std::string Po(const std::string& entries, const std::string& header = "Language: de_DE\\n") {
    return "msgid \"\"\nmsgstr \"" + header + "\"\n\n" + entries;
}

TEST(Convert, RefusesWhatTheTargetCannotHold) {
    const Refused cases[] = {
        {"an inner quote", "in.po", Po("msgid \"A\"\nmsgstr \"say \\\"hi\\\"\"\n"), "out.lang",
         "in.po:4: error: the text of [A] holds a quotation mark, which would end it early in a "
         "language file (use typographic quotes such as «…» or “…”)\n"},
        {"a bracket in a tag", "in.po", Po("msgid \"a]b\"\nmsgstr \"x\"\n"), "out.lang",
         "in.po:4: error: the tag \"a]b\" holds \"]\" or U+0000, which a tag cannot hold\n"},
        {"a plural", "in.po", Po("msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"x\"\n"), "out.txt",
         "in.po:4: error: plural forms (msgid_plural) have no place in a language file\n"},
        {"a context that is no branch path", "in.po",
         Po("msgctxt \"Form2\"\nmsgid \"a\"\nmsgstr \"x\"\n"), "out.lang",
         "in.po:4: error: the msgctxt \"Form2\" is not a branch path such as [Form2] or "
         "[Form2][Buttons]\n"},
        {"another charset", "in.po",
         Po("msgid \"a\"\nmsgstr \"x\"\n", "Content-Type: text/plain; charset=ISO-8859-1\\n"),
         "out.lang",
         "in.po:1: error: the .po is not in UTF-8; convert it first with msgconv "
         "--to-code=UTF-8\nin.po: error: the .po has no locale name: give it a header with a "
         "Language (or X-Quorvel-Locale) field\n"},
        {"an empty branch", "in.lang", LangBytes(u"[de_DE]{[F]{}[A]=\"a\"}"), "out.po",
         "in.lang: error: the branch [F] holds no text, and a .po file cannot hold an empty "
         "branch; remove it or give it a text\n"},
        {"an empty tag at the top level", "in.lang", LangBytes(u"[de_DE]{\n[]=\"a\"}"), "out.po",
         "in.lang:2: error: the empty tag [] cannot be a msgid at the top level of a .po file "
         "(that is its header)\n"},
        {"a lone surrogate into UTF-8", "in.lang", LangBytes(u"[de_DE]{[A]=\"\xDC00\"}"), "out.txt",
         "in.lang:1:14: error: a lone surrogate cannot be written in UTF-8\n"},
        {"a source that is not UTF-8", "in.txt", "[de_DE]{[A]=\"\xE9\"}", "out.lang",
         "in.txt: error: the file is not valid UTF-8 (byte 14); a source text must be UTF-8\n"},
        {"a duplicate branch", "in.lang", LangBytes(u"[de_DE]{[F]{[a]=\"1\"}[F]{}}"), "out.po",
         "in.lang:1:21: error: the library stops reading at this branch given twice, so the "
         "file cannot be converted whole; see quorvel-lang check\n"},
    };
    for (const Refused& test : cases) {
        SCOPED_TRACE(test.what);
        TempDir dir("quorvel_convert");
        WriteBytes(dir / test.in, test.content);
        Converted converted = Convert(dir / test.in, dir / test.out);
        std::string shown = converted.messages;
        for (size_t at; (at = shown.find(dir.path() + "/")) != std::string::npos;) {
            shown.erase(at, dir.path().size() + 1);
        }
        EXPECT_EQ(converted.status, 2);
        EXPECT_EQ(shown, test.messages);
        EXPECT_FALSE(std::filesystem::exists(dir / test.out));
    }
}

TEST(Convert, UnknownKindOfFile) {
    Converted converted = Convert("a.lang", "b.xml");
    EXPECT_EQ(converted.status, 2);
    EXPECT_EQ(
        converted.messages,
        "quorvel-lang: b.xml: unknown kind of file; the names must end in .lang, .txt or .po\n");
}

}  // namespace

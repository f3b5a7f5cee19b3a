// The .po reader and writer: every construct gettext emits read into its field, a catalog
// in gettext's own layout written back byte for byte, syntax errors with their lines, and
// header fields.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "po.h"
#include "tools/convert_support.h"
#include "tools/sample_catalog.h"
#include "tools/tool_support.h"

namespace {

using LANGTOOL_Quorvel::Finding;
using LANGTOOL_Quorvel::PoCatalog;
using LANGTOOL_Quorvel::PoMessage;
using LANGTOOL_Quorvel::ReadPoText;
using LANGTOOL_Quorvel::WritePoText;
using quorvel_test::Entry;
using quorvel_test::kGermanCatalog;

using Strings = std::vector<std::string>;

// Reads a catalog that must parse without findings: each finding becomes a test failure with its
// line, but the catalog is still returned so the test can go on checking fields.
PoCatalog Read(const std::string& text) {
    std::vector<Finding> errors;
    PoCatalog catalog = ReadPoText(text, errors);
    for (const Finding& error : errors) {
        ADD_FAILURE() << error.line << ": " << error.text;
    }
    return catalog;
}

TEST(Po, ReadsEveryConstructIntoItsField) {
    PoCatalog catalog = Read(kGermanCatalog);
    ASSERT_EQ(catalog.messages.size(), 16u);
    const PoMessage* header = catalog.Header();
    ASSERT_NE(header, nullptr);
    // The header keeps its five comment lines, the last of them empty, and its fuzzy flag.
    EXPECT_EQ(header->comments.size(), 5u);
    EXPECT_EQ(header->comments[4], "");
    EXPECT_TRUE(header->Fuzzy());
    EXPECT_EQ(LANGTOOL_Quorvel::HeaderField(*header, "Language"), "de");
    EXPECT_EQ(LANGTOOL_Quorvel::HeaderField(*header, "Plural-Forms"),
              "nplurals=2; plural=(n != 1);");

    const PoMessage& description =
        Entry(catalog, std::nullopt, "Print a friendly, customizable greeting.\n");
    // Comment texts keep the blank that follows the comment marker, as in " src/hello.c:120".
    EXPECT_EQ(description.extracted,
              Strings{" TRANSLATORS: the program's one-line description in --help"});
    EXPECT_EQ(description.references, Strings{" src/hello.c:120"});
    EXPECT_EQ(description.line, 24u);

    const PoMessage& quoted =
        Entry(catalog, std::nullopt, "Try '%s --help' for \"more\" information.\n");
    EXPECT_EQ(quoted.comments, Strings{" Anführungszeichen wie im Original"});
    EXPECT_EQ(quoted.flags, Strings{"c-format"});
    EXPECT_EQ(quoted.texts, Strings{"»%s --help« gibt \"weitere\" Informationen.\n"});

    const PoMessage& options = Entry(catalog, std::nullopt,
                                     "  -g, --greeting=TEXT    use TEXT as the greeting message\n"
                                     "  -t, --traditional      use the traditional greeting\n");
    // ReferenceWords splits the references into single file:line words, here two for one entry.
    EXPECT_EQ(LANGTOOL_Quorvel::ReferenceWords(options),
              (Strings{"src/hello.c:170", "src/hello.c:171"}));

    EXPECT_EQ(Entry(catalog, "Menu/File", "_Quit").texts, Strings{"_Beenden"});
    // Escapes are undone in msgid and msgstr: the backslashes here and the tab below are single
    // characters.
    EXPECT_EQ(Entry(catalog, std::nullopt, "C:\\Program Files\\hello").texts,
              Strings{"C:\\Programme\\hello"});
    EXPECT_EQ(Entry(catalog, "Tooltip", "Tab\tseparated").texts, Strings{"Tab\tgetrennt"});

    const PoMessage& fuzzy = Entry(catalog, std::nullopt, "unrecognized option '%s'");
    EXPECT_TRUE(fuzzy.Fuzzy());
    // Flags keep their written order, and Fuzzy() holds with fuzzy among them.
    EXPECT_EQ(fuzzy.flags, (Strings{"fuzzy", "c-format"}));
    EXPECT_EQ(fuzzy.previousId, "unknown option '%s'");
    EXPECT_TRUE(Entry(catalog, std::nullopt, "extra operand %s").Untranslated());

    const PoMessage& plural = Entry(catalog, std::nullopt, "%d file");
    EXPECT_EQ(plural.idPlural, "%d files");
    EXPECT_EQ(plural.texts, (Strings{"%d Datei", "%d Dateien"}));

    const PoMessage& goodbye = Entry(catalog, std::nullopt, "Goodbye");
    // Obsolete (#~) entries are read as messages, with their flags, previous msgid, context and
    // multi-line texts.
    EXPECT_TRUE(goodbye.obsolete);
    EXPECT_TRUE(goodbye.Fuzzy());
    EXPECT_EQ(goodbye.previousId, "Good bye");
    const PoMessage& close = Entry(catalog, "Action", "Close the\nwindow");
    EXPECT_TRUE(close.obsolete);
    EXPECT_FALSE(close.Fuzzy());
    EXPECT_EQ(close.texts, Strings{"Fenster\nschließen"});
}

TEST(Po, WritesACatalogInGettextsLayoutBackByteForByte) {
    quorvel_test::TempDir dir("quorvel_po");
    quorvel_test::WriteBytes(dir / "de.po", kGermanCatalog);
    // msgcat --no-wrap reprints the sample in gettext's layout. Matching it shows the sample is
    // already in that layout, so the writer's byte-for-byte match below is also a match with
    // gettext's output.
    quorvel_test::Ran normalised = quorvel_test::RunGettext(
        QUORVEL_MSGCAT, "--no-wrap " + quorvel_test::ShellWord(dir / "de.po"));
    EXPECT_EQ(normalised.output, kGermanCatalog) << "the sample is in gettext's own layout";
    EXPECT_EQ(WritePoText(Read(kGermanCatalog)), kGermanCatalog);
}

// The flag of an obsolete entry belongs to it, not to the entry after it.
TEST(Po, FlagsOfAnObsoleteEntryStayWithIt) {
    // The fuzzy flag line stands before the #~ lines of the first entry, and a blank line
    // separates that entry from the active one.
    PoCatalog catalog = Read(
        "#, fuzzy\n#~ msgid \"old\"\n#~ msgstr \"alt\"\n\n"
        "msgid \"new\"\nmsgstr \"neu\"\n");
    ASSERT_EQ(catalog.messages.size(), 2u);
    EXPECT_TRUE(catalog.messages[0].obsolete);
    EXPECT_TRUE(catalog.messages[0].Fuzzy());
    EXPECT_FALSE(catalog.messages[1].obsolete);
    EXPECT_FALSE(catalog.messages[1].Fuzzy());
}

TEST(Po, ReportsEverySyntaxErrorWithItsLine) {
    struct Case {
        const char* what;
        const char* text;
        std::vector<std::string> errors;  // "line: text"
    };
    const Case cases[] = {
        {"msgstr[0] without msgid_plural",
         "msgid \"a\"\nmsgstr[0] \"x\"\n",
         {"2: msgstr[0] without msgid_plural: only a plural entry has indexed msgstr"}},
        {"msgstr in a plural entry",
         "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr \"x\"\n",
         {"3: a plural entry (msgid_plural) takes msgstr[0], msgstr[1], ..., not msgstr"}},
        {"indices out of order",
         "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[1] \"x\"\n",
         {"3: msgstr[1] out of order: msgstr[0] comes next"}},
        {"no msgstr", "msgid \"a\"\n\nmsgid \"b\"\nmsgstr \"y\"\n", {"1: the entry has no msgstr"}},
        {"a string outside any keyword",
         "\"x\"\nmsgid \"a\"\nmsgstr \"\"\n",
         {"1: a string outside any msgctxt, msgid or msgstr"}},
        {"an unknown keyword", "msgid \"a\"\nmsgtxt \"x\"\n", {"2: unknown keyword \"msgtxt\""}},
        {"no quotation marks",
         "msgid a\nmsgstr \"\"\n",
         {"1: a string must stand in quotation marks"}},
        {"an inner quotation mark",
         "msgid \"a\"b\"\nmsgstr \"\"\n",
         {"1: a quotation mark inside a string must be written \\\""}},
        {"an unknown escape", "msgid \"a\\q\"\nmsgstr \"\"\n", {"1: unknown escape \\q"}},
        {"obsolete and active lines mixed",
         "#~ msgid \"a\"\nmsgstr \"\"\n",
         {"2: an entry mixes obsolete (#~) and active lines"}},
        {"a previous msgid's string continuing the msgid",
         "#| msgid \"a\"\nmsgid \"b\"\n#| \"c\"\nmsgstr \"\"\n",
         {"3: this string continues no keyword of its kind (#| or #~ as the line before)"}},
        {"msgid_plural in the wrong place",
         "msgctxt \"c\"\nmsgid_plural \"as\"\n",
         {"2: msgid_plural must follow the msgid"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::vector<Finding> errors;
        // The catalog is dropped; only the findings, turned into "line: text" strings, are
        // compared.
        ReadPoText(test.text, errors);
        std::vector<std::string> shown;
        for (const Finding& error : errors) {
            shown.push_back(std::to_string(error.line) + ": " + error.text);
        }
        EXPECT_EQ(shown, test.errors);
    }
}

TEST(Po, HeaderFieldsAreSetInPlaceAddedAndRemoved) {
    PoMessage header;
    header.texts.push_back("Language: fr\nX-A:  two blanks \nContent-Type: text/plain\n");
    // The value starts one blank past the colon, so the second leading blank and the trailing one
    // stay.
    EXPECT_EQ(LANGTOOL_Quorvel::HeaderField(header, "X-A"), " two blanks ");
    EXPECT_EQ(LANGTOOL_Quorvel::HeaderField(header, "X-B"), std::nullopt);
    // The final text shows the three cases: an existing field is changed where it stands, a new
    // one goes after the last line, and nullopt removes the field's line.
    LANGTOOL_Quorvel::SetHeaderField(header, "Language", "de");
    LANGTOOL_Quorvel::SetHeaderField(header, "X-B", "b");
    LANGTOOL_Quorvel::SetHeaderField(header, "X-A", std::nullopt);
    EXPECT_EQ(header.texts[0], "Language: de\nContent-Type: text/plain\nX-B: b\n");
}

}  // namespace

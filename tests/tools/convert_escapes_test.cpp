// quorvel-lang convert with messages that hold the format's delimiters: a "]" in a msgid
// or msgctxt, quotation marks and backslashes in texts. The language file written
// declares escapes exactly when one of its names or texts needs them, reads back as the
// catalog through the library and the Translator, passes the check, and converts back to
// the same catalog.

#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <quorvel/translator.h>

#include "check.h"
#include "tools/convert_support.h"
#include "tools/tool_support.h"

namespace {

using LANGTOOL_Quorvel::ConvertOptions;
using quorvel_test::Convert;
using quorvel_test::Converted;
using quorvel_test::LangBytes;
using quorvel_test::LibraryText;
using quorvel_test::ReadBytes;
using quorvel_test::TempDir;
using quorvel_test::WithoutFolder;
using quorvel_test::WriteBytes;

// In gettext's own layout, as msgcat --no-wrap leaves it.
const char* const kDelimitersCatalog = R"po(msgid ""
msgstr ""
"Project-Id-Version: demo 1.0\n"
"PO-Revision-Date: 2024-03-05 12:00+0100\n"
"Last-Translator: Anna Beispiel <anna@example.org>\n"
"Language-Team: German <de@example.org>\n"
"Language: de_DE\n"
"MIME-Version: 1.0\n"
"Content-Type: text/plain; charset=UTF-8\n"
"Content-Transfer-Encoding: 8bit\n"
"Plural-Forms: nplurals=2; plural=(n != 1);\n"
"X-Quorvel-Display-Name: Deutsch\n"

#: src/main.c:10
#, c-format
msgid "Usage: %s [OPTION]...\n"
msgstr "Aufruf: %s [OPTION]...\n"

#: src/main.c:20
msgid "Say \"hi\""
msgstr "Sag \"Hallo\" zu C:\\Pfad\\"

#: src/menu.c:5
msgctxt "Menu [beta]"
msgid "Open"
msgstr "Öffnen"

#: src/menu.c:9
msgctxt "a]b/c\\d"
msgid "Back\\slash ]"
msgstr "\"\\\" ]"

#: src/main.c:30
#, c-format
msgid "%d [file]"
msgid_plural "%d [files]"
msgstr[0] "%d \"Datei\""
msgstr[1] "%d \"Dateien\""
)po";

// What the check of a file reports, with its exit status.
std::string Checked(const std::string& file, int& status) {
    std::ostringstream out;
    std::ostringstream err;
    status = LANGTOOL_Quorvel::RunCheck({file}, {}, out, err);
    return out.str() + err.str();
}

TEST(ConvertEscapes, MessagesWithDelimitersConvertWholeAndBack) {
    TempDir dir("quorvel_convert_escapes");
    WriteBytes(dir / "de.po", kDelimitersCatalog);
    std::filesystem::create_directory(dir / "lang");
    const std::string lang = dir / "lang/de_DE.lang";
    Converted converted = Convert(dir / "de.po", lang);
    ASSERT_EQ(converted.status, 0) << converted.messages;
    EXPECT_EQ(WithoutFolder(converted.messages, dir), "de.po: 5 entries converted\n");

    // The declaration on the line after the head's "{"; "]", quotation marks and
    // backslashes in names and texts escaped.
    EXPECT_EQ(ReadBytes(lang),
              LangBytes(u"(Deutsch)\n[de_DE]\n{\n#escapes\n"
                        u"  [Usage: %s [OPTION\\]...\n]=\"Aufruf: %s [OPTION\\]...\n\"\n"
                        u"  [Say \\\"hi\\\"]=\"Sag \\\"Hallo\\\" zu C:\\\\Pfad\\\\\"\n"
                        u"  [Menu [beta\\]]\n  {\n    [Open]=\"Öffnen\"\n  }\n"
                        u"  [a\\]b]\n  {\n    [c\\\\d]\n    {\n"
                        u"      [Back\\\\slash \\]]=\"\\\"\\\\\\\" \\]\"\n    }\n  }\n"
                        u"  [%d [file\\]]\n  {\n    [one]=\"%d \\\"Datei\\\"\"\n"
                        u"    [other]=\"%d \\\"Dateien\\\"\"\n  }\n}\n"));

    // Each entry looks up to exactly its msgstr: through the language manager and the
    // catalog's branches, and through the Translator by msgctxt.
    EXPECT_EQ(LibraryText(lang, {}, L"Usage: %s [OPTION]...\n"), L"Aufruf: %s [OPTION]...\n");
    EXPECT_EQ(LibraryText(lang, {}, L"Say \"hi\""), L"Sag \"Hallo\" zu C:\\Pfad\\");
    EXPECT_EQ(LibraryText(lang, {L"Menu [beta]"}, L"Open"), L"Öffnen");
    EXPECT_EQ(LibraryText(lang, {L"a]b", L"c\\d"}, L"Back\\slash ]"), L"\"\\\" ]");
    EXPECT_EQ(LibraryText(lang, {L"%d [file]"}, L"one"), L"%d \"Datei\"");
    EXPECT_EQ(LibraryText(lang, {L"%d [file]"}, L"other"), L"%d \"Dateien\"");
    quorvel::Translator::Options options;
    options.preferred = {"de_DE"};
    options.fallback.clear();
    quorvel::Translator translator = quorvel::Translator::open(dir / "lang", options);
    EXPECT_EQ(translator.text("Usage: %s [OPTION]...\n"), "Aufruf: %s [OPTION]...\n");
    EXPECT_EQ(translator.text("Say \"hi\""), "Sag \"Hallo\" zu C:\\Pfad\\");
    EXPECT_EQ(translator.text("Menu [beta]", "Open"), "Öffnen");
    EXPECT_EQ(translator.text("a]b/c\\d", "Back\\slash ]"), "\"\\\" ]");
    EXPECT_EQ(translator.text({"%d [file]"}, "other"), "%d \"Dateien\"");

    int status = -1;
    EXPECT_EQ(Checked(lang, status), "");
    EXPECT_EQ(status, 0);

    // Back into the catalog it came from, byte for byte; and through the bilingual form.
    ConvertOptions update;
    update.update = dir / "de.po";
    converted = Convert(lang, dir / "back.po", update);
    ASSERT_EQ(converted.status, 0) << converted.messages;
    EXPECT_EQ(converted.messages, "");
    EXPECT_EQ(ReadBytes(dir / "back.po"), kDelimitersCatalog);
    quorvel_test::ExpectMsgfmtAccepts(dir / "back.po");
    ConvertOptions bilingual;
    bilingual.reference = lang;
    ASSERT_EQ(Convert(lang, dir / "bilingual.po", bilingual).status, 0);
    quorvel_test::ExpectMsgfmtAccepts(dir / "bilingual.po");
    ASSERT_EQ(Convert(dir / "bilingual.po", dir / "bilingual.lang").status, 0);
    EXPECT_EQ(ReadBytes(dir / "bilingual.lang"), ReadBytes(lang));
}

// Delimiters that need no escape where they stand: a quotation mark and braces in a tag,
// "]" and backslashes in a text. The file is written as without escapes, undeclared.
TEST(ConvertEscapes, AFileThatNeedsNoEscapesDeclaresNone) {
    TempDir dir("quorvel_convert_escapes");
    WriteBytes(dir / "de.po",
               "msgid \"\"\nmsgstr \"Language: de_DE\\nX-Quorvel-Display-Name: Deutsch\\n\"\n\n"
               "msgid \"Say \\\"hi\\\" {now} [x\"\n"
               "msgstr \"C:\\\\Pfad\\\\ [OPTION]...\"\n");
    Converted converted = Convert(dir / "de.po", dir / "de.lang");
    ASSERT_EQ(converted.status, 0) << converted.messages;
    EXPECT_EQ(
        ReadBytes(dir / "de.lang"),
        LangBytes(
            u"(Deutsch)\n[de_DE]\n{\n  [Say \"hi\" {now} [x]=\"C:\\Pfad\\ [OPTION]...\"\n}\n"));
    EXPECT_EQ(LibraryText(dir / "de.lang", {}, L"Say \"hi\" {now} [x"), L"C:\\Pfad\\ [OPTION]...");
    int status = -1;
    EXPECT_EQ(Checked(dir / "de.lang", status), "");
    EXPECT_EQ(status, 0);
}

}  // namespace

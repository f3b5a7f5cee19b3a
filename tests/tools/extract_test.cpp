// quorvel-lang extract and check --sources: calls found in C++ sources as the compiler
// reads them, --keyword arguments as xgettext takes them, a reference file made,
// updated and pruned, a template gettext accepts, and the program's tags checked.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check.h"
#include "cpp_scan.h"
#include "extract.h"
#include "sources.h"
#include "tools/convert_support.h"
#include "tools/tool_support.h"

namespace {

using LANGTOOL_Quorvel::CallArgument;
using LANGTOOL_Quorvel::FindCalls;
using LANGTOOL_Quorvel::Keyword;
using LANGTOOL_Quorvel::SourceCall;
using quorvel_test::TempDir;
using quorvel_test::WriteBytes;

// A call as "name(arg | arg)": a literal as its text in quotes, a braced list in braces,
// anything else as "?".
std::string Shown(const SourceCall& call) {
    // The name is followed by "@line:column", so each expectation pins where the scanner put the
    // call. For tr.text("A") at the start of a line that is text@1:4, the column of "text" after
    // "tr.".
    std::string text = call.name + "@" + std::to_string(call.place.line) + ":" +
                       std::to_string(call.place.column) + "(";
    for (size_t i = 0; i < call.arguments.size(); ++i) {
        const CallArgument& argument = call.arguments[i];
        // The separator goes before every argument but the first, so a single argument shows bare
        // and an empty list shows as "()".
        text += i == 0 ? "" : " | ";
        if (argument.kind == CallArgument::Kind::Literal) {
            // A Literal is shown by its first string alone, and adjacent literals arrive already
            // joined there. So L"w" u8"ü" u"16" U"32" "n"sv becomes the one text "wü1632n".
            text += "\"" + argument.strings[0] + "\"";
        } else if (argument.kind == CallArgument::Kind::LiteralList) {
            text += "{";
            for (const std::string& element : argument.strings) {
                // Elements are written back to back, so {"B", "C",} shows as {"B""C"} and the
                // trailing comma adds no element.
                text += "\"" + element + "\"";
            }
            text += "}";
        } else {
            // Every other kind shows as "?", such as a character literal, a subscript or a nested
            // call. A nested call is still reported on its own: ns::text(text("C")) yields both
            // text@1:33(?) and text@1:38("C").
            text += "?";
        }
        // A problem follows the text after " !", so an argument keeps its decoded bytes and its
        // complaint together, as the narrow "\xff" does.
        text += argument.problem.empty() ? "" : " !" + argument.problem;
    }
    return text + ")";
}

TEST(CppScan, FindsCallsAsTheCompilerReadsTheSource) {
    struct Case {
        const char* what;
        std::string source;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"member, pointer and qualified calls; nested calls",
         "tr.text(\"A\"); p->text(\"B\"); ns::text(text(\"C\"));",
         {"text@1:4(\"A\")", "text@1:18(\"B\")", "text@1:33(?)", "text@1:38(\"C\")"}},
        {"comments and preprocessor lines, continued ones too",
         "// text(\"x\")\n/* text(\"y\")\n */ #define T text(\"z\") \\\n  text(\"w\")\n"
         "  #if 0 /* text(\"v\")\n */\ntext(\"ok\")",
         {"text@7:1(\"ok\")"}},
        {"prefixes, a user-defined suffix and adjacent literals joined across lines",
         "text(L\"w\" u8\"ü\" u\"16\" U\"32\"\n     \"n\"sv)",
         {"text@1:1(\"wü1632n\")"}},
        {"raw strings with and without a prefix",
         "text(R\"x(a \"quoted\" )\" b)x\"); text(LR\"(c\nd)\")",
         {"text@1:1(\"a \"quoted\" )\" b\")", "text@1:31(\"c\nd\")"}},
        {"escapes undone: named, octal, hex (bytes in a narrow literal), universal",
         "text(\"\\t\\101\\x42\\u00e9\\\"\\\\\"); text(L\"\\x20AC\"); text(\"\\xff\")",
         {"text@1:1(\"\tAB\u00e9\"\\\")", "text@1:31(\"\u20ac\")",
          "text@1:48(\"\xff\" !the literal is not UTF-8)"}},
        {"character literals and digit separators do not open strings",
         "char q = '\"'; int n = 1'000'000; text(\"A\", '\\'', x[2], f(1, 2), {\"B\", \"C\",})",
         {"text@1:34(\"A\" | ? | ? | ? | {\"B\"\"C\"})"}},
        {"no call: a name without parentheses, an unfinished call",
         "auto f = text; text(\"never closed\"",
         {}},
        {"an empty argument list", "text()", {"text@1:1()"}},
        {"columns count characters, not bytes", "\"äöü\"; text(\"x\")", {"text@1:8(\"x\")"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::vector<std::string> shown;
        // Only the name "text" is asked for; member, pointer and qualified forms all count as
        // calls of it, while tr, p and ns are never reported.
        for (const SourceCall& call : FindCalls(test.source, {"text"})) {
            shown.push_back(Shown(call));
        }
        // The whole list is compared, so an extra call fails the case. In R"x(a "quoted" )" b)x"
        // the inner )" does not end the string because its delimiter is )x", and the next call is
        // found at column 31.
        EXPECT_EQ(shown, test.calls);
    }
}

// Each row gives the 1-based argument positions ParseKeyword must find: tag for the msgid and
// context for the msgctxt, with 0 for none. It also gives total, the count from a "t" suffix with
// 0 for none, and plural, set when two plain positions are given. So "tr:2,1c,3t" takes the msgid
// from the second of three arguments and the context from the first, while a bare "tr" takes the
// first argument.
TEST(Keywords, AreParsedAsXgettextTakesThem) {
    struct Case {
        const char* text;
        bool valid;
        size_t tag, context, total;
        bool plural;
    };
    // The rejected rows include an empty text, a name starting with a digit, nothing after the
    // colon and a zero position. They also include a context with no msgid position, three plain
    // positions, a context equal to the msgid position, a total below the msgid position and a
    // position that is no number.
    const Case cases[] = {
        {"tr", true, 1, 0, 0, false},       {"tr:2", true, 2, 0, 0, false},
        {"tr:1c,2", true, 2, 1, 0, false},  {"tr:2,1c,3t", true, 2, 1, 3, false},
        {"ntr:1,2", true, 1, 0, 0, true},   {"ntr:1c,2,3,4t", true, 2, 1, 4, true},
        {"", false, 0, 0, 0, false},        {"3x", false, 0, 0, 0, false},
        {"tr:", false, 0, 0, 0, false},     {"tr:0", false, 0, 0, 0, false},
        {"tr:1c", false, 0, 0, 0, false},   {"tr:1,2,3", false, 0, 0, 0, false},
        {"tr:1c,1", false, 0, 0, 0, false}, {"tr:3,2t", false, 0, 0, 0, false},
        {"tr:a", false, 0, 0, 0, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        std::string error;
        std::optional<Keyword> keyword = LANGTOOL_Quorvel::ParseKeyword(test.text, error);
        // ASSERT stops the row before keyword is dereferenced, and the parser's error text is
        // printed with the mismatch.
        ASSERT_EQ(keyword.has_value(), test.valid) << error;
        if (keyword) {
            EXPECT_EQ(keyword->tag, test.tag);
            EXPECT_EQ(keyword->context, test.context);
            EXPECT_EQ(keyword->total, test.total);
            EXPECT_EQ(keyword->plural, test.plural);
        } else {
            // A refusal must say why: error may not stay empty.
            EXPECT_FALSE(error.empty());
        }
    }
}

// A small program: the Translator's calls with and without contexts, GetText, a wrapper
// of its own with a context argument, a raw string, a file in a hidden folder and one
// that is no source.
class ExtractTree : public testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "src/ui");
        std::filesystem::create_directories(dir / "src/.git");
        WriteBytes(dir / "src/main.cpp",
                   "#include <quorvel/translator.h>\n"
                   "// tr.text(\"Commented\")\n"
                   "int main() {\n"
                   "    std::puts(tr.text(\"Hello\").c_str());\n"
                   "    tr.text(\"MainWindow\", \"Title\");\n"
                   "    tr.plural(\"Files\", n);\n"
                   "    tr.format_plural(\"Form2/Status\", \"Languages\", 6);\n"
                   "    tr.format(\"Saved\", {{\"name\", \"Anna\"}});\n"
                   "    lang->GetText(L\"Hello\");\n"
                   "    tr.text(R\"(Path (raw))\");\n"
                   "}\n");
        WriteBytes(dir / "src/ui/window.cpp",
                   "void Window() {\n"
                   "    label(TR(\"Form2\", \"Caption\"));\n"
                   "    button(tr.text({\"Form2\", \"Buttons\"}, \"O\" \"K\"));\n"
                   "}\n");
        // A file under a folder whose name starts with a dot is passed over, so "Skipped" appears
        // in no output below.
        WriteBytes(dir / "src/.git/skipped.cpp", "tr.text(\"Skipped\");\n");
        // A .txt file is no source, so "NotASource" is never extracted though its line is a valid
        // call.
        WriteBytes(dir / "src/notes.txt", "tr.text(\"NotASource\");\n");
    }

    // The tool runs from the temporary folder so that file names in its output are relative, like
    // src/main.cpp:4; ShellWord quotes the folder for the shell.
    quorvel_test::Ran Tool(const std::string& arguments) {
        return quorvel_test::RunCommand("cd " + quorvel_test::ShellWord(dir.path()) + " && " +
                                        QUORVEL_LANG_PROGRAM + " " + arguments);
    }

    TempDir dir{"quorvel_extract"};
};

TEST_F(ExtractTree, WritesATemplateGettextAccepts) {
    quorvel_test::Ran ran = Tool("extract --keyword TR:1c,2 src -o app.pot");
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_EQ(ran.output, "app.pot: 8 tags written\n");
    std::string pot = quorvel_test::ReadBytes(dir / "app.pot");
    // The header's fields are not compared: everything up to the first blank line is cut off.
    pot = pot.substr(pot.find("\n\n") + 2);  // after the header
    // The braced list {"Form2", "Buttons"} becomes the msgctxt "Form2/Buttons", and "O" "K"
    // becomes "OK". A plural call gets its tag as both msgid and msgid_plural, with two empty
    // forms.
    EXPECT_EQ(pot,
              "#: src/main.cpp:4\n#: src/main.cpp:9\nmsgid \"Hello\"\nmsgstr \"\"\n\n"
              "#: src/main.cpp:5\nmsgctxt \"MainWindow\"\nmsgid \"Title\"\nmsgstr \"\"\n\n"
              "#: src/main.cpp:6\nmsgid \"Files\"\nmsgid_plural \"Files\"\nmsgstr[0] \"\"\n"
              "msgstr[1] \"\"\n\n"
              "#: src/main.cpp:7\nmsgctxt \"Form2/Status\"\nmsgid \"Languages\"\n"
              "msgid_plural \"Languages\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n\n"
              "#: src/main.cpp:8\nmsgid \"Saved\"\nmsgstr \"\"\n\n"
              "#: src/main.cpp:10\nmsgid \"Path (raw)\"\nmsgstr \"\"\n\n"
              "#: src/ui/window.cpp:2\nmsgctxt \"Form2\"\nmsgid \"Caption\"\nmsgstr \"\"\n\n"
              "#: src/ui/window.cpp:3\nmsgctxt \"Form2/Buttons\"\nmsgid \"OK\"\nmsgstr \"\"\n");
    // msgfmt --check must accept the template; its output goes to /dev/null.
    quorvel_test::Ran msgfmt =
        quorvel_test::RunCommand(std::string(QUORVEL_MSGFMT) + " --check -o /dev/null " +
                                 quorvel_test::ShellWord(dir / "app.pot"));
    EXPECT_EQ(msgfmt.status, 0) << msgfmt.output;
}

TEST_F(ExtractTree, MakesUpdatesAndPrunesAReferenceFile) {
    // The keyword may come after the folder and in --keyword= form; with a .lang output the same
    // sources make a reference file instead of a template.
    quorvel_test::Ran made = Tool("extract src --keyword=TR:1c,2 -o en_US.lang");
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_EQ(made.output,
              "en_US.lang: made with 8 tags, each with the tag as its text, to be "
              "written there\n");
    EXPECT_EQ(quorvel_test::LibraryText(dir / "en_US.lang", {L"Form2", L"Buttons"}, L"OK"), L"OK");
    // The plural tag Files becomes a branch whose form "other" holds the tag itself.
    EXPECT_EQ(quorvel_test::LibraryText(dir / "en_US.lang", {L"Files"}, L"other"), L"Files");

    // The English written, a note added: an update keeps both and adds the new tag at the
    // end of its branch.
    std::u16string english =
        u"(English)\n[en_US]\n{\n  (window titles)\n  [MainWindow]\n  {\n    [Title]=\"Quorvel\"\n"
        u"  }\n  [Hello]=\"Hello, world!\"\n  [Old]=\"no longer asked for\"\n}\n";
    WriteBytes(dir / "en_US.lang", quorvel_test::LangBytes(english));
    // The sources now ask only for Hello, Title and the new Subtitle, and this run passes no
    // --keyword.
    WriteBytes(dir / "src/more.cpp", "void More() { tr.text(\"MainWindow\", \"Subtitle\"); }\n");
    WriteBytes(dir / "src/main.cpp",
               "int main() { tr.text(\"Hello\"); tr.text(\"MainWindow\", \"Title\"); }\n");
    WriteBytes(dir / "src/ui/window.cpp", "");
    quorvel_test::Ran updated = Tool("extract src -o en_US.lang");
    ASSERT_EQ(updated.status, 0) << updated.output;
    EXPECT_EQ(updated.output,
              "src/more.cpp:1:37: warning: [Subtitle] in branch [MainWindow] is new: added to "
              "en_US.lang with the tag as its text, to be written there\n"
              "en_US.lang:10:3: warning: no source asks for [Old] at the top level (--prune "
              "removes it)\n"
              "en_US.lang: 1 tag added, 1 unused kept\n");
    // The update keeps the note, the written texts and [Old], and puts [Subtitle] after [Title] as
    // the last entry of its branch.
    EXPECT_EQ(quorvel_test::ReadBytes(dir / "en_US.lang"),
              quorvel_test::LangBytes(
                  u"(English)\n[en_US]\n{\n  (window titles)\n  [MainWindow]\n  {\n"
                  u"    [Title]=\"Quorvel\"\n    [Subtitle]=\"Subtitle\"\n  }\n"
                  u"  [Hello]=\"Hello, world!\"\n  [Old]=\"no longer asked for\"\n}\n"));

    quorvel_test::Ran pruned = Tool("extract src -o en_US.lang --prune");
    ASSERT_EQ(pruned.status, 0) << pruned.output;
    EXPECT_EQ(pruned.output,
              "en_US.lang:11:3: warning: no source asks for [Old] at the top "
              "level: removed\nen_US.lang: 0 tags added, 1 unused removed\n");
    EXPECT_EQ(
        quorvel_test::ReadBytes(dir / "en_US.lang"),
        quorvel_test::LangBytes(u"(English)\n[en_US]\n{\n  (window titles)\n  [MainWindow]\n  {\n"
                                u"    [Title]=\"Quorvel\"\n    [Subtitle]=\"Subtitle\"\n  }\n"
                                u"  [Hello]=\"Hello, world!\"\n}\n"));
}

TEST_F(ExtractTree, RefusesWhatAFileCannotHoldAndWritesNothing) {
    WriteBytes(dir / "src/bad.cpp",
               "void Bad() { tr.text(\"Nul\\0\"); tr.plural(\"Hello\", 2); }\n");
    quorvel_test::Ran ran = Tool("extract src -o en_US.lang");
    // Both problems are reported in one run with status 2; each line is searched for in the output
    // rather than the output compared whole.
    EXPECT_EQ(ran.status, 2);
    EXPECT_NE(ran.output.find("src/bad.cpp:1:22: error: the tag \"Nul\\u0000\" holds U+0000, which "
                              "ends a language file"),
              std::string::npos)
        << ran.output;
    // The conflict is reported at the text use, the quote of "Hello" after four spaces and
    // "std::puts(tr.text(", naming the plural use as the other place.
    EXPECT_NE(ran.output.find("src/main.cpp:4:23: error: [Hello] is asked for as a text here and "
                              "as a plural message at src/bad.cpp:1"),
              std::string::npos)
        << ran.output;
    // With any error no file is written at all.
    EXPECT_FALSE(std::filesystem::exists(dir / "en_US.lang"));
}

TEST_F(ExtractTree, CheckSourcesReportsTagsTheReferenceLacksAndTextsNothingUses) {
    WriteBytes(dir / "en_US.lang",
               quorvel_test::LangBytes(u"(English)\n[en_US]\n{\n  [Hello]=\"Hello\"\n"
                                       u"  [Saved]=\"Saved\"\n  [Files]=\"a text\"\n"
                                       u"  [Unused]=\"u\"\n  [#ERR_0001]=\"Not found: \"\n"
                                       u"  [Count]\n  {\n    [one]=\"1\"\n    [other]=\"n\"\n  }\n"
                                       u"  [MainWindow]\n  {\n    [Title]=\"t\"\n  }\n}\n"));
    quorvel_test::Ran ran =
        Tool("check --reference en_US.lang --sources src/main.cpp --sources src/ui");
    EXPECT_EQ(ran.status, 2);
    // Files is asked for as a plural at column 15, its literal after "    tr.plural(", but the
    // reference holds a text, so the text [Files] also counts as unused. [#ERR_0001] draws no
    // warning though no source asks for it. The context "Form2/Status" is shown as branch [Form2]
    // > [Status].
    EXPECT_EQ(ran.output,
              "src/main.cpp:6:15: error: the program asks for the plural message [Files] here, "
              "and the reference's [Files] is a text, not a plural message (a branch of forms "
              "such as [one] and [other])\n"
              "src/main.cpp:7:38: error: the program asks for the plural message [Languages] in "
              "branch [Form2] > [Status] here, and the reference lacks it: the program shows "
              "the tag itself there\n"
              "src/main.cpp:10:13: error: the program asks for [Path (raw)] here, and the "
              "reference lacks it: the program shows the tag itself there\n"
              "src/ui/window.cpp:3:42: error: the program asks for [OK] in branch [Form2] > "
              "[Buttons] here, and the reference lacks it: the program shows the tag itself "
              "there\n"
              "en_US.lang:6:3: warning: no source asks for [Files] at the top level\n"
              "en_US.lang:7:3: warning: no source asks for [Unused] at the top level\n"
              "en_US.lang:9:3: warning: no source asks for the plural message [Count] at the top "
              "level\n");

    // GetText's missing tag shows the library's message; a wrapper of the program's own.
    WriteBytes(dir / "src/main.cpp",
               "void f() { lang->GetText(L\"Gone\"); TR(\"MainWindow\", \"Title\"); }\n");
    // --max-errors 1 cuts the output short, so only its first line and the closing note are
    // checked.
    quorvel_test::Ran own = Tool(
        "check --reference en_US.lang --sources src/main.cpp "
        "--keyword TR:1c,2 --max-errors 1");
    // Column 26 is the L prefix of L"Gone", where the literal begins, not its quote.
    EXPECT_EQ(own.output.substr(0, own.output.find('\n')),
              "src/main.cpp:1:26: error: the program asks for [Gone] here, and the reference "
              "lacks it: GetText shows the #ERR_0001 message there, \"Can't find the tag: Gone\"");
    EXPECT_NE(own.output.find("en_US.lang: note: 4 more warnings not shown"), std::string::npos)
        << own.output;

    // Without --reference, --sources is a usage error with status 2 and a single line naming the
    // program.
    quorvel_test::Ran noReference = Tool("check --sources src");
    EXPECT_EQ(noReference.status, 2);
    EXPECT_EQ(noReference.output,
              "quorvel-lang: --sources needs --reference, the file the "
              "program's tags are checked against\n");
}

}  // namespace

// The quorvel-lang program as a user runs it: help, bad usage, missing files, and the
// exit status of each command.

#include <string>

#include <gtest/gtest.h>

#include <quorvel/catalog/compiled.h>
#include "tools/tool_support.h"

namespace {

using quorvel_test::RunCommand;
using quorvel_test::ShellWord;

// One row of the table below: the words put after the program path, the exit status the run must
// give, and the text its combined output must begin with.
struct CommandCase {
    const char* arguments;
    int status;
    const char* outputStart;  // what the output begins with
};

TEST(Command, HelpUsageErrorsAndStatus) {
    std::string lang = quorvel_test::LangDir();
    // Help rows expect status 0; usage mistakes and unreadable paths expect status 2, with the
    // complaint at the start of the output.
    const CommandCase cases[] = {
        {"--help", 0, "Usage: quorvel-lang COMMAND ARGUMENTS..."},
        {"help which", 0, "Usage: quorvel-lang which DIR [--locale NAME]"},
        {"check --help", 0, "Usage: quorvel-lang check FILE..."},
        {"stats -h", 0, "Usage: quorvel-lang stats DIR [--reference FILE]"},
        {"which --help", 0, "Usage: quorvel-lang which DIR"},
        {"convert --help", 0, "Usage: quorvel-lang convert IN OUT"},
        {"compile --help", 0, "Usage: quorvel-lang compile FILE.lang..."},
        {"compile", 2, "quorvel-lang: wrong number of arguments"},
        {"compile a.lang b.lang -o c.qlc", 2, "quorvel-lang: -o names the output of one file"},
        {"compile /nonexistent/x.lang", 2, "quorvel-lang: cannot read /nonexistent/x.lang"},
        {"", 2, "Usage: quorvel-lang COMMAND"},
        {"translate x", 2, "quorvel-lang: unknown command \"translate\""},
        {"check", 2, "quorvel-lang: wrong number of arguments"},
        {"check --bogus x.lang", 2, "quorvel-lang: unknown option --bogus"},
        {"check x.lang --reference", 2, "quorvel-lang: --reference needs a value"},
        {"check x.lang --locale C --own-locale", 2,
         "quorvel-lang: --locale and --own-locale exclude each other"},
        {"convert a.lang", 2, "quorvel-lang: wrong number of arguments"},
        {"check /nonexistent/x.lang", 2,
         "/nonexistent/x.lang: error: cannot read the file: No such file or directory"},
        {"stats /nonexistent", 2, "quorvel-lang: cannot read the directory /nonexistent"},
        {"convert --keep-fuzzy --skip-invalid /nonexistent/x.po y.lang", 2,
         "/nonexistent/x.po: error: cannot read the file: No such file or directory"},
        {"convert --reference=a.lang x.po y.lang", 2,
         "quorvel-lang: --reference and --update go with a .po as OUT"},
        {"convert a.lang b.po --update", 2, "quorvel-lang: --update needs a value"},
    };
    for (const CommandCase& test : cases) {
        // Tags any failure in this iteration with the row's argument string, so the failing row
        // can be found in the report.
        SCOPED_TRACE(test.arguments);
        // The arguments are appended unquoted, so the shell splits them into words; the empty row
        // runs the program with no command at all.
        quorvel_test::Ran ran =
            RunCommand(std::string(QUORVEL_LANG_PROGRAM) + " " + test.arguments);
        EXPECT_EQ(ran.status, test.status) << ran.output;
        // rfind from position 0 can only match at index 0, so it returns 0 exactly when the output
        // starts with outputStart. For example, the empty row passes on any output that begins
        // "Usage: quorvel-lang COMMAND", whatever follows.
        EXPECT_EQ(ran.output.rfind(test.outputStart, 0), 0u) << ran.output;
    }
}

TEST(Command, ChecksTheShippedFilesAsTheTestCommandDoes) {
    std::string lang = quorvel_test::LangDir();
    // Both spellings of the reference option are covered: "--reference=FILE" here and "--reference
    // FILE" as two words in the strict run below.
    quorvel_test::Ran ran =
        RunCommand(std::string(QUORVEL_LANG_PROGRAM) + " check " + ShellWord(lang + "/de_DE.lang") +
                   " " + ShellWord(lang + "/ja_JP.lang") +
                   " --reference=" + ShellWord(lang + "/en_US.lang") + " --own-locale");
    EXPECT_EQ(ran.status, 0) << ran.output;
    quorvel_test::Ran strict =
        RunCommand(std::string(QUORVEL_LANG_PROGRAM) + " check " + ShellWord(lang + "/de_DE.lang") +
                   " --reference " + ShellWord(lang + "/en_US.lang") + " --werror");
    // The same German file, checked without --own-locale and with --werror, must exit 1 rather
    // than 0.
    EXPECT_EQ(strict.status, 1) << strict.output;
}

// compile writes what the library loads; check names a compiled file that no longer fits.
TEST(Command, CompileAndCheckTheCompiledForm) {
    quorvel_test::TempDir dir("quorvel_compile");
    std::string program = std::string(QUORVEL_LANG_PROGRAM);
    std::string file = dir / "de.lang";
    quorvel_test::WriteBytes(file, quorvel_test::LangBytes(u"(Deutsch)[de_DE]{[a]=\"1\"}"));
    // bad.lang repeats the tag [b] inside [x]; the compile of it below must fail with status 2.
    quorvel_test::WriteBytes(dir / "bad.lang", quorvel_test::LangBytes(u"[x]{[b]{}[b]{}}"));

    // With no -o, the output lands beside the source as file + ".qlc", which is the path the byte
    // comparison below reads.
    quorvel_test::Ran compiled = RunCommand(program + " compile " + ShellWord(file));
    EXPECT_EQ(compiled.status, 0) << compiled.output;
    // The file just compiled must inspect as kFresh before the source is rewritten further down.
    EXPECT_EQ(CATALOG_Quorvel::CompiledCatalog::Inspect(file.c_str()),
              CATALOG_Quorvel::CompiledCatalog::State::kFresh);
    quorvel_test::Ran checked = RunCommand(program + " check --werror " + ShellWord(file));
    EXPECT_EQ(checked.status, 0) << checked.output;

    quorvel_test::Ran elsewhere =
        RunCommand(program + " compile " + ShellWord(file) + " -o " + ShellWord(dir / "x.qlc"));
    EXPECT_EQ(elsewhere.status, 0) << elsewhere.output;
    // -o changes only where the output goes: the two compiled files must hold the same bytes.
    EXPECT_EQ(quorvel_test::ReadBytes(dir / "x.qlc"), quorvel_test::ReadBytes(file + ".qlc"));

    quorvel_test::Ran bad = RunCommand(program + " compile " + ShellWord(dir / "bad.lang"));
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.output.find("does not load"), std::string::npos) << bad.output;

    // The source gets a different value while the old .qlc stays in place, so check sees it as
    // made from another state; with --werror that makes the status 1.
    quorvel_test::WriteBytes(file, quorvel_test::LangBytes(u"(Deutsch)[de_DE]{[a]=\"22\"}"));
    quorvel_test::Ran stale = RunCommand(program + " check --werror " + ShellWord(file));
    EXPECT_EQ(stale.status, 1);
    EXPECT_NE(stale.output.find("warning: the compiled file " + file +
                                ".qlc was made from another state of this file"),
              std::string::npos)
        << stale.output;
    // Replaces the compiled file with bytes the library cannot read as a compiled catalog; without
    // --werror the check still exits 0 while naming the file as damaged.
    quorvel_test::WriteBytes(file + ".qlc", "QUORVQLC garbage");
    quorvel_test::Ran invalid = RunCommand(program + " check " + ShellWord(file));
    EXPECT_EQ(invalid.status, 0);
    EXPECT_NE(invalid.output.find("is damaged or of another format version"), std::string::npos)
        << invalid.output;
}

// A TMPDIR that names a missing folder: the tool makes its scratch copy under /tmp.
TEST(Command, TmpdirPointingNowhere) {
    std::string lang = quorvel_test::LangDir();
    quorvel_test::TempDir dir("quorvel_tmpdir");
    // The shell's prefix assignment sets TMPDIR for this one program only; the folder "missing" is
    // never created.
    std::string program = "TMPDIR=" + ShellWord(dir / "missing") + " " + QUORVEL_LANG_PROGRAM;
    struct Case {
        std::string arguments;
        const char* outputStart;
    };
    // An empty outputStart matches any output, so the check and convert rows test only the status;
    // the stats row's output must also begin with "file ".
    const Case cases[] = {
        {"check " + ShellWord(lang + "/de_DE.lang"), ""},
        {"stats " + ShellWord(lang), "file "},
        {"convert " + ShellWord(lang + "/de_DE.lang") + " " + ShellWord(dir / "de.po"), ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.arguments);
        quorvel_test::Ran ran = RunCommand(program + " " + test.arguments);
        EXPECT_EQ(ran.status, 0) << ran.output;
        EXPECT_EQ(ran.output.rfind(test.outputStart, 0), 0u) << ran.output;
    }
    // Shows that the convert row really wrote a PO file, since the file must hold at least one
    // msgid.
    EXPECT_NE(quorvel_test::ReadBytes(dir / "de.po").find("msgid"), std::string::npos);
}

// which without --locale, under an environment that asks for a locale not installed here.
TEST(Command, WhichNamesALocaleTheEnvironmentAsksForButIsNotInstalled) {
    // LC_ALL and LC_CTYPE are emptied so that LANG alone names the locale the environment asks
    // for.
    quorvel_test::Ran ran =
        RunCommand("LC_ALL= LC_CTYPE= LANG=xx_NOWHERE.UTF-8 " + std::string(QUORVEL_LANG_PROGRAM) +
                   " which " + ShellWord(quorvel_test::LangDir()));
    EXPECT_EQ(ran.status, 0) << ran.output;
    // Only the first line is compared. If the output holds no newline, find returns npos and
    // substr takes the whole output.
    EXPECT_EQ(ran.output.substr(0, ran.output.find('\n')),
              "Process locale: C (LANG asks for \"xx_NOWHERE.UTF-8\", which is not installed here, "
              "so the C runtime keeps the locale C; locale -a lists the installed ones)");
}

}  // namespace

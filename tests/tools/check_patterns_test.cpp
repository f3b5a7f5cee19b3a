// quorvel-lang check on message patterns and plural messages: syntax errors at their
// place (after a character above U+FFFF and after escapes), the categories each
// language needs and never uses, and arguments dropped or added against the reference.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check.h"
#include "support/lang_files.h"
#include "tools/convert_support.h"
#include "tools/tool_support.h"

namespace {

using LANGTOOL_Quorvel::CheckOptions;
using LANGTOOL_Quorvel::RunCheck;
using quorvel_test::LangBytes;
using quorvel_test::TempDir;

// One row of the table. The test writes `text` as f.lang through LangBytes, checks that file alone
// and expects stdout to equal `expected` and the exit status to equal `status`. In these rows, 2
// goes with any error and 0 with warnings only. Diagnostics read "file:line:column: kind:
// message", with lines counted from the display-name line.
struct PatternCase {
    const char* what;
    std::u16string text;   // the file f.lang, after its byte-order mark
    std::string expected;  // the diagnostics, file names without their folder
    int status;
    // Empty means no reference: ref.lang is neither written nor passed, so no argument is compared
    // and no "note" line points into ref.lang.
    std::u16string reference = u"";  // when set, ref.lang and --reference ref.lang
};

// A plural message [Files] with the entries given, in a file of the locale `head`.
std::u16string Files(const std::u16string& head, const std::u16string& entries) {
    return u"(D)\n[" + head + u"]\n{\n  [Files]\n  {\n" + entries + u"  }\n}\n";
}

// Built on the first call and kept, so INSTANTIATE_TEST_SUITE_P can take its size while tests are
// registered, and every test indexes the same rows.
const std::vector<PatternCase>& Cases() {
    // Columns count characters as they stand in the file, escapes included, and a character above
    // U+FFFF counts once. In [B] the emoji is column 8, so "bogus" starts at 14. In [C] the
    // backslashes are columns 12 and 16, so the unmatched "{" is 19. A lacking argument points at
    // the text's opening quotation mark (4:11 in [Hello]), an added one at its own brace (4:18).
    // [Same] only reorders its arguments and, like [E], gets no diagnostic.
    static const std::vector<PatternCase> cases = {
        {"syntax errors, after a character above U+FFFF and after escapes",
         u"(D)\n[de_DE]\n#escapes\n{\n"
         u"  [A]=\"Größe {name\"\n"
         u"  [B]=\"\U0001F600 {0, bogus}\"\n"
         u"  [C]=\"say \\\"hi\\\" {x\"\n"
         u"  [D]=\"{n, plural, one {# Datei}}\"\n"
         u"  [E]=\"'{'quoted} a } b, {valid} {n, number, integer}\"\n"
         u"}\n",
         "f.lang:5:14: error: the text of [A] is not a valid message pattern: unmatched brace "
         "(write '{' for a brace meant as text)\n"
         "f.lang:6:14: error: the text of [B] is not a valid message pattern: unknown argument "
         "type 'bogus'\n"
         "f.lang:7:19: error: the text of [C] is not a valid message pattern: unmatched brace "
         "(write '{' for a brace meant as text)\n"
         "f.lang:8:8: error: the text of [D] is not a valid message pattern: a plural or select "
         "argument lacks its 'other' branch\n",
         2},
        {"English without [other]", Files(u"en_US", u"    [one]=\"{0} file\"\n"),
         "f.lang:4:3: error: the plural message [Files] lacks [other], which en_US gives integers "
         "such as 0: for them and for any category missing here the text comes from the "
         "fallback language\n",
         2},
        {"Japanese with [other] alone", Files(u"ja_JP", u"    [other]=\"{0} 個のファイル\"\n"), "",
         0},
        {"Russian from gettext: [other] is for decimals only",
         Files(u"ru_RU",
               u"    [one]=\"{0} файл\"\n    [few]=\"{0} файла\"\n    [many]=\"{0} файлов\"\n"),
         "f.lang:4:3: warning: the plural message [Files] lacks [other], which ru_RU gives only "
         "numbers with decimals (such as 1.5): for them the text comes from the fallback "
         "language (a catalog converted from gettext, which has no form for them, lacks it)\n",
         0},
        {"Polish lacking [many], with [two], which Polish never uses",
         Files(u"pl_PL",
               u"    [one]=\"{0} plik\"\n    [few]=\"{0} pliki\"\n"
               u"    [two]=\"{0} pliki\"\n    [other]=\"{0} pliku\"\n"),
         "f.lang:4:3: warning: the plural message [Files] lacks [many], which pl_PL gives "
         "integers such as 0: they get [other] instead\n"
         "f.lang:8:5: warning: [two] of the plural message [Files] is never shown: pl_PL gives "
         "no number this category\n",
         0},
        {"French lacking [many]",
         Files(u"fr_FR", u"    [one]=\"{0} fichier\"\n    [other]=\"{0} fichiers\"\n"),
         "f.lang:4:3: warning: the plural message [Files] lacks [many], which fr_FR gives "
         "integers such as 1000000: they get [other] instead\n",
         0},
        {"a locale name ICU cannot read", Files(u"de_DE!!", u"    [other]=\"{0} x\"\n"),
         "f.lang:2:1: warning: the plural messages are not checked: ICU reads no language from "
         "the locale name \"de_DE!!\"\n"
         "f.lang:2:2: warning: the head [de_DE!!] fits no locale installed here or known to "
         "glibc: no user's locale name contains it, so the language manager chooses this file "
         "for nobody\n",
         0},
        {"arguments dropped and added against the reference",
         u"(D)\n[de_DE]\n{\n  [Hello]=\"Hallo {nom}\"\n  [Same]=\"{b} {a}\"\n  [Files]\n  {\n"
         u"    [one]=\"eine Datei\"\n    [other]=\"{count} Dateien\"\n  }\n}\n",
         "f.lang:4:11: warning: the text of [Hello] lacks the arguments {count}, {name} of the "
         "reference's text: the value the program gives never shows\n"
         "ref.lang:4:11: note: the reference's text: \"Hello {name}, {count} new\"\n"
         "f.lang:4:18: warning: the text of [Hello] has the argument {nom}, which the "
         "reference's text does not: the program gives no value for it\n"
         "ref.lang:4:11: note: the reference's text: \"Hello {name}, {count} new\"\n"
         "f.lang:6:3: warning: the plural message [Files] lacks the argument {0} of the "
         "reference's message: the value the program gives never shows\n"
         "ref.lang:6:3: note: the reference's message is here\n"
         "f.lang:6:3: warning: the plural message [Files] has the argument {count}, which the "
         "reference's message does not: the program gives no value for it\n"
         "ref.lang:6:3: note: the reference's message is here\n",
         0,
         u"(D)\n[en_US]\n{\n  [Hello]=\"Hello {name}, {count} new\"\n  [Same]=\"{a} {b}\"\n"
         u"  [Files]\n  {\n    [one]=\"one file\"\n    [other]=\"{0} files\"\n  }\n}\n"},
        {"a plural message with the categories of its own language, against English",
         Files(u"pl_PL",
               u"    [one]=\"{0} plik\"\n    [few]=\"{0} pliki\"\n"
               u"    [many]=\"{0} plików\"\n    [other]=\"{0} pliku\"\n"),
         "", 0, Files(u"en_US", u"    [one]=\"{0} file\"\n    [other]=\"{0} files\"\n")},
        {"a plural message with one category only, against English",
         Files(u"ja_JP", u"    [other]=\"{0} 個のファイル\"\n"), "", 0,
         Files(u"en_US", u"    [one]=\"{0} file\"\n    [other]=\"{0} files\"\n")},
    };
    return cases;
}

// The parameter is an index into Cases().
class CheckPatternsTable : public testing::TestWithParam<size_t> {};

// Each row runs in a fresh directory, so a ref.lang written for one row is never seen by another.
TEST_P(CheckPatternsTable, GivesExactlyTheDiagnostics) {
    const PatternCase& test = Cases()[GetParam()];
    // Names the row in any failure message, since the test's own name carries only the index.
    SCOPED_TRACE(test.what);
    TempDir dir("quorvel_check_patterns");
    quorvel_test::WriteBytes(dir / "f.lang", LangBytes(test.text));
    CheckOptions options;
    if (!test.reference.empty()) {
        quorvel_test::WriteBytes(dir / "ref.lang", LangBytes(test.reference));
        options.reference = dir / "ref.lang";
    }
    std::ostringstream out;
    std::ostringstream err;
    // RunCheck writes a file's diagnostics, errors included, to `out` and problems with the
    // options to `err`. A row yields only diagnostics, so `err` must stay empty.
    EXPECT_EQ(RunCheck({dir / "f.lang"}, options, out, err), test.status);
    // WithoutFolder takes the directory's path off the file names, so the rows can write plain
    // f.lang and ref.lang.
    EXPECT_EQ(quorvel_test::WithoutFolder(out.str(), dir), test.expected);
    EXPECT_EQ(err.str(), "");
}

// One test per row, numbered from 0, so a row added to Cases() is a test with no other change.
INSTANTIATE_TEST_SUITE_P(Files, CheckPatternsTable, testing::Range<size_t>(0, Cases().size()));

}  // namespace

// quorvel-lang check: one table of small files with real mistakes, each with the exact
// diagnostics (line, column, text) and exit status it must give.

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel/catalog/catalog.h>

#include "check.h"
#include "support/lang_files.h"
#include "tools/tool_support.h"

namespace {

using LANGTOOL_Quorvel::CheckOptions;
using LANGTOOL_Quorvel::RunCheck;
using quorvel_test::LangBytes;
using quorvel_test::TempDir;
using quorvel_test::Utf16LE;

// One row of the table. Unlike the pattern test's rows, `bytes` and `reference` are whole files,
// so a row can give bytes the checker must refuse or warn about: UTF-8, big-endian, no byte-order
// mark, or an odd last byte. `status` is 0 for a clean file or warnings only, 1 for warnings under
// `werror`, and 2 when any error is reported.
struct CheckCase {
    const char* what;
    std::string bytes;     // the file f.lang
    std::string expected;  // the diagnostics, file names without their folder
    int status;
    // Empty means no ref.lang. With a reference, "note" lines pointing into ref.lang follow the
    // diagnostics they support.
    std::string reference = "";  // when set, ref.lang and --reference ref.lang
    // When set, it is passed on as options.locale. Those rows expect texts converted into that
    // locale's code (ISO-8859-1 for de_DE, BIG5 for zh_TW), so the locale must be installed;
    // otherwise RunCheck reports it on stderr with status 2.
    const char* locale = nullptr;
    // With it, a file with warnings only gives status 1 instead of 0, as the "warnings with
    // --werror" row expects.
    bool werror = false;
};

// A file with the display name "D", the head [de_DE] and the body between braces.
std::string Body(const std::u16string& body) {
    return LangBytes(u"(D)\n[de_DE]\n{\n" + body + u"}\n");
}

// A static built on the first call, so INSTANTIATE_TEST_SUITE_P can read its size while tests are
// registered.
const std::vector<CheckCase>& Cases() {
    static const std::vector<CheckCase> cases = {
        {"a clean file", Body(u"  [A]=\"a\"\n  [F]\n  {\n    [B]=\"b\"\n  }\n"), "", 0},
        {"UTF-8", "(D)\n[de_DE]\n{\n}\n",
         "f.lang:1:1: error: the file is UTF-8, not UTF-16 little-endian: the library finds no "
         "text in it; save it as \"UTF-16 LE with BOM\" (or convert a UTF-8 file with "
         "quorvel-lang convert FILE.txt FILE.lang)\n",
         2},
        {"UTF-16 big-endian", std::string("\xFE\xFF\0[\0d\0]", 8),
         "f.lang:1:1: error: the file is UTF-16 big-endian, not UTF-16 little-endian: the "
         "library finds no text in it; save it as \"UTF-16 LE with BOM\" (or convert a UTF-8 "
         "file with quorvel-lang convert FILE.txt FILE.lang)\n",
         2},
        {"no byte-order mark, odd last byte", Utf16LE(u"(D)\n[de_DE]\n{\n}\n") + "x",
         "f.lang:1:1: warning: no byte-order mark: editors may not recognise the file as UTF-16 "
         "little-endian; save it as \"UTF-16 LE with BOM\"\n"
         "f.lang:5:1: warning: the file ends in a single byte, half a code unit: the library "
         "drops it\n",
         0},
        {"U+0000 before more text", Body(std::u16string(u"  [A]=\"a\"\0  [B]=\"b\"\n", 20)),
         "f.lang:4:10: error: the character U+0000 ends the file here for the library: the 12 "
         "code units after it are never read\n",
         2},
        {"lone surrogate", Body(u"  [A]=\"a\xD83D\"\n"),
         "f.lang:4:9: error: lone surrogate U+D83D: half of a character, which no locale's code "
         "can write, so a text holding it always fails to convert\n",
         2},
        {"no head at all", LangBytes(u"(D)\nhello\n"),
         "f.lang: error: no locale head: the file has no \"[\", so the library does not record "
         "it as a language file and reads no text from it (write the locale name in brackets, "
         "such as [de_DE])\n",
         2},
        {"head never closed", LangBytes(u"(D)\n[de_DE\n"),
         "f.lang:2:1: error: the locale head opened here is never closed by \"]\": the library "
         "does not record the file as a language file and reads no text from it\n",
         2},
        {"empty locale name", LangBytes(u"(D)\n[]\n{\n}\n"),
         "f.lang:2:1: error: no locale name: the head \"[]\" fits every locale, so this file is "
         "chosen for every user (unless a file listed after it also fits)\n",
         2},
        {"blanks around the locale name, no display name", LangBytes(u"[ de_DE]\n{\n}\n"),
         "f.lang:1:1: warning: no display name: a language menu shows an empty name for this "
         "file (write the name in parentheses before the head, such as (Deutsch))\n"
         "f.lang:1:2: warning: the locale name \" de_DE\" starts or ends with blanks, which are "
         "part of the name: it then fits no usual locale name\n",
         0},
        {"text before the head", LangBytes(u"(D) German\n[de_DE]\n{\n}\n"),
         "f.lang:1:5: warning: text before the locale head is ignored: \"German\"\n", 0},
        {"a note between entries", Body(u"  just a note\n  [A]=\"a\"\n"),
         "f.lang:4:3: warning: text outside brackets and quotes is ignored: \"just a note\"\n", 0},
        {"a quoted note between entries", Body(u"  [A]=\"a\"\n  say \"hi\"\n"),
         "f.lang:5:3: warning: text outside brackets and quotes is ignored: \"say \"hi\"\" (a "
         "quotation mark here starts no text)\n",
         0},
        {"a text cut short by an inner quote", Body(u"  [Hint]=\"Press \"OK\" now\"\n"),
         "f.lang:4:17: error: the text of [Hint] ends at this inner quotation mark; the rest, "
         "\"OK\" now\"\", is ignored (use typographic quotes such as «…» or “…”, or declare "
         "escapes (a line #escapes after the head) and write \\\")\n",
         2},
        {"a missing closing quote swallows the next entry",
         Body(u"  [A]=\"abc\n  [B]=\"def\"\n  [C]=\"ghi\"\n"),
         "f.lang:4:11: error: the text of [A] has no closing quotation mark on its line: it "
         "runs on to the opening quotation mark of [B] on line 5, and [B] is lost\n",
         2},
        {"a brace in a note ends the file",
         Body(u"  [A]=\"a\"\n  (see the {Form2} branch)\n  [B]=\"b\"\n"),
         "f.lang:5:18: error: this \"}\" in the note \"(see the {Form2\" ends the file's texts: "
         "nothing after it is read\n",
         2},
        {"a brace in a note closes a branch",
         Body(u"  [F]\n  {\n    [A]=\"a\" (was {x})\n    [B]=\"b\"\n  }\n"),
         "f.lang:6:20: error: this \"}\" in the note \"(was {x\" closes the branch [F] early: the "
         "entries after it land one level up\n"
         "f.lang:6:21: warning: text outside brackets and quotes is ignored: \")\"\n"
         "f.lang:9:1: warning: text after the closing \"}\" is never read: \"}\"\n",
         2},
        {"a bracket in a note starts a tag", Body(u"  Note: [draft]\n  [A]=\"a\"\n"),
         "f.lang:4:9: warning: this \"[\" in the note \"Note:\" starts a tag: the next quoted "
         "text is read as its text\n"
         "f.lang:5:3: error: \"[A]=\" between the tag [draft] and its text is ignored, brackets "
         "and braces included: [draft] takes the next quoted text\n",
         2},
        {"text between a tag and its text", Body(u"  [A] is = \"a\"\n"),
         "f.lang:4:7: warning: text between the tag [A] and its text is ignored: \"is =\"\n", 0},
        {"a tag given twice", Body(u"  [A]=\"a\"\n  [A]=\"b\"\n"),
         "f.lang:5:3: error: the tag [A] is given a second time at the top level: the library "
         "keeps the first text and drops this one\n"
         "f.lang:4:3: note: the text kept is here\n",
         2},
        {"a tag with a control character and a long tag, each given twice",
         Body(u"  [A\u0001]=\"a\"\n  [A\u0001]=\"b\"\n  [" + std::u16string(45, u'x') +
              u"]=\"c\"\n  [" + std::u16string(45, u'x') + u"]=\"d\"\n"),
         "f.lang:5:3: error: the tag [A\\u0001] is given a second time at the top level: the "
         "library keeps the first text and drops this one\n"
         "f.lang:4:3: note: the text kept is here\n"
         "f.lang:7:3: error: the tag [" +
             std::string(40, 'x') +
             "...] is given a second time at the top level: the library keeps the first text "
             "and drops this one\n"
             "f.lang:6:3: note: the text kept is here\n",
         2},
        {"a branch given twice",
         Body(u"  [F]\n  {\n    [A]=\"a\"\n  }\n  [F]\n  {\n  }\n  [Z]=\"z\"\n"),
         "f.lang:8:3: error: the branch [F] is given a second time at the top level: the "
         "library stops reading here, loses everything after it and reports that the file "
         "could not be read\n"
         "f.lang:4:3: note: the first branch of that name is here\n",
         2},
        {"text after the closing brace", Body(u"  [A]=\"a\"\n") + LangBytes(u"end").substr(2),
         "f.lang:6:1: warning: text after the closing \"}\" is never read: \"end\"\n", 0},
        {"the end of the file inside a tag", LangBytes(u"(D)\n[de_DE]\n{\n  [A\n"),
         "f.lang:4:3: error: the tag opened here is never closed by \"]\": the file ends inside "
         "it\n",
         2},
        {"the end of the file after a tag", LangBytes(u"(D)\n[de_DE]\n{\n  [A]=\n"),
         "f.lang:4:3: error: the tag [A] has no text: the file ends before its opening "
         "quotation mark\n",
         2},
        {"the end of the file inside a text", LangBytes(u"(D)\n[de_DE]\n{\n  [A]=\"abc\n"),
         "f.lang:4:7: error: the text of [A] has no closing quotation mark: it runs to the end "
         "of the file and is dropped\n",
         2},
        {"a branch never closed", LangBytes(u"(D)\n[de_DE]\n{\n  [F]\n  {\n    [A]=\"a\"\n"),
         "f.lang:4:3: warning: the branch [F] is never closed by \"}\": the end of the file "
         "closes it\n",
         0},
        {"warnings with --werror", Body(u"  note\n"),
         "f.lang:4:3: warning: text outside brackets and quotes is ignored: \"note\"\n", 1, "",
         nullptr, true},
        {"tags missing from and extra to the reference",
         Body(u"  [A]=\"\"\n  [X]=\"x\"\n  [F]\n  {\n  }\n"),
         "f.lang:2:1: error: the tag [B] of the reference is missing at the top level: looking "
         "it up shows the #ERR_0001 message\n"
         "ref.lang:5:3: note: the reference has it here\n"
         "f.lang:4:3: warning: the text of [A] is empty, and the reference's is not: not "
         "translated yet?\n"
         "f.lang:5:3: warning: the tag [X] is not in the reference\n"
         "f.lang:6:3: warning: the tag [C] of the reference is missing in branch [F]\n"
         "ref.lang:8:5: note: the reference has it here\n",
         2, Body(u"  [A]=\"a\"\n  [B]=\"b\"\n  [F]\n  {\n    [C]=\"c\"\n  }\n")},
        // Slips of structure the library reads without complaint.
        {"a branch whose closing brace is missing: an entry indented like the branch",
         Body(u"  [F]\n  {\n    [A]=\"a\"\n  [B]=\"b\"\n"),
         "f.lang:3:1: warning: the top level's \"{\" is never closed: one \"}\" is missing, and "
         "the last \"}\" (line 8) closes the branch [F] (line 4) instead, which so takes in the "
         "entries meant to follow it\n"
         "f.lang:7:3: warning: [B] stands as far in as the branch [F] (line 4), yet it is read "
         "inside that branch, as is every entry after it up to the branch's end (the \"}\" on "
         "line 8 closes it): is the \"}\" of [F] missing before this line?\n",
         0},
        {"the same against the reference: the missing tag points to the slip",
         Body(u"  [F]\n  {\n    [A]=\"a\"\n  [B]=\"b\"\n"),
         "f.lang:2:1: error: the tag [B] of the reference is missing at the top level: looking "
         "it up shows the #ERR_0001 message\n"
         "ref.lang:8:3: note: the reference has it here\n"
         "f.lang:7:3: note: a \"}\" seems missing here: [B] is read in branch [F] (line 7)\n"
         "f.lang:3:1: warning: the top level's \"{\" is never closed: one \"}\" is missing, and "
         "the last \"}\" (line 8) closes the branch [F] (line 4) instead, which so takes in the "
         "entries meant to follow it\n"
         "f.lang:7:3: warning: [B] stands as far in as the branch [F] (line 4), yet it is read "
         "inside that branch, as is every entry after it up to the branch's end (the \"}\" on "
         "line 8 closes it): is the \"}\" of [F] missing before this line?\n"
         "f.lang:7:3: warning: the tag [B] is not in the reference\n",
         2, Body(u"  [F]\n  {\n    [A]=\"a\"\n  }\n  [B]=\"b\"\n")},
        {"a top-level #ERR_ tag inside a branch, in a file without indentation",
         LangBytes(u"(D)\n[de_DE]\n{\n[F]\n{\n[A]=\"a\"\n[#ERR_0001]=\"x\"\n}\n"),
         "f.lang:3:1: warning: the top level's \"{\" is never closed: one \"}\" is missing, and "
         "the last \"}\" (line 8) closes the branch [F] (line 4) instead, which so takes in the "
         "entries meant to follow it\n"
         "f.lang:7:1: warning: the tag [#ERR_0001] is read inside the branch [F] (line 4), where "
         "the library never looks for it: it takes its messages from the top level only (is "
         "the \"}\" of [F] missing before it?)\n",
         0},
        {"a tag whose closing bracket is missing swallows the next entry",
         Body(u"  [OK=\"OK\"\n  [Cancel]=\"Abbrechen\"\n"),
         "f.lang:4:6: error: the tag [OK=\"OK\"\\n  [Cancel] runs past its line: its \"]\" seems "
         "missing here, so the reader takes all up to the \"]\" on line 5 as one tag, with "
         "\"Abbrechen\" as its text\n",
         2},
        {"the same against the reference: both missing tags point to the slip",
         Body(u"  [OK=\"OK\"\n  [Cancel]=\"Abbrechen\"\n"),
         "f.lang:2:1: error: the tag [OK] of the reference is missing at the top level: looking "
         "it up shows the #ERR_0001 message\n"
         "ref.lang:4:3: note: the reference has it here\n"
         "f.lang:4:6: note: [OK] went into the slip here\n"
         "f.lang:2:1: error: the tag [Cancel] of the reference is missing at the top level: "
         "looking it up shows the #ERR_0001 message\n"
         "ref.lang:5:3: note: the reference has it here\n"
         "f.lang:4:6: note: [Cancel] went into the slip here\n"
         "f.lang:4:3: warning: the tag [OK=\"OK\"\\n  [Cancel] is not in the reference\n"
         "f.lang:4:6: error: the tag [OK=\"OK\"\\n  [Cancel] runs past its line: its \"]\" seems "
         "missing here, so the reader takes all up to the \"]\" on line 5 as one tag, with "
         "\"Abbrechen\" as its text\n",
         2, Body(u"  [OK]=\"OK\"\n  [Cancel]=\"Cancel\"\n")},
        {"a tag after a brace that ends the file: the missing tag points to the stop",
         Body(u"  [A]=\"a\"\n  (see {F})\n  [B]=\"b\"\n"),
         "f.lang:2:1: error: the tag [B] of the reference is missing at the top level: looking "
         "it up shows the #ERR_0001 message\n"
         "ref.lang:5:3: note: the reference has it here\n"
         "f.lang:5:10: note: the library stops reading here, before [B] on line 6\n"
         "f.lang:5:10: error: this \"}\" in the note \"(see {F\" ends the file's texts: nothing "
         "after it is read\n",
         2, Body(u"  [A]=\"a\"\n  [B]=\"b\"\n")},
        {"a tag holding the =\" of its text on one line", Body(u"  [A=\"x]=\"y\"\n"),
         "f.lang:4:5: error: the tag [A=\"x] holds \"=\\\"\": its \"]\" seems missing here, so the "
         "reader takes all up to the \"]\" on line 4 as one tag, with \"y\" as its text\n",
         2},
        // Texts against the reference's, as msgfmt --check and --check-accelerators.
        {"accelerators, printf directives, pattern arguments and line ends",
         Body(u"  [Exit]=\"Beenden\"\n  [Open]=\"&Öff&nen\"\n  [Both]=\"Tom & Jerry\"\n"
              u"  [Saved]=\"%s: %d Dateien\"\n  [Moved]=\"%2$s ← %1$s, %3$ld%%\"\n"
              u"  [Hi]=\"Hallo {nom}, {n, plural, one {# Datei} other {# Dateien}}\"\n"
              u"  [Lines]=\"Erste Zeile\"\n  [Same]=\"'{x}' {y} 100% sicher\"\n"),
         "f.lang:4:10: error: the text of [Exit] has no keyboard accelerator \"&\", and the "
         "reference's text has one: the item loses its key (write & before the letter that "
         "takes it)\n"
         "ref.lang:4:10: note: the reference's text: \"E&xit\"\n"
         "f.lang:5:15: error: the text of [Open] has 2 keyboard accelerators \"&\", and the "
         "reference's text has one: write && for an ampersand\n"
         "ref.lang:5:10: note: the reference's text: \"&Open\"\n"
         "f.lang:6:15: warning: the text of [Both] has a keyboard accelerator \"&\", and the "
         "reference's text has none: write && for an ampersand\n"
         "ref.lang:6:10: note: the reference's text: \"Tom && Jerry\"\n"
         "f.lang:7:12: error: the text of [Saved] has the printf directives %s %d, the "
         "reference's %d %s: each argument must be read with the reference's type, once "
         "(%1$s, %2$d number them to change their order)\n"
         "ref.lang:7:11: note: the reference's text: \"Saved %d files in %s\"\n"
         "f.lang:9:8: warning: the text of [Hi] lacks the argument {name} of the reference's "
         "text: the value the program gives never shows\n"
         "ref.lang:9:8: note: the reference's text: \"Hi {name}, {n, plural, one {# file} "
         "othe...\"\n"
         "f.lang:9:15: warning: the text of [Hi] has the argument {nom}, which the reference's "
         "text does not: the program gives no value for it\n"
         "ref.lang:9:8: note: the reference's text: \"Hi {name}, {n, plural, one {# file} "
         "othe...\"\n"
         "f.lang:10:12: error: the text of [Lines] does not begin with a line end, and the "
         "reference's text does\n"
         "ref.lang:10:11: note: the reference's text: \"\\nFirst line\\n\"\n"
         "f.lang:10:22: error: the text of [Lines] does not end with a line end, and the "
         "reference's text does\n"
         "ref.lang:10:11: note: the reference's text: \"\\nFirst line\\n\"\n",
         2,
         Body(u"  [Exit]=\"E&xit\"\n  [Open]=\"&Open\"\n  [Both]=\"Tom && Jerry\"\n"
              u"  [Saved]=\"Saved %d files in %s\"\n  [Moved]=\"Moved %1$s to %2$s, %3$ld%%\"\n"
              u"  [Hi]=\"Hi {name}, {n, plural, one {# file} other {# files}}\"\n"
              u"  [Lines]=\"\nFirst line\n\"\n  [Same]=\"'{x}' {y} 100% sure\"\n")},
        {"a text that spans lines in a file with CRLF line ends",
         LangBytes(u"(D)\r\n[de_DE]\r\n{\r\n  [A]=\"one\r\ntwo\"\r\n}\r\n"),
         "f.lang:4:11: warning: the text of [A] holds a carriage return (U+000D): the file has "
         "CRLF line ends, and a text that spans lines keeps them, so the program gets \"\\r\\n\" "
         "in it; save the file with LF line ends\n",
         0},
        // Escapes, opt-in per file.
        {"declared escapes are clean",
         LangBytes(u"(D)\n[de_DE]\n#escapes\n{\n"
                   u"  [A\\]]=\"say \\\"hi\\\" \\\\\"\n}\n"),
         "", 0},
        {"a backslash that escapes nothing in a declaring file",
         LangBytes(u"(D)\n[de_DE]\n{\n#escapes\n  [A]=\"a\\nb\"\n}\n"),
         "f.lang:5:9: warning: \"\\n\" is no escape (the escapes are \\], \\\" and \\\\): the "
         "backslash stays as it is; write \\\\ for a backslash\n",
         0},
        {"a text that ends in a backslash in a declaring file",
         LangBytes(u"(D)\n[de_DE]\n#escapes\n{\n  [A]=\"C:\\\"\n  [B]=\"b\"\n}\n"),
         "f.lang:5:10: warning: this \\\" is a quotation mark inside the text, which goes on past "
         "the end of the line; a text that ends in a backslash ends in \\\\\"\n"
         "f.lang:5:12: error: the text of [A] has no closing quotation mark on its line: it runs "
         "on to the opening quotation mark of [B] on line 6, and [B] is lost\n",
         2},
        {"an escaped quotation mark that ends a line of a text spanning lines",
         LangBytes(u"(D)\n[de_DE]\n#escapes\n{\n  [A]=\"say \\\"hi\\\"\nnext\"\n}\n"), "", 0},
        {"an escaped quotation mark in a file without the declaration",
         Body(u"  [Hint]=\"Press \\\"OK\\\" now\"\n"),
         "f.lang:4:18: error: the text of [Hint] ends at this inner quotation mark; the rest, "
         "\"OK\\\" now\"\", is ignored (this file declares no escapes, so the backslash before "
         "it is an ordinary character: declare them with a line #escapes between the head and "
         "the first entry, or use typographic quotes such as «…» or “…”)\n",
         2},
        {"an escaped bracket in a tag without the declaration", Body(u"  [A\\]B]=\"x\"\n"),
         "f.lang:4:7: error: \"B]=\" between the tag [A\\] and its text is ignored, brackets and "
         "braces included: [A\\] takes the next quoted text (this file declares no escapes, so "
         "\"\\]\" ends the tag: declare them with a line #escapes between the head and the "
         "first entry)\n",
         2},
        {"a declaration after the first entry", Body(u"  [A]=\"a\"\n  #escapes\n  [B]=\"b\\\\\"\n"),
         "f.lang:5:3: warning: this #escapes declares nothing: escapes are declared only between "
         "the head and the first entry\n",
         0},
        {"a text the locale's code cannot hold", Body(u"  [A]=\"a — b\"\n  [B]=\"ä\"\n"),
         "f.lang:4:10: error: the text of [A] cannot be written in the locale de_DE (code "
         "ISO-8859-1): \"—\" (U+2014) has no form there, so its users get the #ERR_0002 "
         "message instead\n",
         2, "", "de_DE"},
        {"a position in a text after escapes",
         LangBytes(u"(D)\n[de_DE]\n#escapes\n{\n"
                   u"  [A]=\"\\\"a\\\\ — b\"\n}\n"),
         "f.lang:5:14: error: the text of [A] cannot be written in the locale de_DE (code "
         "ISO-8859-1): \"—\" (U+2014) has no form there, so its users get the #ERR_0002 "
         "message instead\n",
         2, "", "de_DE"},
        {"a character beyond the Basic Multilingual Plane in Big5", Body(u"  [A]=\"中文 😀\"\n"),
         "f.lang:4:11: error: the text of [A] cannot be written in the locale zh_TW (code "
         "BIG5): \"😀\" (U+1F600) has no form there, so its users get the #ERR_0002 message "
         "instead\n",
         2, "", "zh_TW"},
    };
    return cases;
}

// The parameter is an index into Cases().
class CheckTable : public testing::TestWithParam<size_t> {};

// In a fresh directory, writes the row's files, checks f.lang with the row's options, and compares
// the report (folder taken out), stderr and status.
TEST_P(CheckTable, GivesExactlyTheDiagnostics) {
    const CheckCase& test = Cases()[GetParam()];
    // Names the row in any failure message, since the parameter is only an index.
    SCOPED_TRACE(test.what);
    TempDir dir("quorvel_check");
    // The bytes go out exactly as given: nothing adds a byte-order mark or converts them here.
    quorvel_test::WriteBytes(dir / "f.lang", test.bytes);
    CheckOptions options;
    if (!test.reference.empty()) {
        quorvel_test::WriteBytes(dir / "ref.lang", test.reference);
        options.reference = dir / "ref.lang";
    }
    // Only a row that names a locale overrides the CheckOptions default.
    if (test.locale != nullptr) {
        options.locale = test.locale;
    }
    options.werror = test.werror;
    std::ostringstream out;
    std::ostringstream err;
    // The first argument lists the files to check; here there is only f.lang.
    int status = RunCheck({dir / "f.lang"}, options, out, err);
    std::string shown = out.str();
    // Erases each occurrence of the folder with its slash, searching again from the start after
    // each erase, so "DIR/f.lang:4:3" becomes "f.lang:4:3". Because the slash is taken too, a file
    // name in the report never starts with one.
    for (size_t at; (at = shown.find(dir.path() + "/")) != std::string::npos;) {
        shown.erase(at, dir.path().size() + 1);
    }
    EXPECT_EQ(shown, test.expected);
    // A file's diagnostics, errors included, go to `out`; only problems with the options go to
    // `err`.
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(status, test.status);
}

// One test per row of Cases(), numbered from 0.
INSTANTIATE_TEST_SUITE_P(Files, CheckTable, testing::Range<size_t>(0, Cases().size()));

// Opens one more branch than CTLG_MAX_NESTING allows. The loop writes CTLG_MAX_NESTING + 1 groups
// "[b]{", each opening a branch inside the previous one, and none is closed.
TEST(Check, NestingBeyondTheReadersBound) {
    TempDir dir("quorvel_check");
    std::u16string body;
    for (int level = 0; level <= CATALOG_Quorvel::CTLG_MAX_NESTING; ++level) {
        body += u"[b]{";
    }
    quorvel_test::WriteBytes(dir / "f.lang", LangBytes(u"(D)[de_DE]{" + body));
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunCheck({dir / "f.lang"}, CheckOptions(), out, err), 2);
    // "(D)[de_DE]{" fills columns 1 to 11, and the "{" of group k (from 0) sits at column 15 + 4k.
    // The expected text is written for a bound of 256: group 256 puts its "{" at 11 + 4 * 256 + 4
    // = 1039 and would open level 257. The output is compared whole, folder included, and `dir /
    // "f.lang"` binds before `+`, giving a std::string.
    EXPECT_EQ(out.str(), dir / "f.lang" + ":1:" + std::to_string(11 + 4 * 256 + 4) +
                             ": error: this \"{\" would open level 257 of branches, deeper than "
                             "the library reads: it reads this as the end of the file\n");
}

TEST(Check, ShippedFilesHaveNoErrorsAgainstAmericanEnglish) {
    CheckOptions options;
    options.reference = quorvel_test::LangDir() + "/en_US.lang";
    options.ownLocale = true;
    std::vector<std::string> files;
    for (const char* name : {"de_DE", "en_GB", "en_US", "fr_FR", "ja_JP", "zh_TW"}) {
        files.push_back(quorvel_test::LangDir() + "/" + name + ".lang");
    }
    std::ostringstream out;
    std::ostringstream err;
    // The report is printed with each failure, so a failing run shows which file and entry went
    // wrong.
    EXPECT_EQ(RunCheck(files, options, out, err), 0) << out.str();
    // Searches for "error" anywhere in the report, so a warning whose text contains the word fails
    // the test as well.
    EXPECT_EQ(out.str().find("error"), std::string::npos) << out.str();
}

// An unreadable file and an unusable option take different streams, though both give status 2.
TEST(Check, UnreadableFileAndUnusableOptions) {
    TempDir dir("quorvel_check");
    std::ostringstream out;
    std::ostringstream err;
    // A file that cannot be read is a diagnostic: it goes to `out` in the file-then-message form,
    // with the system's error text after "cannot read the file:".
    EXPECT_EQ(RunCheck({dir / "missing.lang"}, CheckOptions(), out, err), 2);
    EXPECT_EQ(out.str(),
              dir / "missing.lang" + ": error: cannot read the file: No such file or directory\n");

    // A locale that is not installed is a problem of the options: it goes to stderr, prefixed with
    // the tool's name. The missing file is named again, but only `err2` is compared, and `out` is
    // no longer checked.
    CheckOptions badLocale;
    badLocale.locale = "xx_NOWHERE";
    std::ostringstream err2;
    EXPECT_EQ(RunCheck({dir / "missing.lang"}, badLocale, out, err2), 2);
    EXPECT_EQ(err2.str(),
              "quorvel-lang: the locale \"xx_NOWHERE\" is not installed here (see "
              "locale -a)\n");
}

// A file with many mistakes shows the first ones, each kind bounded, and counts the rest.
TEST(Check, ShowsAtMostMaxErrorsOfEachKind) {
    TempDir dir("quorvel_check");
    std::u16string body;
    for (int i = 0; i < 5; ++i) {
        body += u"  note\n  [A]=\"a\"\n";
    }
    quorvel_test::WriteBytes(dir / "f.lang", Body(body));
    CheckOptions options;
    // With a limit of 2, the report shows the warnings at 4 and 6 and the errors at 7 and 9, in
    // line order, each error with its note, which the limit does not count. A last line counts the
    // 2 errors and 3 warnings left out. The status stays 2 because errors exist.
    options.maxErrors = 2;
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunCheck({dir / "f.lang"}, options, out, err), 2);
    std::string file = dir / "f.lang";
    EXPECT_EQ(out.str(),
              file + ":4:3: warning: text outside brackets and quotes is ignored: \"note\"\n" +
                  file + ":6:3: warning: text outside brackets and quotes is ignored: \"note\"\n" +
                  file +
                  ":7:3: error: the tag [A] is given a second time at the top level: the "
                  "library keeps the first text and drops this one\n" +
                  file + ":5:3: note: the text kept is here\n" + file +
                  ":9:3: error: the tag [A] is given a second time at the top level: the library "
                  "keeps the first text and drops this one\n" +
                  file + ":5:3: note: the text kept is here\n" + file +
                  ": note: 2 more errors and 3 more warnings not shown (--max-errors 2 shows the "
                  "first 2 of each; --max-errors 0 shows all)\n");

    // 0 lifts the limit: 5 warnings and 4 errors with a note each make 13 lines, and there is no
    // line about diagnostics not shown. `options` and `err` are reused.
    options.maxErrors = 0;
    std::ostringstream all;
    EXPECT_EQ(RunCheck({dir / "f.lang"}, options, all, err), 2);
    std::string everything = all.str();
    EXPECT_EQ(std::count(everything.begin(), everything.end(), '\n'), 5 + 2 * 4);
}

// Binary garbage: a bounded report, by default 20 errors and 20 warnings.
TEST(Check, GarbageGivesABoundedReport) {
    // A valid head and an unclosed top-level "{", then 20000 two-byte units from a fixed formula,
    // so the file is the same on every run.
    TempDir dir("quorvel_check");
    std::string garbage = LangBytes(u"(D)\n[de_DE]\n{\n");
    for (unsigned i = 0; i < 20000; ++i) {
        // Unsigned multiplication wraps modulo 2^32, so `value` is defined for every i.
        unsigned value = (i * 2654435761u) >> 7;
        garbage += static_cast<char>(value & 0xFF);
        // The low byte comes first, as in UTF-16LE. The high byte is '[' when value is a multiple
        // of 3, else bits 8 to 15 of value.
        garbage += static_cast<char>(value % 3 == 0 ? '[' : (value >> 8) & 0xFF);
    }
    quorvel_test::WriteBytes(dir / "f.lang", garbage);
    std::ostringstream out;
    std::ostringstream err;
    // Only the size and form of the report are checked, not the status.
    RunCheck({dir / "f.lang"}, CheckOptions(), out, err);
    std::string shown = out.str();
    // With the default limit, at most 20 errors and 20 warnings are shown. The bound allows a
    // second line, such as a note, for each of them, plus one line counting the rest: 2 * 20 * 2 +
    // 1 = 81.
    EXPECT_LE(std::count(shown.begin(), shown.end(), '\n'), 2 * 20 * 2 + 1) << shown;
    // The count line must be present, naming 20 as the default, which shows the garbage gave more
    // diagnostics of at least one kind than the limit lets through.
    EXPECT_NE(shown.find("not shown (--max-errors 20 shows the first 20 of each"),
              std::string::npos)
        << shown;
}

}  // namespace

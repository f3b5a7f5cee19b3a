// Plural messages through gettext catalogs: round trips in languages of one to six forms
// through msgfmt --check and msgmerge; catalogs written by gettext's tools, each msgstr[i]
// landing in its CLDR category; Plural-Forms that disagree with CLDR, or are missing;
// --update into a catalog numbered by another Plural-Forms.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "po.h"
#include "tools/convert_support.h"
#include "tools/tool_support.h"

namespace {

using LANGTOOL_Quorvel::BranchPath;
using LANGTOOL_Quorvel::ConvertOptions;
using LANGTOOL_Quorvel::PoCatalog;
using LANGTOOL_Quorvel::PoMessage;
using quorvel_test::Convert;
using quorvel_test::Converted;
using quorvel_test::Entry;
using quorvel_test::ExpectMsgfmtAccepts;
using quorvel_test::ExpectSameLanguage;
using quorvel_test::LibraryText;
using quorvel_test::ReadCatalog;
using quorvel_test::RunGettext;
using quorvel_test::ShellWord;
using quorvel_test::TempDir;
using quorvel_test::WithoutFolder;
using quorvel_test::WriteBytes;

// A language file of UTF-8 source text.
std::string LangOf(const std::string& utf8) {
    // The text is taken through value() without a check, so it must convert from UTF-8 for the
    // test to go on; each wide unit is then copied into a char16_t of its own.
    std::wstring units = LANGTOOL_Quorvel::FromUtf8(utf8).value();
    return quorvel_test::LangBytes(std::u16string(units.begin(), units.end()));
}

// "[Files] {[one]="..." ...}" with a text per category; [other] holds a line end and a
// backslash, which a form comment must carry.
std::string PluralBranch(const std::string& name, const std::vector<std::string>& categories,
                         const std::string& word) {
    // With name "Files", categories {"one", "other"} and word "files", this gives [one]="{0} files
    // one" and an [other] holding "{0} files other", a real line end and C:\files with a single
    // backslash.
    std::string text = "  [" + name + "]\n  {\n";
    for (const std::string& category : categories) {
        // Only [other] gets the special text; every other category gets an empty form here, which
        // the next line replaces with "{0} word category".
        std::string form = category == "other" ? "{0} " + word + " other\nC:\\files" : "";
        text += "    [" + category + "]=\"" +
                (form.empty() ? "{0} " + word + " " + category : form) + "\"\n";
    }
    return text + "  }\n";
}

// The language head, an [OK] message, any extra lines as given, a [Files] plural at the top and a
// [Saved] plural inside a [Form2] block, so the messages are [OK], [Files] and [Form2][Saved] plus
// whatever extra adds.
std::string LanguageText(const std::string& head, const std::string& ok,
                         const std::vector<std::string>& categories, const std::string& extra) {
    return "[" + head + "]\n{\n  [OK]=\"" + ok + "\"\n" + extra +
           PluralBranch("Files", categories, "files") + "  [Form2]\n  {\n" +
           PluralBranch("Saved", categories, "saved") + "  }\n}\n";
}

// Options with only a reference file set. The tests pass the English file here to get the
// bilingual catalog, and default options to get gettext's form.
ConvertOptions WithReference(const std::string& reference) {
    ConvertOptions options;
    options.reference = reference;
    return options;
}

// One language to round-trip. With ru_RU, four CLDR categories and an nplurals of 3 leave [other]
// without an index, so [other] is expected in a comment.
struct Shape {
    const char* locale;
    std::vector<std::string> categories;  // every CLDR category of the language
    size_t nplurals;                      // of its standard Plural-Forms
    std::vector<std::string> comments;    // the categories gettext has no index for
};

// Each language to a .po in both forms, msgfmt --check, msgmerge with a template that
// gained a tag, and back: the same language, the forms gettext lacks kept in comments.
TEST(PoPlurals, RoundTripThroughMsgfmtAndMsgmergeInEveryShape) {
    // fr_FR, ar_EG, en_US and ja_JP have as many indices as categories and so expect no comment
    // lines; ru_RU and pl_PL have one category more than indices.
    const Shape shapes[] = {
        {"en_US", {"one", "other"}, 2, {}},
        {"fr_FR", {"one", "many", "other"}, 3, {}},
        {"ru_RU", {"one", "few", "many", "other"}, 3, {"other"}},
        {"pl_PL", {"one", "few", "many", "other"}, 3, {"other"}},
        {"ar_EG", {"zero", "one", "two", "few", "many", "other"}, 6, {}},
        {"ja_JP", {"other"}, 1, {}},
    };
    TempDir dir("quorvel_po_plural");
    // The reference English file. en2.lang is the same with an added [New] message; both templates
    // are made from it, so each merge below gains one untranslated entry.
    std::string english = dir / "en_US.lang";
    WriteBytes(english, LangOf(LanguageText("en_US", "OK", {"one", "other"}, "")));
    WriteBytes(dir / "en2.lang",
               LangOf(LanguageText("en_US", "OK", {"one", "other"}, "  [New]=\"New\"\n")));
    // The changed templates of both forms: gettext's form made with msgfilter, as a
    // catalog whose msgids are tags gets its template.
    ASSERT_EQ(Convert(dir / "en2.lang", dir / "bilingual.pot").status, 0);
    ASSERT_EQ(Convert(dir / "en2.lang", dir / "en2.po").status, 0);
    // The sed script d drops every line of each msgstr, leaving empty translations, while
    // --keep-header leaves the header's msgstr as it was.
    RunGettext(QUORVEL_MSGFILTER, "--keep-header -i " + ShellWord(dir / "en2.po") + " -o " +
                                      ShellWord(dir / "gettext.pot") + " sed -e d");
    for (const Shape& shape : shapes) {
        std::string file = dir / ("translated_" + std::string(shape.locale) + ".lang");
        WriteBytes(file, LangOf(LanguageText(shape.locale, "OK!", shape.categories, "")));
        // Both forms are tried on the same translated file, each pass overwriting x.po, merged.po
        // and back.lang of the one before.
        for (bool bilingual : {true, false}) {
            SCOPED_TRACE(std::string(shape.locale) + (bilingual ? ", bilingual" : ", gettext's"));
            Converted toPo =
                Convert(file, dir / "x.po", bilingual ? WithReference(english) : ConvertOptions());
            ASSERT_EQ(toPo.status, 0) << toPo.messages;
            // A language whose categories fit the catalog must convert without any warning.
            EXPECT_EQ(toPo.messages, "");
            ExpectMsgfmtAccepts(dir / "x.po");
            PoCatalog catalog = ReadCatalog(dir / "x.po");
            // In the bilingual form the entry is found by its tag as context and the English [one]
            // text as msgid; in gettext's form it has no context and the message name is its
            // msgid.
            const PoMessage& files =
                Entry(catalog, bilingual ? "[Files]" : std::optional<std::string>(),
                      bilingual ? "{0} files one" : "Files");
            // One msgstr per index of the language's standard Plural-Forms, not one per CLDR
            // category.
            EXPECT_EQ(files.texts.size(), shape.nplurals);
            std::vector<std::string> commented;
            for (const std::string& comment : files.comments) {
                // Each form comment is expected as " [category]=..." with a blank first. For "
                // [other]=\"...\"", find gives 7 and substr(2, 5) yields "other".
                commented.push_back(comment.substr(2, comment.find(']') - 2));
            }
            // Compared as a whole, so both the set and the order of the commented categories
            // count.
            EXPECT_EQ(commented, shape.comments);

            std::string pot = dir / (bilingual ? "bilingual.pot" : "gettext.pot");
            // --previous makes msgmerge keep old msgids in #| lines for the entries it matches
            // fuzzily; here the merge adds the template's [New] entry, untranslated.
            RunGettext(QUORVEL_MSGMERGE, "--quiet --previous -o " + ShellWord(dir / "merged.po") +
                                             " " + ShellWord(dir / "x.po") + " " + ShellWord(pot));
            ExpectMsgfmtAccepts(dir / "merged.po");
            Converted back = Convert(dir / "merged.po", dir / "back.lang");
            ASSERT_EQ(back.status, 0) << back.messages;
            // Three entries come back, [OK], [Files] and [Form2][Saved], and the merged-in [New]
            // is left out as untranslated; the folder is stripped so only the file name remains.
            EXPECT_EQ(WithoutFolder(back.messages, dir),
                      "merged.po: 3 entries converted; left out: 1 untranslated (the program "
                      "shows its fallback text for them)\n");
            // The merge and the form comments together must lose no form.
            ExpectSameLanguage(file, dir / "back.lang");
        }
    }
}

std::string GettextPo(const std::string& language, const std::string& pluralForms,
                      const std::vector<std::string>& texts) {
    std::string po = "msgid \"\"\nmsgstr \"\"\n\"Language: " + language +
                     "\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n" +
                     (pluralForms.empty() ? "" : "\"Plural-Forms: " + pluralForms + "\\n\"\n") +
                     "\n#, c-format\nmsgctxt \"Dialog\"\nmsgid \"%d file\"\nmsgid_plural \"%d "
                     "files\"\n";
    // One msgstr[i] per given text, in order, so the number of indices is the number of texts,
    // whatever nplurals says.
    for (size_t i = 0; i < texts.size(); ++i) {
        po += "msgstr[" + std::to_string(i) + "] \"" + texts[i] + "\"\n";
    }
    // A non-plural entry without context; it is the second of the two converted entries.
    return po + "\nmsgid \"Open\"\nmsgstr \"Open!\"\n";
}

// Catalogs as gettext's tools write them, with the Plural-Forms msginit gives: each
// msgstr[i] is found through the library in the category of the numbers gettext gives i.
TEST(PoPlurals, FormsOfAGettextCatalogLandInTheirCategories) {
    struct Case {
        const char* language;
        const char* pluralForms;
        std::vector<std::string> texts;
        // Parallel to texts: msgstr[i] must be found under categories[i]. An empty warning means
        // none is expected.
        std::vector<std::wstring> categories;  // of msgstr[0], [1], ...
        const char* warning;                   // after the head's
    };
    // Russian gives no [other], hence its warning. The two French headers show that an index's
    // category follows the expression and not its position: msgstr[1] is [other] with nplurals=2
    // and [many] with nplurals=3.
    const Case cases[] = {
        {"ru",
         "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || "
         "n%100>=20) ? 1 : 2);",
         {"%d файл", "%d файла", "%d файлов"},
         {L"one", L"few", L"many"},
         "in.po:8: warning: 1 plural entry gives no [other], the form [ru_RU] takes for "
         "fractions such as 1.5, for which gettext has no index: a translator comment # "
         "[other]=\"...\" on an entry gives it\n"},
        {"ar",
         "nplurals=6; plural=n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : "
         "n%100>=11 ? 4 : 5;",
         {"0", "1", "2", "3-10", "11-99", "100-102"},
         {L"zero", L"one", L"two", L"few", L"many", L"other"},
         ""},
        {"fr",
         "nplurals=2; plural=(n > 1);",
         {"%d fichier", "%d fichiers"},
         {L"one", L"other"},
         ""},
        {"fr",
         "nplurals=3; plural=(n == 0 || n == 1) ? 0 : n != 0 && n % 1000000 == 0 ? 1 : 2;",
         {"%d fichier", "%d de fichiers", "%d fichiers"},
         {L"one", L"many", L"other"},
         ""},
        {"ja", "nplurals=1; plural=0;", {"%d 個のファイル"}, {L"other"}, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.pluralForms);
        TempDir dir("quorvel_po_plural");
        WriteBytes(dir / "in.po", GettextPo(test.language, test.pluralForms, test.texts));
        Converted converted = Convert(dir / "in.po", dir / "out.lang");
        ASSERT_EQ(converted.status, 0) << converted.messages;
        // With the folder removed, the messages start with "in.po:" as the expected text does.
        std::string messages = WithoutFolder(converted.messages, dir);
        messages.erase(0, messages.find('\n') + 1);  // the head chosen for the Language
        // Two entries converted: the plural one and Open.
        EXPECT_EQ(messages, std::string(test.warning) + "in.po: 2 entries converted\n");
        for (size_t i = 0; i < test.texts.size(); ++i) {
            // Each msgstr is read back through the library under its {context, msgid} path and the
            // category expected for its index.
            EXPECT_EQ(LibraryText(dir / "out.lang", {L"Dialog", L"%d file"}, test.categories[i]),
                      LANGTOOL_Quorvel::Widen(test.texts[i]));
        }
        EXPECT_EQ(LibraryText(dir / "out.lang", {}, L"Open"), L"Open!");
    }
}

// A Plural-Forms that sorts some n from 0 to 10,000 otherwise than CLDR is named by that
// n; its entries are still read where each index stands for the category most of its
// numbers take, and refused where not.
TEST(PoPlurals, PluralFormsThatDisagreeWithCldrAreNamed) {
    // The closing words of every refusal below, naming the Plural-Forms that would fit.
    const std::string standard =
        "the standard Plural-Forms of [ru_RU], nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : "
        "n%10>=2 && n%10<=4 && (n%100<12 || n%100>14) ? 1 : 2); and sort the msgstr of each "
        "entry by it)\n";
    const std::string refused =
        "in.po:8: error: the plural entry msgctxt \"Dialog\", msgid \"%d file\" cannot be "
        "converted: the header's Plural-Forms does not fit the plural categories of [ru_RU]\n"
        "in.po: error: 1 entry cannot be converted, so nothing is written (--skip-invalid "
        "converts the others)\n";
    struct Case {
        const char* pluralForms;
        std::vector<std::string> texts;
        std::string messages;  // after the head's warning
    };
    // Traces: with (n != 1), index 1 is met first at n = 0, which CLDR puts in [many], then again
    // at n = 2, which CLDR puts in [few], and the entry is refused. In the second case n = 12
    // gives 12%10 = 2, so index 1, where CLDR says [many], yet the entry is read. In the third, n
    // = 0 gives 2, out of range for nplurals=2. An unreadable nplurals and a missing Plural-Forms
    // end the table.
    const Case cases[] = {
        {"nplurals=2; plural=(n != 1);",
         {"%d файл", "%d файлов"},
         "in.po:1: warning: the header's Plural-Forms \"nplurals=2; plural=(n != 1);\" and "
         "CLDR's plural rules of [ru_RU] disagree, first at n = 2: index 1 stands for \"many\" "
         "before, CLDR says \"few\"; its plural entries cannot be converted (give the header " +
             standard + refused},
        {"nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 ? 1 : 2);",
         {"%d файл", "%d файла", "%d файлов"},
         "in.po:1: warning: the header's Plural-Forms \"nplurals=3; plural=(n==1 ? 0 : n%10>=2 "
         "&& n%10<=4 ? 1 : 2);\" and CLDR's plural rules of [ru_RU] disagree, first at n = 12: "
         "index 1 stands for \"few\" before, CLDR says \"many\"; the plural entries are read "
         "with msgstr[0] as [one], msgstr[1] as [few], msgstr[2] as [many], the category most "
         "numbers of each index take\n"
         "in.po:8: warning: 1 plural entry gives no [other], the form [ru_RU] takes for "
         "fractions such as 1.5, for which gettext has no index: a translator comment # "
         "[other]=\"...\" on an entry gives it\n"
         "in.po: 2 entries converted\n"},
        {"nplurals=2; plural=n==1 ? 0 : 2;",
         {"%d файл", "%d файлов"},
         "in.po:1: warning: the header's Plural-Forms \"nplurals=2; plural=n==1 ? 0 : 2;\" and "
         "CLDR's plural rules of [ru_RU] disagree, first at n = 0: the expression gives 2, not "
         "below nplurals=2; its plural entries cannot be converted (give the header " +
             standard + refused},
        {"nplurals=two; plural=n;",
         {"%d файл", "%d файлов"},
         "in.po:1: warning: the header's Plural-Forms \"nplurals=two; plural=n;\" cannot be "
         "read (Plural-Forms: nplurals must be 1 to 100 at offset 9): its plural entries "
         "cannot be converted (give the header " +
             standard +
             "in.po:8: error: the plural entry msgctxt \"Dialog\", msgid \"%d file\" cannot be "
             "converted: the header's Plural-Forms cannot be read\n"
             "in.po: error: 1 entry cannot be converted, so nothing is written (--skip-invalid "
             "converts the others)\n"},
        {"",
         {"%d файл", "%d файла", "%d файлов"},
         "in.po:1: warning: the header has no Plural-Forms: the plural entries are read by the "
         "standard one of [ru_RU], nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && "
         "n%10<=4 && (n%100<12 || n%100>14) ? 1 : 2);\n"
         "in.po:7: warning: 1 plural entry gives no [other], the form [ru_RU] takes for "
         "fractions such as 1.5, for which gettext has no index: a translator comment # "
         "[other]=\"...\" on an entry gives it\n"
         "in.po: 2 entries converted\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.pluralForms);
        TempDir dir("quorvel_po_plural");
        WriteBytes(dir / "in.po", GettextPo("ru", test.pluralForms, test.texts));
        Converted converted = Convert(dir / "in.po", dir / "out.lang");
        std::string messages = WithoutFolder(converted.messages, dir);
        messages.erase(0, messages.find('\n') + 1);
        EXPECT_EQ(messages, test.messages);
        // Only a run that writes ends with an "entries converted" line; the refusals have
        // "converted:" or "converted (" instead, so this tells the written cases apart.
        bool written = test.messages.find("converted\n") != std::string::npos;
        // Status 0 when the file is written and 2 when a refusal leaves nothing written.
        EXPECT_EQ(converted.status, written ? 0 : 2);
        if (written) {
            // Both written cases carry "%d файла" as msgstr[1] and "%d файлов" as msgstr[2], so
            // these must land in [few] and [many].
            EXPECT_EQ(LibraryText(dir / "out.lang", {L"Dialog", L"%d file"}, L"few"), L"%d файла");
            EXPECT_EQ(LibraryText(dir / "out.lang", {L"Dialog", L"%d file"}, L"many"),
                      L"%d файлов");
        }
    }
}

// The forms of a plural message in a language file: one the .po entry needs is missing
// (the entry is untranslated), and the English forms differ in their line ends.
TEST(PoPlurals, WritingWarnsOfWhatGettextWouldNotTake) {
    TempDir dir("quorvel_po_plural");
    WriteBytes(dir / "en.lang", LangOf("[en_US]\n{\n  [Files]\n  {\n    [one]=\"a file\"\n"
                                       "    [other]=\"files\"\n  }\n}\n"));
    // The Russian file has [one] and [many] but no [few], one of the three indexed forms of ru_RU.
    WriteBytes(dir / "ru.lang", LangOf("[ru_RU]\n{\n  [Files]\n  {\n    [one]=\"файл\"\n"
                                       "    [many]=\"файлов\"\n  }\n}\n"));
    Converted converted = Convert(dir / "ru.lang", dir / "ru.po", WithReference(dir / "en.lang"));
    ASSERT_EQ(converted.status, 0) << converted.messages;
    EXPECT_EQ(WithoutFolder(converted.messages, dir),
              "ru.lang:5: warning: the plural message [Files] has no [few], which the .po entry "
              "of [ru_RU] needs: the entry is untranslated, and a language file made from it "
              "leaves the message out\n");
    PoCatalog catalog = ReadCatalog(dir / "ru.po");
    // The bilingual entry: its context is the tag, its msgid the English [one] and its
    // msgid_plural the English [other].
    const PoMessage& files = Entry(catalog, "[Files]", "a file");
    EXPECT_EQ(files.idPlural, "files");
    // The missing [few] leaves msgstr[1] empty between [one] and [many].
    EXPECT_EQ(files.texts, (std::vector<std::string>{"файл", "", "файлов"}));
    // With one msgstr empty the entry counts as untranslated, and msgfmt --check still accepts the
    // catalog.
    EXPECT_TRUE(files.Untranslated());
    ExpectMsgfmtAccepts(dir / "ru.po");
    ASSERT_EQ(Convert(dir / "ru.po", dir / "back.lang").status, 0);
    // Back in a language file the message is left out whole, so even the [one] text in msgstr[0]
    // is not found.
    EXPECT_EQ(LibraryText(dir / "back.lang", {L"Files"}, L"one"), std::nullopt);

    // Second pass: the English [one] now ends with a line end and [other] does not, while every
    // Russian form ends with one.
    WriteBytes(dir / "en.lang", LangOf("[en_US]\n{\n  [Files]\n  {\n    [one]=\"a file\n\"\n"
                                       "    [other]=\"files\"\n  }\n}\n"));
    WriteBytes(dir / "ru.lang", LangOf("[ru_RU]\n{\n  [Files]\n  {\n    [one]=\"файл\n\"\n"
                                       "    [few]=\"файла\n\"\n    [many]=\"файлов\n\"\n  }\n}\n"));
    converted = Convert(dir / "ru.lang", dir / "ru.po", WithReference(dir / "en.lang"));
    ASSERT_EQ(converted.status, 0) << converted.messages;
    // The writer still succeeds with status 0 but names the entry msgfmt --check would reject; the
    // \n in the expected text is the escaped line end of the msgid.
    EXPECT_EQ(WithoutFolder(converted.messages, dir),
              "ru.lang:5: warning: the msgid_plural of msgctxt \"[Files]\", msgid \"a file\\n\" "
              "begins or ends with a line end and its msgid does not, or the reverse: msgfmt "
              "--check rejects such an entry\n");
}

// A translator's French catalog begun by msginit (nplurals=2; plural=(n > 1)) takes a
// language file's forms in its own numbering; the French [many], which it has no index
// for, goes into a form comment. An English plural that changed makes the entry fuzzy
// with the previous msgid and msgid_plural, as msgmerge does.
TEST(PoPlurals, AnUpdateKeepsTheTranslatorsNumbering) {
    TempDir dir("quorvel_po_plural");
    std::string english = dir / "en_US.lang";
    WriteBytes(english, LangOf(LanguageText("en_US", "OK", {"one", "other"}, "")));
    // A template made from the English file alone; its header carries the English Plural-Forms and
    // its entries have two empty msgstr.
    ASSERT_EQ(Convert(english, dir / "app.pot").status, 0);
    ExpectMsgfmtAccepts(dir / "app.pot");
    PoCatalog pot = ReadCatalog(dir / "app.pot");
    EXPECT_EQ(LANGTOOL_Quorvel::HeaderField(*pot.Header(), "Plural-Forms"),
              "nplurals=2; plural=(n==1 ? 0 : 1);");
    EXPECT_EQ(Entry(pot, "[Files]", "{0} files one").texts, (std::vector<std::string>{"", ""}));
    // msginit for fr_FR writes fr.po with the French Plural-Forms in place of the template's.
    RunGettext(QUORVEL_MSGINIT, "--no-translator --locale=fr_FR -i " + ShellWord(dir / "app.pot") +
                                    " -o " + ShellWord(dir / "fr.po"));
    PoCatalog begun = ReadCatalog(dir / "fr.po");
    EXPECT_EQ(LANGTOOL_Quorvel::HeaderField(*begun.Header(), "Plural-Forms"),
              "nplurals=2; plural=(n > 1);");

    std::string french = dir / "fr_FR.lang";
    // The French file has three categories against the catalog's two indices.
    WriteBytes(french, LangOf(LanguageText("fr_FR", "D'accord", {"one", "many", "other"}, "")));
    ConvertOptions update = WithReference(english);
    // The conversion writes into the existing fr.po, whose Plural-Forms then decides the
    // numbering.
    update.update = dir / "fr.po";
    Converted converted = Convert(french, dir / "fr.po", update);
    ASSERT_EQ(converted.status, 0) << converted.messages;
    // No warning for [many] lacking an index: it is carried in a form comment instead.
    EXPECT_EQ(converted.messages, "");
    ExpectMsgfmtAccepts(dir / "fr.po");
    PoCatalog updated = ReadCatalog(dir / "fr.po");
    const PoMessage files =
        Entry(updated, "[Files]", "{0} files one");  // a copy: updated is read again
    // Under plural=(n > 1), msgstr[0] is [one] and msgstr[1] is [other], with its line end and
    // backslash kept.
    EXPECT_EQ(files.texts,
              (std::vector<std::string>{"{0} files one", "{0} files other\nC:\\files"}));
    EXPECT_EQ(files.comments, std::vector<std::string>{" [many]=\"{0} files many\""});
    // Reading back restores [many] from its comment, giving the same language as the French file.
    ASSERT_EQ(Convert(dir / "fr.po", dir / "back.lang").status, 0);
    ExpectSameLanguage(french, dir / "back.lang");

    // The English plural changes: fuzzy, the previous msgids kept, the forms too.
    std::string text = LanguageText("en_US", "OK", {"one", "other"}, "");
    // The first "files other" is in [Files], since LanguageText writes [Files] before [Saved]; its
    // 11 characters become "files in all", and [Saved] stays as it was.
    text.replace(text.find("files other"), 11, "files in all");
    WriteBytes(english, LangOf(text));
    // back.lang, the French text read from fr.po, is written into fr.po again against the changed
    // English reference.
    converted = Convert(dir / "back.lang", dir / "fr.po", update);
    ASSERT_EQ(converted.status, 0) << converted.messages;
    ExpectMsgfmtAccepts(dir / "fr.po");
    updated = ReadCatalog(dir / "fr.po");
    const PoMessage& changed = Entry(updated, "[Files]", "{0} files one");
    EXPECT_TRUE(changed.Fuzzy());
    // The previous msgid is unchanged and the previous msgid_plural is the old English [other],
    // while idPlural holds the new one.
    EXPECT_EQ(changed.previousId, "{0} files one");
    EXPECT_EQ(changed.previousIdPlural, "{0} files other\nC:\\files");
    EXPECT_EQ(changed.idPlural, "{0} files in all\nC:\\files");
    // The fuzzy entry keeps the comments and msgstr read before the change, compared here with the
    // copy taken earlier.
    EXPECT_EQ(changed.comments, files.comments);
    EXPECT_EQ(changed.texts, files.texts);
    // Only the entry whose English changed is marked fuzzy.
    EXPECT_FALSE(Entry(updated, "[Form2][Saved]", "{0} saved one").Fuzzy());
    ConvertOptions keepFuzzy;
    keepFuzzy.keepFuzzy = true;
    // keepFuzzy lets the fuzzy entry's forms be converted, so the French file comes back
    // unchanged.
    ASSERT_EQ(Convert(dir / "fr.po", dir / "back.lang", keepFuzzy).status, 0);
    ExpectSameLanguage(french, dir / "back.lang");
}

}  // namespace

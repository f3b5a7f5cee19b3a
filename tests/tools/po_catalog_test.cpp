// Translators' rounds through .po catalogs: a catalog written by gettext's tools converted
// whole and back with nothing lost; a bilingual catalog edited by a translator and brought
// up to date; an update as msgmerge makes it; a new language begun from the template
// with msginit; and the locale name a catalog's header gives.

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "po.h"
#include "tools/convert_support.h"
#include "tools/sample_catalog.h"
#include "tools/tool_support.h"

namespace {

using LANGTOOL_Quorvel::BranchPath;
using LANGTOOL_Quorvel::ConvertOptions;
using LANGTOOL_Quorvel::PoCatalog;
using LANGTOOL_Quorvel::PoMessage;
using LANGTOOL_Quorvel::Units;
using quorvel_test::Convert;
using quorvel_test::Converted;
using quorvel_test::Entry;
using quorvel_test::ExpectMsgfmtAccepts;
using quorvel_test::ExpectSameCatalog;
using quorvel_test::LangBytes;
using quorvel_test::LibraryText;
using quorvel_test::ReadBytes;
using quorvel_test::ReadCatalog;
using quorvel_test::RunGettext;
using quorvel_test::ShellWord;
using quorvel_test::TempDir;
using quorvel_test::WithoutFolder;
using quorvel_test::WriteBytes;
using quorvel_test::WriteCatalog;

// Only the fields these tests use are set; every other option keeps its default.
ConvertOptions Options(std::optional<std::string> reference, std::optional<std::string> update,
                       bool skipInvalid = false) {
    ConvertOptions options;
    options.reference = std::move(reference);
    options.update = std::move(update);
    options.skipInvalid = skipInvalid;
    return options;
}

// value() throws std::bad_optional_access when FromUtf8 gives nothing, which fails the test at the
// call.
std::wstring Wide(const std::string& utf8) {
    return LANGTOOL_Quorvel::FromUtf8(utf8).value();
}

// The branch path of a gettext catalog's msgctxt: names between "/".
BranchPath PathOf(const std::optional<std::string>& context) {
    BranchPath path;
    if (context) {
        // An absent context gives an empty path, while a present one starts with one name even
        // when empty. So "Form2/Status" gives {"Form2", "Status"}, "" gives {""} and "a//b" gives
        // an empty middle name.
        path.emplace_back();
        for (wchar_t unit : Wide(*context)) {
            if (unit == L'/') {
                path.emplace_back();
            } else {
                path.back() += unit;
            }
        }
    }
    return path;
}

TEST(PoCatalogs, AGettextCatalogConvertsWholeAndComesBackWithNothingLost) {
    TempDir dir("quorvel_po_catalog");
    WriteBytes(dir / "de.po", quorvel_test::kGermanCatalog);
    // Converting kGermanCatalog reports the head taken from Language "de", then a summary of 11
    // entries converted with the fuzzy and the untranslated entry left out.
    Converted converted = Convert(dir / "de.po", dir / "de.lang");
    ASSERT_EQ(converted.status, 0) << converted.messages;
    EXPECT_EQ(WithoutFolder(converted.messages, dir),
              "de.po:7: warning: the header's Language \"de\" gives the head [de_DE], the POSIX "
              "locale name, with gettext's principal territory of \"de\" (an X-Quorvel-Locale "
              "field in the header chooses another head)\n"
              "de.po: 11 entries converted; left out: 1 fuzzy, 1 untranslated (the program "
              "shows its fallback text for them)\n");

    // Every entry converted looks up to exactly its msgstr through the library; the forms
    // of the plural entry (German: msgstr[0] one, msgstr[1] other) in its branch.
    PoCatalog catalog = ReadCatalog(dir / "de.po");
    // looked counts the entries checked through the library, which must match the 11 of the
    // summary.
    size_t looked = 0;
    for (const PoMessage& message : catalog.messages) {
        // The header, obsolete, fuzzy and untranslated entries are the ones not converted, so they
        // are skipped here.
        if (message.IsHeader() || message.obsolete || message.Fuzzy() || message.Untranslated()) {
            continue;
        }
        SCOPED_TRACE(message.id);
        // A plural entry becomes a branch named by its msgid under its context path, with
        // msgstr[0] under "one" and msgstr[1] under "other".
        if (message.IsPlural()) {
            BranchPath branch = PathOf(message.context);
            branch.push_back(Wide(message.id));
            EXPECT_EQ(LibraryText(dir / "de.lang", branch, L"one"), Wide(message.texts[0]));
            EXPECT_EQ(LibraryText(dir / "de.lang", branch, L"other"), Wide(message.texts[1]));
        } else {
            EXPECT_EQ(LibraryText(dir / "de.lang", PathOf(message.context), Wide(message.id)),
                      Wide(message.texts[0]));
        }
        ++looked;
    }
    EXPECT_EQ(looked, 11u);
    EXPECT_EQ(quorvel_test::LibraryReading(dir / "de.lang")->locale, L"de_DE");

    // Back into the translator's catalog: every field of every entry as it was, in
    // gettext's own layout byte for byte.
    converted = Convert(dir / "de.lang", dir / "back.po", Options({}, dir / "de.po"));
    ASSERT_EQ(converted.status, 0) << converted.messages;
    EXPECT_EQ(converted.messages, "");
    ExpectSameCatalog(catalog, ReadCatalog(dir / "back.po"));
    EXPECT_EQ(ReadBytes(dir / "back.po"), quorvel_test::kGermanCatalog);
    // msgcmp with --use-fuzzy and --use-untranslated also compares back.po against de.po.
    RunGettext(QUORVEL_MSGCMP, "--use-fuzzy --use-untranslated " + ShellWord(dir / "back.po") +
                                   " " + ShellWord(dir / "de.po"));
    ExpectMsgfmtAccepts(dir / "back.po");
}

// The shipped American English and German files, and the German catalog as a translator
// leaves it: comments, a fuzzy entry with its previous msgid, an obsolete entry, header
// fields of their own.
struct BilingualFixture {
    // The German file is converted against the English reference into a bilingual catalog, and the
    // edits give it a translator's state. That means a comment on OK and a fuzzy Cancel with
    // previous context and msgid. It also gets a translated hint with an extracted comment, an
    // obsolete Help entry and a header field.
    explicit BilingualFixture(const TempDir& dir)
        : english(quorvel_test::LangDir() + "/en_US.lang"), po(dir / "de.po") {
        Converted made = Convert(quorvel_test::LangDir() + "/de_DE.lang", po, Options(english, {}));
        EXPECT_EQ(made.status, 0) << made.messages;
        PoCatalog catalog = ReadCatalog(po);
        // Entry finds a message by the context and msgid strings shown; here the context holds the
        // bracketed branch path and tag.
        PoMessage& ok = Entry(catalog, "[OK]", "OK");
        ok.comments.push_back(" Wie im Betriebssystem");
        PoMessage& cancel = Entry(catalog, "[Cancel]", "Cancel");
        cancel.SetFlag("fuzzy", true);
        cancel.previousContext = "[Cancel]";
        cancel.previousId = "Abort";
        PoMessage& hint =
            Entry(catalog, "[Form2][Buttons][OK->Hint]", "Keep the language you clicked.");
        // The hint's msgstr held the English text until here; this gives it a German translation.
        hint.texts[0] = "Die angeklickte Sprache behalten.";
        hint.extracted.push_back(" Tooltip of the OK button");
        PoMessage gone;
        gone.context = "[Help]";
        gone.id = "Help";
        gone.texts = {"Hilfe"};
        gone.obsolete = true;
        catalog.messages.push_back(gone);
        LANGTOOL_Quorvel::SetHeaderField(*catalog.Header(), "Last-Translator",
                                         "Anna Beispiel <anna@example.org>");
        // The edited catalog replaces de.po, which every test using the fixture reads.
        WriteCatalog(po, catalog);
    }
    std::string english;
    std::string po;
};

TEST(PoCatalogs, ABilingualCatalogComesBackWithTheTranslatorsState) {
    TempDir dir("quorvel_po_catalog");
    BilingualFixture fixture(dir);
    // The edited catalog must still pass msgfmt before it is converted.
    ExpectMsgfmtAccepts(fixture.po);
    Converted converted = Convert(fixture.po, dir / "de.lang");
    ASSERT_EQ(converted.status, 0) << converted.messages;
    // Eleven entries go in; the fuzzy Cancel is left out, and two entries are untranslated.
    EXPECT_EQ(WithoutFolder(converted.messages, dir),
              "de.po: 11 entries converted; left out: 1 fuzzy, 2 untranslated (the program shows "
              "its fallback text for them)\n");
    EXPECT_EQ(LibraryText(dir / "de.lang", {L"Form2", L"Buttons"}, L"OK->Hint"),
              L"Die angeklickte Sprache behalten.");
    // A fuzzy entry is left out, so the library finds no text for Cancel.
    EXPECT_EQ(LibraryText(dir / "de.lang", {}, L"Cancel"), std::nullopt);  // fuzzy: left out
    EXPECT_EQ(LibraryText(dir / "de.lang", {}, L"OK"), L"OK");

    // With the same reference and the fixture's catalog as update, the way back reproduces the
    // catalog byte for byte. Comments, the fuzzy state, the previous msgid, the obsolete entry and
    // the header field all come back.
    converted = Convert(dir / "de.lang", dir / "back.po", Options(fixture.english, fixture.po));
    ASSERT_EQ(converted.status, 0) << converted.messages;
    EXPECT_EQ(converted.messages, "");
    ExpectSameCatalog(ReadCatalog(fixture.po), ReadCatalog(dir / "back.po"));
    EXPECT_EQ(ReadBytes(dir / "back.po"), ReadBytes(fixture.po));
}

// English texts changed, a tag removed and one added: the update gives what msgmerge
// gives for the same change, with the template made from the new English file.
TEST(PoCatalogs, AnUpdateFollowsTheReferenceAsMsgmergeDoes) {
    TempDir dir("quorvel_po_catalog");
    BilingualFixture fixture(dir);
    std::filesystem::create_directory(dir / "new");
    std::string newEnglish = dir / "new/en_US.lang";
    // Against the shipped English this one changes the texts of Cancel and Memo1, drops &File and
    // adds Zoom.
    WriteBytes(newEnglish,
               LangBytes(u"(English)\n[en_US]\n{\n"
                         u"  [Form1->Caption]=\"Quorvel Demonstration\"\n"
                         u"  [OK]=\"OK\"\n"
                         u"  [Cancel]=\"Cancel the choice\"\n"
                         u"  [Memo1]=\"Hello! These words come from the English language file.\"\n"
                         u"  [Zoom]=\"Magnification\"\n"
                         u"  [Form2]\n  {\n    [Buttons]\n    {\n"
                         u"      [OK->Hint]=\"Keep the language you clicked.\"\n"
                         u"    }\n  }\n}\n"));
    // ours takes a translator's round: .po to .lang, then back with the new English as reference
    // and the old catalog as update.
    ASSERT_EQ(Convert(fixture.po, dir / "de.lang").status, 0);
    Converted ours = Convert(dir / "de.lang", dir / "ours.po", Options(newEnglish, fixture.po));
    ASSERT_EQ(ours.status, 0) << ours.messages;
    ExpectMsgfmtAccepts(dir / "ours.po");
    // msgmerge's template is made from the same new English, so both sides start from the same
    // tags.
    ASSERT_EQ(Convert(newEnglish, dir / "en.pot").status, 0);
    // --previous makes msgmerge record previous msgids, a field compared below.
    RunGettext(QUORVEL_MSGMERGE, "--quiet --previous -o " + ShellWord(dir / "theirs.po") + " " +
                                     ShellWord(fixture.po) + " " + ShellWord(dir / "en.pot"));

    PoCatalog ourCatalog = ReadCatalog(dir / "ours.po");
    PoCatalog theirCatalog = ReadCatalog(dir / "theirs.po");
    // Apart from [Cancel]: its translation was fuzzy already, and msgmerge, which never
    // takes a fuzzy entry as a match, leaves the entry untranslated and makes the old one
    // obsolete; the update keeps the translation where it was, fuzzy, with the text it
    // was made for as its previous msgid.
    auto byContext = [](const PoCatalog& catalog, bool obsolete) {
        std::map<std::string, const PoMessage*> entries;
        for (const PoMessage& message : catalog.messages) {
            if (!message.IsHeader() && message.obsolete == obsolete &&
                message.context != "[Cancel]") {
                entries[message.context.value_or("")] = &message;
            }
        }
        return entries;
    };
    for (bool obsolete : {false, true}) {
        auto mine = byContext(ourCatalog, obsolete);
        auto theirs = byContext(theirCatalog, obsolete);
        // Equal counts first, so that each of msgmerge's entries matched below accounts for one of
        // ours.
        ASSERT_EQ(mine.size(), theirs.size()) << (obsolete ? "obsolete" : "active");
        for (const auto& [context, message] : theirs) {
            SCOPED_TRACE(context);
            ASSERT_EQ(mine.count(context), 1u);
            const PoMessage& our = *mine[context];
            EXPECT_EQ(our.id, message->id);
            EXPECT_EQ(our.texts, message->texts);
            EXPECT_EQ(our.Fuzzy(), message->Fuzzy());
            EXPECT_EQ(our.previousId, message->previousId);
            EXPECT_EQ(our.comments, message->comments);
        }
    }
    const PoMessage& cancel = Entry(ourCatalog, "[Cancel]", "Cancel the choice");
    EXPECT_TRUE(cancel.Fuzzy());
    EXPECT_EQ(cancel.previousId, "Abort");  // the first previous text stays while fuzzy
    const PoMessage& memo =
        Entry(ourCatalog, "[Memo1]", "Hello! These words come from the English language file.");
    // Memo1's English changed, so its German is kept but turns fuzzy with the old English as
    // previous msgid.
    EXPECT_TRUE(memo.Fuzzy());
    EXPECT_EQ(memo.previousId,
              "Hello! These words come from the English (United States) language file.");
    EXPECT_EQ(memo.texts[0], "Hallo! Dieser Text stammt aus der deutschen Sprachdatei.");
    // &File, gone from the reference, becomes obsolete; Zoom, new, stays untranslated.
    EXPECT_TRUE(Entry(ourCatalog, "[&File]", "&File").obsolete);
    EXPECT_TRUE(Entry(ourCatalog, "[Zoom]", "Magnification").Untranslated());
    EXPECT_EQ(Entry(ourCatalog, "[OK]", "OK").comments,
              std::vector<std::string>{" Wie im Betriebssystem"});
    // msgmerge's catalog converts as well as ours.
    Converted merged = Convert(dir / "theirs.po", dir / "merged.lang");
    EXPECT_EQ(merged.status, 0) << merged.messages;
    EXPECT_EQ(LibraryText(dir / "merged.lang", {}, L"OK"), L"OK");
}

// template → msginit → a translator's edits → language file: the head is the new
// language's, not the template's.
TEST(PoCatalogs, ANewLanguageBegunFromTheTemplateGetsItsOwnHead) {
    TempDir dir("quorvel_po_catalog");
    std::string english = quorvel_test::LangDir() + "/en_US.lang";
    ASSERT_EQ(Convert(english, dir / "app.pot").status, 0);
    ExpectMsgfmtAccepts(dir / "app.pot");
    // msginit starts fr.po for fr_FR from the template; --no-translator keeps it from asking for
    // translator details.
    RunGettext(QUORVEL_MSGINIT, "--no-translator --locale=fr_FR -i " + ShellWord(dir / "app.pot") +
                                    " -o " + ShellWord(dir / "fr.po"));
    PoCatalog catalog = ReadCatalog(dir / "fr.po");
    for (PoMessage& message : catalog.messages) {
        if (!message.IsHeader()) {
            // Every form of every entry becomes "FR " plus the msgid, so each text can be
            // predicted from its English.
            for (std::string& text : message.texts) {
                text = "FR " + message.id;
            }
        }
    }
    LANGTOOL_Quorvel::SetHeaderField(*catalog.Header(), "X-Quorvel-Display-Name", "Français");
    WriteCatalog(dir / "fr.po", catalog);
    ExpectMsgfmtAccepts(dir / "fr.po");

    // All 14 entries are translated now and convert; the head comes from Language "fr".
    Converted converted = Convert(dir / "fr.po", dir / "fr_FR.lang");
    ASSERT_EQ(converted.status, 0) << converted.messages;
    EXPECT_EQ(WithoutFolder(converted.messages, dir),
              "fr.po:2: warning: the header's Language \"fr\" gives the head [fr_FR], the POSIX "
              "locale name, with gettext's principal territory of \"fr\" (an X-Quorvel-Locale "
              "field in the header chooses another head)\n"
              "fr.po: 14 entries converted\n");
    // check of the new file against the English reference must exit 0.
    quorvel_test::Ran check = quorvel_test::RunCommand(std::string(QUORVEL_LANG_PROGRAM) +
                                                       " check " + ShellWord(dir / "fr_FR.lang") +
                                                       " --reference " + ShellWord(english));
    EXPECT_EQ(check.status, 0) << check.output;
    std::unique_ptr<LANGTOOL_Quorvel::Reading> reading =
        quorvel_test::LibraryReading(dir / "fr_FR.lang");
    // The head is fr_FR from Language, not the template's, and the display name comes from the
    // added header field.
    EXPECT_EQ(reading->locale, L"fr_FR");
    EXPECT_EQ(reading->displayName, L"Français");
    EXPECT_EQ(LibraryText(dir / "fr_FR.lang", {L"Form2", L"Buttons"}, L"Cancel->Hint"),
              L"FR Return to the language of your locale.");
}

TEST(PoCatalogs, TheHeaderGivesTheHead) {
    struct Case {
        const char* what;
        const char* fields;
        const wchar_t* locale;
        const wchar_t* displayName;
        const char* messages;  // before the summary
    };
    // An X-Quorvel-Locale that is no locale of Language's language is dropped, with the display
    // name too. de_CH is kept because it is a German locale, and with no Language the
    // X-Quorvel-Locale is taken as it stands.
    const Case cases[] = {
        {"a template's locale under msginit's Language",
         "Language: fr\\nX-Quorvel-Locale: en_US\\nX-Quorvel-Display-Name: English\\n", L"fr_FR",
         L"",
         "in.po:1: warning: the header's X-Quorvel-Locale \"en_US\" names no locale of its "
         "Language \"fr\": it came from the template this file was made from (msginit sets "
         "Language, never an X- field), so it is ignored, and X-Quorvel-Display-Name "
         "\"English\" with it\n"
         "in.po:1: warning: the header's Language \"fr\" gives the head [fr_FR], the POSIX "
         "locale name, with gettext's principal territory of \"fr\" (an X-Quorvel-Locale field "
         "in the header chooses another head)\n"},
        {"a locale of the Language's language", "Language: de\\nX-Quorvel-Locale: de_CH\\n",
         L"de_CH", L"", ""},
        {"the POSIX form of the Language",
         "Language: sr@latin\\nX-Quorvel-Locale: sr_RS@latin\\nX-Quorvel-Display-Name: Srpski\\n",
         L"sr_RS@latin", L"Srpski", ""},
        {"no Language", "X-Quorvel-Locale: English_United\\n", L"English_United", L"",
         "in.po: warning: the head [English_United] fits no locale installed here or known to "
         "glibc\n"},
        {"a BCP 47 name", "Language: zh-Hant\\n", L"zh_TW", L"",
         "in.po:1: warning: the header's Language \"zh-Hant\" gives the head [zh_TW], the POSIX "
         "locale name, with the script Hant as glibc writes it (an X-Quorvel-Locale field in "
         "the header chooses another head)\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Each case gets its own folder, so one case's out.lang never meets the next.
        TempDir dir("quorvel_po_catalog");
        // The fields go into the header's msgstr, where each "\\n" becomes a \n escape; the
        // catalog then holds the single entry A → a, so the summary reads 1 entry.
        WriteBytes(dir / "in.po", std::string("msgid \"\"\nmsgstr \"") + test.fields +
                                      "\"\n\nmsgid \"A\"\nmsgstr \"a\"\n");
        Converted converted = Convert(dir / "in.po", dir / "out.lang");
        ASSERT_EQ(converted.status, 0) << converted.messages;
        EXPECT_EQ(WithoutFolder(converted.messages, dir),
                  std::string(test.messages) + "in.po: 1 entry converted\n");
        std::unique_ptr<LANGTOOL_Quorvel::Reading> reading =
            quorvel_test::LibraryReading(dir / "out.lang");
        EXPECT_EQ(reading->locale, test.locale);
        EXPECT_EQ(reading->displayName, test.displayName);
    }
}

}  // namespace

// A .po that quorvel-lang 1.0 wrote (msgid the tag, msgctxt the branch path in brackets,
// X-Quorvel-Locale, no X-Quorvel-Tags) still converts to the branches it came from, and
// cannot be updated in place.
TEST(PoCatalogs, ACatalogInTheFirstToolsFormKeepsItsBranches) {
    TempDir dir("quorvel_po_catalog");
    // In this form msgctxt holds the branch path in brackets, "[Form2][Buttons]", and msgid the
    // tag; the header has X-Quorvel-Locale but no X-Quorvel-Tags.
    const std::string po =
        "# de_DE.lang, converted by quorvel-lang.\n"
        "msgid \"\"\nmsgstr \"\"\n"
        "\"Language: de_DE\\n\"\n"
        "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
        "\"X-Quorvel-Locale: de_DE\\n\"\n"
        "\"X-Quorvel-Display-Name: Deutsch\\n\"\n\n"
        "msgid \"Memo1\"\nmsgstr \"Hallo\"\n\n"
        "msgctxt \"[Form2][Buttons]\"\nmsgid \"OK\"\nmsgstr \"Gut\"\n";
    dir.Write("old.po", po);
    Converted converted = Convert(dir / "old.po", dir / "de_DE.lang");
    ASSERT_EQ(converted.status, 0) << converted.messages;
    // Conversion succeeds, but the messages name the form the catalog was written in.
    EXPECT_NE(converted.messages.find("quorvel-lang 1.0"), std::string::npos) << converted.messages;
    EXPECT_EQ(LibraryText(dir / "de_DE.lang", {}, L"Memo1"), L"Hallo");
    // The bracketed msgctxt becomes the branches Form2 > Buttons.
    EXPECT_EQ(LibraryText(dir / "de_DE.lang", {L"Form2", L"Buttons"}, L"OK"), L"Gut");

    // Only update is set; using this catalog as the update must fail with a non-zero status and a
    // message naming the same form.
    ConvertOptions update;
    update.update = dir / "old.po";
    Converted refused = Convert(dir / "de_DE.lang", dir / "new.po", update);
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.messages.find("quorvel-lang 1.0"), std::string::npos) << refused.messages;
}

#pragma once
// How the texts of a language stand in a gettext catalog, both ways, and how a
// translator's catalog takes a language file's changes without losing its own state.
//
// A catalog has one of two forms:
// - bilingual: what this tool writes when it is given a reference language, and every
//   template. msgctxt holds the tag with its branch path, each name in brackets
//   ("[OK]", "[Form2][OK->Hint]"; a "\" or "]" inside a name written "\\" or "\]"),
//   msgid the reference (English) text and msgstr the translation, so that translators,
//   msgmerge and msgfmt --check see the English. The header says so:
//   "X-Quorvel-Tags: msgctxt".
// - gettext's own: any other catalog, and what this tool writes without a reference.
//   msgid is the tag (a program moving from gettext keeps its _("...") strings as tags)
//   and msgctxt the branch path, names joined by "/" ("Stock label", "Form2/Buttons"),
//   as the text of a context is looked up; entries of the top level have none.
// The header's Language gives the locale name of the language file's head, unless an
// X-Quorvel-Locale field names it for this file; X-Quorvel-Display-Name holds the
// display name.
//
// A plural entry (msgid_plural, msgstr[0..n]) is carried by the catalog but not yet
// converted: in a language file a plural message is a branch named by its tag whose
// entries are named by CLDR plural categories ([one], [few], [other]...), and mapping
// msgstr indices to categories needs the language's plural rules.

#include <string>
#include <vector>

#include "language.h"
#include "po.h"

namespace LANGTOOL_Quorvel {

enum class PoForm { Bilingual, Gettext };

PoForm FormOf(const PoCatalog& catalog);

// What a conversion found.
struct ConversionFindings {
    std::vector<Finding> invalid;   // entries that cannot be converted, one each
    std::vector<Finding> warnings;  // converted all the same
    std::vector<Finding> errors;    // what stops the whole conversion
};

// ---- catalog → language ----

struct LanguageFromCatalog {
    Language language;  // every entry that can be converted
    ConversionFindings findings;
    size_t converted = 0;
    size_t fuzzy = 0;         // fuzzy entries (left out, or included with keepFuzzy)
    size_t untranslated = 0;  // entries with an empty msgstr, left out
};

// The language of a catalog. Obsolete entries are skipped; untranslated ones left out,
// and fuzzy ones unless `keepFuzzy`, so that the program's fallback shows the reference
// text for them.
LanguageFromCatalog LanguageOfCatalog(const PoCatalog& catalog, bool keepFuzzy);

// ---- language → catalog ----

struct CatalogFromLanguage {
    PoCatalog catalog;
    ConversionFindings findings;  // `invalid`: entries left out of `catalog`
};

// The catalog of a translation, made from the file named `source`: bilingual when
// `reference` (from the file `referenceSource`) is given — its entries in its order,
// the translation's texts as msgstr, empty where it has none, tags only the translation
// has as obsolete entries — else in gettext's form.
CatalogFromLanguage CatalogOfLanguage(const Language& translation, const std::string& source,
                                      const Language* reference,
                                      const std::string& referenceSource);
// The template (.pot) of a reference language: bilingual, every msgstr empty, and no
// locale or display name in the header, which a new language would inherit.
CatalogFromLanguage TemplateOfLanguage(const Language& reference, const std::string& source);

// `fresh` merged into a translator's catalog, as msgmerge merges a template into one:
// the translator's comments, flags, references to other files, previous msgids,
// obsolete entries and header stay; an entry takes the fresh msgstr where the language
// file has a text, and keeps its own otherwise (fuzzy and untranslated entries, which
// the language file leaves out); references to the converted file are renewed. In the
// bilingual form the reference decides which entries are active, in its order: an entry
// whose reference text changed becomes fuzzy with the old text as its previous msgid,
// an entry the reference no longer has becomes obsolete. In gettext's form every entry
// stays in its place and tags the catalog lacks come at the end.
CatalogFromLanguage UpdateCatalog(const PoCatalog& existing, CatalogFromLanguage fresh);

// Entries msgfmt --check rejects: a translation that begins or ends with a line end where
// its msgid does not, or the reverse.
std::vector<Finding> MsgfmtCheckWarnings(const PoCatalog& catalog);

}  // namespace LANGTOOL_Quorvel

#pragma once
// Plural messages between a language file and a gettext catalog.
//
// In a language file a plural message is a branch whose entries are all named by CLDR
// plural categories and which holds no branch:
//     [Files]
//     {
//       [one]="{0} Datei"
//       [other]="{0} Dateien"
//     }
// In a catalog it is one plural entry (msgid_plural, msgstr[0..n-1]) whose indices stand
// for categories as the header's Plural-Forms sorts the numbers of the language. The
// forms gettext has no index for — those only fractions take, such as Russian's and
// Polish's [other] — are kept in translator comments of the entry, written as in a
// language file with the text as a PO string:
//     # [other]="{0} файла"
// msgmerge, msgcat and PO editors keep translator comments, so these forms survive
// every round through gettext's tools.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <quorvel/messages/plural.h>

#include "language.h"
#include "po.h"

namespace LANGTOOL_Quorvel {

using quorvel::PluralCategory;

// How the msgstr indices of a catalog's plural entries stand for categories.
struct PluralLayout {
    std::vector<PluralCategory> categories;  // index -> category, all different
    std::string pluralForms;                 // the Plural-Forms value

    bool Holds(PluralCategory category) const;
};

// The layout of gettext's Plural-Forms made from the CLDR rules of the locale's language;
// nothing when the name is one ICU cannot read, with `why` set.
std::optional<PluralLayout> StandardLayout(const std::string& locale, std::string& why);

// The layout of a catalog of the language `locale`, as its header's Plural-Forms gives it.
struct CatalogLayout {
    std::optional<PluralLayout> layout;  // nothing: its plural entries cannot be converted
    std::string refusal;                 // then why, for each entry's finding
    std::vector<Finding> warnings;       // about the header
    bool fromHeader = false;             // the header has a Plural-Forms
};
// Without Plural-Forms the language's standard layout, with a warning. Where the header's
// and CLDR's rules disagree for some n from 0 to 10,000, a warning names the first such n;
// the indices are still read when each stands for the category most of its numbers take,
// no two alike and every category of those numbers among them.
CatalogLayout LayoutOfCatalog(const PoMessage* header, const std::string& locale);

using PluralTexts = std::map<PluralCategory, std::string>;

// The texts of a plural entry by category: msgstr[i] for layout.categories[i], the other
// categories from its form comments. Empty texts are left out.
PluralTexts TextsOf(const PoMessage& entry, const PluralLayout& layout);
// Sets a plural entry's msgstr by the layout (empty where `texts` has none) and its form
// comments to the texts of the categories the layout has no index for.
void SetTexts(PoMessage& entry, const PluralTexts& texts, const PluralLayout& layout);
// The entry without form comments (for an entry that is no plural entry any more).
void RemoveFormComments(PoMessage& entry);

// The tag of a category's form in a plural message: "one", "few"...
Units TagOfCategory(PluralCategory category);

// A language's entries as a catalog has them: each plain entry, and each plural message
// as one, in the place of its first form.
struct CatalogItem {
    BranchPath path;  // the branch holding the tag (of a plural message: its branch's)
    Units tag;        // of a plural message: the name of its branch
    size_t line = 0;
    const LangEntry* entry = nullptr;                  // a plain entry
    std::map<PluralCategory, const LangEntry*> forms;  // a plural message's

    bool IsPlural() const { return entry == nullptr; }
    BranchPath FormsPath() const;  // the plural message's branch
};
std::vector<CatalogItem> CatalogItemsOf(const Language& language);

}  // namespace LANGTOOL_Quorvel

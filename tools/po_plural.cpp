/*
 * Converts plural messages between language files and gettext catalogs. LayoutOfCatalog settles
 * which CLDR category each msgstr index stands for. It uses the locale's standard layout when the
 * header has no Plural-Forms, or has one equal to the standard apart from blanks and a final ";".
 * Otherwise it parses the header's expression and checks it against CLDR's rules: where they
 * disagree, each index gets the category most numbers up to 10,000 give it, and indices only
 * larger numbers reach are filled from powers of ten. TextsOf and SetTexts then move texts between
 * msgstr indices and " [category]=" translator comments by that layout. CatalogItemsOf turns each
 * plural branch of a language into one item.
 */
#include "po_plural.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <stdexcept>

#include <quorvel/messages/gettext_plural.h>

namespace LANGTOOL_Quorvel {

namespace {

using quorvel::PluralForms;
using quorvel::PluralRules;

// Every number from 0 to this bound, inclusive (10,001 numbers), is evaluated under both the
// header's expression and CLDR's rules; larger numbers are only tried by FillFromLargeNumbers.
constexpr std::uint64_t kLastCompared = 10'000;

// The bracketed category name, such as "[few]", as written in form comments and in the warnings
// about a layout.
std::string TagText(PluralCategory category) {
    return "[" + std::string(quorvel::to_string(category)) + "]";
}

// Only std::invalid_argument is caught, so any other failure of PluralRules propagates to the
// caller; on this one `why` gets the reason and nothing is returned.
std::optional<PluralRules> RulesOf(const std::string& locale, std::string& why) {
    try {
        return PluralRules(locale);
    } catch (const std::invalid_argument& error) {
        why = "the locale name \"" + locale + "\" gives no language for plural rules (" +
              error.what() + ")";
        return std::nullopt;
    }
}

// Only std::runtime_error from gettext_plurals is caught; `why` is overwritten with its reason,
// which LayoutOfCatalog then uses as its refusal.
std::optional<PluralLayout> StandardOf(const PluralRules& rules, std::string& why) {
    try {
        quorvel::GettextPlurals made = quorvel::gettext_plurals(rules);
        return PluralLayout{made.categories, made.header};
    } catch (const std::runtime_error& error) {
        why = std::string("no Plural-Forms can be made from the language's rules (") +
              error.what() + ")";
        return std::nullopt;
    }
}

// The text without blanks, and without a last ";".
std::string Compact(const std::string& text) {
    // Lets a header value match the standard one however it is spaced: "nplurals=2; plural=(n !=
    // 1);" and "nplurals=2;plural=(n!=1)" both become "nplurals=2;plural=(n!=1)". Only one
    // trailing ";" is dropped.
    std::string out;
    std::copy_if(text.begin(), text.end(), std::back_inserter(out),
                 [](char c) { return c != ' ' && c != '\t' && c != '\n'; });
    if (!out.empty() && out.back() == ';') {
        out.pop_back();
    }
    return out;
}

using IndexCategories = std::vector<std::optional<PluralCategory>>;

// Index -> the category most numbers from 0 to kLastCompared with that index take (no
// category where two tie), and every category those numbers take; nothing when the
// expression fails for one of them (a division by zero, an index past nplurals).
std::optional<std::pair<IndexCategories, std::set<PluralCategory>>> MostCommonCategories(
    const PluralForms& forms, const PluralRules& rules) {
    using Counts = std::array<size_t, quorvel::kPluralCategoryCount>;
    // One row per msgstr index and one column per category, indexed by the category's enum value,
    // all zero at the start.
    std::vector<Counts> counts(forms.nplurals(), Counts{});
    std::set<PluralCategory> taken;
    for (std::uint64_t n = 0; n <= kLastCompared; ++n) {
        std::optional<std::uint64_t> index = forms.evaluate(n);
        // A single failing number makes the whole result nothing, so LayoutOfCatalog ends with no
        // categories and no layout.
        if (!index || *index >= forms.nplurals()) {
            return std::nullopt;
        }
        PluralCategory category = rules.select(n);
        ++counts[*index][static_cast<size_t>(category)];
        taken.insert(category);
    }
    IndexCategories categories(forms.nplurals());
    for (size_t index = 0; index < counts.size(); ++index) {
        const Counts& of = counts[index];
        auto most = std::max_element(of.begin(), of.end());
        // An index no number reached (all zeros) or with a tie stays without a category. For
        // example, counts of one=5 and few=5 give no category, and FillFromLargeNumbers may fill
        // that index later.
        if (*most > 0 && std::count(of.begin(), of.end(), *most) == 1) {
            // The column's position is the category's enum value, the inverse of the cast used
            // when counting.
            categories[index] = static_cast<PluralCategory>(most - of.begin());
        }
    }
    return std::make_pair(categories, taken);
}

// Indices no number up to kLastCompared reaches (French "many" is first 1,000,000) given
// the category CLDR gives a larger number that reaches them, where that category has no
// index yet.
void FillFromLargeNumbers(const PluralForms& forms, const PluralRules& rules,
                          IndexCategories& categories) {
    // Tries 1 to 9 times each power of ten from 10^4 to 10^18, 135 numbers in rising order.
    // 9×10^18 still fits in 64 bits, and the loop ends when power becomes 10^19.
    for (std::uint64_t power = kLastCompared; power <= 1'000'000'000'000'000'000u; power *= 10) {
        for (std::uint64_t digit = 1; digit <= 9; ++digit) {
            std::uint64_t n = digit * power;
            std::optional<std::uint64_t> index = forms.evaluate(n);
            PluralCategory category = rules.select(n);
            // A smaller number wins because numbers come in rising order. An index that already
            // has a category is not changed, a category already given to another index is not used
            // twice, and a failed or out-of-range evaluation is skipped.
            if (index && *index < categories.size() && !categories[*index] &&
                std::find(categories.begin(), categories.end(), category) == categories.end()) {
                categories[*index] = category;
            }
        }
    }
}

// The layout when every index has a category, no two alike, and every category of
// `taken` has an index.
std::optional<PluralLayout> LayoutOf(const IndexCategories& categories,
                                     const std::set<PluralCategory>& taken,
                                     const std::string& pluralForms) {
    // The layout keeps the header's own Plural-Forms text, not the standard one.
    PluralLayout layout{{}, pluralForms};
    for (const std::optional<PluralCategory>& category : categories) {
        // A missing category or a second index with the same category leaves the indices without a
        // reading.
        if (!category || layout.Holds(*category)) {
            return std::nullopt;
        }
        layout.categories.push_back(*category);
    }
    // `taken` is filled only when the header and CLDR disagree, so when they agree this check has
    // nothing to test.
    for (PluralCategory category : taken) {
        if (!layout.Holds(category)) {
            return std::nullopt;
        }
    }
    return layout;
}

// "msgstr[0] as [one], msgstr[1] as [few]".
std::string IndicesAsCategories(const PluralLayout& layout) {
    std::string text;
    // For categories [one, few, many] this gives "msgstr[0] as [one], msgstr[1] as [few],
    // msgstr[2] as [many]".
    for (size_t i = 0; i < layout.categories.size(); ++i) {
        text += (i > 0 ? ", msgstr[" : "msgstr[") + std::to_string(i) + "] as " +
                TagText(layout.categories[i]);
    }
    return text;
}

// A translator comment that holds a form: " [other]=\"text\"".
std::optional<std::pair<PluralCategory, std::string>> FormComment(const std::string& comment) {
    // A prefix test: after the "#" of a translator comment a form comment starts with a blank and
    // "[".
    if (comment.rfind(" [", 0) != 0) {
        return std::nullopt;
    }
    // The category name lies between the "[" at offset 2 and the first "]=\"" after it; an unknown
    // name makes the comment an ordinary one.
    size_t close = comment.find("]=\"", 2);
    std::optional<PluralCategory> category =
        close == std::string::npos
            ? std::nullopt
            : quorvel::plural_category_from_name(comment.substr(2, close - 2));
    if (!category) {
        return std::nullopt;
    }
    // Starts at the opening quote, two units past the "]".
    std::string quoted = comment.substr(close + 2);
    quoted.erase(quoted.find_last_not_of(" \t") + 1);
    std::string error;
    // A quoted text that cannot be unquoted makes the line an ordinary comment, so
    // RemoveFormComments also keeps it.
    std::string text = UnquotedString(quoted, error);
    if (!error.empty()) {
        return std::nullopt;
    }
    return std::make_pair(*category, text);
}

// Walks the tree depth first, building `path` in place and restoring it after each branch. A
// plural branch is recorded by its full path and not descended into.
void CollectPluralBranches(const CatalogTree& tree, BranchPath& path,
                           std::set<BranchPath>& plural) {
    for (const auto& [name, branch] : tree.branches) {
        path.push_back(name);
        if (IsPluralMessage(branch)) {
            plural.insert(path);
        } else {
            CollectPluralBranches(branch, path, plural);
        }
        path.pop_back();
    }
}

}  // namespace

bool PluralLayout::Holds(PluralCategory category) const {
    return std::find(categories.begin(), categories.end(), category) != categories.end();
}

// `why` is set by whichever step fails first: reading the locale's rules, or making Plural-Forms
// from them.
std::optional<PluralLayout> StandardLayout(const std::string& locale, std::string& why) {
    std::optional<PluralRules> rules = RulesOf(locale, why);
    return rules ? StandardOf(*rules, why) : std::nullopt;
}

CatalogLayout LayoutOfCatalog(const PoMessage* header, const std::string& locale) {
    CatalogLayout result;
    size_t line = header != nullptr ? header->line : 0;
    // A locale with no rules or no standard Plural-Forms leaves the layout empty, with only the
    // refusal and no warning.
    std::optional<PluralRules> rules = RulesOf(locale, result.refusal);
    std::optional<PluralLayout> standard =
        rules ? StandardOf(*rules, result.refusal) : std::nullopt;
    if (!standard) {
        return result;
    }
    std::optional<std::string> field =
        header != nullptr ? HeaderField(*header, "Plural-Forms") : std::nullopt;
    // Without the field the standard layout is used with a warning, and fromHeader stays false.
    if (!field) {
        result.layout = standard;
        result.warnings.push_back({line,
                                   "the header has no Plural-Forms: the plural entries are "
                                   "read by the standard one of [" +
                                       locale + "], " + standard->pluralForms});
        return result;
    }
    result.fromHeader = true;
    std::string value = Trimmed(*field);
    // Equal apart from blanks, the standard layout is used without a warning.
    if (Compact(value) == Compact(standard->pluralForms)) {
        result.layout = standard;
        return result;
    }
    std::string cannot =
        "its plural entries cannot be converted (give the header the standard "
        "Plural-Forms of [" +
        locale + "], " + standard->pluralForms + " and sort the msgstr of each entry by it)";
    std::optional<PluralForms> forms;
    // Only PluralFormsError is caught here; an unreadable value refuses every plural entry.
    try {
        forms = PluralForms::parse(value);
    } catch (const quorvel::PluralFormsError& error) {
        result.warnings.push_back({line, "the header's Plural-Forms \"" + value +
                                             "\" cannot be read (" + error.what() +
                                             "): " + cannot});
        result.refusal = "the header's Plural-Forms cannot be read";
        return result;
    }
    quorvel::PluralFormsComparison comparison = quorvel::compare_plural_forms(*forms, *rules);
    IndexCategories categories = comparison.categories;
    std::set<PluralCategory> taken;
    // Where the expression agrees with CLDR, the comparison's own index categories are used.
    // Otherwise each index is voted on over 0 to 10,000, and the categories those numbers take
    // must all get an index.
    if (!comparison.agrees()) {
        auto common = MostCommonCategories(*forms, *rules);
        categories = common ? common->first : IndexCategories();
        taken = common ? common->second : taken;
    }
    // Runs in both cases, giving a category to an index no small number reaches, such as one
    // standing for French "many".
    FillFromLargeNumbers(*forms, *rules, categories);
    // Empty categories, from a failed vote, leave no layout.
    result.layout = categories.empty() ? std::nullopt : LayoutOf(categories, taken, value);
    std::string problem =
        comparison.agrees()
            ? "the header's Plural-Forms \"" + value + "\" has an index that no number takes"
            : "the header's Plural-Forms \"" + value + "\" and CLDR's plural rules of [" + locale +
                  "] disagree, first at " + comparison.reason;
    // Agreement that still yields a complete layout gets no warning; a disagreement that yields
    // one gets a warning naming the indices it reads by.
    if (!result.layout) {
        result.warnings.push_back({line, problem + "; " + cannot});
        result.refusal =
            "the header's Plural-Forms does not fit the plural categories of [" + locale + "]";
    } else if (!comparison.agrees()) {
        result.warnings.push_back({line, problem + "; the plural entries are read with " +
                                             IndicesAsCategories(*result.layout) +
                                             ", the category most numbers of each index take"});
    }
    return result;
}

PluralTexts TextsOf(const PoMessage& entry, const PluralLayout& layout) {
    PluralTexts texts;
    // Only indices the entry and the layout both have are read, so msgstr past the layout's count
    // are dropped. Empty texts are left out.
    for (size_t i = 0; i < std::min(entry.texts.size(), layout.categories.size()); ++i) {
        if (!entry.texts[i].empty()) {
            texts[layout.categories[i]] = entry.texts[i];
        }
    }
    for (const std::string& comment : entry.comments) {
        auto form = FormComment(comment);
        // A form comment for a category the layout gives an index is ignored, so msgstr wins. Of
        // two comments for the same category, the later one wins.
        if (form && !layout.Holds(form->first) && !form->second.empty()) {
            texts[form->first] = form->second;
        }
    }
    return texts;
}

// Old form comments go first, so setting texts again never duplicates them. For example, a layout
// [one, few, many] with texts for one, few, many and other fills three msgstr and adds one "
// [other]=" comment.
void SetTexts(PoMessage& entry, const PluralTexts& texts, const PluralLayout& layout) {
    RemoveFormComments(entry);
    // msgstr always gets exactly one slot per index, empty where `texts` has no category.
    entry.texts.assign(layout.categories.size(), std::string());
    for (size_t i = 0; i < layout.categories.size(); ++i) {
        auto text = texts.find(layout.categories[i]);
        if (text != texts.end()) {
            entry.texts[i] = text->second;
        }
    }
    // The map's order of categories decides the order of the new comments.
    for (const auto& [category, text] : texts) {
        if (!layout.Holds(category) && !text.empty()) {
            entry.comments.push_back(" " + TagText(category) + "=" + QuotedString(text));
        }
    }
}

// Only lines FormComment accepts are removed; malformed ones stay as ordinary comments.
void RemoveFormComments(PoMessage& entry) {
    auto& comments = entry.comments;
    comments.erase(std::remove_if(comments.begin(), comments.end(),
                                  [](const std::string& line) { return FormComment(line); }),
                   comments.end());
}

Units TagOfCategory(PluralCategory category) {
    return Widen(std::string(quorvel::to_string(category)));
}

// The holder's path plus the message's name, the path its forms are stored under.
BranchPath CatalogItem::FormsPath() const {
    BranchPath branch = path;
    branch.push_back(tag);
    return branch;
}

// Items keep the language's entry order. A plural message takes the place, line and position of
// its first form; its later forms only join that item through itemOfBranch.
std::vector<CatalogItem> CatalogItemsOf(const Language& language) {
    std::set<BranchPath> plural;
    BranchPath path;
    CollectPluralBranches(TreeOf(language), path, plural);
    std::vector<CatalogItem> items;
    std::map<BranchPath, size_t> itemOfBranch;
    for (const LangEntry& entry : language.entries) {
        if (plural.count(entry.path) == 0) {
            items.push_back({entry.path, entry.tag, entry.line, &entry, {}});
            continue;
        }
        auto [item, added] = itemOfBranch.emplace(entry.path, items.size());
        if (added) {
            // The holder is the plural branch's path without its last name, which becomes the
            // item's tag.
            BranchPath holder(entry.path.begin(), entry.path.end() - 1);
            items.push_back({holder, entry.path.back(), entry.line, nullptr, {}});
        }
        // The branch passed IsPluralMessage, which requires every entry to be named by a category.
        // A repeated category keeps the entry read last.
        items[item->second].forms[*CategoryOfTag(entry.tag)] = &entry;
    }
    return items;
}

}  // namespace LANGTOOL_Quorvel

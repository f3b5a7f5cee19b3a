/*
 * Turns a read language file into a Language, a flat list of entries, each with its branch path,
 * tag, text and line, plus a list of branch paths, and writes a Language back out as language-file
 * text. ReadsAs checks that reading written text gives the same Language back. TreeOf and
 * AddBranchesOfEntries build the nested and completed forms, and CategoryOfTag and IsPluralMessage
 * recognise branches that are plural messages. LangCannotHold and HeadCannotHold report what a
 * language file cannot hold. WriteLangText builds a LayoutBranch tree in order of first
 * appearance, then lets WriteBranch print it.
 */
#include "language.h"

#include <algorithm>
#include <memory>
#include <set>

namespace LANGTOOL_Quorvel {

namespace {

bool HoldsBracketOrNul(const Units& name) {
    // The explicit length keeps the U+0000 in the set; the literal alone would end before it.
    return name.find_first_of(Units(L"]\0", 2)) != Units::npos;
}

bool HoldsNul(const Units& units) {
    return units.find(L'\0') != Units::npos;
}

// Whether any name or text of the language reads back whole only from a file that
// declares escapes.
bool NeedsEscapes(const Language& language) {
    // One name or text that needs escapes makes WriteLangText escape the whole file.
    auto pathNeeds = [](const BranchPath& path) {
        return std::any_of(path.begin(), path.end(),
                           [](const Units& name) { return NeedsEscapes(name, LangField::Name); });
    };
    return std::any_of(language.branches.begin(), language.branches.end(), pathNeeds) ||
           std::any_of(language.entries.begin(), language.entries.end(),
                       [&pathNeeds](const LangEntry& entry) {
                           return pathNeeds(entry.path) ||
                                  NeedsEscapes(entry.tag, LangField::Name) ||
                                  NeedsEscapes(entry.text, LangField::Text);
                       });
}

struct LayoutBranch {
    Units name;
    std::vector<const LangEntry*> entries;
    std::vector<std::unique_ptr<LayoutBranch>> branches;
    // One flag per entry and child, in the order they were added, so WriteBranch interleaves them
    // as they first came. The entry pointers point into the Language being written.
    std::vector<bool> order;  // true: the next entry, false: the next branch
};

// A child is made and flagged in `order` only on its first use, so a branch sits where it was
// first reached and repeated paths merge into it.
LayoutBranch* ChildBranch(LayoutBranch& parent, const Units& name) {
    for (auto& branch : parent.branches) {
        if (branch->name == name) {
            return branch.get();
        }
    }
    parent.branches.push_back(std::make_unique<LayoutBranch>());
    parent.branches.back()->name = name;
    parent.order.push_back(false);
    return parent.branches.back().get();
}

// Writes the entries and branches of `branch`, names and texts escaped when `escapes`
// (the file declares them).
void WriteBranch(const LayoutBranch& branch, const Units& indent, bool escapes, Units& out) {
    // Two cursors walk `entries` and `branches` as `order` dictates. `order` holds exactly one
    // flag per pushed item, so both stay in range.
    size_t entry = 0;
    size_t child = 0;
    for (bool isEntry : branch.order) {
        if (isEntry) {
            const LangEntry* value = branch.entries[entry++];
            // E.g. tag "a" with text "b" under two spaces of indent gives `  [a]="b"`.
            out += indent + L"[" + WriteLangField(value->tag, escapes) + L"]=\"" +
                   WriteLangField(value->text, escapes) + L"\"\n";
        } else {
            const LayoutBranch& inner = *branch.branches[child++];
            out += indent + L"[" + WriteLangField(inner.name, escapes) + L"]\n" + indent + L"{\n";
            // Each level indents two more spaces.
            WriteBranch(inner, indent + L"  ", escapes, out);
            out += indent + L"}\n";
        }
    }
}

}  // namespace

Language LanguageOf(const Reading& reading) {
    Language language;
    language.displayName = reading.displayName;
    language.locale = reading.trace.headText;
    const Trace& trace = reading.trace;
    for (const TracedValue* value : KeptValues(trace)) {
        // Only the values KeptValues returns become entries, each with the line of its tag.
        language.entries.push_back({trace.PathOf(value->body), Units(value->tag),
                                    Units(value->text), reading.positions.Line(value->tagAt)});
    }
    // Body 0 is not listed as a branch; ReadsAs likewise expects one body more than branches.
    for (size_t body = 1; body < trace.bodies.size(); ++body) {
        language.branches.push_back(trace.PathOf(body));
    }
    return language;
}

bool ReadsAs(const Reading& reading, const Language& language) {
    const Trace& trace = reading.trace;
    size_t kept = 0;
    for (const TracedBody& body : trace.bodies) {
        kept += body.values.size();
    }
    // The counts must match before each entry is looked up by its path and tag with an equal text.
    if (kept != language.entries.size()) {
        return false;
    }
    std::set<BranchPath> branches(language.branches.begin(), language.branches.end());
    for (const LangEntry& entry : language.entries) {
        size_t body = trace.BodyAt(entry.path);
        const TracedValue* value = body == kNowhere ? nullptr : trace.Value(body, entry.tag);
        if (value == nullptr || value->text != entry.text) {
            return false;
        }
        // Every prefix of an entry's path is a branch. Adding stops once the set outgrows the
        // bodies, because the final check fails anyway.
        for (size_t depth = 1; depth <= entry.path.size() && branches.size() < trace.bodies.size();
             ++depth) {
            branches.emplace(entry.path.begin(),
                             entry.path.begin() + static_cast<std::ptrdiff_t>(depth));
        }
    }
    return branches.size() + 1 == trace.bodies.size() &&
           std::all_of(branches.begin(), branches.end(),
                       [&](const BranchPath& path) { return trace.BodyAt(path) != kNowhere; });
}

CatalogTree TreeOf(const Language& language) {
    CatalogTree root;
    // Walking a path creates each missing level, so listed branches exist in the tree even when
    // empty.
    auto at = [&root](const BranchPath& path) {
        CatalogTree* tree = &root;
        for (const Units& name : path) {
            tree = &tree->branches[name];
        }
        return tree;
    };
    for (const BranchPath& path : language.branches) {
        at(path);
    }
    for (const LangEntry& entry : language.entries) {
        at(entry.path)->values.emplace(entry.tag, entry.text);
    }
    return root;
}

void AddBranchesOfEntries(Language& language) {
    std::set<BranchPath> known(language.branches.begin(), language.branches.end());
    for (const LangEntry& entry : language.entries) {
        // A path [a, b] adds [a] and then [a, b], each only if not yet known, after the existing
        // branches.
        for (size_t depth = 1; depth <= entry.path.size(); ++depth) {
            BranchPath branch(entry.path.begin(), entry.path.begin() + depth);
            if (known.insert(branch).second) {
                language.branches.push_back(branch);
            }
        }
    }
}

std::string EntryName(const LangEntry& entry) {
    std::string name;
    for (const Units& branch : entry.path) {
        name += "[" + Quote(branch) + "] > ";
    }
    // E.g. path ["menu"] and tag "open" give [menu] > [open], each part quoted.
    return name + "[" + Quote(entry.tag) + "]";
}

std::optional<quorvel::PluralCategory> CategoryOfTag(const Units& tag) {
    std::string name;
    for (wchar_t unit : tag) {
        // Only ASCII tags can name a category; `<= 0` also rejects U+0000.
        if (unit <= 0 || unit > 0x7F) {
            return std::nullopt;
        }
        name += static_cast<char>(unit);
    }
    return quorvel::plural_category_from_name(name);
}

bool IsPluralMessage(const CatalogTree& branch) {
    return !branch.values.empty() && branch.branches.empty() &&
           std::all_of(branch.values.begin(), branch.values.end(),
                       [](const auto& value) { return CategoryOfTag(value.first).has_value(); });
}

bool IsPluralMessage(const Trace& trace, size_t body) {
    const TracedBody& inner = trace.bodies[body];
    // A body whose branch is kNowhere is never a plural message.
    return inner.branch != kNowhere && !inner.values.empty() && inner.branches.empty() &&
           std::all_of(inner.values.begin(), inner.values.end(), [&](size_t value) {
               return CategoryOfTag(Units(trace.values[value].tag)).has_value();
           });
}

// Only the first U+0000 found is reported, looking at the path names, then the tag, then the text.
std::optional<std::string> LangCannotHold(const LangEntry& entry) {
    for (const Units& name : entry.path) {
        if (HoldsNul(name)) {
            return "the branch name \"" + Quote(name) +
                   "\" holds U+0000, which ends a language file";
        }
    }
    if (HoldsNul(entry.tag)) {
        return "the tag \"" + Quote(entry.tag) + "\" holds U+0000, which ends a language file";
    }
    if (HoldsNul(entry.text)) {
        return "the text of " + EntryName(entry) + " holds U+0000, which ends a language file";
    }
    return std::nullopt;
}

std::vector<Finding> HeadCannotHold(const Language& language) {
    std::vector<Finding> findings;
    if (language.locale.empty()) {
        // Findings of the head carry 0, as they belong to no entry line; both locale findings can
        // come together.
        findings.push_back({0, "an empty locale name would fit every locale"});
    }
    if (HoldsBracketOrNul(language.locale)) {
        findings.push_back(
            {0, "the locale name holds \"]\" or U+0000, which a language file cannot hold"});
    }
    if (language.displayName.find_first_of(Units(L")[\0", 3)) != Units::npos) {
        findings.push_back({0,
                            "the display name holds \")\", \"[\" or U+0000, which a language "
                            "file cannot hold"});
    }
    return findings;
}

Units WriteLangText(const Language& language) {
    LayoutBranch root;
    // Entries go first and build branches in their order. The branch paths then add branches that
    // hold no entries and find the others already made.
    for (const LangEntry& entry : language.entries) {
        LayoutBranch* branch = &root;
        for (const Units& name : entry.path) {
            branch = ChildBranch(*branch, name);
        }
        branch->entries.push_back(&entry);
        branch->order.push_back(true);
    }
    for (const BranchPath& path : language.branches) {
        LayoutBranch* branch = &root;
        for (const Units& name : path) {
            branch = ChildBranch(*branch, name);
        }
    }
    // The text starts with a byte-order mark. The head is written unescaped; HeadCannotHold
    // reports the characters it cannot hold.
    Units out = L"\uFEFF";
    if (!language.displayName.empty()) {
        out += L"(" + language.displayName + L")\n";
    }
    out += L"[" + language.locale + L"]\n{\n";
    bool escapes = NeedsEscapes(language);
    if (escapes) {
        out += EscapesDeclarationLine() + L"\n";
    }
    WriteBranch(root, L"  ", escapes, out);
    return out + L"}\n";
}

}  // namespace LANGTOOL_Quorvel

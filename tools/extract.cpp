/*
 * Turns the tags that a program's sources ask for into a gettext template or a language file.
 * RunExtract scans the sources, and WantedTags merges their uses by branch path and tag. The
 * output's extension then chooses WriteTemplate, NewLanguageFile, or UpdateLanguageFile when the
 * file already exists. An update keeps the file's own text and gathers Edits through LangUpdate:
 * new entries go before the closing brace of the deepest branch of their path the file has, and
 * unused ones are reported and, with prune, removed. Messages counts every error, and any error,
 * or a text that would not read back through the library as the expected catalog, leaves the
 * output unwritten with status 2.
 */
#include "extract.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "check.h"
#include "language.h"
#include "po.h"
#include "po_plural.h"

namespace LANGTOOL_Quorvel {

namespace {

// A tag the sources ask for, once, with every place that asks for it.
struct Wanted {
    BranchPath path;
    Units tag;
    bool plural = false;
    // These point into the scan's `used`, which must outlive this. The first one is the place that
    // errors about the tag point to.
    std::vector<const UsedTag*> uses;
};

// What extract says, in the compilers' form; counts the errors.
class Messages {
  public:
    explicit Messages(std::ostream& out) : out(out) {}

    void Say(const std::string& file, SourcePlace place, Severity severity,
             const std::string& text) {
        out << file;
        if (place.line != 0) {
            out << ":" << place.line << ":" << place.column;
        }
        out << (severity == Severity::Error ? ": error: " : ": warning: ") << text << "\n";
        // Only errors are counted; each writer refuses to write while this is nonzero.
        errors += severity == Severity::Error ? 1 : 0;
    }
    void Line(const std::string& text) { out << text << "\n"; }

    size_t errors = 0;

  private:
    std::ostream& out;
};

std::string PlaceOf(const UsedTag& use) {
    return use.file + ":" + std::to_string(use.place.line);
}

// The tags in the order of their first use. A tag asked for as a text in one place and
// as a plural message in another is an error.
std::vector<Wanted> WantedTags(const SourceScan& scan, Messages& messages) {
    std::vector<Wanted> wanted;
    // Maps each path and tag to its index in `wanted`, so a repeated use joins the first entry,
    // and the first use decides whether the tag is plural.
    std::map<std::pair<BranchPath, Units>, size_t> seen;
    for (const UsedTag& use : scan.used) {
        auto [found, added] = seen.emplace(std::make_pair(use.path, use.tag), wanted.size());
        if (added) {
            wanted.push_back({use.path, use.tag, use.plural, {&use}});
            continue;
        }
        Wanted& first = wanted[found->second];
        if (first.plural != use.plural) {
            messages.Say(use.file, use.place, Severity::Error,
                         Tag(use.tag) + " is asked for as " +
                             (use.plural ? "a plural message" : "a text") + " here and as " +
                             (first.plural ? "a plural message" : "a text") + " at " +
                             PlaceOf(*first.uses[0]));
        }
        // A conflicting use is still kept, so its place appears among the references; the error
        // alone is enough to stop writing.
        first.uses.push_back(&use);
    }
    return wanted;
}

std::string NewTagText(const Wanted& item, const std::string& output) {
    return (item.plural ? "the plural message " : "") + Tag(item.tag) +
           (item.path.empty() ? "" : " " + PlaceName(item.path)) + " is new: added to " +
           BaseName(output) + " with the tag as its text" + (item.plural ? "s" : "") +
           ", to be written there";
}

// ---- a template ----

int WriteTemplate(const std::vector<Wanted>& wanted, const std::string& output,
                  Messages& messages) {
    PoCatalog catalog;
    PoMessage header;
    header.comments.push_back(
        " Tags asked for by the program's sources, extracted by quorvel-lang.");
    header.texts.emplace_back();
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    // The date is taken in UTC to match the "+0000" the format writes after it.
    gmtime_r(&now, &utc);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M+0000", &utc);
    std::string why;
    // If English has no standard layout, Plural-Forms is left empty rather than failing.
    std::optional<PluralLayout> english = StandardLayout("en", why);
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"Project-Id-Version", BaseName(output)},
             {"POT-Creation-Date", date},
             {"PO-Revision-Date", "YEAR-MO-DA HO:MI+ZONE"},
             {"Last-Translator", ""},
             {"Language-Team", ""},
             {"Language", ""},
             {"MIME-Version", "1.0"},
             {"Content-Type", "text/plain; charset=UTF-8"},
             {"Content-Transfer-Encoding", "8bit"},
             {"Plural-Forms", english ? english->pluralForms : ""},
             {"X-Generator", "quorvel-lang"}}) {
        SetHeaderField(header, name, value);
    }
    catalog.messages.push_back(header);
    for (const Wanted& item : wanted) {
        bool slash = std::any_of(item.path.begin(), item.path.end(),
                                 [](const Units& name) { return name.find(L'/') != Units::npos; });
        // Branch names are joined with "/" into the message context, so a name holding "/" could
        // not be told apart from two branches. An empty msgid with no context is the form gettext
        // uses for the header.
        if (slash || (item.path.empty() && item.tag.empty())) {
            messages.Say(item.uses[0]->file, item.uses[0]->place, Severity::Error,
                         Tag(item.tag) +
                             (slash ? " stands in a branch whose name holds \"/\", "
                                    : " is empty at the top level, ") +
                             "which gettext's form of a template cannot hold");
            // The error just reported makes the check below refuse to write the template at all.
            continue;
        }
        PoMessage message;
        for (const UsedTag* use : item.uses) {
            message.references.push_back(" " + PlaceOf(*use));
        }
        std::string context;
        for (const Units& name : item.path) {
            context += (context.empty() ? "" : "/") + ToUtf8(name);
        }
        if (!item.path.empty()) {
            message.context = context;
        }
        message.id = ToUtf8(item.tag);
        // A plural message uses the tag as both msgid and msgid_plural, with two empty texts to
        // fill in.
        if (item.plural) {
            message.idPlural = message.id;
            message.texts = {"", ""};
        } else {
            message.texts = {""};
        }
        catalog.messages.push_back(message);
    }
    // Errors from scanning or from WantedTags also count here, so any of them leaves the template
    // unwritten.
    if (messages.errors > 0) {
        messages.Line(output + ": not written");
        return 2;
    }
    std::string error;
    if (!WriteFileBytes(output, WritePoText(catalog), error)) {
        messages.Say(output, {}, Severity::Error, "cannot write the file: " + error);
        return 2;
    }
    messages.Line(output + ": " + std::to_string(wanted.size()) +
                  (wanted.size() == 1 ? " tag" : " tags") + " written");
    return 0;
}

// ---- a language file ----

// The entries a new tag adds: its text, or the [one] and [other] forms of a plural message.
std::vector<LangEntry> EntriesOf(const Wanted& item) {
    if (!item.plural) {
        return {{item.path, item.tag, item.tag, 0}};
    }
    // A plural message becomes a branch named after the tag, inside its path. For example, path
    // {Menu} and tag "N files" give [Menu] then [N files], holding [one] and [other], each with
    // the text "N files".
    BranchPath forms = item.path;
    forms.push_back(item.tag);
    return {{forms, L"one", item.tag, 0}, {forms, L"other", item.tag, 0}};
}

// New entries below one body, as nested branches of text to write.
struct Block {
    std::vector<const LangEntry*> entries;
    std::vector<std::pair<Units, std::unique_ptr<Block>>> branches;
    // Records how entries and branches were added in turn, so Write reproduces that interleaving.
    std::vector<bool> order;  // true: the next entry, false: the next branch

    // The linear search by name makes both forms of a plural message land in the same branch.
    Block& Branch(const Units& name) {
        for (auto& [known, block] : branches) {
            if (known == name) {
                return *block;
            }
        }
        branches.emplace_back(name, std::make_unique<Block>());
        order.push_back(false);
        return *branches.back().second;
    }
    void Write(const Units& indent, bool escapes, Units& out) const {
        size_t entry = 0;
        size_t branch = 0;
        // With indent "  ", an entry writes `  [tag]="text"`. A branch writes its name, "{" and
        // "}" at that indent, with its contents two spaces deeper.
        for (bool isEntry : order) {
            if (isEntry) {
                const LangEntry& value = *entries[entry++];
                out += indent + L"[" + WriteLangField(value.tag, escapes) + L"]=\"" +
                       WriteLangField(value.text, escapes) + L"\"\n";
                continue;
            }
            const auto& [name, inner] = branches[branch++];
            out += indent + L"[" + WriteLangField(name, escapes) + L"]\n" + indent + L"{\n";
            inner->Write(indent + L"  ", escapes, out);
            out += indent + L"}\n";
        }
    }
};

// One change of a file's text: `length` units at `at` replaced by `text`.
struct Edit {
    size_t at;
    size_t length;
    Units text;
};

class LangUpdate {
  public:
    LangUpdate(const Reading& reading, const ExtractOptions& options, Messages& messages)
        : reading(reading), trace(reading.trace), options(options), messages(messages) {}

    // The file's text with the new tags added and, with `prune`, the unused ones removed;
    // `expected` receives the catalog it must read as.
    Units Updated(const std::vector<Wanted>& wanted, CatalogTree& expected) {
        // Starts as what the file reads as now; additions and removals are applied to it so
        // WriteLang can check the rewritten text against it.
        expected = reading.Catalog();
        std::set<size_t> usedValues;
        std::set<size_t> usedBodies;
        std::map<size_t, Block> blocks;  // by the body they go into
        for (const Wanted& item : wanted) {
            // A tag the file already has, or has as the other kind (which is an error), adds
            // nothing.
            if (Known(item, usedValues, usedBodies)) {
                continue;
            }
            if (!Holdable(item)) {
                continue;
            }
            messages.Say(item.uses[0]->file, item.uses[0]->place, Severity::Warning,
                         NewTagText(item, options.output));
            ++added;
            AddTo(blocks, item, expected);
        }
        // Runs only after every wanted tag is marked, since whether a body is used is known only
        // then.
        ReportUnused(0, usedValues, usedBodies, expected);
        for (auto& [body, block] : blocks) {
            // Each body's new entries become one insertion before its closing brace.
            Insert(body, block);
        }
        // Edits are applied from the end of the text backward, so every offset still refers to the
        // original text. At the same offset the longer edit goes first, so a removal happens
        // before an insertion there and cannot delete the inserted text.
        std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
            return a.at != b.at ? a.at > b.at : a.length > b.length;
        });
        Units text = reading.units;
        for (const Edit& edit : edits) {
            text.replace(edit.at, edit.length, edit.text);
        }
        return text;
    }

    size_t added = 0;
    size_t unused = 0;

  private:
    // Whether the file has the tag as the sources ask for it; marks it used.
    bool Known(const Wanted& item, std::set<size_t>& usedValues, std::set<size_t>& usedBodies) {
        // kNowhere when some branch of the path is missing, so the tag cannot be in the file.
        size_t body = trace.BodyAt(item.path);
        if (body == kNowhere) {
            return false;
        }
        size_t branch = trace.Branch(body, item.tag);
        const TracedValue* value = trace.Value(body, item.tag);
        // A plural message is a branch; marking everything inside it keeps its forms from being
        // reported as unused.
        if (item.plural && branch != kNowhere) {
            usedBodies.insert(branch);
            MarkAll(branch, usedValues, usedBodies);
            return true;
        }
        if (!item.plural && value != nullptr) {
            // The value's index in trace.values, which is how ReportUnused identifies it.
            usedValues.insert(static_cast<size_t>(value - trace.values.data()));
            return true;
        }
        // The tag is found, but as the other kind. This is an error, and returning true keeps a
        // second copy from being added.
        if (value != nullptr || branch != kNowhere) {
            messages.Say(item.uses[0]->file, item.uses[0]->place, Severity::Error,
                         Tag(item.tag) + " is asked for as " +
                             (item.plural ? "a plural message" : "a text") + ", and " +
                             BaseName(options.output) + " has it as " +
                             (value != nullptr ? "a text" : "a branch"));
            return true;
        }
        return false;
    }

    void MarkAll(size_t body, std::set<size_t>& usedValues, std::set<size_t>& usedBodies) {
        usedBodies.insert(body);
        usedValues.insert(trace.bodies[body].values.begin(), trace.bodies[body].values.end());
        for (size_t inner : trace.bodies[body].branches) {
            MarkAll(inner, usedValues, usedBodies);
        }
    }

    // Whether the file can hold the tag's entries: names with "]" and texts with a
    // quotation mark only in a file that declares escapes.
    bool Holdable(const Wanted& item) {
        for (const LangEntry& entry : EntriesOf(item)) {
            std::optional<std::string> why = LangCannotHold(entry);
            // A reason the file cannot hold an entry is overcome only when the file declares
            // escapes and neither the tag nor the text contains a NUL.
            bool escapable = why && trace.Escapes() && entry.text.find(L'\0') == Units::npos &&
                             entry.tag.find(L'\0') == Units::npos;
            if (why && !escapable) {
                messages.Say(item.uses[0]->file, item.uses[0]->place, Severity::Error,
                             *why + (trace.Escapes() ? "" : " (unless the file declares escapes)"));
                return false;
            }
        }
        return true;
    }

    // The new entries go into the deepest branch of their path the file has.
    void AddTo(std::map<size_t, Block>& blocks, const Wanted& item, CatalogTree& expected) {
        // Walks the path down from the top body while its branches exist. For path {A, B} in a
        // file with only [A], body ends as A's body and depth as 1.
        size_t body = 0;
        size_t depth = 0;
        while (depth < item.path.size()) {
            size_t inner = trace.Branch(body, item.path[depth]);
            if (inner == kNowhere) {
                break;
            }
            body = inner;
            ++depth;
        }
        for (const LangEntry& entry : EntriesOf(item)) {
            // Held through unique_ptr so the pointers kept by blocks stay valid as `entries`
            // grows.
            entries.push_back(std::make_unique<LangEntry>(entry));
            Block* block = &blocks[body];
            // Path names beyond what the file has become nested Blocks; for a plural message this
            // includes the branch named after the tag.
            for (size_t i = depth; i < entry.path.size(); ++i) {
                block = &block->Branch(entry.path[i]);
            }
            block->entries.push_back(entries.back().get());
            block->order.push_back(true);
            CatalogTree* tree = &expected;
            for (const Units& name : entry.path) {
                // operator[] creates any missing branches in the expected tree, just as the
                // insertion will in the text.
                tree = &tree->branches[name];
            }
            tree->values.emplace(entry.tag, entry.text);
        }
    }

    // Reports (and with prune removes) what no source asks for below `body`. Whether
    // anything there is used: a branch unused as a whole is left to the body holding it.
    bool ReportUnused(size_t body, const std::set<size_t>& usedValues,
                      const std::set<size_t>& usedBodies, CatalogTree& expected) {
        const TracedBody& traced = trace.bodies[body];
        // A body marked used, such as a plural message that was asked for, counts as used even
        // when it has no values.
        bool anything = usedBodies.count(body) != 0;
        std::vector<size_t> unusedValues;
        for (size_t index : traced.values) {
            bool kept =
                usedValues.count(index) != 0 || trace.values[index].tag.rfind(L"#ERR_", 0) == 0;
            anything = anything || kept;
            if (!kept) {
                unusedValues.push_back(index);
            }
        }
        std::vector<size_t> unusedBranches;
        for (size_t inner : traced.branches) {
            if (ReportUnused(inner, usedValues, usedBodies, expected)) {
                anything = true;
            } else {
                unusedBranches.push_back(inner);
            }
        }
        // A branch with nothing used returns false, so its parent reports and removes it once as a
        // whole rather than entry by entry. The root body is always handled here.
        if (!anything && body != 0) {
            return false;  // the branch as a whole: reported by the body holding it
        }
        CatalogTree* tree = TreeAt(expected, traced.path);
        for (size_t index : unusedValues) {
            const TracedValue& value = trace.values[index];
            Report(value.tagAt, Tag(value.tag) + " " + PlaceName(traced.path));
            // The range runs from the tag through its closing quote. Remove does nothing without
            // prune, so the text changes only then.
            Remove(value.tagAt, value.closeQuoteAt + 1);
            if (options.prune) {
                tree->values.erase(Units(value.tag));
            }
        }
        for (size_t inner : unusedBranches) {
            const TracedBranch& branch = trace.branches[trace.bodies[inner].branch];
            Report(branch.nameAt, (IsPluralBody(trace, inner) ? "the plural message "
                                                              : "anything in the branch ") +
                                      Tag(branch.name) + " " + PlaceName(traced.path));
            // The whole branch is removed, from its name through its closing brace.
            Remove(branch.nameAt, branch.closeAt + 1);
            if (options.prune) {
                tree->branches.erase(Units(branch.name));
            }
        }
        return true;
    }

    static CatalogTree* TreeAt(CatalogTree& root, const BranchPath& path) {
        CatalogTree* tree = &root;
        for (const Units& name : path) {
            tree = &tree->branches[name];
        }
        return tree;
    }

    void Report(size_t at, const std::string& what) {
        ++unused;
        Positions::LineColumn place = reading.positions.At(at);
        messages.Say(
            options.output, {place.line, place.column}, Severity::Warning,
            "no source asks for " + what + (options.prune ? ": removed" : " (--prune removes it)"));
    }

    // Removes [from, to), with its whole lines when nothing else stands on them.
    void Remove(size_t from, size_t to) {
        if (!options.prune) {
            return;
        }
        const Units& units = reading.units;
        size_t start = from;
        // Extends the range over the blanks on both sides. For a line `  [a]="x"\r\n`, start and
        // end reach the line's start and its "\n", so the whole line and its newline are removed.
        while (start > 0 && (units[start - 1] == L' ' || units[start - 1] == L'\t')) {
            --start;
        }
        size_t end = to;
        while (end < units.size() &&
               (units[end] == L' ' || units[end] == L'\t' || units[end] == L'\r')) {
            ++end;
        }
        bool wholeLines = (start == 0 || units[start - 1] == L'\n') &&
                          (end == units.size() || units[end] == L'\n');
        if (wholeLines) {
            edits.push_back({start, std::min(end + 1, units.size()) - start, Units()});
        } else {
            // Something else shares the line, so only the given range is removed.
            edits.push_back({from, to - from, Units()});
        }
    }

    // Writes a body's new entries before its closing "}".
    void Insert(size_t body, const Block& block) {
        const Units& units = reading.units;
        // The top level closes at trace.stopAt; a branch closes at its own closing brace.
        size_t brace = body == 0 ? trace.stopAt : trace.branches[trace.bodies[body].branch].closeAt;
        size_t lineStart = brace;
        while (lineStart > 0 && (units[lineStart - 1] == L' ' || units[lineStart - 1] == L'\t')) {
            --lineStart;
        }
        // When the brace stands alone on its line, the new lines go just before that line, at its
        // indent plus two spaces.
        bool ownLine = lineStart == 0 || units[lineStart - 1] == L'\n';
        Units indent = units.substr(lineStart, brace - lineStart) + L"  ";
        Units text;
        block.Write(ownLine ? indent : L"  ", trace.Escapes(), text);
        if (ownLine) {
            edits.push_back({lineStart, 0, text});
        } else {
            // Otherwise a newline is put before the brace and the block is written with a
            // two-space indent, which leaves the brace after the block at the start of a line.
            edits.push_back({brace, 0, L"\n" + text});
        }
    }

    const Reading& reading;
    const Trace& trace;
    const ExtractOptions& options;
    Messages& messages;
    std::vector<Edit> edits;
    std::vector<std::unique_ptr<LangEntry>> entries;  // the new entries the blocks point to
};

std::string Encoded(const Units& text, const std::string& output) {
    // A .txt output is written as UTF-8; a .lang output as LittleEndianBytes of the units.
    return Extension(output) == "txt" ? ToUtf8(text) : LittleEndianBytes(text);
}

// The language file read back by the library gives exactly `expected`.
bool ReadsAs(const Units& text, const CatalogTree& expected) {
    std::string error;
    // The check always reads LittleEndianBytes through the library, whatever the output's kind.
    std::unique_ptr<Reading> back = ReadAsLibrary(LittleEndianBytes(text), "back.lang", error);
    return back && !back->loadFailed && !back->mismatch && back->Catalog() == expected;
}

int WriteLang(const Units& text, const CatalogTree& expected, const std::string& output,
              Messages& messages) {
    // Any error reported so far, whether from the sources or the file, stops the write.
    if (messages.errors > 0) {
        messages.Line(output + ": not written");
        return 2;
    }
    if (!ReadsAs(text, expected)) {
        messages.Say(output, {}, Severity::Error,
                     "the file would not read back with exactly the tags meant; nothing written");
        return 2;
    }
    std::string error;
    if (!WriteFileBytes(output, Encoded(text, output), error)) {
        messages.Say(output, {}, Severity::Error, "cannot write the file: " + error);
        return 2;
    }
    return 0;
}

int NewLanguageFile(const std::vector<Wanted>& wanted, const ExtractOptions& options,
                    Messages& messages) {
    Language language;
    language.locale = Widen(options.locale);
    language.displayName = Widen(options.displayName);
    // Reports a locale or display name that the file's head cannot hold.
    for (const Finding& finding : HeadCannotHold(language)) {
        messages.Say(options.output, {}, Severity::Error, finding.text);
    }
    for (const Wanted& item : wanted) {
        for (const LangEntry& entry : EntriesOf(item)) {
            // Entries the file cannot hold are reported and left out; the error stops the write
            // anyway.
            if (std::optional<std::string> why = LangCannotHold(entry)) {
                messages.Say(item.uses[0]->file, item.uses[0]->place, Severity::Error, *why);
            } else {
                language.entries.push_back(entry);
            }
        }
    }
    AddBranchesOfEntries(language);
    // The expected catalog is built from the same language, so the read-back check compares the
    // written text with what was meant.
    int status = WriteLang(WriteLangText(language), TreeOf(language), options.output, messages);
    if (status == 0) {
        messages.Line(options.output + ": made with " + std::to_string(wanted.size()) +
                      (wanted.size() == 1 ? " tag" : " tags") +
                      ", each with the tag as its text, to be written there");
    }
    return status;
}

int UpdateLanguageFile(const std::vector<Wanted>& wanted, const ExtractOptions& options,
                       Messages& messages, std::ostream& out) {
    FileReport report(options.output);
    std::optional<std::string> bytes = LibraryBytes(options.output, report);
    std::string error;
    std::unique_ptr<Reading> reading =
        bytes ? ReadAsLibrary(std::move(*bytes), "extract.lang", error) : nullptr;
    // Bytes were read but the library gave no reading, so its error is reported. Otherwise the
    // file must be read whole, through its top level's closing brace, since every edit is placed
    // at offsets that reading found.
    if (bytes && !reading) {
        report.Error(kNowhere, error);
    } else if (reading && (reading->mismatch || reading->loadFailed ||
                           reading->trace.stop != Stop::RootClosed ||
                           reading->readEnd < reading->units.size())) {
        report.Error(kNowhere,
                     "the library does not read this file whole, up to the \"}\" that closes "
                     "its top level, so it cannot be updated (see quorvel-lang check)");
    }
    if (report.Errors() > 0) {
        messages.errors += report.Errors();
        // The reading's positions place the errors; when there is no reading, an empty text is
        // used in its place.
        report.Print(out, reading ? reading->positions : Positions(Units()));
        return 2;
    }
    LangUpdate update(*reading, options, messages);
    CatalogTree expected;
    Units text = update.Updated(wanted, expected);
    int status = WriteLang(text, expected, options.output, messages);
    if (status == 0) {
        messages.Line(options.output + ": " + std::to_string(update.added) +
                      (update.added == 1 ? " tag" : " tags") + " added, " +
                      std::to_string(update.unused) + " unused" +
                      (update.unused == 0 ? ""
                       : options.prune    ? " removed"
                                          : " kept"));
    }
    return status;
}

}  // namespace

int RunExtract(const std::vector<std::string>& sources, const ExtractOptions& options,
               std::ostream& out) {
    Messages messages(out);
    std::string kind = Extension(options.output);
    // The output kind is checked before any source is scanned.
    if (kind != "lang" && kind != "txt" && kind != "pot") {
        out << "quorvel-lang: " << options.output
            << ": unknown kind of file; the output must end in .lang, .txt or .pot\n";
        return 2;
    }
    SourceScan scan = ScanSources(sources, options.keywords);
    for (const SourceFinding& problem : scan.problems) {
        messages.Say(problem.file, problem.place, problem.severity, problem.text);
    }
    std::vector<Wanted> wanted = WantedTags(scan, messages);
    if (kind == "pot") {
        return WriteTemplate(wanted, options.output, messages);
    }
    struct stat status;
    // A failing stat is taken to mean there is no file yet, so a new one is made; an existing file
    // is updated.
    if (stat(options.output.c_str(), &status) != 0) {
        return NewLanguageFile(wanted, options, messages);
    }
    return UpdateLanguageFile(wanted, options, messages, out);
}

}  // namespace LANGTOOL_Quorvel

/*
 * Finds slips of structure in a read catalog file, reports each at its place, and later traces
 * where a tag the reference has went. Check runs four passes in order. MissingBraces fills
 * braceSlips, which ErrorTagsInBranches reads through BraceSlipBefore and extends, and RunOnName
 * fills swallowed. WhereWent looks in swallowed first, then in the unread and keptByTag indexes,
 * each built the first time it is needed, so it can say the most once Check has run.
 */
#include "structure.h"

#include <algorithm>

#include <quorvel/catalog/grammar.h>

namespace LANGTOOL_Quorvel {

namespace {

constexpr size_t kTab = 8;

// The name of the branch whose body is `body`.
UnitsView BranchName(const Trace& trace, size_t body) {
    return trace.branches[trace.bodies[body].branch].name;
}

}  // namespace

// MissingBraces goes first because an #ERR_ tag past a slip it recorded is covered by that warning
// and is not reported again.
void StructureHints::Check() {
    MissingBraces();
    ErrorTagsInBranches();
    TopLevelNeverClosed();
    RunOnNames();
}

std::optional<size_t> StructureHints::Indentation(size_t at) const {
    const Units& units = reading.units;
    // A U+FEFF mark counts as a blank but adds no columns below, so a mark opening the file leaves
    // the indentation unchanged.
    auto blank = [](wchar_t unit) { return unit == L' ' || unit == L'\t' || unit == 0xFEFF; };
    size_t start = at;
    while (start > 0 && blank(units[start - 1])) {
        --start;
    }
    // The blanks must start a line, either at the file's start or after a line end; otherwise
    // there is no indentation.
    if (start > 0 && units[start - 1] != L'\n') {
        return std::nullopt;
    }
    size_t columns = 0;
    for (size_t i = start; i < at; ++i) {
        if (units[i] == L' ') {
            ++columns;
        } else if (units[i] == L'\t') {
            // Example: three spaces then a tab give (3 / 8 + 1) * 8 = 8 columns, and a tab after
            // eight columns gives 16.
            columns = (columns / kTab + 1) * kTab;
        }
    }
    return columns;
}

std::string StructureHints::Line(size_t at) const {
    return std::to_string(reading.positions.Line(at));
}

// ---- a branch whose "}" is missing ----

void StructureHints::MissingBraces() {
    // Builds one list per body: the tags of its values and the names of the branches standing in
    // it, each with its offset.
    std::vector<std::vector<Entry>> entries(trace.bodies.size());
    for (const TracedValue& value : trace.values) {
        entries[value.body].push_back({value.tagAt, value.tag});
    }
    for (const TracedBranch& branch : trace.branches) {
        entries[branch.body].push_back({branch.nameAt, branch.name});
    }
    // Body 0, the top level, has no branch whose "}" could be missing. Values and branches were
    // appended in separate runs, so each list is sorted by offset first.
    for (size_t body = 1; body < trace.bodies.size(); ++body) {
        std::sort(entries[body].begin(), entries[body].end(),
                  [](const Entry& a, const Entry& b) { return a.at < b.at; });
        BraceOfBody(body, entries[body]);
    }
}

// In a file that indents a branch's entries deeper than the branch, the first entry of
// the branch indented no deeper than the branch itself was meant to follow it.
void StructureHints::BraceOfBody(size_t body, const std::vector<Entry>& entries) {
    // The check applies only when the body's own place and its first entry both start their lines
    // and the entry stands deeper. Example: a branch at column 0 with its first entry at column 4;
    // a later entry at column 0 is then warned of.
    std::optional<size_t> own = Indentation(trace.bodies[body].at);
    std::optional<size_t> first = entries.empty() ? std::nullopt : Indentation(entries[0].at);
    if (!own || !first || *first <= *own) {
        return;  // the file shows no nesting by indentation here
    }
    for (const Entry& entry : entries) {
        std::optional<size_t> indentation = Indentation(entry.at);
        if (!indentation || *indentation > *own) {
            continue;
        }
        const TracedBranch& branch = trace.branches[trace.bodies[body].branch];
        // kNowhere means no "}" closed the branch, so its body ran to the file's end.
        std::string closedBy = branch.closeAt != kNowhere
                                   ? "the \"}\" on line " + Line(branch.closeAt) + " closes it"
                                   : "the end of the file closes it";
        report.Warning(entry.at, Tag(entry.name) + " stands as far in as the branch " +
                                     Tag(branch.name) + " (line " + Line(branch.nameAt) +
                                     "), yet it is read inside that branch, as is every entry "
                                     "after it up to the branch's end (" +
                                     closedBy + "): is the \"}\" of " + Tag(branch.name) +
                                     " missing before this line?");
        // Gives one warning per body; the recorded offset lets BraceSlipBefore silence later hints
        // for this body and the bodies inside it.
        braceSlips.emplace(body, entry.at);
        return;
    }
}

// #ERR_ tags give the library's own messages, which it looks up at the top level only.
void StructureHints::ErrorTagsInBranches() {
    // rfind at position 0 tests for the "#ERR_" prefix. Top-level tags are skipped, as is any tag
    // past a slip already recorded for its body or an enclosing one.
    for (const TracedValue* value : KeptValues(trace)) {
        if (value->body == 0 || value->tag.rfind(L"#ERR_", 0) != 0 ||
            BraceSlipBefore(value->body, value->tagAt)) {
            continue;
        }
        UnitsView branch = BranchName(trace, value->body);
        report.Warning(value->tagAt,
                       "the tag " + Tag(value->tag) + " is read inside the branch " + Tag(branch) +
                           " (line " + Line(trace.bodies[value->body].at) +
                           "), where the library never looks for it: it takes its messages "
                           "from the top level only (is the \"}\" of " +
                           Tag(branch) + " missing before it?)");
        // emplace keeps a slip that MissingBraces recorded for this body; otherwise this tag
        // becomes the body's slip, and a later #ERR_ tag of the same body past it is skipped.
        braceSlips.emplace(value->body, value->tagAt);
    }
}

// The top level opened with "{" and never closed: one "}" is missing, and the last "}"
// of the file closed a branch instead.
void StructureHints::TopLevelNeverClosed() {
    // Goes on only when reading ended cleanly at the end of input: nothing unfinished, every
    // branch closed, and no U+0000 cutting it short.
    bool allClosed =
        std::all_of(trace.branches.begin(), trace.branches.end(),
                    [](const TracedBranch& branch) { return branch.closeAt != kNowhere; });
    bool cutShort = reading.readEnd < reading.units.size();  // at a U+0000
    if (trace.stop != Stop::EndOfInput || trace.unfinished != Unfinished::None || !allClosed ||
        cutShort) {
        return;  // reported by the checks of the file's end
    }
    size_t brace = kNowhere;
    // The first "{" found in text the reader ignored at the top level, outside any entry and
    // before the first traced branch's name, is taken as the top level's own.
    for (const IgnoredText& ignored : trace.ignored) {
        bool beforeEntries = ignored.mode == Mode::Body && ignored.body == 0 &&
                             ignored.entry == kNowhere &&
                             (trace.branches.empty() || ignored.at < trace.branches[0].nameAt);
        size_t found =
            beforeEntries ? ignored.text.find(CATALOG_Quorvel::kOpenBody) : UnitsView::npos;
        if (found != UnitsView::npos) {
            brace = ignored.at + found;
            break;
        }
    }
    if (brace == kNowhere) {
        return;  // no "{" to close: the file's texts simply end with it
    }
    // Every branch is closed here, so the largest closeAt is the file's last "}"; with no
    // branches, max_element returns end.
    auto last = std::max_element(
        trace.branches.begin(), trace.branches.end(),
        [](const TracedBranch& a, const TracedBranch& b) { return a.closeAt < b.closeAt; });
    std::string what = last == trace.branches.end()
                           ? "the file ends without its closing \"}\""
                           : "the last \"}\" (line " + Line(last->closeAt) +
                                 ") closes the branch " + Tag(last->name) + " (line " +
                                 Line(last->nameAt) +
                                 ") instead, which so takes in the entries meant to follow it";
    report.Warning(brace,
                   "the top level's \"{\" is never closed: one \"}\" is missing, and " + what);
}

// ---- a tag whose "]" is missing ----

void StructureHints::RunOnNames() {
    for (const TracedValue& value : trace.values) {
        std::string text =
            value.text.empty() ? "an empty text" : "\"" + Quote(value.text) + "\" as its text";
        RunOnName(value.tag, value.tagAt, "one tag, with " + text);
    }
    for (const TracedBranch& branch : trace.branches) {
        RunOnName(branch.name, branch.nameAt, "the name of a branch");
    }
}

// True when a line of `name` after its first starts, past blanks, with "[".
static bool LineStartsWithTag(UnitsView name) {
    // Example: for "Open\n  [Save" the blanks after the line end are skipped, "[" is found and the
    // result is true; a one-line name gives false.
    for (size_t line = name.find(L'\n'); line != UnitsView::npos;
         line = name.find(L'\n', line + 1)) {
        size_t open = name.find_first_not_of(L" \t\r", line + 1);
        if (open != UnitsView::npos && name[open] == L'[') {
            return true;
        }
    }
    return false;
}

void StructureHints::RunOnName(UnitsView name, size_t nameAt, const std::string& what) {
    size_t equals = name.find(L"=\"");
    // A tag may span lines (a converted gettext message does); it looks like a slip when
    // a later line of it starts like an entry.
    size_t lineEnd = LineStartsWithTag(name) ? name.find_first_of(L"\r\n") : UnitsView::npos;
    // npos marks an absent sign, so min takes the earlier sign that was found, and gives npos only
    // when neither was. Example: "Open=\"Open" on one line gives a slip at 4.
    size_t slip = std::min(equals, lineEnd);
    if (slip == UnitsView::npos) {
        return;
    }
    bool escapes = trace.Escapes();
    // OffsetInText maps offsets in the name back to the file, counting from just past the "[" and
    // using the trace's escape setting; `close` is where the "]" that the reader took stands.
    size_t at = OffsetInText(reading.units, nameAt + 1, slip, escapes);
    size_t close = OffsetInText(reading.units, nameAt + 1, name.size(), escapes);
    // The wording follows whether a line starting with "[" was found, whichever sign came first.
    std::string runs = lineEnd != UnitsView::npos ? "runs past its line" : "holds \"=\\\"\"";
    report.Error(at, "the tag " + Tag(name) + " " + runs + ": its \"]\" seems missing here, so " +
                         "the reader takes all up to the \"]\" on line " + Line(close) + " as " +
                         what);
    // The tags it swallowed: its own first part, and each "[" that starts a line in it.
    swallowed.emplace(Units(name.substr(0, slip)), at);
    // Each later line that opens with "[" gives a name up to its "]" or line end; emplace keeps
    // the first slip for a tag swallowed twice.
    for (size_t line = name.find(L'\n'); line != UnitsView::npos;
         line = name.find(L'\n', line + 1)) {
        size_t open = name.find_first_not_of(L" \t\r", line + 1);
        if (open != UnitsView::npos && name[open] == L'[') {
            UnitsView rest = name.substr(open + 1);
            swallowed.emplace(Units(rest.substr(0, rest.find_first_of(L"]\r\n"))), at);
        }
    }
}

void StructureHints::Swallowed(UnitsView lost, size_t at) {
    swallowed.emplace(Units(lost), at);
}

// ---- where a missing tag went ----

std::optional<size_t> StructureHints::BraceSlipBefore(size_t body, size_t at) const {
    // Walks outward through the bodies that hold each branch and stops at the top level, 0; a slip
    // counts only if it stands at or before `at`.
    for (; body != 0; body = trace.branches[trace.bodies[body].branch].body) {
        auto slip = braceSlips.find(body);
        if (slip != braceSlips.end() && slip->second <= at) {
            return slip->second;
        }
    }
    return std::nullopt;
}

size_t StructureHints::EarlyStop() const {
    // These stops have a recorded mark. Failing one, a U+0000 that ended reading before the last
    // unit is the early stop.
    bool stoppedAtMark = trace.stop == Stop::RootClosed || trace.stop == Stop::DuplicateBranch ||
                         trace.stop == Stop::NestingBound;
    return stoppedAtMark                            ? trace.stopAt
           : reading.readEnd < reading.units.size() ? reading.readEnd
                                                    : kNowhere;
}

void StructureHints::IndexUnread() {
    // Set first, so the scan runs only once even when no early stop leaves anything to index.
    unreadIndexed = true;
    size_t from = EarlyStop();
    if (from == kNowhere) {
        return;
    }
    UnitsView rest = UnitsView(reading.units).substr(from);
    for (size_t open = rest.find(L'['); open != UnitsView::npos; open = rest.find(L'[', open + 1)) {
        // A name counts only when its "]" comes before any line end or further "[": in "[a\n[b]"
        // only "b" is indexed. emplace keeps the first "[" of a repeated name.
        size_t close = rest.find_first_of(L"]\n[", open + 1);
        if (close != UnitsView::npos && rest[close] == L']') {
            unread.emplace(rest.substr(open + 1, close - open - 1), from + open);
        }
    }
}

std::optional<std::string> StructureHints::WhereWent(UnitsView tag, size_t body) {
    // A slip is the likeliest answer, so swallowed is asked first.
    auto taken = swallowed.find(Units(tag));
    if (taken != swallowed.end()) {
        return FileReport::Note(report.file, reading.positions, taken->second,
                                Tag(tag) + " went into the slip here");
    }
    if (!unreadIndexed) {
        IndexUnread();
    }
    auto after = unread.find(tag);
    if (after != unread.end()) {
        return FileReport::Note(report.file, reading.positions, EarlyStop(),
                                "the library stops reading here, before " + Tag(tag) + " on line " +
                                    Line(after->second));
    }
    if (!indexed) {
        for (const TracedValue* value : KeptValues(trace)) {
            keptByTag.emplace(value->tag, static_cast<size_t>(value - trace.values.data()));
        }
        indexed = true;
    }
    auto [from, to] = keptByTag.equal_range(tag);
    // A value of the tag in the very body that lacks it is no answer. The first other value the
    // multimap yields decides, noted at a brace slip before it when one exists, else at the value
    // itself.
    for (auto found = from; found != to; ++found) {
        const TracedValue& value = trace.values[found->second];
        if (value.body == body) {
            continue;
        }
        std::string place = PlaceName(trace.PathOf(value.body));
        if (std::optional<size_t> slip = BraceSlipBefore(value.body, value.tagAt)) {
            return FileReport::Note(report.file, reading.positions, *slip,
                                    "a \"}\" seems missing here: " + Tag(tag) + " is read " +
                                        place + " (line " + Line(value.tagAt) + ")");
        }
        return FileReport::Note(report.file, reading.positions, value.tagAt,
                                "the file has " + Tag(tag) + " here, " + place);
    }
    return std::nullopt;
}

}  // namespace LANGTOOL_Quorvel

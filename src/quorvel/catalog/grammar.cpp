/*
 * Builds each read mode's delimiter sets from the grammar rules at compile time and hands them out
 * as zero-terminated arrays. It also finds the first line that holds only the escapes declaration
 * between blanks, and gives the read observer empty default handlers. FindEscapesDeclaration feeds
 * every unit to an EscapesDeclarationFinder: Step tracks the current line's state, and EndLine
 * judges the line and resets for the next one.
 */
#include <quorvel/catalog/grammar.h>

#include <array>

namespace CATALOG_Quorvel {

namespace {

constexpr size_t kModes = static_cast<size_t>(ReadMode::Count);
using DelimiterSet = std::array<wchar_t, 3>;  // at most two delimiters and the terminator

// The set of every mode, with and without escapes, gathered from the rules at compile time.
constexpr std::array<std::array<DelimiterSet, 2>, kModes> GatherSets() {
    // Value-initialised, so unused slots are 0, and the third slot is never written: it stays the
    // terminator that DelimitersOf returns with.
    std::array<std::array<DelimiterSet, 2>, kModes> sets{};
    for (size_t escapes = 0; escapes < 2; ++escapes) {
        for (const GrammarRule& rule : kGrammar) {
            // Take a mode with one plain rule and one escapesOnly rule: its set without escapes
            // holds one delimiter and then 0, and its set with escapes holds both, in kGrammar's
            // order.
            if (rule.escapesOnly && escapes == 0) {
                continue;
            }
            DelimiterSet& set = sets[static_cast<size_t>(rule.mode)][escapes];
            size_t used = set[0] == 0 ? 0 : 1;
            if (used == 1 && set[1] != 0) {
                // A throw during constant evaluation makes kSets no constant expression, so a
                // third delimiter fails the build instead of overwriting the terminator.
                throw "a mode has at most two delimiters";  // stops the compilation
            }
            set[used] = rule.delimiter;
        }
    }
    return sets;
}

constexpr auto kSets = GatherSets();

static_assert(kSets[static_cast<size_t>(ReadMode::Body)][0][0] == kOpenName &&
                  kSets[static_cast<size_t>(ReadMode::Body)][0][1] == kCloseBody,
              "a body reads \"[\" and \"}\", in that order");

bool IsLineBlank(wchar_t unit) {
    return unit == L' ' || unit == L'\t';
}

}  // namespace

const wchar_t* DelimitersOf(ReadMode mode, bool escapes) {
    return kSets[static_cast<size_t>(mode)][escapes ? 1 : 0].data();
}

void EscapesDeclarationFinder::Step(wchar_t unit) {
    switch (line) {
        case Line::Leading:
            if (IsLineBlank(unit)) {
                return;
            }
            // The line's first non-blank unit decides whether the line can still be the
            // declaration; markAt keeps the count of units fed when that unit arrived.
            line = unit == kEscapesDeclaration[0] ? Line::Marker : Line::Other;
            matched = 1;
            markAt = fed;
            return;
        case Line::Marker:
            if (matched < kEscapesDeclaration.size() && unit == kEscapesDeclaration[matched]) {
                ++matched;
            } else if (matched == kEscapesDeclaration.size() && IsLineBlank(unit)) {
                line = Line::Trailing;
            } else {
                line = Line::Other;
            }
            return;
        case Line::Trailing:
            line = IsLineBlank(unit) ? Line::Trailing : Line::Other;
            return;
        case Line::Other:
            return;
    }
}

void EscapesDeclarationFinder::EndLine() {
    // A line declares only if it ended right after the marker or in trailing blanks; only the
    // first declaring line's position is kept.
    bool declared =
        (line == Line::Marker && matched == kEscapesDeclaration.size()) || line == Line::Trailing;
    if (declared && !found) {
        found = true;
        foundAt = markAt;
    }
    line = Line::Leading;
    matched = 0;
}

size_t FindEscapesDeclaration(std::wstring_view text) {
    EscapesDeclarationFinder finder;
    for (wchar_t unit : text) {
        finder.Feed(unit);
    }
    // EndRun ends the run after the last unit, before Found and FoundAt are read.
    finder.EndRun();
    return finder.Found() ? finder.FoundAt() : std::wstring_view::npos;
}

// The empty defaults let an observer override only the events it uses.
ICatalogReadObserver::~ICatalogReadObserver() = default;
void ICatalogReadObserver::Ignored(Place, size_t, std::wstring_view) {}
void ICatalogReadObserver::HeadOpened(size_t) {}
void ICatalogReadObserver::HeadClosed(size_t, std::wstring_view) {}
void ICatalogReadObserver::EscapesDeclared(size_t) {}
void ICatalogReadObserver::NameRead(size_t, size_t, std::wstring_view) {}
void ICatalogReadObserver::ValueRead(size_t, size_t, std::wstring_view) {}
void ICatalogReadObserver::BranchOpened(size_t, bool) {}
void ICatalogReadObserver::BranchClosed(size_t) {}
void ICatalogReadObserver::NestingCut(size_t) {}
void ICatalogReadObserver::Escape(size_t, bool) {}
void ICatalogReadObserver::Ended(size_t, Unfinished, size_t) {}

}  // namespace CATALOG_Quorvel

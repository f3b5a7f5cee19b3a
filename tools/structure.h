#pragma once
// Slips of structure that the library reads without complaint, but that move or merge
// entries: a branch whose closing "}" is missing (the entries after it, indented like the
// branch itself, or a top-level #ERR_ tag, are read inside it; the top level's "{" is
// then never closed), and a tag whose "]" is missing (the tag runs past its line, or holds
// the "=\"" of its own text, and swallows what follows). Each is reported at the place of
// the slip, with what the reader made of it; a tag the reference has and the file lacks
// can then be traced back to the slip that took it.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "diagnostics.h"
#include "reading.h"

namespace LANGTOOL_Quorvel {

class StructureHints {
  public:
    StructureHints(const Reading& reading, FileReport& report)
        : reading(reading), trace(reading.trace), report(report) {}

    // Reports every slip found.
    void Check();
    // Notes that a text whose closing quotation mark is missing swallowed the tag `lost`,
    // reported at `at`.
    void Swallowed(UnitsView lost, size_t at);
    // Where a tag of the reference that the file lacks in the body `body` went, as a note
    // line: into a slip, or to another branch; nothing when it is nowhere in the file.
    std::optional<std::string> WhereWent(UnitsView tag, size_t body);

  private:
    // A name and where its "[" stands: a value's tag or a branch's name.
    struct Entry {
        size_t at;
        UnitsView name;
    };

    void MissingBraces();
    void BraceOfBody(size_t body, const std::vector<Entry>& entries);
    void ErrorTagsInBranches();
    void TopLevelNeverClosed();
    void RunOnNames();
    void RunOnName(UnitsView name, size_t nameAt, const std::string& what);
    // The columns of blanks before `at` on its line; nothing when other text stands there.
    std::optional<size_t> Indentation(size_t at) const;
    std::string Line(size_t at) const;
    // The slip that a "}" missing in `body` or around it made, before `at`: its offset.
    std::optional<size_t> BraceSlipBefore(size_t body, size_t at) const;
    // Where the library stops reading before the end of the file, or kNowhere.
    size_t EarlyStop() const;
    // The "[" of each name written after an early stop, which the library never reads.
    void IndexUnread();

    const Reading& reading;
    const Trace& trace;
    FileReport& report;
    std::unordered_map<size_t, size_t> braceSlips;         // body -> where its "}" seems missing
    std::unordered_map<Units, size_t> swallowed;           // tag -> the slip that took it
    std::unordered_multimap<UnitsView, size_t> keptByTag;  // made when first asked
    bool indexed = false;
    std::unordered_map<UnitsView, size_t> unread;  // name -> its "[" after an early stop
    bool unreadIndexed = false;
};

}  // namespace LANGTOOL_Quorvel

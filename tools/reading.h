#pragma once
// One language file read by the library, with where each part of it stands. The catalog,
// the head and whether the file is recorded come from the library itself (its catalog
// reader and its language discovery, on a copy of the file's bytes); the trace is what
// the catalog reader told its observer while it read, checked against the catalog it
// made: a reading that differs is reported, never used.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lang_text.h"

namespace LANGTOOL_Quorvel {

inline constexpr size_t kNowhere = static_cast<size_t>(-1);

// A catalog as plain values: texts by tag and branches by name, at every level.
struct CatalogTree {
    std::map<Units, Units> values;
    std::map<Units, CatalogTree> branches;
    bool operator==(const CatalogTree&) const = default;
};

using BranchPath = std::vector<Units>;  // names of the branches from the root down

// What the reader does with a run of text between two delimiters.
enum class Mode { BeforeHead, Body, AfterName };

// Text the reader reads past without keeping it.
struct IgnoredText {
    Mode mode;
    size_t at;  // offset of its first unit
    Units text;
    size_t delimiterAt;  // the delimiter that ended it, or kNowhere at the end of input
    wchar_t delimiter;   // that delimiter, or 0
    BranchPath path;     // the branch being read
    size_t entry;        // index in `values` of the value just before, or kNowhere
    Units pendingName;   // in AfterName mode: the tag or branch name it follows
};

struct TracedValue {
    BranchPath path;
    Units tag;
    Units text;
    size_t tagAt;         // its "["
    size_t openQuoteAt;   // its opening quotation mark
    size_t closeQuoteAt;  // its closing quotation mark
    size_t keptAt;        // "[" of the value of this tag that the catalog keeps (itself if first)
};

struct TracedBranch {
    BranchPath path;  // the branch holding it
    Units name;
    size_t nameAt;   // its "["
    size_t braceAt;  // its "{"
    size_t closeAt;  // its "}", or kNowhere when the input ended inside it
    size_t firstAt;  // "[" of the first branch of this name here (itself if first)
    int32_t level;   // 1 for a branch of the root
};

// Why the reading stopped.
enum class Stop { NoHead, RootClosed, EndOfInput, DuplicateBranch, NestingBound };

// An entry the end of the input cut off.
enum class Unfinished { None, Tag, TagWithoutText, Text };

// A backslash in a name or text of a file that declares escapes.
struct TracedEscape {
    size_t at;
    bool known;  // it escapes the character after it
};

struct Trace {
    size_t headOpenAt = kNowhere;   // the head's "["
    size_t headCloseAt = kNowhere;  // the head's "]"
    Units headText;
    std::vector<IgnoredText> ignored;
    std::vector<TracedValue> values;     // in reading order, duplicates included
    std::vector<TracedBranch> branches;  // in reading order, the duplicate included
    Stop stop = Stop::NoHead;
    size_t stopAt = kNowhere;  // the "}", the duplicate's "[" or the too deep "{"
    size_t endAt = 0;          // units read in all
    Unfinished unfinished = Unfinished::None;
    size_t unfinishedAt = kNowhere;  // the "[" or the opening quote of that entry
    Units unfinishedName;
    size_t escapesAt = kNowhere;        // the "#" of the declaration of escapes, if any
    std::vector<TracedEscape> escapes;  // in reading order
    bool Escapes() const { return escapesAt != kNowhere; }
};

// The file as the library reads it.
struct Reading {
    Units units;             // every unit of the file (an odd last byte left out)
    Positions positions = Positions(Units());  // line and column of the units' offsets
    size_t readEnd = 0;      // where the library's reading of units ends (a 0 unit or the end)
    bool recorded = false;   // the language discovery records the file
    Units displayName;       // as the discovery reads it; empty when not recorded
    Units locale;            // likewise
    bool loadFailed = true;  // the failure flag of the catalog reader
    CatalogTree catalog;     // what the catalog reader stored
    Trace trace;
    std::optional<std::string> mismatch;  // set when the trace and the library differ
};

// A language file recorded by the language manager's scan of a directory.
struct LanguageRecord {
    std::string path;
    Units locale;
    Units displayName;
};
// The records of a language manager's scan of `dir`, in the directory's order; the
// library's reports (files it cannot open) are kept off the terminal meanwhile.
std::vector<LanguageRecord> RecordedLanguages(const std::string& dir);

// Reads UTF-16LE bytes as the library does, from a private copy under the system's
// temporary directory named `name` (which decides whether the discovery records it).
// Fails (nothing, `error` set) only when the copy cannot be written.
std::optional<Reading> ReadAsLibrary(const std::string& bytes, const std::string& name,
                                     std::string& error);

// Where the kept values and the branches of a trace stand, by branch path and name.
struct TraceIndex {
    std::map<BranchPath, std::map<Units, size_t>> valueAt;  // path -> tag -> its "["
    std::map<BranchPath, size_t> branchAt;  // path of a branch -> its first "[" (the head's for the root)
    // "[" of the kept value `tag` at `path`, or kNowhere.
    size_t ValueAt(const BranchPath& path, const Units& tag) const;
    // "[" of the branch at `path`, or kNowhere.
    size_t BranchAt(const BranchPath& path) const;
};
TraceIndex IndexOf(const Trace& trace);

// The traced values the catalog keeps, in reading order.
std::vector<const TracedValue*> KeptValues(const Trace& trace);
// The catalog the trace describes (for the check against the library's).
CatalogTree TracedCatalog(const Trace& trace);
// "at the top level" or "in branch [a] > [b]".
std::string PlaceName(const BranchPath& path);
// The offset in `units` of the character `index` of the name or text that starts at
// `start`, as the reader read it (escapes taken into account when `escapes`).
size_t OffsetInText(const Units& units, size_t start, size_t index, bool escapes);

}  // namespace LANGTOOL_Quorvel

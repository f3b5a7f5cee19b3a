#pragma once
// One language file read by the library, with where each part of it stands. The catalog,
// the head and whether the file is recorded come from the library itself (its catalog
// reader and its language discovery, on a copy of the file's bytes); the trace is what
// the catalog reader told its observer while it read, checked against the catalog it
// made: a reading that differs is reported, never used.
//
// The trace holds views, not copies: the names and texts it records point into the
// file's units (or, where the reader undid escapes, into the trace's own store), so that
// a file takes about as much memory in the tool as in the library.

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// A name or text of a trace: a view into the reading's units or into Trace::decoded,
// valid as long as the Reading it belongs to.
using UnitsView = std::wstring_view;

// What the reader does with a run of text between two delimiters.
enum class Mode { BeforeHead, Body, AfterName };

// Text the reader reads past without keeping it, when it holds more than blanks (and,
// after the head, the "=" of entries).
struct IgnoredText {
    Mode mode;
    size_t at;  // offset of its first unit
    UnitsView text;
    size_t delimiterAt;     // the delimiter that ended it, or kNowhere at the end of input
    wchar_t delimiter;      // that delimiter, or 0
    size_t body;            // the body being read (index in Trace::bodies)
    size_t entry;           // index in `values` of the value just before, or kNowhere
    UnitsView pendingName;  // in AfterName mode: the tag or branch name it follows
};

struct TracedValue {
    size_t body;  // the body holding it (index in Trace::bodies)
    UnitsView tag;
    UnitsView text;
    size_t tagAt;         // its "["
    size_t openQuoteAt;   // its opening quotation mark
    size_t closeQuoteAt;  // its closing quotation mark
    size_t keptAt;        // "[" of the value of this tag that the catalog keeps (itself if first)
};

struct TracedBranch {
    size_t body;  // the body holding it (index in Trace::bodies)
    UnitsView name;
    size_t nameAt;   // its "["
    size_t braceAt;  // its "{"
    size_t closeAt;  // its "}", or kNowhere when the input ended inside it
    size_t firstAt;  // "[" of the first branch of this name here (itself if first)
    size_t inner;    // its own body (index in Trace::bodies); the first's for a duplicate
    int32_t level;   // 1 for a branch of the root
};

// The top level's body or a branch's, with what the catalog keeps of it.
struct TracedBody {
    BranchPath path;  // names of the branches from the root down to it
    size_t at;        // its branch's "[", the head's "[" for the top level
    size_t branch;    // its branch (index in Trace::branches), kNowhere for the top level
    std::vector<size_t> values;    // kept values (indexes in Trace::values), in reading order
    std::vector<size_t> branches;  // bodies of its branches (indexes in Trace::bodies)
    std::unordered_map<UnitsView, size_t> valueByTag;  // index in Trace::values
    std::unordered_map<UnitsView, size_t> bodyByName;  // index in Trace::bodies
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
    Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    size_t headOpenAt = kNowhere;   // the head's "["
    size_t headCloseAt = kNowhere;  // the head's "]"
    Units headText;
    std::vector<IgnoredText> ignored;
    std::vector<TracedValue> values;     // in reading order, duplicates included
    std::vector<TracedBranch> branches;  // in reading order, the duplicate included
    std::deque<TracedBody> bodies;       // the top level's first, then each branch's
    Stop stop = Stop::NoHead;
    size_t stopAt = kNowhere;  // the "}", the duplicate's "[" or the too deep "{"
    size_t endAt = 0;          // units read in all
    Unfinished unfinished = Unfinished::None;
    size_t unfinishedAt = kNowhere;  // the "[" or the opening quote of that entry
    Units unfinishedName;
    size_t escapesAt = kNowhere;        // the "#" of the declaration of escapes, if any
    std::vector<TracedEscape> escapes;  // in reading order
    std::deque<Units> decoded;          // names and texts with escapes undone

    bool Escapes() const { return escapesAt != kNowhere; }
    const BranchPath& PathOf(size_t body) const { return bodies[body].path; }
    // The kept value `tag` of a body, or nullptr.
    const TracedValue* Value(size_t body, UnitsView tag) const;
    // The body of the branch `name` inside a body, or kNowhere.
    size_t Branch(size_t body, UnitsView name) const;
    // The body at the end of `path` from the top level, or kNowhere.
    size_t BodyAt(const BranchPath& path) const;
};

// The file as the library reads it. Made by ReadAsLibrary and never copied or moved: the
// trace's views point into its units.
struct Reading {
    Reading() = default;
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    Units units;                               // every unit of the file (an odd last byte left out)
    Positions positions = Positions(Units());  // line and column of the units' offsets
    size_t readEnd = 0;      // where the library's reading of units ends (a 0 unit or the end)
    bool recorded = false;   // the language discovery records the file
    Units displayName;       // as the discovery reads it; empty when not recorded
    Units locale;            // likewise
    bool loadFailed = true;  // the failure flag of the catalog reader
    Trace trace;             // what the library's reader told its observer
    std::optional<std::string> mismatch;  // set when the trace and the library differ

    // What the catalog reader stored, as plain values (made from the trace, which was
    // found to agree with the library's catalog).
    CatalogTree Catalog() const;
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
// The bytes are released once the copy is written. Fails (nothing, `error` set) only
// when the copy cannot be written.
std::unique_ptr<Reading> ReadAsLibrary(std::string bytes, const std::string& name,
                                       std::string& error);
// The same for a text given as units (a byte-order mark first, when it is to have one).
std::unique_ptr<Reading> ReadAsLibrary(Units units, const std::string& name, std::string& error);

// The traced values the catalog keeps, in reading order.
std::vector<const TracedValue*> KeptValues(const Trace& trace);
// "at the top level" or "in branch [a] > [b]", each name shown as Quote shows it.
std::string PlaceName(const BranchPath& path);
// The offset in `units` of the character `index` of the name or text that starts at
// `start`, as the reader read it (escapes taken into account when `escapes`).
size_t OffsetInText(const Units& units, size_t start, size_t index, bool escapes);

}  // namespace LANGTOOL_Quorvel

#pragma once
// The language file format, described once: its delimiters, what a reader does at each
// delimiter in each of its modes (and so the delimiter set in force in every mode), the
// bound on the nesting of branches, the escapes a file may declare, and the observer a
// reading tells what it read where. Both readers of a language file (readers.h) follow
// this description; the translator's tool takes its positions from their observer.
//
// Thread-safety: the description is constant; an observer is called only by the one
// reading it was given to, on that reading's thread.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace CATALOG_Quorvel {

// The format's delimiters.
inline constexpr wchar_t kOpenName = L'[';   // starts the head, a tag or a branch name
inline constexpr wchar_t kCloseName = L']';  // ends it
inline constexpr wchar_t kOpenBody = L'{';   // after a branch name: starts its body
inline constexpr wchar_t kCloseBody = L'}';  // ends a body; the root's ends the reading
inline constexpr wchar_t kQuote = L'"';      // after a tag: starts its text; then ends it
inline constexpr wchar_t kEscape = L'\\';    // in a file that declares escapes

// Deepest branch level a reader reads; the root's body is level 0. A "{" that would open
// a deeper branch is read as the end of the file.
inline constexpr int32_t CTLG_MAX_NESTING = 256;

// What a reader is reading: text before the head, the head's text, a body (between
// entries), a tag or branch name, the text between a name and its "{" or quotation mark,
// a value's text.
enum class ReadMode : uint8_t { BeforeHead, HeadName, Body, Name, AfterName, Value, Count };

// What a reader does at a delimiter.
enum class Turn : uint8_t {
    None,        // not a delimiter of the mode
    OpenHead,    // "[" before the head: its text follows
    CloseHead,   // "]" after the head's text: the root's body follows
    OpenName,    // "[" in a body: a tag or branch name follows
    CloseName,   // "]" after a name
    OpenBranch,  // "{" after a name: the branch's body follows
    OpenText,    // quotation mark after a name: the value's text follows
    CloseText,   // quotation mark after a text: the value is complete
    CloseBody,   // "}" in a body: the body ends
    Escape,      // backslash in a name or text of a file that declares escapes
};

// One rule of the format: in `mode`, `delimiter` does `turn` and leads to `next`.
struct GrammarRule {
    ReadMode mode;
    wchar_t delimiter;
    Turn turn;
    ReadMode next;     // for CloseBody, the body the closed one was in
    bool escapesOnly;  // a delimiter only in a file that declares escapes
};

// The whole format. In every mode, the delimiters in the order listed make the set in force.
inline constexpr GrammarRule kGrammar[] = {
    {ReadMode::BeforeHead, kOpenName, Turn::OpenHead, ReadMode::HeadName, false},
    {ReadMode::HeadName, kCloseName, Turn::CloseHead, ReadMode::Body, false},
    {ReadMode::Body, kOpenName, Turn::OpenName, ReadMode::Name, false},
    {ReadMode::Body, kCloseBody, Turn::CloseBody, ReadMode::Body, false},
    {ReadMode::Name, kCloseName, Turn::CloseName, ReadMode::AfterName, false},
    {ReadMode::Name, kEscape, Turn::Escape, ReadMode::Name, true},
    {ReadMode::AfterName, kOpenBody, Turn::OpenBranch, ReadMode::Body, false},
    {ReadMode::AfterName, kQuote, Turn::OpenText, ReadMode::Value, false},
    {ReadMode::Value, kQuote, Turn::CloseText, ReadMode::Body, false},
    {ReadMode::Value, kEscape, Turn::Escape, ReadMode::Value, true},
};

// What `delimiter` does in `mode` (Turn::None when it is no delimiter there).
constexpr Turn TurnAt(ReadMode mode, wchar_t delimiter, bool escapes) {
    for (const GrammarRule& rule : kGrammar) {
        if (rule.mode == mode && rule.delimiter == delimiter && (escapes || !rule.escapesOnly)) {
            return rule.turn;
        }
    }
    return Turn::None;
}

// The delimiter set in force in `mode`, NUL-terminated, as the rules list it: in a file
// that declares escapes the backslash is a delimiter in names and texts as well. Every
// set holds one or two characters.
const wchar_t* DelimitersOf(ReadMode mode, bool escapes);

// ---- Escapes, opt-in per file ----
//
// A file that declares escapes reads a backslash in a tag, a branch name or a text
// together with the character after it: "\]", "\"" and "\\" stand for "]", the quotation
// mark and the backslash. A backslash before any other character (or at the end of the
// input) stays a backslash, and that character is read as usual. Nothing else changes:
// the head, and all text outside names and texts, have no escapes. A file without the
// declaration reads exactly as the format always read.
//
// The declaration is a line that reads "#escapes" (blanks and tabs around it allowed) in
// the text between the head's "]" and the first "[" or "}" of the root's body: text that
// any reader passes over, so a reader without escapes reads the file as before. It is
// honoured there only; the same line anywhere else is ignored text like any other.
inline constexpr std::wstring_view kEscapesDeclaration = L"#escapes";
// The characters an escape stands for, NUL-terminated (a delimiter set of their own).
inline constexpr wchar_t kEscapableSet[] = L"]\"\\";
inline constexpr std::wstring_view kEscapable = kEscapableSet;

constexpr bool IsEscapable(wchar_t unit) {
    return kEscapable.find(unit) != std::wstring_view::npos;
}

// Finds the declaration in a run of text fed unit by unit, in pieces as it is read.
class EscapesDeclarationFinder {
  public:
    void Feed(wchar_t unit) {
        if (unit == L'\n' || unit == L'\r') {
            EndLine();
        } else {
            Step(unit);
        }
        ++fed;
    }
    // The run is over: its last line counts as ended.
    void EndRun() { EndLine(); }
    bool Found() const { return found; }
    // Offset in the run of the "#" of the declaration found.
    size_t FoundAt() const { return foundAt; }

  private:
    enum class Line : uint8_t { Leading, Marker, Trailing, Other };
    void Step(wchar_t unit);
    void EndLine();

    Line line = Line::Leading;
    size_t matched = 0;  // units of the marker matched on this line
    size_t markAt = 0;
    size_t fed = 0;
    bool found = false;
    size_t foundAt = 0;
};

// Offset in `text` of the first line that declares escapes; npos when there is none.
size_t FindEscapesDeclaration(std::wstring_view text);

// ---- Observer ----
//
// Told by a reading what it read where, in offsets of UTF-16 units from the start of the
// input (the units the file source delivers: a byte-order mark counts, an odd last byte
// does not). Texts are views valid during the call only; names and texts are given as
// the catalog receives them (escapes read). Every operation does nothing by default.
class ICatalogReadObserver {
  public:
    // Where text that the reader passes over lies.
    enum class Place : uint8_t { BeforeHead, Body, AfterName };
    // The part of an entry that the end of the input cut off.
    enum class Unfinished : uint8_t { None, Name, AfterName, Text };

    virtual ~ICatalogReadObserver();

    // A run of text passed over, ended by a delimiter or by the end of the input.
    virtual void Ignored(Place place, size_t at, std::wstring_view text);
    // The head's "[" and "]", and its text (the root's new name).
    virtual void HeadOpened(size_t at);
    virtual void HeadClosed(size_t at, std::wstring_view text);
    // The file declares escapes; `at` is the "#" of its declaration.
    virtual void EscapesDeclared(size_t at);
    // A tag or branch name from its "[" at `open` to its "]" at `close`.
    virtual void NameRead(size_t open, size_t close, std::wstring_view name);
    // A value's text between its quotation marks at `open` and `close`; its tag is the
    // name read last. The catalog keeps the first text of a tag in a branch.
    virtual void ValueRead(size_t open, size_t close, std::wstring_view text);
    // The "{" of a branch named by the name read last; `added` false when the branch
    // already has a branch of that name: the reading stops there and the load fails.
    virtual void BranchOpened(size_t at, bool added);
    // The "}" that ends the innermost open body; the root's ends the reading.
    virtual void BranchClosed(size_t at);
    // A "{" that would open a level deeper than CTLG_MAX_NESTING: the input ends there.
    virtual void NestingCut(size_t at);
    // A backslash in a name or text of a file that declares escapes; `known` when it
    // escapes the character after it.
    virtual void Escape(size_t at, bool known);
    // The reading is over after `read` units; `part` is what the end of the input cut
    // off, opened at `partAt` (the "[" of a name, the opening quotation mark of a text).
    virtual void Ended(size_t read, Unfinished part, size_t partAt);
};

}  // namespace CATALOG_Quorvel

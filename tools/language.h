#pragma once
// A language as a list of entries: what the library reads from a language file, what a
// gettext catalog converts to and from, and the conventional layout of a language file.

#include <optional>
#include <string>
#include <vector>

#include <quorvel/messages/plural.h>

#include "reading.h"

namespace LANGTOOL_Quorvel {

struct LangEntry {
    BranchPath path;
    Units tag;
    Units text;
    size_t line = 0;  // where it stands in the file it came from; 0 when unknown
};

struct Language {
    Units displayName;
    Units locale;
    std::vector<LangEntry> entries;    // in the order of the file
    std::vector<BranchPath> branches;  // every branch, empty ones included
};

// Something found about a file or one of its entries: its line (0 for none) and what.
struct Finding {
    size_t line;
    std::string text;
};

// The language the library reads from a file, entries in the file's order.
Language LanguageOf(const Reading& reading);
// The catalog the entries make.
CatalogTree TreeOf(const Language& language);
// Whether a reading holds exactly the language's entries and branches (made without
// copying either into a catalog).
bool ReadsAs(const Reading& reading, const Language& language);
// Fills `branches` with every branch the entries stand in (and keeps those there).
void AddBranchesOfEntries(Language& language);
// The entry's place for messages: "[Form2] > [OK]".
std::string EntryName(const LangEntry& entry);

// The CLDR plural category a tag names ([one], [few], [other]...).
std::optional<quorvel::PluralCategory> CategoryOfTag(const Units& tag);
// A plural message: a branch whose entries (one at least) are all named by plural
// categories and which holds no branch.
bool IsPluralMessage(const CatalogTree& branch);
// The same for the body `body` of a trace (the top level is none).
bool IsPluralMessage(const Trace& trace, size_t body);

// Why a language file cannot hold the entry as it is, or nothing when it can: a U+0000 in
// a name or text ends the file for the library. A "]" in a name and a quotation mark in a
// text are held through escapes, which WriteLangText declares for them.
std::optional<std::string> LangCannotHold(const LangEntry& entry);
// What a language file cannot hold in the head: ")" or "[" in the display name, "]" in
// the locale name, U+0000, an empty locale name.
std::vector<Finding> HeadCannotHold(const Language& language);
// The language in the conventional layout of a language file, byte-order mark first. When
// a name holds "]" or a text a quotation mark, the file declares escapes in the line after
// the head's "{" and every name and text is written escaped; else nothing is escaped and
// no declaration is written.
Units WriteLangText(const Language& language);

}  // namespace LANGTOOL_Quorvel

#pragma once
// A language as a list of entries, and its two written forms besides the file the
// library reads: a gettext catalog (.po) and the conventional layout of a language file.
// In a .po the branch path is the msgctxt, written "[Form2][Buttons]" (a name cannot
// hold "]", so the path reads back unambiguously; entries of the top level have none),
// the tag is the msgid and the text the msgstr; the header carries the locale name
// (Language, X-Quorvel-Locale) and the display name (X-Quorvel-Display-Name).

#include <optional>
#include <string>
#include <vector>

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

// The language the library reads from a file, entries in the file's order.
Language LanguageOf(const Reading& reading);
// The catalog the entries make.
CatalogTree TreeOf(const Language& language);

// A problem that stops a conversion: where (a line, 0 for none) and what.
struct Refusal {
    size_t line;
    std::string text;
};

// The .po text of a language; `source` names the file for the references. Refusals for
// what a .po cannot hold (an empty branch, an empty tag at the top level, a line end in
// the locale or display name); `warnings` gets entries that msgfmt --check will reject.
std::optional<std::string> WritePo(const Language& language, const std::string& source,
                                   std::vector<Refusal>& refusals, std::vector<Refusal>& warnings);

// The language in a .po text (UTF-8). Obsolete entries are skipped; fuzzy ones too, as
// msgfmt skips them, with a warning; an untranslated entry (empty msgstr) becomes an
// empty text, with a warning. A plural entry, a msgctxt that is not a branch path, a
// second entry with the same msgctxt and msgid, or a charset other than UTF-8 is refused.
std::optional<Language> ReadPo(const std::string& text, std::vector<Refusal>& refusals,
                               std::vector<Refusal>& warnings);

// What a language file cannot hold in this language: a "]" in a tag, branch name or
// locale name, a quotation mark in a text, ")" or "[" in the display name, U+0000, an
// empty locale name.
std::vector<Refusal> LangCannotHold(const Language& language);
// The language in the conventional layout of a language file, byte-order mark first.
Units WriteLangText(const Language& language);

}  // namespace LANGTOOL_Quorvel

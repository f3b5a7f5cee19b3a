#pragma once
// gettext catalogs (.po, .pot) as files: every entry with everything a PO editor and
// gettext's own tools keep — translator and extracted comments, references, flags,
// previous msgids, obsolete entries, plural forms — read from and written in the PO
// syntax, so that a catalog read and written again loses nothing.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "language.h"

namespace LANGTOOL_Quorvel {

struct PoMessage {
    // Comment lines, each the text after its mark ("# ", "#.", "#:"), blanks kept.
    std::vector<std::string> comments;    // translator comments, "#"
    std::vector<std::string> extracted;   // "#."
    std::vector<std::string> references;  // "#:"
    std::vector<std::string> flags;       // "#, fuzzy, c-format" holds {"fuzzy", "c-format"}
    // The entry before msgmerge matched it to a changed msgid: "#| msgctxt", "#| msgid", ...
    std::optional<std::string> previousContext;
    std::optional<std::string> previousId;
    std::optional<std::string> previousIdPlural;
    std::optional<std::string> context;   // msgctxt
    std::string id;                       // msgid
    std::optional<std::string> idPlural;  // msgid_plural, set for a plural entry
    // msgstr; for a plural entry msgstr[0], msgstr[1], ... by index, as the catalog's
    // Plural-Forms numbers the forms of its language.
    std::vector<std::string> texts;
    bool obsolete = false;  // written "#~ ..."
    // Of its first msgctxt or msgid in the file read; of the entry in the language file it
    // was made from; 0 when neither.
    size_t line = 0;

    bool IsHeader() const { return !obsolete && !context && id.empty(); }
    bool IsPlural() const { return idPlural.has_value(); }
    bool HasFlag(std::string_view flag) const;
    void SetFlag(const std::string& flag, bool on);
    bool Fuzzy() const { return HasFlag("fuzzy"); }
    // Some msgstr is empty: gettext's "untranslated".
    bool Untranslated() const;
};

struct PoCatalog {
    std::vector<PoMessage> messages;  // in the file's order; the header first, when there is one

    const PoMessage* Header() const;
    PoMessage* Header();
};

// The catalog in PO text (UTF-8). Every syntax error goes to `errors` with its line;
// a catalog with errors is not to be used.
PoCatalog ReadPoText(const std::string& text, std::vector<Finding>& errors);
// The PO text of a catalog: strings in the quoted form, a string of several lines
// written one line per quoted string.
std::string WritePoText(const PoCatalog& catalog);

// The value of a header field ("Name: value" lines of the header's msgstr) exactly as
// written after the blank that follows the colon; nothing when the field is absent.
std::optional<std::string> HeaderField(const PoMessage& header, std::string_view name);
// Sets a header field in place, or adds it at the end; nothing (std::nullopt) removes it.
void SetHeaderField(PoMessage& header, const std::string& name,
                    const std::optional<std::string>& value);

// The text without blanks and tabs at either end.
std::string Trimmed(const std::string& text);
// The words of a text, split at blanks.
std::vector<std::string> Words(const std::string& text);
// The "file:line" words of an entry's references.
std::vector<std::string> ReferenceWords(const PoMessage& message);

}  // namespace LANGTOOL_Quorvel

#pragma once
// quorvel-lang convert: between a language file (.lang), its UTF-8 source text (.txt)
// and a gettext catalog (.po) or template (.pot), refusing whatever the target format
// cannot hold.

#include <optional>
#include <ostream>
#include <string>

namespace LANGTOOL_Quorvel {

struct ConvertOptions {
    // Into a .po: the bilingual form, with this language file's texts as msgids.
    std::optional<std::string> reference;
    // Into a .po: the translator's catalog that takes the language file's changes.
    std::optional<std::string> update;
    bool keepFuzzy = false;    // out of a .po: fuzzy entries are converted too
    bool skipInvalid = false;  // convert every entry that can be, and list the others
};

// Converts the file `in` into `out`, chosen by their extensions; messages go to `messages`.
// Exit status: 0 written, 2 refused or failed (nothing written).
int RunConvert(const std::string& in, const std::string& out, std::ostream& messages,
               const ConvertOptions& options = {});

}  // namespace LANGTOOL_Quorvel

#pragma once
// quorvel-lang convert: between a language file (.lang), its UTF-8 source text (.txt)
// and a gettext catalog (.po), refusing whatever the target format cannot hold.

#include <ostream>
#include <string>

namespace LANGTOOL_Quorvel {

// Converts the file `in` into `out`, chosen by their extensions; messages go to `messages`.
// Exit status: 0 written, 2 refused or failed (nothing written).
int RunConvert(const std::string& in, const std::string& out, std::ostream& messages);

}  // namespace LANGTOOL_Quorvel

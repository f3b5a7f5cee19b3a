#pragma once
// quorvel-lang extract: the tags a program's sources ask for (see sources.h), written into
// a reference language file or a gettext template, as xgettext and lupdate do.
//
// A language file (.lang, or its UTF-8 source text, .txt) is updated in place: its texts,
// notes and layout stay, each new tag is added at the end of its branch (branches made as
// needed) with the tag itself as its text, to be written there; tags no source asks for
// are reported, or removed with `prune`. A file that does not exist yet is made. A
// template (.pot) is written anew in gettext's form: msgid the tag, msgctxt the branch
// path with "/" between names, a plural message as a plural entry.

#include <ostream>
#include <string>
#include <vector>

#include "sources.h"

namespace LANGTOOL_Quorvel {

struct ExtractOptions {
    std::vector<Keyword> keywords;  // DefaultKeywords() and the program's own
    std::string output;             // the .lang, .txt or .pot file
    bool prune = false;             // remove the tags no source asks for
    std::string locale = "en_US";   // the head of a language file made anew
    std::string displayName = "English";
};

// Exit status: 0 written, 2 when a source cannot be read, a tag cannot be written or the
// output cannot be updated (then nothing is written).
int RunExtract(const std::vector<std::string>& sources, const ExtractOptions& options,
               std::ostream& messages);

}  // namespace LANGTOOL_Quorvel

#pragma once
// quorvel-lang check: reads language files as the library does and reports every place
// where the library would read something other than what the translator meant.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "reading.h"
#include "sources.h"

namespace LANGTOOL_Quorvel {

struct CheckOptions {
    std::optional<std::string> reference;  // file whose tags every file should have
    std::optional<std::string> locale;     // locale whose code every text must fit
    bool ownLocale = false;                // each file against the locale its head names
    bool werror = false;                   // warnings make the exit status 1
    size_t maxErrors = 20;                 // errors and warnings shown per file; 0: all
    // Files and folders of the program's sources: the tags they ask for are checked
    // against the reference (which must be given).
    std::vector<std::string> sources;
    std::vector<Keyword> keywords = DefaultKeywords();  // the calls that name tags
};

// Exit status: 0 clean, 1 warnings only and `werror`, 2 errors (or an unusable option).
// `files` may be empty when `options.sources` is not.
int RunCheck(const std::vector<std::string>& files, const CheckOptions& options, std::ostream& out,
             std::ostream& err);

// The UTF-16LE bytes the library would read for a file given on the command line: the
// file's own bytes for a language file, the re-encoded text for a UTF-8 source (".txt").
// Nothing, with an error in `report`, when the file cannot be read or is in an encoding
// the library cannot read. `units` receives the text for positions.
std::optional<std::string> LibraryBytes(const std::string& path, FileReport& report);

}  // namespace LANGTOOL_Quorvel

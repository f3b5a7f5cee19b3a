#pragma once
// The tags a C++ program asks for, found in its sources: the string literals it passes to
// the language manager's GetText and to quorvel::Translator's text, text16, plural,
// format and format_plural (with the context when one is given: the branch path "A/B",
// or {"A", "B"}), and to the program's own wrappers, named by --keyword arguments as
// xgettext takes them. And `check --sources`: those tags against a reference file.

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cpp_scan.h"
#include "diagnostics.h"
#include "reading.h"

namespace LANGTOOL_Quorvel {

// What a program shows for a tag no language has.
enum class Lookup {
    Manager,     // GetText: the #ERR_0001 message, "Can't find the tag: ..."
    Translator,  // quorvel::Translator: the tag itself
    Own,         // a wrapper of the program's own: whatever it does
};

// A function whose calls name tags.
struct Keyword {
    std::string name;
    size_t tag = 1;       // the argument holding the tag, from 1
    size_t context = 0;   // the argument holding the context; 0 for none
    size_t total = 0;     // the number of arguments a call must have; 0 for any
    bool plural = false;  // the tag names a plural message (a branch of forms)
    Lookup lookup = Lookup::Own;
};

// GetText and the Translator's functions, each overload with the number of its arguments,
// so that text("A/B", "Title") reads a context and text("Title") none.
std::vector<Keyword> DefaultKeywords();
// A keyword as xgettext writes it: "NAME" (the tag is argument 1), "NAME:ARG",
// "NAME:CTXc,ARG", each with "Nt" for the number of arguments a call has, and a second
// plain argument number for a plural message (as in "ngettext:1,2"; the tag is the
// first). Nothing, with `error` set, when the text is none.
std::optional<Keyword> ParseKeyword(const std::string& text, std::string& error);

// A tag a call asks for.
struct UsedTag {
    BranchPath path;  // the context's branch names; empty at the top level
    Units tag;
    bool plural = false;
    Lookup lookup = Lookup::Own;
    std::string file;
    SourcePlace place;  // of the tag's literal
};

struct SourceFinding {
    std::string file;
    SourcePlace place;  // line 0: the whole file
    Severity severity;
    std::string text;
};

struct SourceScan {
    std::vector<UsedTag> used;  // in the order of the files and within each file
    std::vector<SourceFinding> problems;
    size_t files = 0;
};

// Every tag the sources ask for. A path names a file or a folder, whose C and C++
// sources (by their extension) are all read, in byte order of their paths; folders whose
// names start with "." are passed over, and so are files that are no C or C++ sources.
// Sources are read as UTF-8.
SourceScan ScanSources(const std::vector<std::string>& paths, const std::vector<Keyword>& keywords);

// The tags the sources use against the reference: a tag the reference lacks is an error
// at its use, a text of the reference that no source asks for a warning at the text
// (#ERR_ tags, which the library asks for itself, aside). At most `shown` of each per
// file (0: all), as check shows its own. Adds to `errors` and `warnings`.
void CheckSources(const SourceScan& scan, const Reading& reference,
                  const std::string& referenceFile, size_t shown, std::ostream& out, size_t& errors,
                  size_t& warnings);

// Whether a body of a reading is a plural message: texts named by plural categories only.
bool IsPluralBody(const Trace& trace, size_t body);

}  // namespace LANGTOOL_Quorvel

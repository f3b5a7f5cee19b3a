#pragma once
// Diagnostics of one file in the form compilers use:
//   file:line:column: error|warning|note: text
// ("file: error: text" for what concerns the whole file). Kept in the order of their
// place in the file; each may carry notes that point elsewhere. A report shows at most a
// set number of errors and of warnings, the first ones in the file, and one line on the
// rest (as msgfmt stops after its first errors); it keeps no more than it can show.

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "lang_text.h"
#include "reading.h"

namespace LANGTOOL_Quorvel {

enum class Severity { Error, Warning };

struct Diagnostic {
    Severity severity;
    size_t at;  // unit offset, or kNowhere for the whole file
    std::string text;
    std::vector<std::string> notes;  // complete "place: note: text" lines
    size_t order;                    // among the report's diagnostics, as added
    size_t line = 0;                 // a place given as line and column instead of `at`
    size_t column = 0;
};

// A tag or branch name for a one-line message: in brackets, shortened, controls escaped.
std::string Tag(std::wstring_view name);

class FileReport {
  public:
    // `shown`: at most this many errors and this many warnings are shown; 0 shows all.
    explicit FileReport(std::string file, size_t shown = 0) : file(std::move(file)), shown(shown) {}

    // The diagnostic added, to give it notes; valid until the next one is added.
    Diagnostic& Error(size_t at, std::string text) {
        return Add(Severity::Error, at, std::move(text));
    }
    Diagnostic& Warning(size_t at, std::string text) {
        return Add(Severity::Warning, at, std::move(text));
    }
    // The same at a line and column (from 1), for files that are not language files.
    Diagnostic& At(Severity severity, size_t line, size_t column, std::string text);
    // A note line pointing at `at` in a file whose units are `units` (or whose positions
    // are `positions`, made once for all its notes).
    static std::string Note(const std::string& file, const Units& units, size_t at,
                            const std::string& text);
    static std::string Note(const std::string& file, const Positions& positions, size_t at,
                            const std::string& text);

    // Every error and warning found, shown or not.
    size_t Errors() const;
    size_t Warnings() const;
    // Prints the diagnostics shown in file order, then how many more there are; `units`
    // (or their `positions`) give line and column of offsets.
    void Print(std::ostream& out, const Units& units);
    void Print(std::ostream& out, const Positions& positions);

    const std::string file;

  private:
    Diagnostic& Add(Severity severity, size_t at, std::string text);
    // Keeps the first `shown` errors and warnings by place; counts the others.
    void KeepShown();

    const size_t shown;
    std::vector<Diagnostic> items;
    size_t added = 0;
    size_t droppedErrors = 0;
    size_t droppedWarnings = 0;
};

}  // namespace LANGTOOL_Quorvel

#pragma once
// Diagnostics of one file in the form compilers use:
//   file:line:column: error|warning|note: text
// ("file: error: text" for what concerns the whole file). Kept in the order of their
// place in the file; each may carry notes that point elsewhere.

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
};

class FileReport {
  public:
    explicit FileReport(std::string file) : file(std::move(file)) {}

    Diagnostic& Error(size_t at, std::string text) {
        return Add(Severity::Error, at, std::move(text));
    }
    Diagnostic& Warning(size_t at, std::string text) {
        return Add(Severity::Warning, at, std::move(text));
    }
    // A note line pointing at `at` in a file whose units are `units` (or whose positions
    // are `positions`, made once for all its notes).
    static std::string Note(const std::string& file, const Units& units, size_t at,
                            const std::string& text);
    static std::string Note(const std::string& file, const Positions& positions, size_t at,
                            const std::string& text);

    size_t Errors() const;
    size_t Warnings() const;
    // Prints every diagnostic in file order; `units` (or their `positions`) give line and
    // column of offsets.
    void Print(std::ostream& out, const Units& units) const;
    void Print(std::ostream& out, const Positions& positions) const;

    const std::string file;

  private:
    Diagnostic& Add(Severity severity, size_t at, std::string text);
    std::vector<Diagnostic> items;
};

}  // namespace LANGTOOL_Quorvel

#pragma once
// quorvel-lang stats and which: a language directory seen as the library sees it.

#include <optional>
#include <ostream>
#include <string>

namespace LANGTOOL_Quorvel {

// One row per *.lang file of `dir`. Exit status 0, or 2 when the directory or the
// reference cannot be read.
int RunStats(const std::string& dir, const std::optional<std::string>& reference, std::ostream& out,
             std::ostream& err);

// The language manager's choice in `dir` for the process locale `locale` (default: the
// one the environment selects), explained entry by entry. Exit status 0 when a file is
// chosen, 1 when none is, 2 when the directory cannot be read.
int RunWhich(const std::string& dir, const std::optional<std::string>& locale, std::ostream& out,
             std::ostream& err);

}  // namespace LANGTOOL_Quorvel

#pragma once
// quorvel-lang compile: writes the compiled form of language files, which the library
// maps instead of reading the text while the language file stays as it was.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace LANGTOOL_Quorvel {

// Compiles each file to "<file>.qlc" beside it, or the one file to `output`. Messages go
// to `err`. Exit status: 0 all written, 2 when a file does not load or cannot be written
// (the others are still compiled).
int RunCompile(const std::vector<std::string>& files, const std::optional<std::string>& output,
               std::ostream& err);

}  // namespace LANGTOOL_Quorvel

#pragma once
// quorvel-lang check, message patterns and plural messages (through ICU):
// - every text holding a pattern (an unquoted "{") is parsed as ICU's MessageFormat
//   parses it; a syntax error is reported at its place in the file;
// - every plural message (a branch whose entries are all named by CLDR categories) is
//   checked against the categories the language of the file's head uses: a missing
//   [other] is an error where some integer takes "other" (English, French, Japanese) and
//   a warning where only numbers with decimals do (Russian, Polish: a catalog converted
//   from gettext, which has no form for them, lacks it); a missing category some integer
//   takes is a warning, and so is one no number of the language ever takes;
// - with a reference, a text or plural message whose arguments differ from the
//   reference's by name (one dropped or added) is a warning.

#include <string>

#include "diagnostics.h"
#include "reading.h"

namespace LANGTOOL_Quorvel {

// Adds the diagnostics of `reading` (and against `reference`, read from `referenceFile`,
// when given) to `report`.
void CheckPatterns(FileReport& report, const Reading& reading, const Reading* reference,
                   const std::string& referenceFile);

}  // namespace LANGTOOL_Quorvel

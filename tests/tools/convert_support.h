#pragma once
// Helpers of the conversion tests: running a conversion, reading what the library makes
// of the file written, looking texts up through the library, gettext's tools on a
// catalog, and comparing two catalogs field by field.

#include <memory>
#include <optional>
#include <string>

#include "convert.h"
#include "po.h"
#include "reading.h"
#include "tools/tool_support.h"

namespace quorvel_test {

struct Converted {
    int status;
    std::string messages;
};
Converted Convert(const std::string& in, const std::string& out,
                  const LANGTOOL_Quorvel::ConvertOptions& options = {});

// The messages without the folder `dir` in front of file names.
std::string WithoutFolder(std::string messages, const TempDir& dir);

// What the library reads from a language file.
std::unique_ptr<LANGTOOL_Quorvel::Reading> LibraryReading(const std::string& path);
// The catalog, locale and display name of two language files are the same.
void ExpectSameLanguage(const std::string& expected, const std::string& actual);

// The text the library gives for a tag of a language file: the language manager's
// GetText at the top level; in a branch, the catalog's branches walked by name and the
// text found there. Nothing when the tag is not there.
std::optional<std::wstring> LibraryText(const std::string& langFile,
                                        const LANGTOOL_Quorvel::BranchPath& path,
                                        const std::wstring& tag);

// msgfmt --check accepts the catalog without a word (a template: with the one warning
// every template gives, that its Language field is empty).
void ExpectMsgfmtAccepts(const std::string& po);
// Runs a gettext program (QUORVEL_MSG... path) with shell words; fails the test unless
// it exits with 0.
Ran RunGettext(const std::string& program, const std::string& arguments);

// The catalog in a .po file, read by the tool; fails the test on a syntax error.
LANGTOOL_Quorvel::PoCatalog ReadCatalog(const std::string& path);
void WriteCatalog(const std::string& path, const LANGTOOL_Quorvel::PoCatalog& catalog);
// Every field of every entry the same, in the same order (lines aside).
void ExpectSameCatalog(const LANGTOOL_Quorvel::PoCatalog& expected,
                       const LANGTOOL_Quorvel::PoCatalog& actual);
// The entry with this msgctxt (nothing: none) and msgid; fails the test when there is none.
const LANGTOOL_Quorvel::PoMessage& Entry(const LANGTOOL_Quorvel::PoCatalog& catalog,
                                         const std::optional<std::string>& context,
                                         const std::string& id);
LANGTOOL_Quorvel::PoMessage& Entry(LANGTOOL_Quorvel::PoCatalog& catalog,
                                   const std::optional<std::string>& context,
                                   const std::string& id);

}  // namespace quorvel_test

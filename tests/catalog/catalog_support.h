#pragma once
// Test support for the catalog: a readable dump of a whole catalog, language files
// written as UTF-16LE into a private temporary directory, and a fresh root.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <quorvel/catalog/catalog.h>
#include "support/temp_dir.h"

namespace quorvel_test {

// UTF-16 units as printable ASCII: \n, \r, \t, \", \\ and \uXXXX for anything else
// outside 0x20..0x7E.
std::string Readable(const wchar_t* text);

// The root's name, then every child in EnumChildren order, one per line, nested
// branches indented by two blanks per level:
//   root "en_US"
//   B "Buttons"
//     V "OK" = "Okay"
//   V "Memo1" = "Hello"
// Branches are entered by name among the children (a branch named ".." included).
std::string DumpCatalog(CATALOG_Quorvel::UNICODE_Catalog& root);

// A new root named "Quorvel", wrapped as the language manager does.
CATALOG_Quorvel::UNICODE_Catalog_Ptr NewRoot();

// A wide text handle copied from a literal.
CATALOG_Quorvel::UNICODE_Catalog::Text Wide(const wchar_t* text);

// A fixture with a temporary directory of its own, removed afterwards.
class CatalogFiles : public ::testing::Test {
  protected:
    // Writes `content` as UTF-16LE units, low byte first, no byte-order mark added.
    std::string WriteFile(const std::string& fileName, std::u16string_view content);
    std::string WriteBytes(const std::string& fileName, std::string_view bytes);

    TempDir temp{"quorvel_catalog"};
    std::string dir = temp.path();
};

}  // namespace quorvel_test

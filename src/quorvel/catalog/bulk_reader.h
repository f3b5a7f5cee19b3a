#pragma once
// The two readers of a language file behind UNICODE_Catalog::Load. Both read the same
// grammar into the same catalog, with the same failure flag and the same messages:
//
// - ReadFileByTokens: ReadHead and ReadBody over a tokenizer, one counted token per run
//   and per delimiter, the delimiter set changed at every turn of the grammar;
// - ReadFileInBulk: the file's UTF-16 units scanned in place, block by block, a counted
//   text made only for the names and texts that the catalog keeps.
//
// Load takes the bulk reader for a UNICODE_Catalog itself and the tokens for a class
// derived from it, whose ReadHead may read otherwise. The caller of either holds the
// root's lock, as Load does.

#include <quorvel/catalog/catalog.h>

namespace CATALOG_Quorvel {

// Reads the file at `path` into `root` through a tokenizer: ReadHead, then ReadBody.
// Returns the failure flag of Load.
bool ReadFileByTokens(UNICODE_Catalog& root, const char* path);

// Reads the file at `path` into `root` by scanning its units. Returns the failure flag of
// Load; the catalog, the flag and the messages are those of ReadFileByTokens.
bool ReadFileInBulk(UNICODE_Catalog& root, const char* path);

}  // namespace CATALOG_Quorvel

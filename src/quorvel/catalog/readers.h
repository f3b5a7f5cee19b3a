#pragma once
// The two readers of a language file. Both follow the format of grammar.h through one
// reading engine and give the same catalog, the same failure flag, the same messages
// and, when observed, the same observations:
//
// - ReadFileByTokens: ReadHead and ReadBody over a tokenizer, one counted token per run
//   and per delimiter, the delimiter set changed at every turn of the format;
// - ReadFileInBulk: the file's UTF-16 units scanned in place, block by block, a counted
//   text made only for the names and texts that the catalog keeps.
//
// UNICODE_Catalog::Load reads the head with the catalog's own ReadHead (a derived class
// may read it otherwise) and the body in bulk from where ReadHead left the file. The
// caller of either reader holds the root's lock, as Load does.

#include <quorvel/catalog/catalog.h>
#include <quorvel/catalog/grammar.h>

namespace CATALOG_Quorvel {

// Reads the file at `path` into `root` through a tokenizer: ReadHead, then ReadBody.
// Returns the failure flag of Load. With an observer, the head is read by the head
// reading of UNICODE_Catalog itself (which tells the observer where it is), not by an
// override of ReadHead.
bool ReadFileByTokens(UNICODE_Catalog& root, const char* path,
                      ICatalogReadObserver* observer = nullptr);

// Reads the file at `path` into `root` by scanning its units. Returns the failure flag of
// Load; the catalog, the flag, the messages and the observations are those of
// ReadFileByTokens.
bool ReadFileInBulk(UNICODE_Catalog& root, const char* path,
                    ICatalogReadObserver* observer = nullptr);

}  // namespace CATALOG_Quorvel

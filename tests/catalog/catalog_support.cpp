/*
 * Helpers shared by the catalog tests. DumpCatalog renders a catalog tree as indented text, one
 * line per branch or value, and Readable escapes wide strings into ASCII so dumps compare as plain
 * strings. NewRoot and Wide build catalogs and their texts. CatalogFiles writes test files into
 * its temp folder, either as UTF-16LE text or as raw bytes.
 */
#include "catalog/catalog_support.h"

#include <cstdio>
#include <fstream>

#include <quorvel/smart/smart_string.h>
#include "support/catalog_children.h"
#include "support/lang_files.h"

namespace quorvel_test {

using CATALOG_Quorvel::UNICODE_Catalog;
using CATALOG_Quorvel::UNICODE_Catalog_Ptr;
using Text = UNICODE_Catalog::Text;

namespace {

// Indents two spaces per depth. Each branch is reopened by name through childOnly and dumped one
// level deeper. A child of any other kind prints its kind number.
void DumpChildren(UNICODE_Catalog& branch, int depth, std::string& out) {
    for (const CatalogChild& entry : ChildrenOf(branch)) {
        out += std::string(2 * depth, ' ');
        if (entry.kind == CATALOG_Quorvel::CTLG_BRANCH) {
            out += "B \"" + Readable(entry.name.get()) + "\"\n";
            UNICODE_Catalog_Ptr child(branch, entry.name, CATALOG_Quorvel::childOnly);
            // A branch that is listed but cannot be opened prints a marker line instead of its
            // children.
            if (child.branch == nullptr) {
                out += "<branch not found>\n";
            } else {
                DumpChildren(*child.branch, depth + 1, out);
            }
        } else if (entry.kind == CATALOG_Quorvel::CTLG_VALUE) {
            out += "V \"" + Readable(entry.name.get()) + "\" = \"" + Readable(entry.value.get()) +
                   "\"\n";
        } else {
            out += "<kind " + std::to_string(entry.kind) + ">\n";
        }
    }
}

}  // namespace

std::string Readable(const wchar_t* text) {
    if (text == nullptr) {
        return "<null>";
    }
    std::string out;
    for (; *text != 0; ++text) {
        auto unit = static_cast<uint32_t>(*text);
        switch (unit) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (unit >= 0x20 && unit <= 0x7E) {
                    out += static_cast<char>(unit);
                } else {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u%04X", unit);
                    out += buf;
                }
        }
    }
    return out;
}

std::string DumpCatalog(UNICODE_Catalog& root) {
    std::string out = "root \"" + Readable(root.name.get()) + "\"\n";
    DumpChildren(root, 0, out);
    return out;
}

UNICODE_Catalog_Ptr NewRoot() {
    return UNICODE_Catalog_Ptr(new UNICODE_Catalog(Wide(L"Quorvel")));
}

Text Wide(const wchar_t* text) {
    return SMART_STRING_Quorvel::UNICODEstring(text);
}

std::string CatalogFiles::WriteFile(const std::string& fileName, std::u16string_view content) {
    return WriteBytes(fileName, Utf16LE(content));
}

std::string CatalogFiles::WriteBytes(const std::string& fileName, std::string_view bytes) {
    std::string path = temp / fileName;
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed write is recorded, but the path is still returned and the test goes on.
    EXPECT_TRUE(file.good()) << path;
    return path;
}

}  // namespace quorvel_test

#include "catalog/catalog_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "smart/smart_string.h"

namespace quorvel_test {

using CATALOG_Quorvel::UNICODE_Catalog;
using CATALOG_Quorvel::UNICODE_Catalog_Ptr;
using Text = UNICODE_Catalog::Text;

namespace {

struct Entry {
    int32_t kind;
    Text name;
    Text value;
};

class CollectChildren : public CATALOG_Quorvel::ICatalogVisitor {
  public:
    explicit CollectChildren(std::vector<Entry>& into) : entries(into) {}
    void Visit(int32_t kind, Text name, Text value) override {
        entries.push_back({kind, name, value});
    }

  private:
    std::vector<Entry>& entries;
};

void DumpChildren(UNICODE_Catalog& branch, int depth, std::string& out) {
    std::vector<Entry> entries;
    SMART_PTR_Quorvel::Smart_Ptr<CATALOG_Quorvel::ICatalogVisitor> visitor(
        new CollectChildren(entries));
    branch.EnumChildren(visitor);
    for (const Entry& entry : entries) {
        out += std::string(2 * depth, ' ');
        if (entry.kind == CATALOG_Quorvel::CTLG_BRANCH) {
            out += "B \"" + Readable(entry.name.get()) + "\"\n";
            UNICODE_Catalog_Ptr child(branch, entry.name, CATALOG_Quorvel::childOnly);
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

void CatalogFiles::SetUp() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorvel_catalog_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
}

void CatalogFiles::TearDown() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

std::string CatalogFiles::WriteFile(const std::string& fileName, std::u16string_view content) {
    std::string bytes;
    for (char16_t unit : content) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return WriteBytes(fileName, bytes);
}

std::string CatalogFiles::WriteBytes(const std::string& fileName, std::string_view bytes) {
    std::string path = dir + "/" + fileName;
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(file.good()) << path;
    return path;
}

}  // namespace quorvel_test

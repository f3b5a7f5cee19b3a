// libFuzzer target of the translator's tool's gettext catalogs. Any bytes are read as a
// .po; a catalog read without errors is written and read back to the same fields, and
// converted into a language, into a language file's text, into a catalog again (gettext's
// form) and merged into itself, as convert does, without a fault.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "language.h"
#include "po.h"
#include "po_language.h"
#include "support/glibc_codec.h"

namespace {

using namespace LANGTOOL_Quorvel;

void Check(bool holds, const char* what) {
    quorvel_fuzz::Check(holds, "po_catalog", what);
}

auto Fields(const PoMessage& m) {
    return std::tie(m.comments, m.extracted, m.references, m.flags, m.previousContext, m.previousId,
                    m.previousIdPlural, m.context, m.id, m.idPlural, m.texts, m.obsolete);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<Finding> errors;
    PoCatalog catalog = ReadPoText(std::string(reinterpret_cast<const char*>(data), size), errors);
    if (!errors.empty()) {
        return 0;
    }
    PoCatalog back = ReadPoText(WritePoText(catalog), errors);
    Check(errors.empty(), "a catalog written reads back without errors");
    Check(back.messages.size() == catalog.messages.size(), "as many entries read back");
    for (size_t i = 0; i < back.messages.size() && i < catalog.messages.size(); ++i) {
        Check(Fields(back.messages[i]) == Fields(catalog.messages[i]),
              "every field of an entry reads back as written");
    }
    for (bool keepFuzzy : {false, true}) {
        LanguageFromCatalog read = LanguageOfCatalog(catalog, keepFuzzy);
        Check(read.converted <= read.language.entries.size(),
              "each entry converted gives one entry, a plural entry one per form");
        WriteLangText(read.language);
        CatalogFromLanguage made = CatalogOfLanguage(read.language, "f.lang", nullptr, "");
        CatalogFromLanguage merged = UpdateCatalog(catalog, made);
        ReadPoText(WritePoText(merged.catalog), errors);
        Check(errors.empty(), "a merged catalog written reads back without errors");
    }
    return 0;
}

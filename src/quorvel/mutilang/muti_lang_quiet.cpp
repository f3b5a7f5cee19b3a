// Lookups that report nothing and the head of one language file, for callers that keep
// their own fallback (quorvel::Translator): the same catalog, index and head reader as
// GetText and SetLangPath, without the missing-tag report.

#include <quorvel/mutilang/muti_lang.h>

namespace MUTILANG_Quorvel {

namespace {

using CATALOG_Quorvel::UNICODE_Catalog;

// Hands a text found in a catalog to the receiver; false for none.
struct Handing {
    MutiLang::TextReceiver receive;
    void* context;
    bool operator()(const UNICODE_Catalog::Text* text) const {
        if (text == nullptr) {
            return false;
        }
        receive(text->get(), context);
        return true;
    }
};

}  // namespace

bool MutiLang::FindTextQuietly(const wchar_t* tag, TextReceiver receive, void* context) {
    if (tag == nullptr) {
        return false;
    }
    {
        PublishedIndex::Reader reader(published);
        if (const CATALOG_Quorvel::TextIndex* index = reader.get()) {
            const CATALOG_Quorvel::TextIndex::Text* text = nullptr;
            size_t slot = 0;
            auto found = index->FindText(tag, &text, &slot);
            if (found == CATALOG_Quorvel::TextIndex::Result::kFound && text != nullptr) {
                receive(text->get(), context);
                return true;
            }
            if (found == CATALOG_Quorvel::TextIndex::Result::kAbsent) {
                return false;
            }
        }
    }
    if (CompiledNow() != nullptr) {
        return false;  // found corrupt: the next GetText reads the file as text
    }
    return catalog->UseValue(tag, Handing{receive, context});
}

// Each step holds the branch it came from, so a branch stays alive while it is searched.
bool MutiLang::FindTextInBranch(const wchar_t* const* branches, size_t depth, const wchar_t* tag,
                                TextReceiver receive, void* context) {
    if (depth == 0) {
        return FindTextQuietly(tag, receive, context);
    }
    if (tag == nullptr || branches == nullptr) {
        return false;
    }
    if (std::shared_ptr<const CATALOG_Quorvel::CompiledTexts> texts = CompiledNow()) {
        std::string_view bytes;
        if (texts->Catalog().FindText(branches, depth, tag, bytes) !=
            CATALOG_Quorvel::CompiledCatalog::Found::kText) {
            return false;
        }
        std::u16string units;
        CATALOG_Quorvel::CompiledCatalog::AppendUtf16(bytes, units);
        std::wstring text(units.begin(), units.end());
        receive(text.c_str(), context);
        return true;
    }
    UNICODE_Catalog::NodePtr held = catalog;
    UNICODE_Catalog* branch = catalog.branch;
    for (size_t level = 0; level < depth; ++level) {
        if (branches[level] == nullptr) {
            return false;
        }
        UNICODE_Catalog::NodePtr child =
            branch->children.impl->findKey(CATALOG_Quorvel::CTLG_BRANCH, branches[level]);
        branch = dynamic_cast<UNICODE_Catalog*>(child.get());
        if (branch == nullptr) {
            return false;
        }
        held = child;
    }
    return branch->UseValue(tag, Handing{receive, context});
}

bool MutiLang::ReadLangFileHead(const char* path, LangFileInf& record) {
    if (path == nullptr) {
        return false;
    }
    record.path = SMART_STRING_Quorvel::MBstring(path);
    return ReadLangHead(record);
}

}  // namespace MUTILANG_Quorvel

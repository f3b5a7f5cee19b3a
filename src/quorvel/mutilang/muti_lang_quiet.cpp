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
        if (const CATALOG_Quorvel::ValueIndex* index = reader.get()) {
            const void* key = nullptr;
            const CATALOG_Quorvel::ValueIndex::Text* text = nullptr;
            auto found = index->Find(tag, &key, &text);
            if (found == CATALOG_Quorvel::ValueIndex::Result::kFound && text != nullptr) {
                receive(text->get(), context);
                return true;
            }
            if (found == CATALOG_Quorvel::ValueIndex::Result::kAbsent) {
                return false;
            }
        }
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

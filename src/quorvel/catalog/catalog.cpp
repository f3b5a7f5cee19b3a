#include <quorvel/catalog/catalog.h>

#include <typeinfo>

#include <utility>

#include <quorvel/catalog/bulk_reader.h>
#include <quorvel/smart/smart_string.h>
#include <quorvel/strtok/strtok_source.h>

namespace CATALOG_Quorvel {

using SMART_STRING_Quorvel::UNICODEstring;
using STRTOK_Quorvel::Strtok;
using STRTOK_Quorvel::Strtok_Unicode;
using Text = UNICODE_Catalog::Text;
using NodePtr = UNICODE_Catalog::NodePtr;

namespace {

// Delimiter sets of the reader's modes.
constexpr const wchar_t* kBeforeHead = L"[";
constexpr const wchar_t* kInName = L"]";  // head name and entry name
constexpr const wchar_t* kInBody = L"[}";
constexpr const wchar_t* kAfterName = L"{\"";
constexpr const wchar_t* kInValue = L"\"";

bool IsDelimiter(const Strtok_Unicode& token, wchar_t c) {
    return token.state == STRTOK_Quorvel::STRTOK_DELIMITER && token[0] == c;
}

bool InputEnded(const Strtok_Unicode& token) {
    return token.state == STRTOK_Quorvel::STRTOK_NO_SOURCE ||
           token.state == STRTOK_Quorvel::STRTOK_END;
}

// Units are 0..0xFFFF; compare them as unsigned 16-bit values whatever wchar_t holds.
template <class A>
int CompareUnitsFrom(const A* a, const wchar_t* b, size_t& shared) {
    for (size_t i = shared;; ++i) {
        auto ua = static_cast<uint16_t>(a[i]);
        auto ub = static_cast<uint16_t>(b[i]);
        if (ua != ub) {
            shared = i;
            return ua < ub ? -1 : 1;
        }
        if (ua == 0) {
            shared = i;
            return 0;
        }
    }
}

Text EmptyText() {
    return UNICODEstring(L"");
}

// Names and texts in the catalog are never null: a null one becomes the empty text.
void FillIfNull(Text& text) {
    if (text.isNull()) {
        text = EmptyText();
    }
}

// The name or text being read. Each "[" or opening quote starts a new empty one, made
// only when it is used (most are replaced by a token first); every use until the next
// start shares that one.
class PendingText {
  public:
    PendingText() : text(EmptyText()) {}
    void makeEmpty() { emptyPending = true; }
    // The token's text; the token is left holding the previous text until it is replaced.
    void take(Strtok_Unicode& token) {
        text = std::move(static_cast<Text&>(token));
        emptyPending = false;
    }
    const Text& get() {
        if (emptyPending) {
            text = EmptyText();
            emptyPending = false;
        }
        return text;
    }

  private:
    Text text;
    bool emptyPending = false;
};

// Indexes the values of a catalog when a load ends, however it ends.
class IndexWhenDone {
  public:
    explicit IndexWhenDone(UNICODE_Catalog& loaded) : catalog(loaded) {}
    IndexWhenDone(const IndexWhenDone&) = delete;
    IndexWhenDone& operator=(const IndexWhenDone&) = delete;
    ~IndexWhenDone() {
        if (catalog.children.impl != nullptr) {
            catalog.children.impl->indexValues();
        }
    }

  private:
    UNICODE_Catalog& catalog;
};

}  // namespace

int CompareNames(const wchar_t* a, const wchar_t* b) {
    size_t shared = 0;
    return CompareNamesFrom(a, b, shared);
}

int CompareNamesFrom(const wchar_t* a, const wchar_t* b, size_t& shared) {
    static const wchar_t kEmpty[] = L"";
    return CompareUnitsFrom(a != nullptr ? a : kEmpty, b != nullptr ? b : kEmpty, shared);
}

int CompareNamesFrom(const char16_t* a, const wchar_t* b, size_t& shared) {
    return CompareUnitsFrom(a, b != nullptr ? b : L"", shared);
}

bool IsParentName(const wchar_t* name) {
    return name != nullptr && name[0] == L'.' && name[1] == L'.' && name[2] == 0;
}

ICatalogVisitor::~ICatalogVisitor() = default;

UNICODE_Catalog::UNICODE_Catalog(Text branchName) : Catalog(branchName) {}

UNICODE_Catalog::~UNICODE_Catalog() noexcept(false) = default;

bool UNICODE_Catalog::AddValue(Text name, Text value) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    FillIfNull(name);
    FillIfNull(value);
    NodePtr node = NodePtr::MadeTogether<UNICODE_Obj>(name, value);
    children.impl->attachUnlessKeyedTaking(node);  // the first value of a name wins
    return true;
}

bool UNICODE_Catalog::AddBranch(Text name) {
    return !AttachBranch(std::move(name)).isNull();
}

NodePtr UNICODE_Catalog::AttachBranch(Text name) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    FillIfNull(name);
    auto* branch = new UNICODE_Catalog(name);
    NodePtr node(branch);
    // Linked before the attempt; a branch that is not attached goes with `node`.
    branch->self = SMART_PTR_Quorvel::Ref_Ptr<Node>(node);
    branch->parent = self;
    if (!children.impl->attachUnlessKeyed(node)) {
        return NodePtr();
    }
    return node;
}

Text UNICODE_Catalog::FindValue(const Text& tag) {
    return FindValue(tag.get());
}

// A class derived from this one may read its head otherwise: it is read through the
// tokenizer, ReadHead included. This class's own reading scans the units in bulk.
bool UNICODE_Catalog::Load(const char* path) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    IndexWhenDone indexing(*this);  // after the reading, under the lock
    const UNICODE_Catalog& object = *this;
    if (typeid(object) != typeid(UNICODE_Catalog)) {
        return ReadFileByTokens(*this, path);
    }
    return ReadFileInBulk(*this, path);
}

bool UNICODE_Catalog::ReadHead(Tokenizer& tokenizer) {
    if (tokenizer.isNull()) {
        return false;
    }
    Text headText;  // null until a text token comes between the brackets
    bool inHeadName = false;
    bool done = false;
    tokenizer->SetDelimiters(kBeforeHead);
    Strtok_Unicode token(*tokenizer);
    while (!InputEnded(token) && !done) {
        if (IsDelimiter(token, L'[')) {
            tokenizer->SetDelimiters(kInName);
            inHeadName = true;
        } else if (IsDelimiter(token, L']')) {
            CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
            name = headText.isNull() ? EmptyText() : headText;
            done = true;
        } else if (token.state == STRTOK_Quorvel::STRTOK_TEXT && inHeadName) {
            headText = token;
        }
        if (!done) {
            token = Strtok_Unicode(*tokenizer);
        }
    }
    return done;
}

bool UNICODE_Catalog::ReadBody(Tokenizer& tokenizer) {
    if (tokenizer.isNull()) {
        return true;
    }
    return ReadBodyAt(tokenizer, 0);
}

bool UNICODE_Catalog::ReadBodyAt(Tokenizer& tokenizer, int32_t level) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    PendingText currentName;
    PendingText currentValue;
    bool inName = false;
    bool inValue = false;
    bool result = true;
    tokenizer->SetDelimiters(kInBody);
    Strtok_Unicode token(*tokenizer);
    while (!InputEnded(token) && result) {
        if (IsDelimiter(token, L'"') && inValue) {
            inValue = false;
            tokenizer->SetDelimiters(kInBody);
            AddValue(currentName.get(), currentValue.get());
        } else if (IsDelimiter(token, L'"')) {
            inValue = true;
            currentValue.makeEmpty();
            tokenizer->SetDelimiters(kInValue);
        } else if (IsDelimiter(token, L'[')) {
            tokenizer->SetDelimiters(kInName);
            inName = true;
            currentName.makeEmpty();
        } else if (IsDelimiter(token, L']')) {
            tokenizer->SetDelimiters(kAfterName);
            inName = false;
        } else if (IsDelimiter(token, L'{')) {
            if (level >= CTLG_MAX_NESTING) {
                // Read as the end of the file: an empty source ends every open body.
                tokenizer->SetSource(new Unicode_Src(L""));
            } else if (!AddBranch(currentName.get())) {
                result = false;
                break;
            } else {
                // Found by name among the children: a branch named ".." is no parent link.
                UNICODE_Catalog_Ptr branch(*this, currentName.get(), childOnly);
                if (branch.branch != nullptr) {
                    result = branch->ReadBodyAt(tokenizer, level + 1);
                }
                tokenizer->SetDelimiters(kInBody);
                if (!result) {
                    break;
                }
            }
        } else if (IsDelimiter(token, L'}')) {
            break;
        } else if (token.state == STRTOK_Quorvel::STRTOK_TEXT && inName) {
            currentName.take(token);
        } else if (token.state == STRTOK_Quorvel::STRTOK_TEXT && inValue) {
            currentValue.take(token);
        }
        token = Strtok_Unicode(*tokenizer);
    }
    return result;
}

std::shared_ptr<const ValueIndex> UNICODE_Catalog::CurrentValueIndex() {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    return children.impl == nullptr ? nullptr : children.impl->currentValueIndex();
}

}  // namespace CATALOG_Quorvel

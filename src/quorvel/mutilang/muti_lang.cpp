#include <quorvel/mutilang/muti_lang.h>

#include <sys/stat.h>

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <quorvel/catalog/compiled.h>
#include <quorvel/mutilang/lang_choice.h>
#include <quorvel/mutilang/thread_texts.h>
#include <quorvel/platform/err_msg.h>
#include <quorvel/strtok/locale_convert.h>
#include <quorvel/strtok/strtok_source.h>

namespace MUTILANG_Quorvel {

using CRITICAL_SEC_Quorvel::CriticalSecHamdle;
using ERRMSG_Quorvel::TheErrMsgCenter;
using SMART_STRING_Quorvel::MBstring;
using SMART_STRING_Quorvel::UNICODEstring;
using STRTOK_Quorvel::Strtok_Unicode;

LangFileInf::LangFileInf() : path(""), locale(L""), name(L"") {}

GetLang::~GetLang() = default;

MutiLangBase::~MutiLangBase() noexcept(false) = default;

MutiLangBase* CreateMutiLang() {
    return new MutiLang;
}

void LookupsWithoutMembarrier() {}  // lookups never make the call

// ---- construction, loading, lookup and conversion -------------------------------

MutiLang::MutiLang()
    : catalog(new CATALOG_Quorvel::UNICODE_Catalog(UNICODEstring(L"Quorvel"))),
      langList(new LIST::QuorList<LangRecord>) {
    lock = CRITICAL_SEC_Quorvel::FactoryCriticalSecCreate();
}

// langList, engLang, curLang and catalog are released after the body, in that order.
MutiLang::~MutiLang() noexcept(false) {
    delete[] localeName;
    delete lock;
}

// Lookups without the lock read the published index, and the tree it points into, until
// the new one is published: the load fills a new tree, and the old one goes with the last
// reference to its index.
bool MutiLang::LoadLangFile(const char* path) {
    CriticalSecHamdle hold(lock);
    StartNewTree();
    std::unique_ptr<CATALOG_Quorvel::CompiledCatalog> fresh =
        path != nullptr ? CATALOG_Quorvel::CompiledCatalog::Open(path) : nullptr;
    if (fresh == nullptr) {
        return !LoadText(path);
    }
    // A compiled file is made only of a file that loads without a failure or a report.
    auto texts = std::make_shared<const CATALOG_Quorvel::CompiledTexts>(std::move(fresh));
    {
        CriticalSecHamdle holdCatalog(catalog->lock);
        compiled = std::move(texts);
    }
    loadedPath = path;
    PublishIndex();
    return true;
}

bool MutiLang::LoadLangFileAsText(const char* path) {
    CriticalSecHamdle hold(lock);
    StartNewTree();
    return !LoadText(path);
}

bool MutiLang::LoadText(const char* path) {
    bool failed = catalog->Load(path);
    PublishIndex();
    return failed;
}

void MutiLang::StartNewTree() {
    CriticalSecHamdle hold(catalog->lock);
    catalog->children =
        CATALOG_Quorvel::UNICODE_Catalog::Children(new CATALOG_Quorvel::UNICODE_Container);
    compiled.reset();
}

std::shared_ptr<const CATALOG_Quorvel::CompiledTexts> MutiLang::CompiledNow() const {
    CriticalSecHamdle hold(catalog->lock);
    return compiled;
}

UNICODEstring MutiLang::FindCompiled(const CATALOG_Quorvel::CompiledTexts& texts,
                                     const wchar_t* tag) {
    const CATALOG_Quorvel::TextIndex::Text* text = nullptr;
    size_t slot = 0;
    if (texts.FindText(tag, &text, &slot) == CATALOG_Quorvel::TextIndex::Result::kFound &&
        text != nullptr) {
        return UNICODEstring(*text);
    }
    return UNICODEstring();
}

void MutiLang::PublishIndex() {
    std::shared_ptr<const CATALOG_Quorvel::TextIndex> index = compiled;
    if (index == nullptr) {
        index = catalog->CurrentValueIndex();
    }
    prefixSettled = false;
    prefixText = nullptr;
    if (index != nullptr) {
        size_t slot = 0;
        auto found = index->FindText(missingTagTag, &prefixText, &slot);
        prefixSettled = found != CATALOG_Quorvel::TextIndex::Result::kAskTree;
        if (found != CATALOG_Quorvel::TextIndex::Result::kFound) {
            prefixText = nullptr;
        }
        prefixLength = std::wcslen(prefixText == nullptr ? missingTagMessage : prefixText->get());
    }
    if (index != nullptr && compiled == nullptr) {
        // Readers may keep the index: it keeps the tree it points into.
        struct Owner {
            std::shared_ptr<const CATALOG_Quorvel::TextIndex> index;
            CATALOG_Quorvel::UNICODE_Catalog::Children tree;
        };
        auto owner = std::make_shared<Owner>(Owner{index, catalog->children});
        index = std::shared_ptr<const CATALOG_Quorvel::TextIndex>(owner, owner->index.get());
    }
    published.Publish(std::move(index));
}

UNICODEstring MutiLang::GetText(const wchar_t* tag) {
    uint64_t missingIn = 0;
    size_t tagLength = SIZE_MAX;
    if (tag != nullptr) {
        PublishedIndex::Reader reader(published);
        if (const CATALOG_Quorvel::TextIndex* index = reader.get()) {
            const CATALOG_Quorvel::TextIndex::Text* text = nullptr;
            size_t slot = 0;
            auto found = index->FindText(tag, &text, &slot, &tagLength);
            if (found == CATALOG_Quorvel::TextIndex::Result::kFound && text != nullptr) {
                // The text is shared before the reader lets the index go.
                return ThreadTexts::Share(*index, slot, *text);
            }
            if (found != CATALOG_Quorvel::TextIndex::Result::kAskTree) {
                missingIn = index->serial();
            }
        }
    }
    if (PublishedIndex::ReadingOnThisThread()) {
        return GetTextNested(tag);
    }
    return GetTextLocked(tag, missingIn, tagLength);
}

// The code this lookup interrupted may hold `lock`: only the catalog's lock is taken. A
// load on another thread may be under way: the tree may then be the new one in part.
UNICODEstring MutiLang::GetTextNested(const wchar_t* tag) {
    UNICODEstring found = FindText(tag);
    if (found.isNull()) {
        ReportMissingTagFromCatalog(tag);
    }
    return found;
}

UNICODEstring MutiLang::GetTextLocked(const wchar_t* tag, uint64_t missingIn, size_t tagLength) {
    CriticalSecHamdle hold(lock);
    if (compiled != nullptr && compiled->Corrupt()) {
        // The compiled file's blocks do not all match their sums: its texts are not to be
        // trusted, and the language file serves from now on.
        std::string path = loadedPath;
        StartNewTree();
        LoadText(path.c_str());
    }
    const CATALOG_Quorvel::TextIndex* index = published.Current();
    if (index == nullptr || index->serial() != missingIn) {
        UNICODEstring found = FindText(tag);
        if (!found.isNull()) {
            return found;
        }
    }
    ReportMissingTag(tag, tagLength);
    return UNICODEstring();
}

namespace {

// Writes `prefix` followed by `tag` and its terminator at `out`.
void Join(wchar_t* out, const wchar_t* prefix, size_t prefixLength, const wchar_t* tag,
          size_t tagLength) {
    std::wmemcpy(out, prefix, prefixLength);
    std::wmemcpy(out + prefixLength, tag, tagLength + 1);
}

// Shows `prefix` followed by `tag`, joined in a buffer on the stack when they fit.
void ShowJoined(const wchar_t* prefix, size_t prefixLength, const wchar_t* tag, size_t tagLength) {
    constexpr size_t kOnStack = 256;
    wchar_t onStack[kOnStack];
    std::unique_ptr<wchar_t[]> onHeap;
    wchar_t* text = onStack;
    if (prefixLength + tagLength + 1 > kOnStack) {
        onHeap.reset(new wchar_t[prefixLength + tagLength + 1]);
        text = onHeap.get();
    }
    Join(text, prefix, prefixLength, tag, tagLength);
    TheErrMsgCenter->ShowMsg(text);
}

}  // namespace

// The message is built while the catalog's lock keeps the prefix text, and shown after;
// with an index published, `lock` alone keeps the catalog as it is.
void MutiLang::ReportMissingTag(const wchar_t* tag, size_t tagLength) {
    if (published.Current() != nullptr && prefixSettled) {
        const wchar_t* tagText = tag != nullptr ? tag : L"";
        ShowJoined(prefixText == nullptr ? missingTagMessage : prefixText->get(), prefixLength,
                   tagText, tagLength != SIZE_MAX ? tagLength : std::wcslen(tagText));
        return;
    }
    ReportMissingTagFromCatalog(tag);
}

void MutiLang::ReportMissingTagFromCatalog(const wchar_t* tag) {
    auto join = [tag](const CATALOG_Quorvel::UNICODE_Catalog::Text* prefix) {
        const wchar_t* prefixText = prefix == nullptr ? missingTagMessage : prefix->get();
        const wchar_t* tagText = tag != nullptr ? tag : L"";
        size_t prefixLength = std::wcslen(prefixText);
        size_t tagLength = std::wcslen(tagText);
        std::unique_ptr<wchar_t[]> text(new wchar_t[prefixLength + tagLength + 1]);
        Join(text.get(), prefixText, prefixLength, tagText, tagLength);
        return text;
    };
    std::unique_ptr<wchar_t[]> message;
    if (std::shared_ptr<const CATALOG_Quorvel::CompiledTexts> texts = CompiledNow()) {
        UNICODEstring prefix = FindCompiled(*texts, missingTagTag);
        message = join(prefix.isNull() ? nullptr : &prefix);
    } else {
        message = catalog->UseValue(missingTagTag, join);
    }
    TheErrMsgCenter->ShowMsg(message.get());
}

UNICODEstring MutiLang::FindText(const wchar_t* tag) {
    if (std::shared_ptr<const CATALOG_Quorvel::CompiledTexts> texts = CompiledNow()) {
        return FindCompiled(*texts, tag);
    }
    return catalog->FindValue<UNICODEstring>(tag);  // under the catalog's lock
}

// A failure is reported after the conversion has let TheStrtokLock go. A text made with
// its room known (every catalog text) ends at the latest at its room's last unit: it is
// converted without counting it first.
MBstring MutiLang::ToMBstring(UNICODEstring& text) {
    if (text.isNull()) {
        return MBstring();
    }
    size_t room = text.Room();
    uint8_t state = STRTOK_Quorvel::STRTOK_TEXT;
    MBstring converted =
        ConvertToMBstring(text.get(), room != 0 ? room - 1 : std::wcslen(text.get()), &state);
    if (state == STRTOK_Quorvel::STRTOK_CONVERT_FAIL) {
        ReportConvertFail();
    }
    return converted;  // null after a failure and for an empty text
}

// TheStrtokLock is released by now; only the catalog's lock is taken here.
void MutiLang::ReportConvertFail() {
    UNICODEstring message = FindText(convertFailTag);
    TheErrMsgCenter->ShowMsg(message.isNull() ? convertFailMessage : message.get());
}

// ---- discovery ------------------------------------------------------------------

bool MutiLang::SetLangPath(const char* dir) {
    CriticalSecHamdle hold(lock);
    delete[] localeName;
    localeName = nullptr;

    const char* current = std::setlocale(LC_CTYPE, nullptr);
    std::string processLocale = current != nullptr ? current : "";
    Strtok_Unicode converted = ConvertToUnicode(processLocale.c_str());
    if (converted.state == STRTOK_Quorvel::STRTOK_CONVERT_FAIL) {
        TheErrMsgCenter->ShowMsg(localeNameMessage);
        return false;
    }
    // Every multibyte character yields at most as many UTF-16 units as it has bytes.
    localeName = new wchar_t[processLocale.size() + 1];
    std::wcscpy(localeName, converted.isNull() ? L"" : converted.get());

    curLang = LangRecord();
    engLang = LangRecord();
    if (!ScanLangDir(dir)) {
        return false;
    }
    if (!curLang.isNull()) {
        return LoadLangFile(curLang->path.get());
    }
    if (!engLang.isNull()) {
        return LoadLangFile(engLang->path.get());
    }
    return false;
}

// Entries in name order, so that "the one listed last" is the same file on every machine.
bool MutiLang::ScanLangDir(const char* dir) {
    std::optional<std::vector<std::string>> names = ListLangDir(dir);
    if (!names) {
        std::string message = std::string(openDirMessage) + (dir != nullptr ? dir : "");
        TheErrMsgCenter->ShowMsg(message.c_str());
        return false;
    }
    langList->clear();
    LanguageChoice choice(localeName);
    bool recorded = false;
    for (const std::string& name : *names) {
        if (AddLangFile(name.c_str(), dir)) {
            recorded = true;
            ChooseLanguage(choice, langList->peek(true));
        }
    }
    return recorded;
}

// Both tests run for every record, so when several records pass one, the last listed wins.
void MutiLang::ChooseLanguage(LanguageChoice& choice, const LangRecord& record) {
    LanguageChoice::Verdict verdict = choice.Consider(record->locale.get());
    if (verdict.fits) {
        curLang = record;
    }
    if (verdict.english) {
        engLang = record;
    }
}

bool MutiLang::AddLangFile(const char* entryName, const char* dir) {
    std::string path = std::string(dir) + "/" + entryName;
    if (!IsLangFile(path)) {
        return false;
    }
    LangRecord record(new LangFileInf);
    record->path = MBstring(path.c_str());
    if (!ReadLangHead(*record)) {
        return false;
    }
    langList->attach(record);
    return true;
}

bool MutiLang::IsLangFile(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    size_t dot = path.rfind('.');
    return dot != std::string::npos && path.compare(dot + 1, std::string::npos, "lang") == 0;
}

// The head is read twice from the start of the file: once for the display name, once for
// the locale name. Each reading opens the file anew.
bool MutiLang::ReadLangHead(LangFileInf& record) {
    Tokenizer tokenizer(new STRTOK_Quorvel::Strtok);
    tokenizer->SetSource(new Unicode_File(record.path.get()));
    ReadLangName(record, tokenizer);
    tokenizer->SetSource(new Unicode_File(record.path.get()));  // closes the first file
    return ReadLocaleName(record, tokenizer);
}

// The text between the first "(" and the next ")", unless a "[" comes first.
void MutiLang::ReadLangName(LangFileInf& record, Tokenizer& tokenizer) {
    UNICODEstring captured;
    bool capturing = false;
    tokenizer->SetDelimiters(L"([");
    for (Strtok_Unicode token(*tokenizer); token.state != STRTOK_Quorvel::STRTOK_NO_SOURCE &&
                                           token.state != STRTOK_Quorvel::STRTOK_END;
         token = Strtok_Unicode(*tokenizer)) {
        if (token.state == STRTOK_Quorvel::STRTOK_DELIMITER) {
            if (token[0] == L'(') {
                tokenizer->SetDelimiters(L")[");
                capturing = true;
            } else if (token[0] == L')') {
                if (!captured.isNull()) {
                    record.name = captured;
                }
                return;
            } else {  // "[": the head has no display name
                return;
            }
        } else if (token.state == STRTOK_Quorvel::STRTOK_TEXT && capturing) {
            captured = UNICODEstring(token);
        }
    }
}

// The text between the first "[" and the next "]"; true when the "]" was found.
bool MutiLang::ReadLocaleName(LangFileInf& record, Tokenizer& tokenizer) {
    UNICODEstring captured;
    bool capturing = false;
    tokenizer->SetDelimiters(L"[");
    for (Strtok_Unicode token(*tokenizer); token.state != STRTOK_Quorvel::STRTOK_NO_SOURCE &&
                                           token.state != STRTOK_Quorvel::STRTOK_END;
         token = Strtok_Unicode(*tokenizer)) {
        if (token.state == STRTOK_Quorvel::STRTOK_DELIMITER) {
            if (token[0] == L'[') {
                tokenizer->SetDelimiters(L"]");
                capturing = true;
            } else {  // "]"
                if (!captured.isNull()) {
                    record.locale = captured;
                }
                return true;
            }
        } else if (token.state == STRTOK_Quorvel::STRTOK_TEXT && capturing) {
            captured = UNICODEstring(token);
        }
    }
    return false;
}

void MutiLang::EnumLang(SMART_PTR_Quorvel::Smart_Ptr<GetLang>& receiver) {
    if (receiver.isNull()) {
        return;
    }
    CriticalSecHamdle hold(lock);
    SMART_PTR_Quorvel::Smart_Ptr<CONTAINER::Iterator<LangRecord>> walk = langList->iterator();
    // Any status but "delivered" ends the walk: the end, an empty list, or a list that a
    // receiver changed by scanning again.
    for (CONTAINER::IteratorRet<LangRecord> entry = (*walk)++;
         entry.status == CONTAINER::ITERATOR_DELIVERED; entry = (*walk)++) {
        // The receiver's code runs under this manager's lock; it may call the manager
        // again on this thread (the lock is re-entrant).
        receiver->OnLang(entry->path, entry->locale, entry->name);
    }
}

}  // namespace MUTILANG_Quorvel

#pragma once
// MutiLang, the one implementation of MutiLangBase: the root catalog "Quorvel", the records of
// the last directory scan, and the languages chosen among them for the locale and as English.
// Thread-safety: the re-entrant `lock` is held through LoadLangFile, SetLangPath, EnumLang and
// GetText; ToMBstring and the destructor take none. Lock order: `lock`, then the catalog's lock
// (FindText, Load), then the locks of handles and containers. Never `lock` under the catalog's.
// GetText finds a present tag without `lock`, in the index published after each load (see
// PublishedIndex): it sees the catalog as before or after a whole load, as under the lock.
// A tag not found there is looked up again and reported under `lock`, except by a lookup
// nested in another on the same thread (a signal handler), which takes only the catalog's
// lock. The handles it gives out count on stand-ins of the calling thread (ThreadTexts).
// A load of a file with a fresh compiled form builds no tree: the published index is the
// compiled file's own (CompiledTexts), whose texts are made at their first lookup; a
// lookup that finds the compiled file corrupt has the file read as text under `lock`.

#include <cstddef>
#include <cstdint>
#include <string>

#include <quorvel/catalog/catalog.h>
#include <quorvel/catalog/compiled.h>
#include <quorvel/container/container.h>
#include <quorvel/container/quor_list.h>
#include <quorvel/mutilang/lang_choice.h>
#include <quorvel/mutilang/muti_lang_base.h>
#include <quorvel/mutilang/published_index.h>
#include <quorvel/platform/critical_sec.h>
#include <quorvel/smart/smart_ptr.h>
#include <quorvel/smart/smart_string.h>
#include <quorvel/strtok/strtok.h>

namespace MUTILANG_Quorvel {

class MutiLang : public MutiLangBase {
  public:
    using LangRecord = SMART_PTR_Quorvel::Smart_Ptr<LangFileInf>;
    using LangList = CONTAINER::Container_Ptr<LangRecord, LIST::QuorList<LangRecord>>;
    using Tokenizer = STRTOK_Quorvel::Strtok_Ptr<STRTOK_Quorvel::Strtok>;

    // Root catalog "Quorvel", no records, no locale name, no chosen languages.
    MutiLang();
    // Takes no lock: the last handle to the manager is gone.
    ~MutiLang() noexcept(false) override;
    MutiLang(const MutiLang&) = delete;
    MutiLang& operator=(const MutiLang&) = delete;

    bool LoadLangFile(const char* path) override;
    bool SetLangPath(const char* dir) override;
    void EnumLang(SMART_PTR_Quorvel::Smart_Ptr<GetLang>& receiver) override;
    SMART_STRING_Quorvel::UNICODEstring GetText(const wchar_t* tag) override;
    SMART_STRING_Quorvel::MBstring ToMBstring(SMART_STRING_Quorvel::UNICODEstring& text) override;

    static constexpr const wchar_t* missingTagTag = L"#ERR_0001";
    static constexpr const wchar_t* convertFailTag = L"#ERR_0002";
    static constexpr const wchar_t* missingTagMessage = L"Can't find the tag: ";
    static constexpr const wchar_t* convertFailMessage =
        L"Convert fail. Please specify the correct locale by setlocale().";
    static constexpr const char* openDirMessage = "Unable to open directory: ";
    static constexpr const char* localeNameMessage =
        "Unable to Convert a multibyte string to an UNICODE array.\n"
        "please call setlocal() first.(MutiLang::SetLangPath())";

    // ---- Quiet lookups, for callers with a fallback of their own (muti_lang_quiet.cpp).
    // Nothing here reports through the error message centre.

    // Receives a text found by a quiet lookup: UTF-16 units up to a 0 unit, valid during
    // the call only. It runs while the text is kept from changing or going: it must not
    // call this manager, wait for a lock, or run the caller's own code.
    using TextReceiver = void (*)(const wchar_t* text, void* context);
    // Calls `receive` with the text of the root's value `tag` (found as GetText finds it)
    // and returns true; false, without a call, when there is none or the tag is null.
    bool FindTextQuietly(const wchar_t* tag, TextReceiver receive, void* context);
    // The same for the value `tag` inside the branch reached from the root through the
    // `depth` branch names at `branches`, outermost first (depth 0: the root itself).
    bool FindTextInBranch(const wchar_t* const* branches, size_t depth, const wchar_t* tag,
                          TextReceiver receive, void* context);
    // LoadLangFile reading the language file as text, never its compiled form.
    bool LoadLangFileAsText(const char* path);
    // Reads the head of the language file at `path` into `record` (its path, display name
    // and locale name) as a directory scan records it; false when the head is incomplete.
    // A file that cannot be opened is reported, as in a scan: callers check it first.
    static bool ReadLangFileHead(const char* path, LangFileInf& record);

  private:
    // The text of the root's value child named `tag`, or a null string; never reports.
    // Takes the catalog's lock only.
    SMART_STRING_Quorvel::UNICODEstring FindText(const wchar_t* tag);
    // Shows the missing-tag message: the "#ERR_0001" text, or the built-in one, then `tag`.
    // `tagLength` is the tag's units when known (SIZE_MAX: not counted yet).
    void ReportMissingTag(const wchar_t* tag, size_t tagLength = SIZE_MAX);
    // The same, reading the prefix in the catalog under the catalog's lock alone.
    void ReportMissingTagFromCatalog(const wchar_t* tag);
    // Shows the "#ERR_0002" text, or the built-in one.
    void ReportConvertFail();
    // GetText inside a reader of the published index on this thread (a signal handler):
    // the catalog's lock alone, never `lock`.
    SMART_STRING_Quorvel::UNICODEstring GetTextNested(const wchar_t* tag);
    // Under `lock`, before a load: the catalog goes on with an empty tree and no compiled
    // file, and the old ones stay with the published index for as long as readers keep it.
    void StartNewTree();
    // Under `lock`: the language file read as text into the new tree, and its index
    // published; Load's failure flag.
    bool LoadText(const char* path);
    // The compiled file serving lookups, or null (the catalog's tree serves them).
    std::shared_ptr<const CATALOG_Quorvel::CompiledTexts> CompiledNow() const;
    // The text of `tag` among the compiled file's root values, or a null string.
    static SMART_STRING_Quorvel::UNICODEstring FindCompiled(
        const CATALOG_Quorvel::CompiledTexts& texts, const wchar_t* tag);
    // GetText under `lock`; `missingIn` is the serial of a published index that has just
    // found no value named `tag` (0: none), so that it need not be asked again.
    SMART_STRING_Quorvel::UNICODEstring GetTextLocked(const wchar_t* tag, uint64_t missingIn,
                                                      size_t tagLength);
    // After a load, under `lock`: publishes the catalog's index and notes what it holds
    // for "#ERR_0001".
    void PublishIndex();

    // Discovery; all run with `lock` held.
    bool ScanLangDir(const char* dir);
    bool AddLangFile(const char* entryName, const char* dir);
    // Tests the record just listed with `choice`; the record that passes becomes curLang
    // or engLang.
    void ChooseLanguage(LanguageChoice& choice, const LangRecord& record);
    static bool IsLangFile(const std::string& path);
    static bool ReadLangHead(LangFileInf& record);
    static void ReadLangName(LangFileInf& record, Tokenizer& tokenizer);
    static bool ReadLocaleName(LangFileInf& record, Tokenizer& tokenizer);

    CRITICAL_SEC_Quorvel::ICriticalSec* lock = nullptr;  // owned
    CATALOG_Quorvel::UNICODE_Catalog_Ptr catalog;        // never null; the handle never changes
    wchar_t* localeName = nullptr;  // owned array; null before SetLangPath and after a failure
    LangRecord curLang;             // shares a record of langList, or null
    LangRecord engLang;             // shares a record of langList, or null
    LangList langList;              // records in the directory's name order

    // The loaded file's compiled form when it serves lookups; set under `lock` and the
    // catalog's lock, read under either.
    std::shared_ptr<const CATALOG_Quorvel::CompiledTexts> compiled;
    std::string loadedPath;  // under `lock`: the file `compiled` was made from

    PublishedIndex published;  // the catalog's value index for lookups without `lock`
    // Under `lock`, while `published` has an index: whether it settles "#ERR_0001", and
    // the text it holds for it (null: none, the built-in text is shown).
    bool prefixSettled = false;
    const CATALOG_Quorvel::TextIndex::Text* prefixText = nullptr;
    size_t prefixLength = 0;  // units of that text, or of the built-in one
};

}  // namespace MUTILANG_Quorvel

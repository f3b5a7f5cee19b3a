#pragma once
// The language manager as the application sees it: an abstract interface held in a
// counted handle. The manager loads one language file at a time into its catalog,
// hands texts out by tag as wide strings and converts them to the multibyte code of
// the current LC_CTYPE locale, reporting missing tags and failed conversions through
// the error message centre.
//
//   setlocale(LC_ALL, "");                                 // the user's locale
//   MutiLang_Ptr lang(CreateMutiLang());                   // the one owner of the manager
//   lang->SetLangPath("/home/me/app/lang");                // scan, choose, load
//   UNICODEstring text = lang->GetText(L"Form1->Caption");  // null (and reported) if missing
//   MBstring caption = lang->ToMBstring(text);             // in the locale's code, or null
//
// Thread-safety: LoadLangFile, SetLangPath and EnumLang hold the manager's re-entrant
// lock; GetText sees the catalog as before or after a whole load, as if it held the lock,
// and reports a missing tag under it; ToMBstring takes none. A GetLang receiver runs
// under that lock and may call the manager again on the same thread.

#include <quorvel/smart/smart_ptr.h>
#include <quorvel/smart/smart_string.h>

namespace MUTILANG_Quorvel {

// One language file found by a directory scan. A new record holds three empty texts.
class LangFileInf {
  public:
    LangFileInf();

    SMART_STRING_Quorvel::MBstring path;         // directory, "/", file name
    SMART_STRING_Quorvel::UNICODEstring locale;  // text between the first "[" and "]"
    SMART_STRING_Quorvel::UNICODEstring name;    // display name between "(" and ")"
};

// Receiver of EnumLang: called once per recorded language, in the directory's name order.
class GetLang {
  public:
    virtual ~GetLang();
    virtual void OnLang(SMART_STRING_Quorvel::MBstring path,
                        SMART_STRING_Quorvel::UNICODEstring locale,
                        SMART_STRING_Quorvel::UNICODEstring name) = 0;
};

class MutiLangBase {
  public:
    // May throw: releasing the catalog and the records may (containers report and rethrow).
    virtual ~MutiLangBase() noexcept(false);
    // Empties the catalog and reads one language file into it; true when it was read.
    // A null path is a file that cannot be opened: "Cannot open input file: " is reported
    // and the result is false.
    virtual bool LoadLangFile(const char* path) = 0;
    // Scans a language directory, chooses the language fitting the current LC_CTYPE
    // locale (or an English one) and loads it; true when a file was loaded. A null
    // directory is one that cannot be opened: "Unable to open directory: " is reported
    // and the result is false.
    virtual bool SetLangPath(const char* dir) = 0;
    // Hands every recorded language to the receiver, in the directory's name order; a null
    // receiver is handed nothing.
    virtual void EnumLang(SMART_PTR_Quorvel::Smart_Ptr<GetLang>& receiver) = 0;
    // The text of a tag among the root's values; a null string (after a report) when missing.
    // A null tag is never found: the report shows the message with nothing after it.
    virtual SMART_STRING_Quorvel::UNICODEstring GetText(const wchar_t* tag) = 0;
    // The text in the current locale's multibyte code; null for a null or empty text and
    // (after a report) when it cannot be converted.
    virtual SMART_STRING_Quorvel::MBstring ToMBstring(
        SMART_STRING_Quorvel::UNICODEstring& text) = 0;
};

class MutiLang_Ptr : public SMART_PTR_Quorvel::Smart_Ptr<MutiLangBase> {
  public:
    MutiLang_Ptr() = default;
    explicit MutiLang_Ptr(MutiLangBase* manager) : Smart_Ptr<MutiLangBase>(manager) {}
};

// A new manager: root catalog "Quorvel", no languages, no locale name. The caller wraps
// it at once in a MutiLang_Ptr.
MutiLangBase* CreateMutiLang();

// Does nothing: lookups never make the kernel's process-wide barrier call (membarrier),
// so a sandbox that forbids it needs nothing from the program. Programs that call it
// before setting a sandbox up keep building and working.
void LookupsWithoutMembarrier();

}  // namespace MUTILANG_Quorvel

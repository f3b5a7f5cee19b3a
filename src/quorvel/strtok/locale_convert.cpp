// The process-wide conversion tokenizer. Its static initialiser lives in this file
// together with the conversions, so any program that converts links it.

#include <quorvel/strtok/locale_convert.h>

#include <memory>

#include <quorvel/strtok/strtok_source.h>

STRTOK_Quorvel::Strtok* TheStrtok = nullptr;
CRITICAL_SEC_Quorvel::ICriticalSec* TheStrtokLock = nullptr;

namespace {

void CreateSharedTokenizer() {
    if (TheStrtok != nullptr) {
        return;
    }
    std::unique_ptr<STRTOK_Quorvel::Strtok> tokenizer(new STRTOK_Quorvel::Strtok);
    TheStrtokLock = CRITICAL_SEC_Quorvel::FactoryCriticalSecCreate();
    TheStrtok = tokenizer.release();  // set last: a failure leaves both unset
}

}  // namespace

Init::Init() {
    CreateSharedTokenizer();
}

Init::~Init() {
    delete TheStrtok;  // with it the filter and the last conversion's source
    TheStrtok = nullptr;
    delete TheStrtokLock;
    TheStrtokLock = nullptr;
}

// Priority 101 is the platform's (error message centre, event factory); this one follows.
static Init theStrtokInit __attribute__((init_priority(102)));

// While the shared tokenizer has no delimiters (nobody sets any on it) the whole text is
// its one token: read without it and without its lock, to the same text and state, so
// that conversions on several threads need not wait for each other.
STRTOK_Quorvel::Strtok_MB ConvertToMB(const wchar_t* text) {
    CreateSharedTokenizer();  // for conversions requested before Init has run
    if (!TheStrtok->HasDelimiters()) {
        return STRTOK_Quorvel::Strtok_MB::WholeText(text);
    }
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(TheStrtokLock);
    TheStrtok->SetSource(new Unicode_Src(text));
    return STRTOK_Quorvel::Strtok_MB(*TheStrtok);
}

SMART_STRING_Quorvel::MBstring ConvertToMBstring(const wchar_t* text, size_t most, uint8_t* state) {
    CreateSharedTokenizer();
    if (!TheStrtok->HasDelimiters()) {
        return STRTOK_Quorvel::Strtok_MB::WholeTextString(text, most, state);
    }
    STRTOK_Quorvel::Strtok_MB converted = ConvertToMB(text);
    *state = converted.state;
    return SMART_STRING_Quorvel::MBstring(converted);
}

STRTOK_Quorvel::Strtok_Unicode ConvertToUnicode(const char* text) {
    CreateSharedTokenizer();
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(TheStrtokLock);
    TheStrtok->SetSource(new MB_Src(text));
    return STRTOK_Quorvel::Strtok_Unicode(*TheStrtok);
}

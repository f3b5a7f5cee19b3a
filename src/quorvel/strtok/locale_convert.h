#pragma once
// Whole-string conversions under the current LC_CTYPE locale, through one process-wide
// tokenizer with an empty delimiter set (a whole text is one token).
// Thread-safety: TheStrtokLock serialises whole conversions through the tokenizer;
// ConvertToMB reads the one token itself, without the lock, while the tokenizer has no
// delimiters (Strtok_MB::WholeText), so conversions to multibyte on several threads run
// side by side; the locale must not change meanwhile. Lock order: TheStrtokLock,
// then the tokenizer's lock, then the list locks. Creation happens at start-up (Init),
// while only the main thread runs; no conversion may run after Init's destruction.

#include <quorvel/platform/critical_sec.h>
#include <quorvel/strtok/strtok.h>

// The shared conversion tokenizer and the lock guarding every use of it; null until made.
extern STRTOK_Quorvel::Strtok* TheStrtok;
extern CRITICAL_SEC_Quorvel::ICriticalSec* TheStrtokLock;

// Its single static instance makes the two at start-up (right after the platform's
// static initialiser) and destroys them at program end.
class Init {
  public:
    Init();
    ~Init();
    Init(const Init&) = delete;
    Init& operator=(const Init&) = delete;
};

// The whole text in the locale's multibyte code: state 0 with the text, 3 for an empty
// text, 4 when a character has no multibyte form here. A null text is the empty one.
STRTOK_Quorvel::Strtok_MB ConvertToMB(const wchar_t* text);
// The same conversion of the text at `text` up to its first 0 unit, read no further than
// `most` units (a known bound, as a counted text's room, spares counting it first): the
// text as an MBstring and the state in `*state`.
SMART_STRING_Quorvel::MBstring ConvertToMBstring(const wchar_t* text, size_t most, uint8_t* state);

// The whole multibyte text as UTF-16: state 0 with the text, 3 for an empty text, 4 when
// any part of it cannot be decoded here. A null text is the empty one.
STRTOK_Quorvel::Strtok_Unicode ConvertToUnicode(const char* text);

#pragma once
// The tokenizer: splits the text of a source into tokens, each a maximal run of
// ordinary characters or a single delimiter; the caller may change the delimiter set
// between any two tokens. A token is read by constructing Strtok_Unicode (wide text)
// or Strtok_MB (multibyte text of the current locale) from the tokenizer.
//
//   Strtok_Ptr<Strtok> tok(new Strtok);
//   tok->SetSource(new Unicode_File(path));   // the tokenizer owns the source
//   tok->SetDelimiters(L"[");
//   for (Strtok_Unicode t(*tok); t.state <= STRTOK_DELIMITER; t = Strtok_Unicode(*tok)) ...
//
// Thread-safety: every operation but destruction, and each token construction, holds
// the tokenizer's re-entrant lock for its whole run; it also guards the buffers the
// tokens are collected and converted in. Lock order: tokenizer lock, then the list lock
// of the delimiter set.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <quorvel/platform/critical_sec.h>
#include <quorvel/smart/smart_array.h>
#include <quorvel/smart/smart_ptr.h>
#include <quorvel/smart/smart_string.h>
#include <quorvel/strtok/filter.h>
#include <quorvel/strtok/strtok_source.h>
#include <quorvel/strtok/utf16_locale.h>

namespace STRTOK_Quorvel {

class Strtok_Unicode;
class Strtok_MB;

class Strtok {
  public:
    // An empty delimiter set and no source: tokens have state 2.
    Strtok();
    // Destroys the lock, then the filter and with it the source. Takes no lock: the
    // last handle to the tokenizer is gone.
    ~Strtok();
    Strtok(const Strtok&) = delete;
    Strtok& operator=(const Strtok&) = delete;

    // Every character of `chars` becomes a delimiter; the current character is
    // classified again at once. Null `chars` is the empty set.
    void SetDelimiters(const wchar_t* chars);
    // Takes ownership of a heap-allocated source, replacing (and destroying) the
    // previous one; the delimiter set stays. A null source leaves the tokenizer without
    // one (tokens have state 2).
    void SetSource(IStrtokAnsiSource* source);
    void SetSource(IStrtokUnicodeSource* source);
    // Another handle to the delimiter set, which may be used as a list from any thread,
    // iterators included; an iterator keeps the set alive.
    SMART_PTR_Quorvel::Smart_Ptr<FilterChar> DelimiterSet();
    // Whether the delimiter set has a member now. Takes no lock: the set is the same for
    // the tokenizer's whole life and answers by itself.
    bool HasDelimiters() const;

  private:
    friend class Strtok_Unicode;
    friend class Strtok_MB;

    // Back to no source: a base filter over the same delimiter set. Caller holds lock.
    void Reset();
    // Reads the next token and returns its state. Its text (states 0 and 1) passes
    // through `run` in blocks of at most `block` units, each handed to `take(run)`; the
    // last block stays in `run`. Caller holds lock.
    template <class Take>
    uint8_t ReadToken(size_t block, Take take);
    // The text in `run` as a new NUL-terminated array of its exact length.
    std::unique_ptr<wchar_t[]> CopyRun();
    // Gives back buffer memory that an unusually long token made them grow to.
    void TrimBuffers();

    CRITICAL_SEC_Quorvel::ICriticalSec* lock;  // owned
    SMART_PTR_Quorvel::Smart_Ptr<Filter> filter;
    FilterChar* delimiterSet;  // the set every filter of this tokenizer shares
    // Reused from token to token, so that reading allocates nothing per character.
    std::wstring run;          // the token being read, or a block of it
    MultibyteEncoder encoder;  // the token in multibyte code, as it is read
};

// The next token as wide text (NUL-terminated), with its state; null text for the
// states 2, 3 and 4. Value-like: copies share the text.
class Strtok_Unicode : public SMART_ARRAY_Quorvel::Smart_Array<wchar_t> {
  public:
    explicit Strtok_Unicode(Strtok& tokenizer);
    Strtok_Unicode(const Strtok_Unicode&) = default;
    Strtok_Unicode& operator=(const Strtok_Unicode&) = default;
    Strtok_Unicode& operator=(Strtok_Unicode&&) = default;

    uint8_t state;

  private:
    struct Token;
    explicit Strtok_Unicode(Token token);
    static Token Read(Strtok& tokenizer);
};

// The next token as multibyte text of the current locale (NUL-terminated), with its
// state. A token that does not convert has state 4 and no text; the tokenizer then
// simply goes on with the next token.
class Strtok_MB : public SMART_ARRAY_Quorvel::Smart_Array<char> {
  public:
    explicit Strtok_MB(Strtok& tokenizer);
    Strtok_MB(const Strtok_MB&) = default;
    Strtok_MB& operator=(const Strtok_MB&) = default;

    // The whole text (null: the empty one) as the one token a tokenizer without
    // delimiters reads from it, with the same text and state, but read without a
    // tokenizer or its lock: in a UTF-8 locale encoded directly, in any other by an
    // encoder of the calling thread's own (a stack one once the thread's is gone, at its
    // exit, or busy, in a conversion nested in another on the thread). Any thread may call it.
    static Strtok_MB WholeText(const wchar_t* text);
    // The same text and state for the text at `text` up to its first 0 unit, at most
    // `most` units (the rest unread), the text as an MBstring and the state in `*state`.
    static SMART_STRING_Quorvel::MBstring WholeTextString(const wchar_t* text, size_t most,
                                                          uint8_t* state);

    uint8_t state;

  private:
    struct Token;
    explicit Strtok_MB(Token token);
    // A text of `bytes` bytes, not filled in yet, made in one block with its package.
    Strtok_MB(size_t bytes, uint8_t tokenState);
    static Token Read(Strtok& tokenizer);
    // The `count` units at `text`, none of them 0.
    static Strtok_MB WholeText(const wchar_t* text, size_t count);
    static Strtok_MB Utf8WholeText(const wchar_t* text, size_t count);
    static Token EncodedWholeText(const wchar_t* text, size_t count);
};

// The handle through which readers hold a private tokenizer.
template <class T>
class Strtok_Ptr : public SMART_PTR_Quorvel::Smart_Ptr<T> {
  public:
    Strtok_Ptr() = default;
    explicit Strtok_Ptr(T* tokenizer) : SMART_PTR_Quorvel::Smart_Ptr<T>(tokenizer) {}
    Strtok_Ptr(const Strtok_Ptr&) = default;
    Strtok_Ptr& operator=(const Strtok_Ptr&) = default;
    virtual ~Strtok_Ptr() = default;
};

}  // namespace STRTOK_Quorvel

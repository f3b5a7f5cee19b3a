#include <quorvel/strtok/strtok.h>

#include <cstring>
#include <cwchar>
#include <typeinfo>
#include <utility>

#include <quorvel/strtok/utf16_locale.h>

namespace STRTOK_Quorvel {

using CRITICAL_SEC_Quorvel::CriticalSecHamdle;
using SMART_PTR_Quorvel::Smart_Ptr;

namespace {

// Buffers above this many elements are given back after the token that grew them.
constexpr size_t kKeptBuffer = 4096;

template <class Buffer>
void Trim(Buffer& buffer) {
    if (buffer.capacity() > kKeptBuffer) {
        Buffer().swap(buffer);
    }
}

}  // namespace

// ---- Strtok ----

Strtok::Strtok() : lock(nullptr), filter(new Filter(Smart_Ptr<FilterChar>(new FilterChar))) {
    lock = CRITICAL_SEC_Quorvel::FactoryCriticalSecCreate();  // after the filter: nothing leaks
}

Strtok::~Strtok() {
    delete lock;
}

void Strtok::SetDelimiters(const wchar_t* chars) {
    CriticalSecHamdle hold(lock);
    filter->SetDelimiters(chars);
}

Smart_Ptr<FilterChar> Strtok::DelimiterSet() {
    CriticalSecHamdle hold(lock);
    return filter->DelimiterSet();
}

void Strtok::SetSource(IStrtokAnsiSource* source) {
    std::unique_ptr<IStrtokAnsiSource> owned(source);
    CriticalSecHamdle hold(lock);
    if (source == nullptr) {
        Reset();
        return;
    }
    Smart_Ptr<FilterChar> delimiters = filter->DelimiterSet();
    filter = Smart_Ptr<Filter>(new FilterMB(delimiters, owned.release()));
}

void Strtok::SetSource(IStrtokUnicodeSource* source) {
    std::unique_ptr<IStrtokUnicodeSource> owned(source);
    CriticalSecHamdle hold(lock);
    if (source == nullptr) {
        Reset();
        return;
    }
    // A wide filter goes on with the new source as a replacement filter would; only the
    // tokenizer holds its filter, so nothing else sees which of the two happened.
    Filter& current = *filter;
    if (typeid(current) == typeid(FilterWC)) {
        static_cast<FilterWC*>(filter.get())->Restart(owned.release());
        return;
    }
    Smart_Ptr<FilterChar> delimiters = filter->DelimiterSet();
    filter = Smart_Ptr<Filter>(new FilterWC(delimiters, owned.release()));
}

void Strtok::Reset() {
    filter = Smart_Ptr<Filter>(new Filter(filter->DelimiterSet()));
}

uint8_t Strtok::ReadToken() {
    run.clear();
    Filter& current = *filter;
    uint8_t state = current.GetState();
    if (state == STRTOK_END || state == STRTOK_CONVERT_FAIL) {
        Reset();
        return state;
    }
    if (state == STRTOK_DELIMITER) {
        run.push_back(current.TakeChar());
        return STRTOK_DELIMITER;
    }
    if (state != STRTOK_TEXT) {
        return state;  // no source
    }
    // A run: up to the next delimiter (left for the next token), the end (reported by
    // the next token) or an undecodable character (the run is dropped).
    if (current.TakeRun(run) == STRTOK_CONVERT_FAIL) {
        run.clear();
        Reset();
        return STRTOK_CONVERT_FAIL;
    }
    return STRTOK_TEXT;
}

std::unique_ptr<wchar_t[]> Strtok::CopyRun() {
    std::unique_ptr<wchar_t[]> text(new wchar_t[run.size() + 1]);
    std::wmemcpy(text.get(), run.c_str(), run.size() + 1);
    return text;
}

std::unique_ptr<char[]> Strtok::EncodeRun() {
    size_t length = 0;
    if (!EncodeUtf16ToMultibyte(run.c_str(), run.size(), codePoints, encoded, &length)) {
        return nullptr;
    }
    std::unique_ptr<char[]> text(new char[length + 1]);
    std::memcpy(text.get(), encoded.data(), length + 1);
    return text;
}

void Strtok::TrimBuffers() {
    Trim(run);
    Trim(codePoints);
    Trim(encoded);
}

// ---- Strtok_Unicode ----

struct Strtok_Unicode::Token {
    std::unique_ptr<wchar_t[]> text;  // null for the states 2, 3 and 4
    uint8_t state;
};

Strtok_Unicode::Strtok_Unicode(Strtok& tokenizer) : Strtok_Unicode(Read(tokenizer)) {}

Strtok_Unicode::Strtok_Unicode(Token token)
    : SMART_ARRAY_Quorvel::Smart_Array<wchar_t>(token.text.release()), state(token.state) {}

Strtok_Unicode::Token Strtok_Unicode::Read(Strtok& tokenizer) {
    CriticalSecHamdle hold(tokenizer.lock);
    uint8_t state = tokenizer.ReadToken();
    if (state != STRTOK_TEXT && state != STRTOK_DELIMITER) {
        return {nullptr, state};
    }
    Token token{tokenizer.CopyRun(), state};
    tokenizer.TrimBuffers();
    return token;
}

// ---- Strtok_MB ----

struct Strtok_MB::Token {
    std::unique_ptr<char[]> text;  // null unless the state is 0 or 1
    uint8_t state;
};

Strtok_MB::Strtok_MB(Strtok& tokenizer) : Strtok_MB(Read(tokenizer)) {}

Strtok_MB::Strtok_MB(Token token)
    : SMART_ARRAY_Quorvel::Smart_Array<char>(token.text.release()), state(token.state) {}

// The wide token is read into the tokenizer's buffer and converted from there: the wide
// text a Strtok_Unicode would carry is never needed as an array of its own.
Strtok_MB::Token Strtok_MB::Read(Strtok& tokenizer) {
    CriticalSecHamdle hold(tokenizer.lock);
    uint8_t state = tokenizer.ReadToken();
    if (state != STRTOK_TEXT && state != STRTOK_DELIMITER) {
        return {nullptr, state};
    }
    std::unique_ptr<char[]> text = tokenizer.EncodeRun();
    tokenizer.TrimBuffers();
    if (text == nullptr) {
        return {nullptr, STRTOK_CONVERT_FAIL};  // this token only; reading goes on
    }
    return {std::move(text), state};
}

}  // namespace STRTOK_Quorvel

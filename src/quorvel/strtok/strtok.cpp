#include <quorvel/strtok/strtok.h>

#include <cstring>
#include <cwchar>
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
    if (FilterWC* wide = filter->AsWide()) {
        wide->Restart(owned.release());
        return;
    }
    Smart_Ptr<FilterChar> delimiters = filter->DelimiterSet();
    filter = Smart_Ptr<Filter>(new FilterWC(delimiters, owned.release()));
}

void Strtok::Reset() {
    filter = Smart_Ptr<Filter>(new Filter(filter->DelimiterSet()));
}

template <class Take>
uint8_t Strtok::ReadToken(size_t block, Take take) {
    run.clear();
    Filter& current = *filter;
    uint8_t state = current.GetState();
    if (state == STRTOK_END || state == STRTOK_CONVERT_FAIL) {
        Reset();
        return state;
    }
    if (state == STRTOK_DELIMITER) {
        run.push_back(current.TakeChar());
        take(run);
        return STRTOK_DELIMITER;
    }
    if (state != STRTOK_TEXT) {
        return state;  // no source
    }
    // A run: up to the next delimiter (left for the next token), the end (reported by
    // the next token) or an undecodable character (the run is dropped).
    uint8_t next = STRTOK_TEXT;
    while (next == STRTOK_TEXT) {
        run.clear();
        next = current.TakeRun(run, block);
        take(run);
    }
    if (next == STRTOK_CONVERT_FAIL) {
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

void Strtok::TrimBuffers() {
    Trim(run);
    encoder.Trim(kKeptBuffer);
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
    uint8_t state = tokenizer.ReadToken(Filter::kWholeRun, [](const std::wstring&) {});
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

// The wide token is encoded block by block as it is read: neither its whole wide text nor
// a buffer for the locale's longest character per unit is ever needed.
Strtok_MB::Token Strtok_MB::Read(Strtok& tokenizer) {
    CriticalSecHamdle hold(tokenizer.lock);
    MultibyteEncoder& encoder = tokenizer.encoder;
    uint8_t state = tokenizer.ReadToken(
        MultibyteEncoder::kBlockUnits,
        [&encoder](const std::wstring& units) { encoder.Add(units.data(), units.size()); });
    std::unique_ptr<char[]> text;
    if (state == STRTOK_TEXT || state == STRTOK_DELIMITER) {
        size_t length = 0;
        text = encoder.Finish(&length);
    } else {
        encoder.Discard();
    }
    tokenizer.TrimBuffers();
    if (state != STRTOK_TEXT && state != STRTOK_DELIMITER) {
        return {nullptr, state};
    }
    if (text == nullptr) {
        return {nullptr, STRTOK_CONVERT_FAIL};  // this token only; reading goes on
    }
    return {std::move(text), state};
}

}  // namespace STRTOK_Quorvel

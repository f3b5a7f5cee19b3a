#include <quorvel/strtok/strtok.h>

#include <langinfo.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string_view>
#include <utility>

#include <quorvel/platform/utf16.h>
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

// The calling thread's encoder for whole texts, made at its first use and deleted by the
// exit hook when the thread ends. Plain data, constant-initialised: it stays readable
// while other thread-local objects are destroyed, before and after the hook runs, so a
// conversion in the destructor of any of them finds the encoder or knows it is gone.
struct ThreadEncoder {
    MultibyteEncoder* encoder;
    bool busy;      // a conversion on this thread uses the encoder
    bool finished;  // the exit hook has run: no encoder any more
};
constinit thread_local ThreadEncoder threadEncoder{};

struct ThreadEncoderExit {
    ThreadEncoderExit() = default;
    ThreadEncoderExit(const ThreadEncoderExit&) = delete;
    ThreadEncoderExit& operator=(const ThreadEncoderExit&) = delete;
    ~ThreadEncoderExit() {
        delete threadEncoder.encoder;
        threadEncoder.encoder = nullptr;
        threadEncoder.finished = true;
    }
};

// The thread's encoder, marked busy until Free; null when it is busy (a conversion nested
// in another on this thread, from a signal handler for instance) or gone.
MultibyteEncoder* ClaimThreadEncoder() {
    ThreadEncoder& own = threadEncoder;
    if (own.busy || own.finished) {
        return nullptr;
    }
    if (own.encoder == nullptr) {
        static thread_local ThreadEncoderExit hook;  // registered before the encoder exists
        static_cast<void>(hook);
        own.encoder = new MultibyteEncoder;
    }
    own.busy = true;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return own.encoder;
}

void FreeThreadEncoder() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    threadEncoder.busy = false;
}

// True when the locale in force encodes in UTF-8.
bool Utf8Locale() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::string_view(codeset) == "UTF-8";
}

}  // namespace

// ---- Strtok ----

Strtok::Strtok()
    : lock(nullptr),
      filter(new Filter(Smart_Ptr<FilterChar>(new FilterChar))),
      delimiterSet(filter->DelimiterSet().get()) {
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

bool Strtok::HasDelimiters() const {
    return !delimiterSet->isEmpty();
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

// ---- whole texts ----

Strtok_MB::Strtok_MB(size_t bytes, uint8_t tokenState)
    : SMART_ARRAY_Quorvel::Smart_Array<char>(
          SMART_ARRAY_Quorvel::PackageWithRoom<char>::Make(bytes)),
      state(tokenState) {}

Strtok_MB Strtok_MB::WholeText(const wchar_t* text) {
    return WholeText(text, text == nullptr ? 0 : std::wcslen(text));
}

Strtok_MB Strtok_MB::WholeText(const wchar_t* text, size_t count) {
    if (count == 0) {
        return Strtok_MB(Token{nullptr, STRTOK_END});
    }
    if (Utf8Locale() && count < SIZE_MAX / 4) {
        return Utf8WholeText(text, count);
    }
    return Strtok_MB(EncodedWholeText(text, count));
}

// In a UTF-8 locale the text is encoded straight into the string handed out: no count of
// its units first, no second handle on it.
SMART_STRING_Quorvel::MBstring Strtok_MB::WholeTextString(const wchar_t* text, size_t most,
                                                          uint8_t* state) {
    if (text == nullptr) {
        most = 0;
    }
    if (most > 0 && most < SIZE_MAX / 4 && Utf8Locale()) {
        auto encoded = SMART_STRING_Quorvel::MBstring::WithRoom(3 * most + 1);
        ptrdiff_t length = PLATFORM_Quorvel::Utf16ToUtf8Strict(text, most, encoded.get());
        if (length > 0) {
            encoded[static_cast<int32_t>(length)] = 0;
            *state = STRTOK_TEXT;
            return encoded;
        }
        *state = length < 0 ? STRTOK_CONVERT_FAIL : STRTOK_END;
        return SMART_STRING_Quorvel::MBstring();
    }
    Strtok_MB whole = WholeText(text, most == 0 ? 0 : wcsnlen(text, most));
    *state = whole.state;
    return SMART_STRING_Quorvel::MBstring(whole);
}

// The C runtime writes the same bytes in a UTF-8 locale: a surrogate pair is one
// character, a lone surrogate or a unit beyond 16 bits has no form.
Strtok_MB Strtok_MB::Utf8WholeText(const wchar_t* text, size_t count) {
    Strtok_MB encoded(3 * count + 1, STRTOK_TEXT);  // the room Utf16ToUtf8Strict asks
    ptrdiff_t length = PLATFORM_Quorvel::Utf16ToUtf8Strict(text, count, encoded.get());
    if (length < 0) {
        static_cast<SMART_ARRAY_Quorvel::Smart_Array<char>&>(encoded) = Smart_Array<char>();
        encoded.state = STRTOK_CONVERT_FAIL;
    } else {
        encoded[static_cast<int32_t>(length)] = 0;
    }
    return encoded;
}

// The encoder takes the text block by block, as it takes a token from Read.
Strtok_MB::Token Strtok_MB::EncodedWholeText(const wchar_t* text, size_t count) {
    MultibyteEncoder* own = ClaimThreadEncoder();
    MultibyteEncoder onStack;
    MultibyteEncoder& encoder = own != nullptr ? *own : onStack;
    struct Free {
        bool owned;
        ~Free() {
            if (owned) {
                FreeThreadEncoder();
            }
        }
    } free{own != nullptr};
    std::unique_ptr<char[]> bytes;
    try {
        encoder.Add(text, count);
        size_t length = 0;
        bytes = encoder.Finish(&length);
    } catch (...) {
        encoder.Discard();
        encoder.Trim(0);
        throw;
    }
    encoder.Trim(MultibyteEncoder::kBlockUnits);
    if (bytes == nullptr) {
        return {nullptr, STRTOK_CONVERT_FAIL};
    }
    return {std::move(bytes), STRTOK_TEXT};
}

}  // namespace STRTOK_Quorvel

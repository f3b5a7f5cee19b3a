#include "strtok/strtok.h"

#include <cwchar>
#include <memory>
#include <utility>

#include "container/container.h"
#include "container/quor_list.h"
#include "strtok/utf16_locale.h"

namespace STRTOK_Quorvel {

using CRITICAL_SEC_Quorvel::CriticalSecHamdle;
using SMART_PTR_Quorvel::Smart_Ptr;

namespace {

// Collects the characters of one run in reading order and hands them over as a
// NUL-terminated text. The characters wait in a list of single characters.
class TokenRun {
  public:
    TokenRun() : list(new LIST::QuorList<Smart_Ptr<wchar_t>>) {}

    void Append(wchar_t c) {
        Smart_Ptr<wchar_t> element(new wchar_t(c));
        list->attach(element);
        ++length;
    }

    // n characters give an array of n + 1 units; the list is empty afterwards.
    std::unique_ptr<wchar_t[]> TakeText() {
        std::unique_ptr<wchar_t[]> text(new wchar_t[length + 1]);
        for (size_t i = 0; i < length; ++i) {
            text[i] = *list->pop(false);
        }
        text[length] = 0;
        length = 0;
        return text;
    }

  private:
    CONTAINER::Container_Ptr<Smart_Ptr<wchar_t>, LIST::QuorList<Smart_Ptr<wchar_t>>> list;
    size_t length = 0;
};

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

void Strtok::SetSource(IStrtokAnsiSource* source) {
    std::unique_ptr<IStrtokAnsiSource> owned(source);
    CriticalSecHamdle hold(lock);
    Smart_Ptr<FilterChar> delimiters = filter->DelimiterSet();
    filter = Smart_Ptr<Filter>(new FilterMB(delimiters, owned.release()));
}

void Strtok::SetSource(IStrtokUnicodeSource* source) {
    std::unique_ptr<IStrtokUnicodeSource> owned(source);
    CriticalSecHamdle hold(lock);
    Smart_Ptr<FilterChar> delimiters = filter->DelimiterSet();
    filter = Smart_Ptr<Filter>(new FilterWC(delimiters, owned.release()));
}

void Strtok::Reset() {
    filter = Smart_Ptr<Filter>(new Filter(filter->DelimiterSet()));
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
    Filter& filter = *tokenizer.filter;
    uint8_t state = filter.GetState();
    if (state == STRTOK_END || state == STRTOK_CONVERT_FAIL) {
        tokenizer.Reset();
        return {nullptr, state};
    }
    if (state == STRTOK_DELIMITER) {
        std::unique_ptr<wchar_t[]> text(new wchar_t[2]);
        text[0] = filter.TakeChar();
        text[1] = 0;
        return {std::move(text), STRTOK_DELIMITER};
    }
    if (state != STRTOK_TEXT) {
        return {nullptr, state};  // no source
    }
    // A run: up to the next delimiter (left for the next token), the end (reported by
    // the next token) or an undecodable character (the run is dropped).
    TokenRun run;
    do {
        run.Append(filter.TakeChar());
        state = filter.GetState();
    } while (state == STRTOK_TEXT);
    if (state == STRTOK_CONVERT_FAIL) {
        tokenizer.Reset();
        return {nullptr, STRTOK_CONVERT_FAIL};
    }
    return {run.TakeText(), STRTOK_TEXT};
}

// ---- Strtok_MB ----

struct Strtok_MB::Token {
    std::unique_ptr<char[]> text;  // null unless the state is 0 or 1
    uint8_t state;
};

Strtok_MB::Strtok_MB(Strtok& tokenizer) : Strtok_MB(Read(tokenizer)) {}

Strtok_MB::Strtok_MB(Token token)
    : SMART_ARRAY_Quorvel::Smart_Array<char>(token.text.release()), state(token.state) {}

Strtok_MB::Token Strtok_MB::Read(Strtok& tokenizer) {
    CriticalSecHamdle hold(tokenizer.lock);  // re-entered by the wide read
    Strtok_Unicode wide(tokenizer);
    if (wide.state != STRTOK_TEXT && wide.state != STRTOK_DELIMITER) {
        return {nullptr, wide.state};
    }
    size_t size = MultibyteBufferSize(std::wcslen(wide.get()));
    std::unique_ptr<char[]> text(new char[size]);
    if (!EncodeUtf16ToMultibyte(wide.get(), text.get(), size)) {
        return {nullptr, STRTOK_CONVERT_FAIL};  // this token only; reading goes on
    }
    return {std::move(text), wide.state};
}

}  // namespace STRTOK_Quorvel

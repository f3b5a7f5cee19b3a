#include "strtok/filter.h"

#include <cstring>
#include <cwchar>

#include "strtok/utf16_locale.h"

namespace STRTOK_Quorvel {

using SMART_PTR_Quorvel::Smart_Ptr;

bool FilterChar::equal(Smart_Ptr<wchar_t> a, Smart_Ptr<wchar_t> b) {
    return !a.isNull() && !b.isNull() && *a == *b;
}

// ---- Filter ----

Filter::~Filter() = default;

uint8_t Filter::GetState() {
    return state;
}

void Filter::SetDelimiters(const wchar_t* chars) {
    FilterChar* set = get();
    set->clear();
    // Attached from the last character to the first; the order has no effect.
    for (size_t i = std::wcslen(chars); i > 0; --i) {
        Smart_Ptr<wchar_t> element(new wchar_t(chars[i - 1]));
        set->attach(element);
    }
}

wchar_t Filter::TakeChar() {
    return 0;
}

bool Filter::IsDelimiter(wchar_t c) const {
    Smart_Ptr<wchar_t> probe(new wchar_t(c));
    return !get()->find(probe).isNull();
}

// ---- FilterWC ----

FilterWC::FilterWC(const Smart_Ptr<FilterChar>& delimiters, IStrtokUnicodeSource* src)
    : Filter(delimiters), source(src) {
    try {
        ReadNext();
    } catch (...) {
        delete source;  // the destructor does not run for a failed construction
        throw;
    }
}

FilterWC::~FilterWC() {
    delete source;
}

void FilterWC::ReadNext() {
    current = source->ReadChar();
    state = current == 0 ? STRTOK_END : Classify(current);
}

void FilterWC::SetDelimiters(const wchar_t* chars) {
    Filter::SetDelimiters(chars);
    if (current != 0) {
        state = Classify(current);
    }
}

wchar_t FilterWC::TakeChar() {
    if (Finished()) {
        return 0;  // the source has delivered its 0 and is never read again
    }
    wchar_t taken = current;
    ReadNext();
    return taken;
}

// ---- FilterMB ----

FilterMB::FilterMB(const Smart_Ptr<FilterChar>& delimiters, IStrtokAnsiSource* src)
    : Filter(delimiters), source(src) {
    try {
        DecodeStep();
    } catch (...) {
        delete source;
        throw;
    }
}

FilterMB::~FilterMB() {
    delete source;
}

void FilterMB::DecodeStep() {
    ShiftWindow();
    RefillWindow();
    if (buffer[0] == 0) {
        state = STRTOK_END;
        current = 0;
        unitCount = 0;
        return;
    }
    DecodeFront();
}

// Drops the bytes of the previous character; the rest of the window moves to the front.
void FilterMB::ShiftWindow() {
    std::memmove(buffer, buffer + charLength, static_cast<size_t>(kWindow - charLength));
}

// Fills the freed tail byte by byte. After the 0 byte has been read the tail is left
// alone: that 0 is already in the window ahead of it.
void FilterMB::RefillWindow() {
    for (int32_t i = kWindow - charLength; i < kWindow && !atEnd; ++i) {
        buffer[i] = source->ReadChar();
        atEnd = buffer[i] == 0;
    }
}

void FilterMB::DecodeFront() {
    Utf16Char decoded = DecodeMultibyteChar(buffer, kWindow);
    charLength = decoded.length;
    unitCount = decoded.unitCount;
    unitIndex = 0;
    if (decoded.length < 0) {
        state = STRTOK_CONVERT_FAIL;
        current = 0;
        return;
    }
    units[0] = decoded.units[0];
    units[1] = decoded.units[1];
    current = units[0];
    state = Classify(current);
}

void FilterMB::SetDelimiters(const wchar_t* chars) {
    Filter::SetDelimiters(chars);
    if (buffer[0] == 0) {
        return;  // at the end nothing changes
    }
    if (unitIndex > 0) {
        state = Classify(current);  // on the second half of a pair: keep its place
    } else {
        DecodeFront();
    }
}

wchar_t FilterMB::TakeChar() {
    if (Finished()) {
        return 0;  // after a failure charLength is -1: the window must not move
    }
    wchar_t taken = current;
    if (unitIndex + 1 < unitCount) {
        current = units[++unitIndex];
        state = Classify(current);
    } else {
        DecodeStep();
    }
    return taken;
}

}  // namespace STRTOK_Quorvel

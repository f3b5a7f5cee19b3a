#include "strtok/filter.h"

#include <cstring>
#include <cwchar>
#include <memory>
#include <typeinfo>

#include "strtok/utf16_locale.h"

namespace STRTOK_Quorvel {

using SMART_PTR_Quorvel::Smart_Ptr;

// ---- FilterChar ----

bool FilterChar::equal(Element a, Element b) {
    return !a.isNull() && !b.isNull() && *a == *b;
}

// Every list operation but SetDelimiters' own retires the mirror: it may change the
// members, their order, or hand out an element handle through which a member can change.
void FilterChar::attach(Element& element) {
    Retire();
    QuorList::attach(element);
}

bool FilterChar::detach(Element& probe) {
    Retire();
    return QuorList::detach(probe);
}

bool FilterChar::discard(bool last) {
    Retire();
    return QuorList::discard(last);
}

void FilterChar::clear() {
    Retire();
    QuorList::clear();
}

FilterChar::Element FilterChar::pump(Element& toPump) {
    Retire();
    return QuorList::pump(toPump);
}

FilterChar::Element FilterChar::pop(bool last) {
    Retire();
    return QuorList::pop(last);
}

FilterChar::Element FilterChar::find(Element& probe) {
    Retire();
    return QuorList::find(probe);
}

FilterChar::Element FilterChar::peek(bool last) {
    Retire();
    return QuorList::peek(last);
}

Smart_Ptr<CONTAINER::Iterator<FilterChar::Element>> FilterChar::iterator() {
    iterated.store(true, std::memory_order_relaxed);
    Retire();
    return QuorList::iterator();
}

void FilterChar::doSort() {
    Retire();
    QuorList::doSort();
}

bool FilterChar::Holds(const wchar_t* chars) const {
    return MirrorValid() && !iterated.load(std::memory_order_relaxed) && assigned == chars;
}

void FilterChar::Mirror(const wchar_t* chars) {
    assigned = chars;
    ascii[0] = 0;
    ascii[1] = 0;
    wide.clear();
    for (wchar_t c : assigned) {
        auto unit = static_cast<uint32_t>(c);
        if (unit < 128) {
            ascii[unit >> 6] |= uint64_t{1} << (unit & 63);
        } else {
            wide.push_back(c);
        }
    }
    mirrored.store(true, std::memory_order_release);
}

// ---- Filter ----

Filter::~Filter() = default;

uint8_t Filter::GetState() {
    return state;
}

void Filter::SetDelimiters(const wchar_t* chars) {
    FilterChar* set = get();
    // Rebuilding the same members would leave a list nobody can tell from this one: no
    // handle to its elements exists outside it, and no iterator was ever made on it.
    if (set->Holds(chars)) {
        return;
    }
    set->clear();
    // Attached from the last character to the first; the order has no effect.
    for (size_t i = std::wcslen(chars); i > 0; --i) {
        Smart_Ptr<wchar_t> element(new wchar_t(chars[i - 1]));
        set->attach(element);
    }
    set->Mirror(chars);  // the list now holds exactly `chars`, and only the list does
}

wchar_t Filter::TakeChar() {
    return 0;
}

uint8_t Filter::TakeRun(std::wstring& run) {
    do {
        wchar_t taken = TakeChar();
        run.push_back(taken);
    } while (GetState() == STRTOK_TEXT);
    return GetState();
}

bool Filter::IsDelimiterByFind(wchar_t c) const {
    Smart_Ptr<wchar_t> probe(new wchar_t(c));
    return !get()->find(probe).isNull();
}

// ---- FilterWC ----

FilterWC::FilterWC(const Smart_Ptr<FilterChar>& delimiters, IStrtokUnicodeSource* src)
    : Filter(delimiters), source(src), kind(KindOf(src)) {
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

FilterWC::SourceKind FilterWC::KindOf(IStrtokUnicodeSource* src) {
    const std::type_info& type = typeid(*src);
    if (type == typeid(Unicode_File)) {
        return SourceKind::kFile;
    }
    if (type == typeid(Unicode_Src)) {
        return SourceKind::kMemory;
    }
    return SourceKind::kOther;
}

// For the two known types the exact type has been checked: the qualified calls are the
// calls the virtual one would make, without the indirection.
wchar_t FilterWC::ReadFrom(IStrtokUnicodeSource* src, SourceKind kind) {
    switch (kind) {
        case SourceKind::kFile:
            return static_cast<Unicode_File*>(src)->Unicode_File::ReadChar();
        case SourceKind::kMemory:
            return static_cast<Unicode_Src*>(src)->Unicode_Src::ReadChar();
        case SourceKind::kOther:
            break;
    }
    return src->ReadChar();
}

void FilterWC::ReadNext() {
    current = ReadFrom(source, kind);
    state = current == 0 ? STRTOK_END : Classify(current);
}

void FilterWC::Restart(IStrtokUnicodeSource* src) {
    std::unique_ptr<IStrtokUnicodeSource> owned(src);
    SourceKind newKind = KindOf(src);
    wchar_t first = ReadFrom(src, newKind);
    uint8_t newState = first == 0 ? STRTOK_END : Classify(first);
    IStrtokUnicodeSource* previous = source;
    source = owned.release();
    kind = newKind;
    current = first;
    state = newState;
    delete previous;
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

// The TakeChar loop. `readWhile(keep)` reads units, handing each to `keep` until one is 0
// or refused, and returns that one. Nothing changes the set while a run is read under
// the tokenizer's lock, so its mirror is consulted once; the characters are gathered in
// a small block that is appended to `run` when full.
template <class ReadWhileFn>
uint8_t FilterWC::CollectRun(std::wstring& run, ReadWhileFn readWhile) {
    const FilterChar& set = *get();
    if (!set.MirrorValid()) {
        run.push_back(current);
        current = readWhile([this, &run](wchar_t unit) {
            if (IsDelimiterByFind(unit)) {
                return false;
            }
            run.push_back(unit);
            return true;
        });
    } else {
        constexpr size_t kGather = 64;
        wchar_t gathered[kGather];
        size_t count = 0;
        gathered[count++] = current;
        current = readWhile([&set, &run, &gathered, &count](wchar_t unit) {
            if (set.MirrorContains(unit)) {
                return false;
            }
            if (count == kGather) {
                run.append(gathered, count);
                count = 0;
            }
            gathered[count++] = unit;
            return true;
        });
        run.append(gathered, count);
    }
    state = current == 0 ? STRTOK_END : STRTOK_DELIMITER;
    return state;
}

uint8_t FilterWC::TakeRun(std::wstring& run) {
    switch (kind) {
        case SourceKind::kFile: {
            auto* file = static_cast<Unicode_File*>(source);
            return CollectRun(run, [file](auto keep) { return file->ReadWhile(keep); });
        }
        case SourceKind::kMemory: {
            auto* memory = static_cast<Unicode_Src*>(source);
            return CollectRun(run, [memory](auto keep) {
                for (;;) {
                    wchar_t unit = memory->Unicode_Src::ReadChar();
                    if (unit == 0 || !keep(unit)) {
                        return unit;
                    }
                }
            });
        }
        case SourceKind::kOther:
            break;
    }
    IStrtokUnicodeSource* other = source;
    return CollectRun(run, [other](auto keep) {
        for (;;) {
            wchar_t unit = other->ReadChar();
            if (unit == 0 || !keep(unit)) {
                return unit;
            }
        }
    });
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
    Advance();
    return taken;
}

void FilterMB::Advance() {
    if (unitIndex + 1 < unitCount) {
        current = units[++unitIndex];
        state = Classify(current);
    } else {
        DecodeStep();
    }
}

uint8_t FilterMB::TakeRun(std::wstring& run) {
    do {
        run.push_back(current);
        Advance();
    } while (state == STRTOK_TEXT);
    return state;
}

}  // namespace STRTOK_Quorvel

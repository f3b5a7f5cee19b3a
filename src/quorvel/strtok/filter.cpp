#include <quorvel/strtok/filter.h>

#include <cstring>
#include <cwchar>
#include <memory>

#include <quorvel/strtok/utf16_locale.h>

namespace STRTOK_Quorvel {

using CRITICAL_SEC_Quorvel::CriticalSecHamdle;
using SMART_PTR_Quorvel::Smart_Ptr;

// ---- FilterChar ----

bool FilterChar::equal(Element a, Element b) {
    return !a.isNull() && !b.isNull() && *a == *b;
}

// Every list operation first brings pending characters in, under the list's lock (the
// lock is re-entrant: the list's own operation takes it again). Each one also retires the
// mirror: it may change the members, their order, or hand out an element handle through
// which a member can change.
template <class Operation>
decltype(auto) FilterChar::Exposed(Operation operation) {
    CriticalSecHamdle hold(lock);
    Materialise();
    Retire();
    return operation();
}

void FilterChar::attach(Element& element) {
    Exposed([&] { QuorList::attach(element); });
}

bool FilterChar::detach(Element& probe) {
    return Exposed([&] { return QuorList::detach(probe); });
}

bool FilterChar::discard(bool last) {
    return Exposed([&] { return QuorList::discard(last); });
}

// Pending characters would only be cleared again: they are dropped instead. The
// characters stay pending until the list is empty, so that isEmpty never sees the old
// members in their place.
void FilterChar::clear() {
    CriticalSecHamdle hold(lock);
    Retire();
    QuorList::clear();
    pending.store(kNothingPending, std::memory_order_release);
}

FilterChar::Element FilterChar::pump(Element& toPump) {
    return Exposed([&] { return QuorList::pump(toPump); });
}

FilterChar::Element FilterChar::pop(bool last) {
    return Exposed([&] { return QuorList::pop(last); });
}

FilterChar::Element FilterChar::find(Element& probe) {
    return Exposed([&] { return QuorList::find(probe); });
}

FilterChar::Element FilterChar::peek(bool last) {
    return Exposed([&] { return QuorList::peek(last); });
}

// An iterator walks the chain itself: from now on every Assign rebuilds the list at once,
// so that iterators are marked as changed when it happens. The list's `iterator` makes
// its iterators here.
LIST::QuorListIterator<FilterChar::Element>* FilterChar::makeIterator() {
    return Exposed([&] {
        iterated.store(true, std::memory_order_relaxed);
        return QuorList::makeIterator();
    });
}

void FilterChar::AdoptHandle(const Smart_Ptr<FilterChar>& handle) {
    if (adopted.load(std::memory_order_acquire)) {
        return;
    }
    CriticalSecHamdle hold(lock);
    if (!adopted.load(std::memory_order_relaxed)) {
        adoptedHandle = SMART_PTR_Quorvel::Ref_Ptr<FilterChar>(handle);
        adopted.store(true, std::memory_order_release);
    }
}

// Called under the list's lock, by the iterator being made.
Smart_Ptr<LIST::QuorList<FilterChar::Element>> FilterChar::selfHandle() {
    Smart_Ptr<FilterChar> held(adoptedHandle);
    if (held.isNull()) {
        return QuorList::selfHandle();
    }
    return Smart_Ptr<LIST::QuorList<Element>>(held, SMART_PTR_Quorvel::dynamicCast);
}

void FilterChar::doSort() {
    Exposed([&] { QuorList::doSort(); });
}

// Pending characters are given up only once the list holds what they stood for (rebuilt,
// or emptied by clear), so whatever this reads answers for the list at some moment of
// the call.
bool FilterChar::isEmpty() {
    uint8_t waiting = pending.load(std::memory_order_acquire);
    if (waiting != kNothingPending) {
        return waiting == kPendingNone;
    }
    return QuorList::isEmpty();
}

void FilterChar::Assign(const wchar_t* chars) {
    if (chars == nullptr) {
        chars = L"";
    }
    CriticalSecHamdle hold(lock);
    size_t length = std::wcslen(chars);
    // Rebuilding the same members would leave a list nobody can tell from this one.
    if (Holds(chars, length)) {
        return;
    }
    // No element handle exists outside the list and no iterator watches it: its rebuild
    // can wait until somebody looks at it.
    if (MirrorValid() && !iterated.load(std::memory_order_relaxed)) {
        Mirror(chars, length);
        pending.store(length == 0 ? kPendingNone : kPendingSome, std::memory_order_release);
        return;
    }
    Retire();
    pending.store(kNothingPending, std::memory_order_release);
    AttachReversed(chars, length);
    Mirror(chars, length);  // the list now holds exactly `chars`, and only the list does
}

void FilterChar::Materialise() {
    if (pending.load(std::memory_order_relaxed) == kNothingPending) {
        return;
    }
    try {
        AttachReversed(assigned.c_str(), assigned.size());
    } catch (...) {
        QuorList::clear();  // the characters stay pending for the next operation
        throw;
    }
    pending.store(kNothingPending, std::memory_order_release);
}

// Attached from the last character to the first; the order has no effect on membership.
void FilterChar::AttachReversed(const wchar_t* text, size_t length) {
    QuorList::clear();
    for (size_t i = length; i > 0; --i) {
        Element element(new wchar_t(text[i - 1]));
        QuorList::attach(element);
    }
}

bool FilterChar::Holds(const wchar_t* chars, size_t length) const {
    return MirrorValid() && !iterated.load(std::memory_order_relaxed) &&
           assigned.size() == length && std::wmemcmp(assigned.data(), chars, length) == 0;
}

void FilterChar::Mirror(const wchar_t* chars, size_t length) {
    assigned.reserve(length);  // the only steps that may throw: nothing has changed yet
    wide.reserve(length);
    assigned.assign(chars, length);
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
    get()->Assign(chars);
}

wchar_t Filter::TakeChar() {
    return 0;
}

uint8_t Filter::TakeRun(std::wstring& run, size_t limit) {
    size_t taken = 0;
    do {
        run.push_back(TakeChar());
    } while (GetState() == STRTOK_TEXT && ++taken < limit);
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

// ReadChar of the two sources is final: a class derived from either reads its units
// exactly as they do, so the qualified calls below are the calls the virtual one makes.
FilterWC::SourceKind FilterWC::KindOf(IStrtokUnicodeSource* src) {
    if (dynamic_cast<Unicode_File*>(src) != nullptr) {
        return SourceKind::kFile;
    }
    if (dynamic_cast<Unicode_Src*>(src) != nullptr) {
        return SourceKind::kMemory;
    }
    return SourceKind::kOther;
}

// The qualified calls are the calls the virtual one would make, without the indirection.
wchar_t FilterWC::ReadFrom(IStrtokUnicodeSource* src, SourceKind kind) {
    switch (kind) {
        case SourceKind::kFile:
            return static_cast<Unicode_File*>(src)->Unicode_File::ReadChar();
        case SourceKind::kMemory:
            return static_cast<Unicode_Src*>(src)->Unicode_Src::ReadChar();
        case SourceKind::kOther:
            break;
    }
    return src != nullptr ? src->ReadChar() : 0;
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
// a small block that is appended to `run` when full. An ordinary unit refused because
// `limit` units were taken stays current, and the run goes on (state 0).
template <class ReadWhileFn>
uint8_t FilterWC::CollectRun(std::wstring& run, size_t limit, ReadWhileFn readWhile) {
    const FilterChar& set = *get();
    size_t room = limit - 1;  // units still to take after the current one
    bool full = false;
    auto takesMore = [&room, &full] {
        full = room == 0;
        room -= full ? 0 : 1;
        return !full;
    };
    if (!set.MirrorValid()) {
        run.push_back(current);
        current = readWhile([this, &run, &takesMore](wchar_t unit) {
            if (IsDelimiterByFind(unit) || !takesMore()) {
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
        current = readWhile([&set, &run, &gathered, &count, &takesMore](wchar_t unit) {
            if (set.MirrorContains(unit) || !takesMore()) {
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
    if (current == 0) {
        state = STRTOK_END;
    } else {
        state = full ? STRTOK_TEXT : STRTOK_DELIMITER;
    }
    return state;
}

uint8_t FilterWC::TakeRun(std::wstring& run, size_t limit) {
    switch (kind) {
        case SourceKind::kFile: {
            auto* file = static_cast<Unicode_File*>(source);
            return CollectRun(run, limit, [file](auto keep) { return file->ReadWhile(keep); });
        }
        case SourceKind::kMemory: {
            auto* memory = static_cast<Unicode_Src*>(source);
            return CollectRun(run, limit, [memory](auto keep) {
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
    return CollectRun(run, limit, [other](auto keep) {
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
    : Filter(delimiters), source(src), atEnd(src == nullptr) {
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

uint8_t FilterMB::TakeRun(std::wstring& run, size_t limit) {
    size_t taken = 0;
    do {
        run.push_back(current);
        Advance();
    } while (state == STRTOK_TEXT && ++taken < limit);
    return state;
}

}  // namespace STRTOK_Quorvel

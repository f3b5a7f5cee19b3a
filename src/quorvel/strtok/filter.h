#pragma once
// Delimiter filters: the stage between a tokenizer and its character source. A filter
// holds the current character (read, not yet taken), classifies it against a shared
// delimiter set, and reports what comes next as a token state code.
// Thread-safety: filters have no lock; only their tokenizer drives them, under its lock.
// The delimiter set is a list with its own lock, taken inside each list operation; its
// mirror (below) is read by the filters under the tokenizer's lock and rebuilt under
// both locks; characters waiting to become the list are taken over under the list's lock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include <quorvel/container/quor_list.h>
#include <quorvel/smart/smart_ptr.h>
#include <quorvel/strtok/strtok_source.h>

namespace STRTOK_Quorvel {

// Token and filter states.
inline constexpr uint8_t STRTOK_TEXT = 0;          // an ordinary character / a run of them
inline constexpr uint8_t STRTOK_DELIMITER = 1;     // a delimiter character
inline constexpr uint8_t STRTOK_NO_SOURCE = 2;     // no source attached
inline constexpr uint8_t STRTOK_END = 3;           // the input is exhausted
inline constexpr uint8_t STRTOK_CONVERT_FAIL = 4;  // the text cannot be converted here

// The delimiter set: one heap-allocated wchar_t per element. Elements compare equal by
// the characters they hold, so `find` with a probe character tests membership.
//
// Next to the list the set keeps a mirror of the same characters (a bitmap of the units
// below 128 and a short array of the others), so that classifying a character allocates
// and locks nothing. Assign (Filter::SetDelimiters) updates the mirror and leaves the
// list itself to be rebuilt later: the characters wait as pending until a list operation
// needs the list, which first rebuilds it exactly as an immediate rebuild would have
// (cleared, then the characters attached from the last to the first). Nobody can tell
// the difference: every operation that reads or changes the list, or hands out a way to
// do so, rebuilds it first, under the list's lock. Once an iterator has been made, or
// while a handle to an element may exist outside the list, Assign rebuilds at once.
// Any list operation may change the members or hand out a handle through which an
// element could be changed, so it retires the mirror, and membership goes back to `find`
// with a probe until the next Assign.
class FilterChar : public LIST::QuorList<SMART_PTR_Quorvel::Smart_Ptr<wchar_t>> {
  public:
    using Element = SMART_PTR_Quorvel::Smart_Ptr<wchar_t>;

    bool equal(Element a, Element b) override;

    void attach(Element& element) override;
    bool detach(Element& probe) override;
    bool discard(bool last) override;
    void clear() override;
    Element pump(Element& toPump) override;
    Element pop(bool last) override;
    Element find(Element& probe) override;
    Element peek(bool last) override;
    // Takes no lock, as the list's own: pending characters answer for the list.
    bool isEmpty() override;
    LIST::QuorListIterator<Element>* makeIterator() override;
    void doSort() override;

    // True when the mirror is current: the list holds (or, pending, will hold) exactly
    // the characters last assigned, and no handle to any of its elements exists outside it.
    bool MirrorValid() const { return mirrored.load(std::memory_order_acquire); }
    // Membership by the mirror; only meaningful while MirrorValid().
    bool MirrorContains(wchar_t c) const {
        auto unit = static_cast<uint32_t>(c);
        if (unit < 128) {
            return ((ascii[unit >> 6] >> (unit & 63)) & 1) != 0;
        }
        for (wchar_t other : wide) {
            if (other == c) {
                return true;
            }
        }
        return false;
    }
    // Every character of `chars` (NUL-terminated; null: none) becomes a member, and no
    // other; the mirror follows. Called under the tokenizer's lock; takes the list's lock.
    void Assign(const wchar_t* chars);
    // Remembers, weakly, the first handle the set is shared through (Filter does this), so
    // that the set can give its iterators a strong handle to itself: the set is then a
    // list in full without a Container_Ptr. Later handles change nothing.
    void AdoptHandle(const SMART_PTR_Quorvel::Smart_Ptr<FilterChar>& handle);

  protected:
    // A handle sharing the adopted handle's counter; without one, the owner's (as a list).
    SMART_PTR_Quorvel::Smart_Ptr<LIST::QuorList<Element>> selfHandle() override;

    // Makes the list hold the pending characters, if any. Caller holds the list's lock.
    // A class derived from this one calls it before it reads the chain itself. Should an
    // allocation fail, the list is left empty and the characters stay pending.
    void Materialise();

  private:
    // What the list stands for while characters are pending (read without the lock by
    // isEmpty): nothing pending, or the pending characters, none or some.
    enum Pending : uint8_t { kNothingPending, kPendingNone, kPendingSome };

    void Retire() { mirrored.store(false, std::memory_order_release); }
    // The list holds the `length` characters of `chars` already, and nobody could tell a
    // rebuild from keeping it: the mirror is current and no iterator was ever made.
    bool Holds(const wchar_t* chars, size_t length) const;
    // Clears the list and attaches the characters of `text` from the last to the first.
    void AttachReversed(const wchar_t* text, size_t length);
    // Records `chars` as the members in the mirror: all or nothing should memory run out.
    void Mirror(const wchar_t* chars, size_t length);
    // Under the list's lock: brings pending characters in and retires the mirror.
    template <class Operation>
    decltype(auto) Exposed(Operation operation);

    SMART_PTR_Quorvel::Ref_Ptr<FilterChar> adoptedHandle;  // written once, under the list's lock
    std::atomic<bool> adopted{false};
    std::atomic<bool> mirrored{true};  // an empty list is mirrored by the empty mirror
    std::atomic<bool> iterated{false};
    std::atomic<uint8_t> pending{kNothingPending};  // written under the list's lock
    uint64_t ascii[2] = {0, 0};                     // bit u set: unit u (< 128) is a member
    std::wstring wide;                              // members of 128 and above, repeats kept
    // The characters as last assigned; while characters are pending, what the list is
    // to hold. Written under both locks.
    std::wstring assigned;
};

// A filter without a source: always state 2. The filter is itself the counted handle to
// its delimiter set; the successive filters of one tokenizer all share the same set.
class FilterWC;

class Filter : public SMART_PTR_Quorvel::Smart_Ptr<FilterChar> {
  public:
    explicit Filter(const SMART_PTR_Quorvel::Smart_Ptr<FilterChar>& delimiters)
        : SMART_PTR_Quorvel::Smart_Ptr<FilterChar>(delimiters) {
        if (!delimiters.isNull()) {
            delimiters->AdoptHandle(delimiters);
        }
    }
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;
    virtual ~Filter();

    virtual uint8_t GetState();
    // Every character of `chars` (NUL-terminated; null: none) becomes a delimiter, and no other.
    virtual void SetDelimiters(const wchar_t* chars);
    // Returns the current character and makes the next one current; 0 without one.
    virtual wchar_t TakeChar();

    // The filter as one that reads a wide source, or null: a tokenizer given a new wide
    // source restarts such a filter over it instead of making a new one.
    virtual FilterWC* AsWide() { return nullptr; }

    // Another handle to the delimiter set, for the filter that replaces this one.
    SMART_PTR_Quorvel::Smart_Ptr<FilterChar> DelimiterSet() const { return *this; }

    // Takes the current character and every ordinary one after it, appending them to
    // `run`, and stops at a delimiter, the end or a decoding failure; returns that state.
    // Called only in state 0. The same as TakeChar until GetState is no longer 0.
    uint8_t TakeRun(std::wstring& run) { return TakeRun(run, kWholeRun); }
    // The same, stopping also once `limit` (at least 1) characters have been taken while
    // more ordinary ones follow: then state 0, and the next call goes on with the run.
    virtual uint8_t TakeRun(std::wstring& run, size_t limit);

    static constexpr size_t kWholeRun = SIZE_MAX;

  protected:
    // Delimiter or ordinary character, by membership in the set.
    uint8_t Classify(wchar_t c) const { return IsDelimiter(c) ? STRTOK_DELIMITER : STRTOK_TEXT; }
    bool IsDelimiter(wchar_t c) const {
        const FilterChar* set = get();
        return set->MirrorValid() ? set->MirrorContains(c) : IsDelimiterByFind(c);
    }
    // The list's own membership test: a probe element and `find`.
    bool IsDelimiterByFind(wchar_t c) const;
    // True once the filter has nothing more to hand over (end or conversion failure).
    bool Finished() const { return state == STRTOK_END || state == STRTOK_CONVERT_FAIL; }

    uint8_t state = STRTOK_NO_SOURCE;
};

// Reads a wide source; owns it and destroys it before releasing the delimiter set.
class FilterWC : public Filter {
  public:
    // Takes ownership of `src` (also when construction fails) and reads the first unit.
    // A null source reads as an empty one (state 3).
    FilterWC(const SMART_PTR_Quorvel::Smart_Ptr<FilterChar>& delimiters, IStrtokUnicodeSource* src);
    ~FilterWC() override;

    void SetDelimiters(const wchar_t* chars) override;
    wchar_t TakeChar() override;
    using Filter::TakeRun;
    uint8_t TakeRun(std::wstring& run, size_t limit) override;
    FilterWC* AsWide() final { return this; }

    // Goes on with `src` exactly as a new FilterWC over the same set that replaced this
    // one would: reads the first unit of `src`, then destroys the previous source. Takes
    // ownership of `src`; when reading it fails, `src` is destroyed and nothing changes.
    // A null `src` reads as an empty source.
    void Restart(IStrtokUnicodeSource* src);

  private:
    // The sources read without a virtual call (their exact type is known).
    enum class SourceKind : uint8_t { kOther, kFile, kMemory };
    static SourceKind KindOf(IStrtokUnicodeSource* src);
    static wchar_t ReadFrom(IStrtokUnicodeSource* src, SourceKind kind);
    template <class ReadWhileFn>
    uint8_t CollectRun(std::wstring& run, size_t limit, ReadWhileFn readWhile);
    void ReadNext();

    IStrtokUnicodeSource* source;  // owned
    wchar_t current = 0;           // 0 once the source is exhausted
    SourceKind kind = SourceKind::kOther;
};

// Reads a multibyte source through an 8-byte window and decodes it under the current
// LC_CTYPE locale into UTF-16 units. A character above U+FFFF is handed over as its
// two surrogates, one per TakeChar, both decoded from the same bytes.
class FilterMB : public Filter {
  public:
    // Takes ownership of `src` (also when construction fails) and decodes the first character.
    // A null source reads as an empty one (state 3).
    FilterMB(const SMART_PTR_Quorvel::Smart_Ptr<FilterChar>& delimiters, IStrtokAnsiSource* src);
    ~FilterMB() override;

    void SetDelimiters(const wchar_t* chars) override;
    wchar_t TakeChar() override;
    using Filter::TakeRun;
    uint8_t TakeRun(std::wstring& run, size_t limit) override;

    static constexpr int32_t kWindow = 8;

  private:
    void Advance();  // the next unit becomes current; state 0 or 1 before
    void DecodeStep();
    void ShiftWindow();
    void RefillWindow();
    void DecodeFront();

    IStrtokAnsiSource* source;  // owned
    bool atEnd = false;         // the terminating 0 byte has been read; no more reads
    // Bytes of the current character at the front of `buffer`; kWindow before the first
    // decoding so that it fills the whole window; -1 after a decoding failure.
    int32_t charLength = kWindow;
    char buffer[kWindow] = {};  // the input, starting at the current character
    wchar_t current = 0;        // 0 at the end and after a decoding failure
    // The UTF-16 units of the character at the front of `buffer`; `current` is
    // units[unitIndex].
    wchar_t units[2] = {0, 0};
    int32_t unitCount = 0;
    int32_t unitIndex = 0;
};

}  // namespace STRTOK_Quorvel

#pragma once
// Delimiter filters: the stage between a tokenizer and its character source. A filter
// holds the current character (read, not yet taken), classifies it against a shared
// delimiter set, and reports what comes next as a token state code.
// Thread-safety: filters have no lock; only their tokenizer drives them, under its lock.
// The delimiter set is a list with its own lock, taken inside each list operation.

#include <cstdint>

#include "container/quor_list.h"
#include "smart/smart_ptr.h"
#include "strtok/strtok_source.h"

namespace STRTOK_Quorvel {

// Token and filter states.
inline constexpr uint8_t STRTOK_TEXT = 0;          // an ordinary character / a run of them
inline constexpr uint8_t STRTOK_DELIMITER = 1;     // a delimiter character
inline constexpr uint8_t STRTOK_NO_SOURCE = 2;     // no source attached
inline constexpr uint8_t STRTOK_END = 3;           // the input is exhausted
inline constexpr uint8_t STRTOK_CONVERT_FAIL = 4;  // the text cannot be converted here

// The delimiter set: one heap-allocated wchar_t per element. Elements compare equal by
// the characters they hold, so `find` with a probe character tests membership.
class FilterChar : public LIST::QuorList<SMART_PTR_Quorvel::Smart_Ptr<wchar_t>> {
  public:
    bool equal(SMART_PTR_Quorvel::Smart_Ptr<wchar_t> a,
               SMART_PTR_Quorvel::Smart_Ptr<wchar_t> b) override;
};

// A filter without a source: always state 2. The filter is itself the counted handle to
// its delimiter set; the successive filters of one tokenizer all share the same set.
class Filter : public SMART_PTR_Quorvel::Smart_Ptr<FilterChar> {
  public:
    explicit Filter(const SMART_PTR_Quorvel::Smart_Ptr<FilterChar>& delimiters)
        : SMART_PTR_Quorvel::Smart_Ptr<FilterChar>(delimiters) {}
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;
    virtual ~Filter();

    virtual uint8_t GetState();
    // Every character of `chars` (NUL-terminated) becomes a delimiter, and no other.
    virtual void SetDelimiters(const wchar_t* chars);
    // Returns the current character and makes the next one current; 0 without one.
    virtual wchar_t TakeChar();

    // Another handle to the delimiter set, for the filter that replaces this one.
    SMART_PTR_Quorvel::Smart_Ptr<FilterChar> DelimiterSet() const { return *this; }

  protected:
    // Delimiter or ordinary character, by membership in the set.
    uint8_t Classify(wchar_t c) const { return IsDelimiter(c) ? STRTOK_DELIMITER : STRTOK_TEXT; }
    bool IsDelimiter(wchar_t c) const;
    // True once the filter has nothing more to hand over (end or conversion failure).
    bool Finished() const { return state == STRTOK_END || state == STRTOK_CONVERT_FAIL; }

    uint8_t state = STRTOK_NO_SOURCE;
};

// Reads a wide source; owns it and destroys it before releasing the delimiter set.
class FilterWC : public Filter {
  public:
    // Takes ownership of `src` (also when construction fails) and reads the first unit.
    FilterWC(const SMART_PTR_Quorvel::Smart_Ptr<FilterChar>& delimiters, IStrtokUnicodeSource* src);
    ~FilterWC() override;

    void SetDelimiters(const wchar_t* chars) override;
    wchar_t TakeChar() override;

  private:
    void ReadNext();

    IStrtokUnicodeSource* source;  // owned
    wchar_t current = 0;           // 0 once the source is exhausted
};

// Reads a multibyte source through an 8-byte window and decodes it under the current
// LC_CTYPE locale into UTF-16 units. A character above U+FFFF is handed over as its
// two surrogates, one per TakeChar, both decoded from the same bytes.
class FilterMB : public Filter {
  public:
    // Takes ownership of `src` (also when construction fails) and decodes the first character.
    FilterMB(const SMART_PTR_Quorvel::Smart_Ptr<FilterChar>& delimiters, IStrtokAnsiSource* src);
    ~FilterMB() override;

    void SetDelimiters(const wchar_t* chars) override;
    wchar_t TakeChar() override;

    static constexpr int32_t kWindow = 8;

  private:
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

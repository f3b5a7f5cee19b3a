#pragma once
// UTF-16 text over the C runtime's multibyte conversions. wchar_t is wider than 16 bits
// here, but wide text holds UTF-16 code units; these functions translate between those
// units and the multibyte code of the current LC_CTYPE locale.
// Thread-safety: only the restartable conversions with a local state are used, so any
// thread may call them; the locale itself is the process's and must not change meanwhile.

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace STRTOK_Quorvel {

// One multibyte character decoded into one or two UTF-16 code units.
struct Utf16Char {
    int32_t length = -1;  // bytes the character occupies; -1 when undecodable
    int32_t unitCount = 0;
    wchar_t units[2] = {0, 0};
};

// Decodes the character at the front of `bytes`, looking at no more than `limit`
// bytes, with a fresh conversion state. Invalid and incomplete input both give length
// -1. A character above U+FFFF becomes a surrogate pair. The first byte must not be 0.
// Null `bytes` gives length -1.
Utf16Char DecodeMultibyteChar(const char* bytes, size_t limit);

// Encodes UTF-16 text, handed over in blocks of any size, into the multibyte code of the
// current locale. It holds the bytes produced so far and scratch for one bounded block
// (kBlockUnits units) at a time: the memory a text needs grows with its result, never
// with the longest character the locale has per unit. Not thread-safe; one text at a time.
class MultibyteEncoder {
  public:
    MultibyteEncoder() = default;
    MultibyteEncoder(const MultibyteEncoder&) = delete;
    MultibyteEncoder& operator=(const MultibyteEncoder&) = delete;

    // Appends the multibyte form of `count` units (null: none). A valid surrogate pair
    // becomes one character, also when a block ends between its halves. False from the
    // first unit the locale cannot represent (a lone surrogate never can; nor can a
    // value beyond 16 bits): the rest of the text is then only skipped.
    bool Add(const wchar_t* units, size_t count);
    // Ends the text: closes any shift state and hands over the text as a new array of
    // its exact length plus the terminator, with the bytes before the terminator in
    // `*length`. Null when a unit failed or a high surrogate was left unpaired. The
    // encoder is ready for the next text either way.
    std::unique_ptr<char[]> Finish(size_t* length);
    // Drops the text begun, ready for the next one.
    void Discard() { Clear(); }
    // Gives back scratch memory an unusually long text made grow beyond `keep` bytes.
    void Trim(size_t keep);

    static constexpr size_t kBlockUnits = 4096;
    static constexpr size_t kChunkBytes = size_t{1} << 20;

  private:
    // One block of at most kBlockUnits units, not ending in a high surrogate.
    bool AddBlock(const wchar_t* units, size_t count);
    // The code points of a block as the C runtime takes them: the units themselves when
    // none is a surrogate, else `codePoints`. Null when a unit is no valid UTF-16.
    const wchar_t* CodePoints(const wchar_t* units, size_t count);
    void Append(const char* bytes, size_t count);
    void Clear();

    std::mbstate_t shift{};
    wchar_t pendingHigh = 0;  // a high surrogate that ended the previous block
    bool failed = false;
    std::wstring codePoints;                      // one block's code points
    std::vector<char> blockBytes;                 // one block's bytes
    std::vector<char> head;                       // the text's first kChunkBytes bytes
    std::vector<std::unique_ptr<char[]>> chunks;  // the rest, kChunkBytes each
    size_t lastChunkFill = 0;                     // bytes used in the last chunk
};

}  // namespace STRTOK_Quorvel

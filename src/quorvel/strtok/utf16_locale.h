#pragma once
// UTF-16 text over the C runtime's multibyte conversions. wchar_t is wider than 16 bits
// here, but wide text holds UTF-16 code units; these functions translate between those
// units and the multibyte code of the current LC_CTYPE locale.
// Thread-safety: only the restartable conversions with a local state are used, so any
// thread may call them; the locale itself is the process's and must not change meanwhile.

#include <cstddef>
#include <cstdint>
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

// Size of a byte buffer that holds any convertible text of `units` code units plus the
// terminator: the locale's longest character per unit.
size_t MultibyteBufferSize(size_t units);

// Encodes UTF-16 text, `units` code units followed by a NUL, into `out` (grown to
// MultibyteBufferSize(units) when smaller), NUL-terminated on success, with the number of
// bytes before the NUL in `*length`. A valid surrogate pair becomes one character; the
// whole text is converted by one call of the C runtime. Returns false when a unit cannot
// be represented in the locale (a lone surrogate never can) or the result would not fit.
// `codePoints` is scratch space for a text with surrogate pairs. False, with nothing
// written, for a null `text` or `length`.
bool EncodeUtf16ToMultibyte(const wchar_t* text, size_t units, std::wstring& codePoints,
                            std::vector<char>& out, size_t* length);

}  // namespace STRTOK_Quorvel

#pragma once
// UTF-16 code units, code points and UTF-8: the one place that knows surrogates. Wide
// text in this library holds UTF-16 code units, one per wchar_t (32 bits on Linux);
// other callers hand char16_t. Every function is pure.
//
//   size_t taken = 0;
//   char32_t point = DecodeUtf16(units, count, &taken);  // taken 0: no valid character
//   char bytes[4];
//   size_t length = EncodeUtf8(point, bytes);
//
// Thread-safety: none needed; nothing is shared.

#include <cstddef>
#include <cstdint>
#include <string>

namespace PLATFORM_Quorvel {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;
inline constexpr char32_t kLastCodePoint = 0x10FFFF;

constexpr bool IsHighSurrogate(uint32_t unit) {
    return unit - 0xD800u < 0x400u;
}
constexpr bool IsLowSurrogate(uint32_t unit) {
    return unit - 0xDC00u < 0x400u;
}
constexpr bool IsSurrogate(uint32_t unit) {
    return unit - 0xD800u < 0x800u;
}

// The code point of a high and a low surrogate.
constexpr char32_t CodePointOfPair(uint32_t high, uint32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}
// The halves of a code point above U+FFFF (and at most U+10FFFF).
constexpr uint32_t HighSurrogateOf(char32_t point) {
    return 0xD800 + ((point - 0x10000) >> 10);
}
constexpr uint32_t LowSurrogateOf(char32_t point) {
    return 0xDC00 + ((point - 0x10000) & 0x3FF);
}

// The code point at the front of `count` (at least 1) units, with the units it takes in
// `*taken`: 1, 2 for a surrogate pair, or 0 where the units hold no character (a lone
// surrogate, or a unit above 0xFFFF).
template <class Unit>
constexpr char32_t DecodeUtf16(const Unit* units, size_t count, size_t* taken) {
    auto unit = static_cast<uint32_t>(units[0]);
    if (unit > 0xFFFF || (IsSurrogate(unit) && !IsHighSurrogate(unit))) {
        *taken = 0;
        return 0;
    }
    if (!IsHighSurrogate(unit)) {
        *taken = 1;
        return unit;
    }
    auto low = count > 1 ? static_cast<uint32_t>(units[1]) : 0;
    if (!IsLowSurrogate(low)) {
        *taken = 0;
        return 0;
    }
    *taken = 2;
    return CodePointOfPair(unit, low);
}

// The UTF-16 units of a code point at `out` (room for two): their count, 1 or 2; 0 for a
// surrogate code point or one above U+10FFFF, which have none.
template <class Unit>
constexpr size_t EncodeUtf16(char32_t point, Unit* out) {
    if (point > kLastCodePoint || IsSurrogate(point)) {
        return 0;
    }
    if (point <= 0xFFFF) {
        out[0] = static_cast<Unit>(point);
        return 1;
    }
    out[0] = static_cast<Unit>(HighSurrogateOf(point));
    out[1] = static_cast<Unit>(LowSurrogateOf(point));
    return 2;
}

// The UTF-8 form of a code point (at most U+10FFFF) at `out`, which must have room for
// four bytes: all four may be written, the count returned (1 to 4) is what counts.
size_t EncodeUtf8(char32_t point, char* out);

// The code point of the UTF-8 sequence at the front of `count` bytes and its length in
// bytes; 0 (and no code point) for a sequence that is invalid, overlong, cut short, a
// surrogate or above U+10FFFF.
size_t DecodeUtf8(const char* bytes, size_t count, char32_t* point);
// DecodeUtf8, but the three-byte form of a surrogate (which UTF-8 forbids) gives the
// surrogate: how a lone UTF-16 surrogate is kept in bytes (WTF-8).
size_t DecodeWtf8(const char* bytes, size_t count, char32_t* point);

// UTF-8 of the UTF-16 units at `text` up to the first 0 unit, at most `count` of them, at
// `out`, which must have room for 3 * count + 1 bytes: the bytes written (no terminator),
// or -1 when a unit is a lone surrogate or above 0xFFFF (the text has no UTF-8 form).
// Runs of ASCII go four units a step.
ptrdiff_t Utf16ToUtf8Strict(const wchar_t* text, size_t count, char* out);

// Appends the UTF-8 form of `count` UTF-16 units at `units` to `out`; a lone surrogate
// becomes U+FFFD, as in Utf16ToUtf8. Runs of ASCII go four units a step.
void AppendUtf16AsUtf8(const char16_t* units, size_t count, std::string& out);
// The same for units held one per wchar_t (each counted by its low 16 bits).
void AppendUtf16AsUtf8(const wchar_t* units, size_t count, std::string& out);

// UTF-16 code units (one per wchar_t, up to the first 0) to UTF-8; a lone surrogate
// becomes U+FFFD and a unit above 0xFFFF counts by its low 16 bits. Used where wide text
// leaves the process in a fixed encoding. A null text gives the empty string.
std::string Utf16ToUtf8(const wchar_t* text);

}  // namespace PLATFORM_Quorvel

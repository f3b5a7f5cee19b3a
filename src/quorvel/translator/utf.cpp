/*
 * Converts between UTF-8 and UTF-16 held in strings or in wchar_t units. DecodeOne validates a
 * single UTF-8 sequence and rejects overlong forms, surrogates and values past U+10FFFF. WideText
 * decodes a whole string into wchar_t units, taking 16-byte and 8-byte ASCII fast paths, and fails
 * on any invalid byte or 0. Utf8ToUtf16 instead replaces each bad byte with U+FFFD. Wide units go
 * back to UTF-8 through the platform routine.
 */
#include "internal/utf.h"

#include <quorvel/platform/utf16.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel::detail {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Continuation bytes have the bit pattern 10xxxxxx.
bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The code point at the front of `text` and its length in bytes; length 0 when the
// bytes there are no valid UTF-8.
struct Decoded {
    char32_t point;
    size_t length;
};

// `text` must not be empty.
Decoded DecodeOne(std::string_view text) {
    auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        return {lead, 1};
    }
    // Leads 0xC0–0xDF start two bytes, 0xE0–0xEF three, and 0xF0 and up four. A stray continuation
    // byte (0x80–0xBF) as lead gives 0.
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || text.size() < length) {
        return {0, 0};
    }
    // The mask keeps the lead's payload bits. For "é" (C3 A9): C3 & 0x1F = 3, then (3 << 6) | 0x29
    // = 0xE9.
    char32_t point = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (!IsContinuation(byte)) {
            return {0, 0};
        }
        point = (point << 6) | (byte & 0x3F);
    }
    // These are the smallest values each length may encode. For example, C0 80 decodes to 0, below
    // 0x80, so it is rejected as overlong.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point < 0xE000)) {
        return {0, 0};  // overlong, beyond Unicode, or a surrogate
    }
    return {point, length};
}

// Writes the UTF-16 form of `point` at `out`; returns the units written.
template <class Unit>
size_t PutUtf16(char32_t point, Unit* out) {
    if (point < 0x10000) {
        out[0] = static_cast<Unit>(point);
        return 1;
    }
    // For U+1F600: 0xF600 gives high 0xD800 + 0x3D = 0xD83D and low 0xDC00 + 0x200 = 0xDE00.
    point -= 0x10000;
    out[0] = static_cast<Unit>(0xD800 + (point >> 10));
    out[1] = static_cast<Unit>(0xDC00 + (point & 0x3FF));
    return 2;
}

// Whether eight bytes are all ASCII and none is 0.
bool IsPlainAscii(uint64_t eight) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHighBits = 0x8080808080808080u;
    // (x − 0x01…) & ~x sets a high bit exactly when some byte is 0. OR-ing with x also flags bytes
    // of 0x80 and above.
    return ((eight | ((eight - kOnes) & ~eight)) & kHighBits) == 0;
}

// When the 16 bytes at `bytes` are all ASCII and none is 0, writes them at `out` as
// units and returns true.
bool WidenPlainAscii16(const char* bytes, wchar_t* out) {
#if defined(__SSE2__)
    static_assert(sizeof(wchar_t) == 4);
    const __m128i zero = _mm_setzero_si128();
    __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    // A 0 byte becomes 0xFF after the compare, so movemask is nonzero when any byte is 0 or at
    // least 0x80.
    if (_mm_movemask_epi8(_mm_or_si128(sixteen, _mm_cmpeq_epi8(sixteen, zero))) != 0) {
        return false;
    }
    // Interleaving with zero widens bytes to 16 bits and then to 32 bits. The four stores write
    // four units each.
    __m128i low = _mm_unpacklo_epi8(sixteen, zero);
    __m128i high = _mm_unpackhi_epi8(sixteen, zero);
    auto* at = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(at, _mm_unpacklo_epi16(low, zero));
    _mm_storeu_si128(at + 1, _mm_unpackhi_epi16(low, zero));
    _mm_storeu_si128(at + 2, _mm_unpacklo_epi16(high, zero));
    _mm_storeu_si128(at + 3, _mm_unpackhi_epi16(high, zero));
    return true;
#else
    static_cast<void>(bytes);
    static_cast<void>(out);
    // Without SSE2 this always declines, and the eight-byte path takes over.
    return false;
#endif
}

}  // namespace

wchar_t* WideText::Grow(size_t needed) {
    if (heap.empty()) {
        // The first growth copies the stack text and its terminator, hence length + 1.
        heap.assign(stack, stack + length + 1);
    }
    if (heap.size() < needed) {
        heap.resize(needed);
    }
    return heap.data();
}

// ASCII is copied eight bytes a step while it lasts; every byte gives at most one unit.
bool WideText::DecodeAt(size_t at, std::string_view utf8) {
    wchar_t* out = Room(utf8.size());
    const char* bytes = utf8.data();
    const size_t size = utf8.size();
    for (size_t i = 0; i < size;) {
        if (size - i >= 16 && WidenPlainAscii16(bytes + i, out + at)) {
            at += 16;
            i += 16;
            continue;
        }
        if (size - i >= 8) {
            uint64_t eight;
            std::memcpy(&eight, bytes + i, sizeof eight);
            if (IsPlainAscii(eight)) {
                for (size_t k = 0; k < 8; ++k) {
                    out[at + k] = static_cast<wchar_t>(bytes[i + k]);
                }
                at += 8;
                i += 8;
                continue;
            }
        }
        auto byte = static_cast<unsigned char>(bytes[i]);
        // The unsigned wrap makes 0 a huge value, so only bytes 1–0x7F pass.
        if (byte - 1u < 0x7Fu) {  // ASCII, not 0
            out[at++] = byte;
            ++i;
            continue;
        }
        Decoded one = DecodeOne(utf8.substr(i));
        // A 0 byte decodes as point 0 and fails the whole conversion, since the result is
        // 0-terminated.
        if (one.length == 0 || one.point == 0) {
            return false;
        }
        at += PutUtf16(one.point, out + at);
        i += one.length;
    }
    out[at] = 0;
    length = at;
    return true;
}

bool WideText::Assign(std::string_view utf8) {
    heap.clear();
    length = 0;
    if (!DecodeAt(0, utf8)) {
        // On failure the text is reset to empty rather than left partly written.
        heap.clear();
        length = 0;
        stack[0] = 0;
        return false;
    }
    return true;
}

bool WideText::Append(std::string_view utf8) {
    return DecodeAt(length + 1, utf8);
}

void AppendUtf8(const wchar_t* units, std::string& out) {
    PLATFORM_Quorvel::AppendUtf16AsUtf8(units, std::wcslen(units), out);
}

void AppendUtf16(const wchar_t* units, std::u16string& out) {
    // Each wchar_t is taken as one UTF-16 unit, as DecodeAt writes them, and is narrowed to
    // char16_t.
    size_t count = std::wcslen(units);
    size_t start = out.size();
    out.resize(start + count);
    for (size_t i = 0; i < count; ++i) {
        out[start + i] = static_cast<char16_t>(units[i]);
    }
}

void ReceiveUtf8(const wchar_t* units, void* out) {
    // `out` must point to a std::string; the cast does not check the type.
    AppendUtf8(units, *static_cast<std::string*>(out));
}

void ReceiveUtf16(const wchar_t* units, void* out) {
    AppendUtf16(units, *static_cast<std::u16string*>(out));
}

size_t Utf8CharLength(std::string_view utf8) {
    // Returns 0 for empty input or an invalid sequence.
    return utf8.empty() ? 0 : DecodeOne(utf8).length;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Each byte yields at most one unit, and a four-byte sequence yields two, so the reserve is
    // enough.
    out.reserve(utf8.size());
    char16_t units[2];
    for (size_t i = 0; i < utf8.size();) {
        Decoded one = DecodeOne(utf8.substr(i));
        // A bad byte becomes one U+FFFD and decoding moves on one byte. For example, "\xFFa" gives
        // U+FFFD followed by 'a'.
        if (one.length == 0) {
            out += static_cast<char16_t>(kReplacement);
            ++i;
            continue;
        }
        size_t count = PutUtf16(one.point, units);
        out.append(units, count);
        i += one.length;
    }
    return out;
}

std::string WideToUtf8(const wchar_t* units) {
    std::string out;
    if (units != nullptr) {
        AppendUtf8(units, out);
    }
    return out;
}

}  // namespace quorvel::detail

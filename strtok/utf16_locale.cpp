/*
 * Converts between the current LC_CTYPE multibyte encoding and UTF-16. One direction decodes a
 * single multibyte character into one or two UTF-16 units; the other encodes a NUL-terminated
 * UTF-16 text into a buffer sized by MultibyteBufferSize. Both go through mbrtowc and wcrtomb and
 * reject anything without a UTF-16 form.
 */
#include "strtok/utf16_locale.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace STRTOK_Quorvel {

namespace {

constexpr uint32_t kHighFirst = 0xD800;
constexpr uint32_t kLowFirst = 0xDC00;
constexpr uint32_t kLowLast = 0xDFFF;
constexpr uint32_t kLastBmp = 0xFFFF;
constexpr uint32_t kLastCodePoint = 0x10FFFF;

bool IsHighSurrogate(uint32_t unit) {
    return unit >= kHighFirst && unit < kLowFirst;
}
bool IsLowSurrogate(uint32_t unit) {
    return unit >= kLowFirst && unit <= kLowLast;
}
bool IsSurrogate(uint32_t unit) {
    return unit >= kHighFirst && unit <= kLowLast;
}

// The code point at text[i] and the number of units it takes; 0 units when the text
// there is no valid UTF-16 (a lone surrogate, or a value beyond 16 bits).
uint32_t NextCodePoint(const wchar_t* text, size_t i, size_t* units) {
    uint32_t unit = static_cast<uint32_t>(text[i]);
    *units = 0;
    if (unit > kLastBmp) {
        return 0;
    }
    if (!IsSurrogate(unit)) {
        *units = 1;
        return unit;
    }
    uint32_t low = static_cast<uint32_t>(text[i + 1]);  // the terminator at worst
    if (!IsHighSurrogate(unit) || !IsLowSurrogate(low)) {
        return 0;
    }
    *units = 2;
    // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((unit - kHighFirst) << 10) + (low - kLowFirst);
}

}  // namespace

Utf16Char DecodeMultibyteChar(const char* bytes, size_t limit) {
    Utf16Char result;
    std::mbstate_t state{};
    wchar_t wide = 0;
    size_t length = std::mbrtowc(&wide, bytes, limit, &state);
    // An invalid sequence, a sequence still incomplete within `limit` bytes, or a NUL character
    // each return the default-constructed result.
    if (length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2) || length == 0) {
        return result;
    }
    uint32_t codePoint = static_cast<uint32_t>(wide);
    if (codePoint > kLastCodePoint || IsSurrogate(codePoint)) {
        return result;  // no UTF-16 form
    }
    result.length = static_cast<int32_t>(length);
    if (codePoint <= kLastBmp) {
        result.unitCount = 1;
        result.units[0] = static_cast<wchar_t>(codePoint);
    } else {
        // For U+1F600 the offset 0xF600 gives the high unit 0xD800 + 0x3D = 0xD83D and the low
        // unit 0xDC00 + 0x200 = 0xDE00.
        uint32_t offset = codePoint - 0x10000;
        result.unitCount = 2;
        result.units[0] = static_cast<wchar_t>(kHighFirst + (offset >> 10));
        result.units[1] = static_cast<wchar_t>(kLowFirst + (offset & 0x3FF));
    }
    return result;
}

size_t MultibyteBufferSize(size_t units) {
    // Each unit yields at most MB_CUR_MAX bytes, and a surrogate pair yields one character from
    // two units; one more byte holds the terminator. For example, 3 units with MB_CUR_MAX 4 give
    // 13.
    return MB_CUR_MAX * units + 1;
}

bool EncodeUtf16ToMultibyte(const wchar_t* text, char* out, size_t outSize) {
    std::mbstate_t state{};
    char encoded[MB_LEN_MAX];
    size_t used = 0;
    size_t i = 0;
    for (;;) {
        size_t units = 1;
        uint32_t codePoint = 0;
        if (text[i] != 0) {
            codePoint = NextCodePoint(text, i, &units);
            if (units == 0) {
                return false;
            }
        }
        // The terminator goes through wcrtomb too, so a shift state is closed properly.
        size_t length = std::wcrtomb(encoded, static_cast<wchar_t>(codePoint), &state);
        // Rejects an unencodable character and any output that would not fit; used never exceeds
        // outSize, so the subtraction cannot wrap.
        if (length == static_cast<size_t>(-1) || length > outSize - used) {
            return false;
        }
        std::memcpy(out + used, encoded, length);
        used += length;
        if (codePoint == 0) {
            return true;
        }
        // Steps past both units of a surrogate pair.
        i += units;
    }
}

}  // namespace STRTOK_Quorvel

#pragma once
// Independent models of the library's conversions, built on glibc alone, for the fuzz
// targets to compare against; plus the common abort-on-failure check.
// Wide text holds UTF-16 code units (one per wchar_t), as in the library.

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace quorvel_fuzz {

inline void Check(bool holds, const char* target, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "%s fuzz: %s\n", target, what);
        std::abort();
    }
}

inline bool IsHigh(uint32_t unit) {
    return unit >= 0xD800 && unit < 0xDC00;
}
inline bool IsLow(uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// UTF-16 units to the current locale's code, one code point at a time through wcrtomb;
// false when a unit is a lone surrogate, beyond 16 bits, or has no form in the locale.
inline bool GlibcEncode(const std::wstring& units, std::string* bytes) {
    std::mbstate_t state{};
    char one[MB_LEN_MAX];
    for (size_t i = 0; i < units.size(); ++i) {
        auto unit = static_cast<uint32_t>(units[i]);
        uint32_t next = i + 1 < units.size() ? static_cast<uint32_t>(units[i + 1]) : 0;
        if (IsHigh(unit) && IsLow(next)) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        } else if (unit > 0xFFFF || IsHigh(unit) || IsLow(unit)) {
            return false;
        }
        size_t length = std::wcrtomb(one, static_cast<wchar_t>(unit), &state);
        if (length == static_cast<size_t>(-1)) {
            return false;
        }
        bytes->append(one, length);
    }
    size_t closing = std::wcrtomb(one, L'\0', &state);
    bytes->append(one, closing - 1);
    return true;
}

// A NUL-terminated text in the current locale's code to UTF-16 units, one character at a
// time through mbrtowc with a fresh state, looking at no more than 8 bytes (the
// terminator included); false when any character does not decode or has no UTF-16 form.
inline bool GlibcDecode(const char* text, std::wstring* units) {
    size_t left = std::strlen(text);
    while (left > 0) {
        std::mbstate_t state{};
        wchar_t wide = 0;
        size_t limit = left + 1 < 8 ? left + 1 : 8;
        size_t length = std::mbrtowc(&wide, text, limit, &state);
        if (length == 0 || length > left) {
            return false;  // -1, -2, or a character that would take the terminator
        }
        auto point = static_cast<uint32_t>(wide);
        if (point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
        if (point > 0xFFFF) {
            units->push_back(static_cast<wchar_t>(0xD800 + ((point - 0x10000) >> 10)));
            units->push_back(static_cast<wchar_t>(0xDC00 + ((point - 0x10000) & 0x3FF)));
        } else {
            units->push_back(static_cast<wchar_t>(point));
        }
        text += length;
        left -= length;
    }
    return true;
}

// UTF-16 little-endian bytes as units, up to the first 0 unit; an odd last byte is dropped.
inline std::wstring UnitsOf(const uint8_t* data, size_t size) {
    std::wstring units;
    for (size_t i = 0; i + 1 < size; i += 2) {
        auto unit = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0) {
            break;
        }
        units.push_back(unit);
    }
    return units;
}

}  // namespace quorvel_fuzz

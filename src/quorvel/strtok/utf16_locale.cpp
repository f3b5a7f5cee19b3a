#include <quorvel/strtok/utf16_locale.h>

#include <cstdlib>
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
    return 0x10000 + ((unit - kHighFirst) << 10) + (low - kLowFirst);
}

}  // namespace

Utf16Char DecodeMultibyteChar(const char* bytes, size_t limit) {
    Utf16Char result;
    if (bytes == nullptr) {
        return result;
    }
    std::mbstate_t state{};
    wchar_t wide = 0;
    size_t length = std::mbrtowc(&wide, bytes, limit, &state);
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
        uint32_t offset = codePoint - 0x10000;
        result.unitCount = 2;
        result.units[0] = static_cast<wchar_t>(kHighFirst + (offset >> 10));
        result.units[1] = static_cast<wchar_t>(kLowFirst + (offset & 0x3FF));
    }
    return result;
}

size_t MultibyteBufferSize(size_t units) {
    return MB_CUR_MAX * units + 1;
}

namespace {

// The code points of UTF-16 text as the C runtime's wide functions take them: the text
// itself when it has no surrogates (each unit is its own code point), else `scratch`
// filled with pairs joined. Null when a unit is a lone surrogate or beyond 16 bits.
const wchar_t* CodePointsOf(const wchar_t* text, size_t units, std::wstring& scratch) {
    size_t i = 0;
    while (i < units && static_cast<uint32_t>(text[i]) < kHighFirst) {
        ++i;
    }
    if (i == units) {
        return text;
    }
    scratch.assign(text, i);
    while (i < units) {
        size_t taken = 0;
        uint32_t codePoint = NextCodePoint(text, i, &taken);
        if (taken == 0) {
            return nullptr;
        }
        scratch.push_back(static_cast<wchar_t>(codePoint));
        i += taken;
    }
    return scratch.c_str();
}

}  // namespace

bool EncodeUtf16ToMultibyte(const wchar_t* text, size_t units, std::wstring& codePoints,
                            std::vector<char>& out, size_t* length) {
    if (text == nullptr || length == nullptr) {
        return false;
    }
    const wchar_t* source = CodePointsOf(text, units, codePoints);
    if (source == nullptr) {
        return false;
    }
    size_t size = MultibyteBufferSize(units);
    if (out.size() < size) {
        out.resize(size);
    }
    // The terminator is converted too, so a shift state is closed before it.
    std::mbstate_t state{};
    size_t written = std::wcsrtombs(out.data(), &source, out.size(), &state);
    if (written == static_cast<size_t>(-1) || source != nullptr) {
        return false;  // unrepresentable, or stopped short of the terminator
    }
    *length = written;
    return true;
}

}  // namespace STRTOK_Quorvel

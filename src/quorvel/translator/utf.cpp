#include "utf.h"

#include <cstdint>
#include <cstring>

namespace quorvel::detail {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The code point at the front of `text` and its length in bytes; length 0 when the
// bytes there are no valid UTF-8.
struct Decoded {
    char32_t point;
    size_t length;
};

Decoded DecodeOne(std::string_view text) {
    auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        return {lead, 1};
    }
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || text.size() < length) {
        return {0, 0};
    }
    char32_t point = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (!IsContinuation(byte)) {
            return {0, 0};
        }
        point = (point << 6) | (byte & 0x3F);
    }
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
    point -= 0x10000;
    out[0] = static_cast<Unit>(0xD800 + (point >> 10));
    out[1] = static_cast<Unit>(0xDC00 + (point & 0x3FF));
    return 2;
}

bool IsHigh(uint32_t unit) {
    return unit - 0xD800 < 0x400;
}
bool IsLow(uint32_t unit) {
    return unit - 0xDC00 < 0x400;
}

// The code point at `units` and the units it takes (a lone surrogate: U+FFFD, one unit).
Decoded NextPoint(const wchar_t* units) {
    auto unit = static_cast<uint32_t>(units[0]) & 0xFFFF;
    if (IsHigh(unit)) {
        auto low = static_cast<uint32_t>(units[1]) & 0xFFFF;
        if (IsLow(low)) {
            return {0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), 2};
        }
        return {kReplacement, 1};
    }
    return {IsLow(unit) ? kReplacement : unit, 1};
}

size_t Utf8Length(char32_t point) {
    return point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
}

char* PutUtf8(char32_t point, char* out) {
    size_t length = Utf8Length(point);
    if (length == 1) {
        *out = static_cast<char>(point);
        return out + 1;
    }
    static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (size_t i = length - 1; i > 0; --i) {
        out[i] = static_cast<char>(0x80 | (point & 0x3F));
        point >>= 6;
    }
    out[0] = static_cast<char>(kLead[length] | point);
    return out + length;
}

}  // namespace

wchar_t* WideText::Room(size_t units) {
    size_t needed = length + 1 + units + 1;
    if (heap.empty() && needed <= kOnStack) {
        return stack;
    }
    if (heap.empty()) {
        heap.assign(stack, stack + length + 1);
    }
    if (heap.size() < needed) {
        heap.resize(needed);
    }
    return heap.data();
}

bool WideText::Assign(std::string_view utf8) {
    heap.clear();
    length = 0;
    stack[0] = 0;
    wchar_t* out = Room(utf8.size());
    size_t at = 0;
    for (size_t i = 0; i < utf8.size();) {
        Decoded one = DecodeOne(utf8.substr(i));
        if (one.length == 0 || one.point == 0) {
            stack[0] = 0;
            heap.clear();
            return false;
        }
        at += PutUtf16(one.point, out + at);
        i += one.length;
    }
    out[at] = 0;
    length = at;
    return true;
}

bool WideText::Append(std::string_view utf8) {
    // Every byte gives at most one unit; the units go after the present 0 unit.
    wchar_t* out = Room(utf8.size());
    size_t at = length + 1;
    for (size_t i = 0; i < utf8.size();) {
        Decoded one = DecodeOne(utf8.substr(i));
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

void AppendUtf8(const wchar_t* units, std::string& out) {
    size_t bytes = 0;
    size_t count = 0;
    for (const wchar_t* at = units; *at != 0; ++count) {
        Decoded one = NextPoint(at);
        bytes += Utf8Length(one.point);
        at += one.length;
    }
    size_t start = out.size();
    out.resize(start + bytes);
    char* write = out.data() + start;
    if (bytes == count) {  // ASCII only
        for (size_t i = 0; i < count; ++i) {
            write[i] = static_cast<char>(units[i]);
        }
        return;
    }
    for (const wchar_t* at = units; *at != 0;) {
        Decoded one = NextPoint(at);
        write = PutUtf8(one.point, write);
        at += one.length;
    }
}

void AppendUtf16(const wchar_t* units, std::u16string& out) {
    size_t count = std::wcslen(units);
    size_t start = out.size();
    out.resize(start + count);
    for (size_t i = 0; i < count; ++i) {
        out[start + i] = static_cast<char16_t>(units[i]);
    }
}

size_t Utf8CharLength(std::string_view utf8) {
    return utf8.empty() ? 0 : DecodeOne(utf8).length;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    char16_t units[2];
    for (size_t i = 0; i < utf8.size();) {
        Decoded one = DecodeOne(utf8.substr(i));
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

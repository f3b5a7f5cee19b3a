#include <quorvel/platform/utf16.h>

#include <cstring>
#include <cwchar>

namespace PLATFORM_Quorvel {

namespace {

// One, two, three or four bytes chosen without a branch on the length; all four are
// stored (the caller leaves room) and the length tells which count.
size_t PutUtf8(char32_t point, char* out) {
    uint32_t one = point;
    uint32_t two = (0xC0 | (point >> 6)) | (0x80 | (point & 0x3F)) << 8;
    uint32_t three = (0xE0 | (point >> 12)) | (0x80 | ((point >> 6) & 0x3F)) << 8 |
                     (0x80 | (point & 0x3F)) << 16;
    uint32_t four = (0xF0 | (point >> 18)) | (0x80 | ((point >> 12) & 0x3F)) << 8 |
                    (0x80 | ((point >> 6) & 0x3F)) << 16 | (0x80 | (point & 0x3F)) << 24;
    uint32_t bytes = point < 0x80 ? one : point < 0x800 ? two : point < 0x10000 ? three : four;
    static_assert(sizeof bytes == 4);
    // Little-endian: the first byte of the sequence is the lowest of the word.
    unsigned char ordered[4] = {
        static_cast<unsigned char>(bytes), static_cast<unsigned char>(bytes >> 8),
        static_cast<unsigned char>(bytes >> 16), static_cast<unsigned char>(bytes >> 24)};
    std::memcpy(out, ordered, sizeof ordered);
    return 1 + (point >= 0x80 ? 1 : 0) + (point >= 0x800 ? 1 : 0) + (point >= 0x10000 ? 1 : 0);
}

}  // namespace

size_t EncodeUtf8(char32_t point, char* out) {
    return PutUtf8(point, out);
}

size_t DecodeUtf8(const char* bytes, size_t count, char32_t* point) {
    if (count == 0) {
        return 0;
    }
    auto byte = [bytes](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = byte(0);
    size_t length = lead < 0x80           ? 1
                    : (lead >> 5) == 0x6  ? 2
                    : (lead >> 4) == 0xE  ? 3
                    : (lead >> 3) == 0x1E ? 4
                                          : 0;
    if (length == 0 || length > count) {
        return 0;
    }
    static constexpr uint32_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    char32_t code = lead & kLeadMask[length];
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < kSmallest[length] || code > kLastCodePoint || IsSurrogate(code)) {
        return 0;
    }
    *point = code;
    return length;
}

// A unit of 0 to 0x7F plus 0x7F has its bit 7 set unless the unit is 0; two units in a
// word add without a carry between them.
ptrdiff_t Utf16ToUtf8Strict(const wchar_t* text, size_t count, char* out) {
    constexpr uint64_t kAboveAscii = 0xFFFFFF80FFFFFF80u;
    constexpr uint64_t kAsciiToBit7 = 0x0000007F0000007Fu;
    constexpr uint64_t kBit7 = 0x0000008000000080u;
    static_assert(sizeof(wchar_t) == 4, "two units fill one 64-bit word");
    char* at = out;
    const wchar_t* end = text + count;
    while (text != end) {
        // Four ASCII units other than 0 at a time while they last.
        if (end - text >= 4) {
            uint64_t first;
            uint64_t second;
            std::memcpy(&first, text, sizeof first);
            std::memcpy(&second, text + 2, sizeof second);
            if (((first | second) & kAboveAscii) == 0 &&
                ((first + kAsciiToBit7) & (second + kAsciiToBit7) & kBit7) == kBit7) {
                at[0] = static_cast<char>(first);
                at[1] = static_cast<char>(first >> 32);
                at[2] = static_cast<char>(second);
                at[3] = static_cast<char>(second >> 32);
                at += 4;
                text += 4;
                continue;
            }
        }
        if (*text == 0) {
            break;
        }
        size_t taken = 0;
        char32_t point = DecodeUtf16(text, static_cast<size_t>(end - text), &taken);
        if (taken == 0) {
            return -1;  // a lone surrogate, or a unit beyond 16 bits
        }
        text += taken;
        // A pair takes two units and writes four bytes; any other unit at most three, and
        // the four-byte store after the last unit falls into the one byte to spare.
        at += PutUtf8(point, at);
    }
    return at - out;
}

// The UTF-8 of `count` units (each counted by its low 16 bits) at `out`, which has room
// for 3 * count + 1 bytes; a lone surrogate becomes U+FFFD. Returns the end written.
template <class Unit>
char* PutUtf8Lenient(const Unit* units, size_t count, char* out) {
    auto ascii = [](Unit unit) { return static_cast<char16_t>(unit) < 0x80; };
    const Unit* end = units + count;
    while (units != end) {
        if (end - units >= 4 && ascii(units[0]) && ascii(units[1]) && ascii(units[2]) &&
            ascii(units[3])) {
            for (int k = 0; k < 4; ++k) {
                out[k] = static_cast<char>(static_cast<char16_t>(units[k]));
            }
            out += 4;
            units += 4;
            continue;
        }
        char16_t pair[2] = {static_cast<char16_t>(units[0]),
                            static_cast<char16_t>(end - units > 1 ? units[1] : 0)};
        size_t taken = 0;
        char32_t point = DecodeUtf16(pair, 2, &taken);
        if (taken == 0) {
            point = kReplacementCharacter;
            taken = 1;
        }
        units += taken;
        out += PutUtf8(point, out);
    }
    return out;
}

template <class Unit>
void AppendUtf8Lenient(const Unit* units, size_t count, std::string& out) {
    size_t start = out.size();
    out.resize(start + 3 * count + 1);
    char* end = PutUtf8Lenient(units, count, out.data() + start);
    out.resize(static_cast<size_t>(end - out.data()));
}

void AppendUtf16AsUtf8(const char16_t* units, size_t count, std::string& out) {
    AppendUtf8Lenient(units, count, out);
}

void AppendUtf16AsUtf8(const wchar_t* units, size_t count, std::string& out) {
    AppendUtf8Lenient(units, count, out);
}

std::string Utf16ToUtf8(const wchar_t* text) {
    std::string out;
    if (text != nullptr) {
        AppendUtf8Lenient(text, std::wcslen(text), out);
    }
    return out;
}

}  // namespace PLATFORM_Quorvel

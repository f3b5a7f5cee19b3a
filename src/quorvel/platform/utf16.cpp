#include <quorvel/platform/utf16.h>

#include <array>
#include <cstring>
#include <cwchar>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// One UTF-8 sequence; with `surrogates`, the three-byte form of a surrogate too.
size_t DecodeSequence(const char* bytes, size_t count, char32_t* point, bool surrogates) {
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
    if (code < kSmallest[length] || code > kLastCodePoint || (!surrogates && IsSurrogate(code))) {
        return 0;
    }
    *point = code;
    return length;
}

}  // namespace

size_t EncodeUtf8(char32_t point, char* out) {
    return PutUtf8(point, out);
}

size_t DecodeUtf8(const char* bytes, size_t count, char32_t* point) {
    return DecodeSequence(bytes, count, point, false);
}

size_t DecodeWtf8(const char* bytes, size_t count, char32_t* point) {
    return DecodeSequence(bytes, count, point, true);
}

namespace {

#if defined(__SSE2__)
// Where the bytes of lanes 1, 2 and 3 start and where the four units' bytes end (a byte
// each, from the lowest), by the lanes of two or more bytes (bits 0 to 3) and of three
// (bits 4 to 7).
constexpr auto kPlaces = [] {
    std::array<uint32_t, 256> places{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        uint32_t at = 0;
        uint32_t packed = 0;
        for (unsigned lane = 0; lane < 4; ++lane) {
            if (lane > 0) {
                packed |= at << (8 * (lane - 1));
            }
            at += 1 + ((mask >> lane) & 1) + ((mask >> (lane + 4)) & 1);
        }
        places[mask] = packed | at << 24;
    }
    return places;
}();

// Four units, each from 1 to 0xFFFF and none a surrogate, as UTF-8 at `out`: each unit's
// one to three bytes are made in its lane without a branch, then stored four bytes a
// unit, the next unit's store starting where this unit's bytes end. Returns the end.
char* PutFourUtf8(__m128i units, char* out) {
    const __m128i low6 = _mm_and_si128(units, _mm_set1_epi32(0x3F));
    const __m128i middle6 = _mm_and_si128(_mm_srli_epi32(units, 6), _mm_set1_epi32(0x3F));
    const __m128i two = _mm_or_si128(_mm_or_si128(_mm_set1_epi32(0x80C0), _mm_srli_epi32(units, 6)),
                                     _mm_slli_epi32(low6, 8));
    const __m128i three =
        _mm_or_si128(_mm_or_si128(_mm_set1_epi32(0x8080E0), _mm_srli_epi32(units, 12)),
                     _mm_or_si128(_mm_slli_epi32(middle6, 8), _mm_slli_epi32(low6, 16)));
    const __m128i atLeast2 = _mm_cmpgt_epi32(units, _mm_set1_epi32(0x7F));
    const __m128i atLeast3 = _mm_cmpgt_epi32(units, _mm_set1_epi32(0x7FF));
    __m128i bytes = _mm_or_si128(_mm_and_si128(atLeast2, two), _mm_andnot_si128(atLeast2, units));
    bytes = _mm_or_si128(_mm_and_si128(atLeast3, three), _mm_andnot_si128(atLeast3, bytes));
    auto second = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(atLeast2)));
    auto third = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(atLeast3)));
    alignas(16) uint32_t words[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(words), bytes);
    uint32_t places = kPlaces[second | third << 4];
    std::memcpy(out, &words[0], 4);
    std::memcpy(out + (places & 0xFF), &words[1], 4);
    std::memcpy(out + ((places >> 8) & 0xFF), &words[2], 4);
    std::memcpy(out + ((places >> 16) & 0xFF), &words[3], 4);
    return out + (places >> 24);
}

// Whether any of four units is 0, a surrogate or above 0xFFFF: those take the unit by
// unit way.
bool AnyUnusual(__m128i units) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i none = _mm_cmpeq_epi32(units, zero);
    const __m128i wide = _mm_cmpeq_epi32(_mm_and_si128(units, _mm_set1_epi32(~0xFFFF)), zero);
    const __m128i surrogate =
        _mm_cmpeq_epi32(_mm_and_si128(units, _mm_set1_epi32(~0x7FF)), _mm_set1_epi32(0xD800));
    return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(none, surrogate),
                                          _mm_andnot_si128(wide, _mm_set1_epi32(-1)))) != 0;
}
#else
// Whether the four units at `units` are ASCII other than 0: a unit of 0 to 0x7F plus 0x7F
// has its bit 7 set unless the unit is 0, and two units in a word add without a carry.
bool FourAscii(const wchar_t* units) {
    constexpr uint64_t kAboveAscii = 0xFFFFFF80FFFFFF80u;
    constexpr uint64_t kAsciiToBit7 = 0x0000007F0000007Fu;
    constexpr uint64_t kBit7 = 0x0000008000000080u;
    uint64_t first;
    uint64_t second;
    std::memcpy(&first, units, sizeof first);
    std::memcpy(&second, units + 2, sizeof second);
    return ((first | second) & kAboveAscii) == 0 &&
           ((first + kAsciiToBit7) & (second + kAsciiToBit7) & kBit7) == kBit7;
}
#endif

}  // namespace

// With SSE2: eight ASCII units at a time while they last, else four ordinary units at a
// time with no branch on which kind each is (text mixing ASCII, Latin and CJK changes
// kind every few units); without it, four ASCII units at a time. A 0, a surrogate, a
// unit beyond 16 bits and the last units go one by one. Bytes are stored four or eight
// at a time: before unit k at most 3k bytes are written, so a store for units up to the
// last ends within 3 * count bytes.
ptrdiff_t Utf16ToUtf8Strict(const wchar_t* text, size_t count, char* out) {
    static_assert(sizeof(wchar_t) == 4, "four units fill one 128-bit word");
    char* at = out;
    const wchar_t* end = text + count;
    while (text != end) {
#if defined(__SSE2__)
        if (end - text >= 8) {
            __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
            __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 4));
            // Each unit less 1, narrowed to 16 bits with saturation, lies in 0 to 0x7E
            // exactly for the units 1 to 0x7F.
            const __m128i one = _mm_set1_epi32(1);
            __m128i lessOne =
                _mm_packs_epi32(_mm_sub_epi32(first, one), _mm_sub_epi32(second, one));
            __m128i outside = _mm_or_si128(_mm_cmpgt_epi16(lessOne, _mm_set1_epi16(0x7E)),
                                           _mm_cmplt_epi16(lessOne, _mm_setzero_si128()));
            if (_mm_movemask_epi8(outside) == 0) {
                __m128i narrow = _mm_packs_epi32(first, second);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_packus_epi16(narrow, narrow));
                at += 8;
                text += 8;
                continue;
            }
        }
        if (end - text >= 4) {
            __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
            if (!AnyUnusual(units)) {
                at = PutFourUtf8(units, at);
                text += 4;
                continue;
            }
        }
#else
        if (end - text >= 4 && FourAscii(text)) {
            for (int k = 0; k < 4; ++k) {
                at[k] = static_cast<char>(text[k]);
            }
            at += 4;
            text += 4;
            continue;
        }
#endif
        if (*text == 0) {
            break;
        }
        size_t taken = 0;
        char32_t point = DecodeUtf16(text, static_cast<size_t>(end - text), &taken);
        if (taken == 0) {
            return -1;  // a lone surrogate, or a unit beyond 16 bits
        }
        text += taken;
        // A pair takes two units and writes four bytes; any other unit at most three.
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

// libFuzzer target of the conversions between UTF-16 text and the multibyte code of the
// locale, under UTF-8, Big5 and EUC-JP, against glibc's own mbrtowc and wcrtomb. Both
// directions, the round trips, and the block encoder fed in pieces of random sizes.
//
// Input: byte 0 picks the locale (bits 0-1) and whether the texts are repeated past
// several blocks of units (bit 2); byte 1 seeds the piece sizes; the rest is the text,
// read once as multibyte bytes (up to a 0 byte) and once as UTF-16LE units.

#include <clocale>
#include <cstdint>
#include <memory>
#include <string>

#include <quorvel/strtok/locale_convert.h>
#include <quorvel/strtok/utf16_locale.h>
#include "support/glibc_codec.h"

namespace {

constexpr const char* kTarget = "conversions";
constexpr const char* kLocales[] = {"C.UTF-8", "zh_TW", "ja_JP.EUC-JP", "C.UTF-8"};
constexpr size_t kLong = 3 * STRTOK_Quorvel::MultibyteEncoder::kBlockUnits + 7;

void Check(bool holds, const char* what) {
    quorvel_fuzz::Check(holds, kTarget, what);
}

template <class Text>
Text Repeated(Text text, bool repeat) {
    if (repeat && !text.empty()) {
        while (text.size() < kLong) {
            text += text;
        }
    }
    return text;
}

// Multibyte to UTF-16 and, when that works, back.
void CheckDecoding(const std::string& bytes, bool utf8) {
    std::wstring expected;
    bool decodes = quorvel_fuzz::GlibcDecode(bytes.c_str(), &expected);
    STRTOK_Quorvel::Strtok_Unicode units = ConvertToUnicode(bytes.c_str());
    if (bytes.empty()) {
        Check(units.state == STRTOK_Quorvel::STRTOK_END && units.isNull(),
              "empty text not state 3");
        return;
    }
    Check(units.state ==
              (decodes ? STRTOK_Quorvel::STRTOK_TEXT : STRTOK_Quorvel::STRTOK_CONVERT_FAIL),
          "ConvertToUnicode fails where glibc does not, or the reverse");
    if (!decodes) {
        Check(units.isNull(), "a failed conversion with a text");
        return;
    }
    Check(expected == units.get(), "ConvertToUnicode gives other units than glibc");
    std::string back;
    Check(quorvel_fuzz::GlibcEncode(expected, &back), "glibc cannot encode what it decoded");
    STRTOK_Quorvel::Strtok_MB again = ConvertToMB(units.get());
    Check(again.state == STRTOK_Quorvel::STRTOK_TEXT && back == again.get(),
          "the round trip to multibyte differs from glibc's");
    Check(!utf8 || back == bytes, "a UTF-8 round trip changes the bytes");
}

// The block encoder given the units in pieces of pseudo-random sizes.
std::unique_ptr<char[]> EncodeInPieces(const std::wstring& units, uint32_t seed, size_t* length) {
    STRTOK_Quorvel::MultibyteEncoder encoder;
    for (size_t at = 0; at < units.size();) {
        seed = seed * 1103515245u + 12345u;
        size_t piece = std::min<size_t>(units.size() - at, 1 + (seed >> 16) % 5000);
        encoder.Add(units.data() + at, piece);
        at += piece;
    }
    return encoder.Finish(length);
}

// UTF-16 to multibyte, whole and in pieces, and, when that works, back.
void CheckEncoding(const std::wstring& units, uint32_t seed, bool utf8) {
    std::string expected;
    bool encodes = quorvel_fuzz::GlibcEncode(units, &expected);
    STRTOK_Quorvel::Strtok_MB bytes = ConvertToMB(units.c_str());
    size_t length = 0;
    std::unique_ptr<char[]> pieces = EncodeInPieces(units, seed, &length);
    Check((pieces != nullptr) == encodes, "the encoder in pieces fails where glibc does not");
    Check(pieces == nullptr || std::string(pieces.get(), length) == expected,
          "the encoder in pieces gives other bytes than glibc");
    if (units.empty()) {
        Check(bytes.state == STRTOK_Quorvel::STRTOK_END && bytes.isNull(),
              "empty text not state 3");
        return;
    }
    Check(bytes.state ==
              (encodes ? STRTOK_Quorvel::STRTOK_TEXT : STRTOK_Quorvel::STRTOK_CONVERT_FAIL),
          "ConvertToMB fails where glibc does not, or the reverse");
    if (!encodes) {
        Check(bytes.isNull(), "a failed conversion with a text");
        return;
    }
    Check(expected == bytes.get(), "ConvertToMB gives other bytes than glibc");
    std::wstring back;
    Check(quorvel_fuzz::GlibcDecode(bytes.get(), &back), "glibc cannot decode what it encoded");
    STRTOK_Quorvel::Strtok_Unicode again = ConvertToUnicode(bytes.get());
    Check(again.state == STRTOK_Quorvel::STRTOK_TEXT && back == again.get(),
          "the round trip to UTF-16 differs from glibc's");
    Check(!utf8 || back == units, "a UTF-8 round trip changes the units");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const char* locale = kLocales[data[0] & 3];
    Check(std::setlocale(LC_CTYPE, locale) != nullptr,
          "a locale is missing (run scripts/setup.sh)");
    bool repeat = (data[0] & 4) != 0;
    bool utf8 = (data[0] & 3) == 0 || (data[0] & 3) == 3;
    const uint8_t* text = data + 2;
    size_t textSize = size - 2;

    std::string bytes(reinterpret_cast<const char*>(text), textSize);
    bytes.resize(std::strlen(bytes.c_str()));
    CheckDecoding(Repeated(bytes, repeat), utf8);
    CheckEncoding(Repeated(quorvel_fuzz::UnitsOf(text, textSize), repeat), data[1], utf8);
    return 0;
}

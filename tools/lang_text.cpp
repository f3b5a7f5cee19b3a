/*
 * Converts text between UTF-8 and UTF-16 code units held one per wchar_t, and prepares such text
 * for messages, terminal columns and little-endian file bytes. DecodeUtf8 is the one UTF-8
 * decoder: FromUtf8 uses it to build units through AppendUnits, and DisplayWidth uses it to count
 * columns. DetectEncoding guesses a file's encoding from its marks and zero bytes, falling back on
 * FromUtf8 to accept UTF-8. Positions maps unit offsets to lines and columns, and the remaining
 * helpers escape language-file fields, read and write whole files, and split paths on "/".
 */
#include "lang_text.h"

#include <locale.h>
#include <sys/stat.h>
#include <wchar.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string_view>

#include <quorvel/catalog/grammar.h>
#include <quorvel/platform/message_box.h>

namespace LANGTOOL_Quorvel {

namespace {

// Code points above U+FFFF become a surrogate pair, e.g. U+1F600: 0xF600 after the subtraction,
// 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00. Anything below 0x10000, a surrogate value
// included, goes in as one unit.
void AppendUnits(Units& out, uint32_t code) {
    if (code < 0x10000) {
        out += static_cast<wchar_t>(code);
    } else {
        code -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (code >> 10));
        out += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
    }
}

// The code point of one UTF-8 sequence at `at`, advancing `at`; nothing when invalid.
std::optional<uint32_t> DecodeUtf8(const std::string& text, size_t& at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    // The lead byte gives the length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a
    // continuation byte or 0xF8 and above gives 0 and fails.
    size_t length = lead < 0x80           ? 1
                    : (lead >> 5) == 0x6  ? 2
                    : (lead >> 4) == 0xE  ? 3
                    : (lead >> 3) == 0x1E ? 4
                                          : 0;
    // A sequence cut off by the end of the text fails with `at` unchanged.
    if (length == 0 || at + length > text.size()) {
        return std::nullopt;
    }
    static const uint32_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    // The smallest code point each length may carry, so overlong forms fail: C0 80 decodes to 0,
    // below 0x80.
    static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    uint32_t code = lead & kLeadMask[length];
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return std::nullopt;
        }
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Also rejected: values past U+10FFFF and surrogates written as UTF-8 (ED A0 80 gives 0xD800).
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return std::nullopt;
    }
    // `at` moves only on success, so callers still see the start of a bad sequence; DisplayWidth
    // steps over it one byte at a time.
    at += length;
    return code;
}

// A character a message shows as \uXXXX: one that shows nothing or moves the cursor (C0
// and C1 controls, DEL, line and paragraph separators, zero-width and direction marks and
// embeddings, the byte-order mark) and half of a surrogate pair.
bool ShownAsEscape(uint32_t unit) {
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || (unit >= 0x200B && unit <= 0x200F) ||
           (unit >= 0x2028 && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069) ||
           unit == 0xFEFF || IsHighSurrogate(unit) || IsLowSurrogate(unit);
}

}  // namespace

Units UnitsOfCodePoint(uint32_t code) {
    Units units;
    AppendUnits(units, code);
    return units;
}

std::string ToUtf8(std::wstring_view units) {
    // The copy into Units supplies the terminating U+0000 that a string_view lacks, which is why
    // the conversion ends at the first U+0000.
    return PLATFORM_Quorvel::Utf16ToUtf8(Units(units).c_str());
}

std::vector<size_t> LoneSurrogates(const Units& units, size_t end) {
    std::vector<size_t> lone;
    end = std::min(end, units.size());
    for (size_t i = 0; i < end; ++i) {
        auto unit = static_cast<uint32_t>(units[i]);
        // A pair counts only when both halves lie before `end`; a high surrogate at end-1 is lone
        // even if its low half follows.
        if (IsHighSurrogate(unit) && i + 1 < end &&
            IsLowSurrogate(static_cast<uint32_t>(units[i + 1]))) {
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            lone.push_back(i);
        }
    }
    return lone;
}

std::optional<Units> FromUtf8(const std::string& text, size_t* badByte) {
    Units units;
    for (size_t at = 0; at < text.size();) {
        size_t start = at;
        std::optional<uint32_t> code = DecodeUtf8(text, at);
        // Conversion stops at the first bad sequence; the units made so far are dropped and only
        // its start offset is reported.
        if (!code) {
            if (badByte != nullptr) {
                *badByte = start;
            }
            return std::nullopt;
        }
        AppendUnits(units, *code);
    }
    return units;
}

std::string Quote(std::wstring_view units, size_t limit) {
    Units shown;
    size_t at = 0;
    // `characters` counts shown characters: a pair advances `at` twice but counts once, and an
    // escape counts once though it shows as six characters.
    for (size_t characters = 0; at < units.size() && characters < limit; ++at, ++characters) {
        auto unit = static_cast<uint32_t>(units[at]);
        bool pair = IsHighSurrogate(unit) && at + 1 < units.size() &&
                    IsLowSurrogate(static_cast<uint32_t>(units[at + 1]));
        if (unit == L'\n' || unit == L'\r' || unit == L'\t') {
            shown += unit == L'\n' ? L"\\n" : unit == L'\r' ? L"\\r" : L"\\t";
        } else if (ShownAsEscape(unit) && !pair) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", unit);
            shown += Widen(escape);
        } else {
            shown += units[at];
            if (pair) {
                shown += units[++at];
            }
        }
    }
    std::string text = ToUtf8(shown);
    // The "..." appears only when units are left, e.g. 41 units with limit 40 give 40 characters
    // and "...".
    return at < units.size() ? text + "..." : text;
}

size_t DisplayWidth(const std::string& text) {
    // wcwidth answers under the thread's LC_CTYPE locale: C.UTF-8, whatever the process's.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    // uselocale changes only this thread and returns the locale to restore afterwards.
    locale_t previous = utf8 != locale_t(nullptr) ? uselocale(utf8) : locale_t(nullptr);
    size_t width = 0;
    for (size_t at = 0; at < text.size();) {
        std::optional<uint32_t> code = DecodeUtf8(text, at);
        // wcwidth gives -1 for controls, counted as one column below. Under C.UTF-8 a CJK
        // ideograph gives 2, so a string of two of them gives 4.
        int columns = code && utf8 != locale_t(nullptr) ? wcwidth(static_cast<wchar_t>(*code)) : 1;
        if (!code) {
            ++at;  // a byte that is no character: one column, as a terminal shows U+FFFD
        }
        width += columns < 0 ? 1 : static_cast<size_t>(columns);  // a control character: one
    }
    if (previous != locale_t(nullptr)) {
        uselocale(previous);
    }
    return width;
}

Units UnitsOfLittleEndian(const std::string& bytes) {
    // An odd final byte is dropped by the halving; bytes 41 00 give L'A'.
    Units units(bytes.size() / 2, L'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        auto low = static_cast<unsigned char>(bytes[2 * i]);
        auto high = static_cast<unsigned char>(bytes[2 * i + 1]);
        units[i] = static_cast<wchar_t>(low | (high << 8));
    }
    return units;
}

std::string LittleEndianBytes(const Units& units) {
    std::string bytes;
    bytes.reserve(2 * units.size());
    for (wchar_t unit : units) {
        // Only the low 16 bits of each wchar_t are written, which is all a UTF-16 unit holds.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>((unit >> 8) & 0xFF);
    }
    return bytes;
}

Encoding DetectEncoding(const std::string& bytes) {
    // A text shorter than the mark compares unequal, so it never matches.
    auto starts = [&](std::string_view mark) { return bytes.compare(0, mark.size(), mark) == 0; };
    if (bytes.empty()) {
        return Encoding::Empty;
    }
    if (starts("\xFF\xFE")) {
        return Encoding::Utf16LE;
    }
    if (starts("\xFE\xFF")) {
        return Encoding::Utf16BE;
    }
    if (starts("\xEF\xBB\xBF")) {
        return Encoding::Utf8;
    }
    // Without a mark: the zero high bytes of ASCII characters show the byte order.
    size_t zerosAtEven = 0;
    size_t zerosAtOdd = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == 0) {
            ++(i % 2 == 0 ? zerosAtEven : zerosAtOdd);
        }
    }
    if (zerosAtEven > zerosAtOdd) {
        return Encoding::Utf16BE;
    }
    // Text with no zero at an odd offset that decodes as UTF-8, e.g. plain ASCII, is UTF-8.
    // Invalid UTF-8, or zeros at odd offsets not outnumbered by zeros at even ones, gives
    // little-endian without a mark.
    if (zerosAtOdd == 0 && FromUtf8(bytes)) {
        return Encoding::Utf8;
    }
    return Encoding::Utf16LENoMark;
}

const char* EncodingName(Encoding encoding) {
    switch (encoding) {
        case Encoding::Utf16LE:
            return "UTF-16 little-endian";
        case Encoding::Utf16LENoMark:
            return "UTF-16 little-endian without byte-order mark";
        case Encoding::Utf16BE:
            return "UTF-16 big-endian";
        case Encoding::Utf8:
            return "UTF-8";
        case Encoding::Empty:
            // Leaving the switch sends Empty, and any value not listed, to the "empty" below.
            break;
    }
    return "empty";
}

Positions::Positions(const Units& text)
    : size(text.size()), leadingMark(!text.empty() && text[0] == 0xFEFF), lineStarts{0} {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\n') {
            lineStarts.push_back(i + 1);
        } else if (i > 0 && IsLowSurrogate(static_cast<uint32_t>(text[i])) &&
                   IsHighSurrogate(static_cast<uint32_t>(text[i - 1]))) {
            // Offsets are pushed in ascending order, which the binary searches in At need.
            pairSeconds.push_back(i);
        }
    }
}

Positions::LineColumn Positions::At(size_t offset) const {
    auto next = std::upper_bound(lineStarts.begin(), lineStarts.end(), offset);
    size_t line = static_cast<size_t>(next - lineStarts.begin());
    size_t start = lineStarts[line - 1];
    // An offset past the text is clamped to its end.
    size_t end = std::max(start, std::min(offset, size));
    // Every unit before the offset on its line, less the mark and the second halves of pairs.
    auto pairsFrom = std::lower_bound(pairSeconds.begin(), pairSeconds.end(), start);
    // Only pairs whose second half lies in [start, end) are subtracted: a pair at 0 and 1 with
    // offset 2 gives column 1+2-1 = 2.
    auto pairsTo = std::lower_bound(pairsFrom, pairSeconds.end(), end);
    size_t column = 1 + (end - start) - static_cast<size_t>(pairsTo - pairsFrom);
    // The mark takes a unit but no column. With end 0 nothing precedes the offset, so the column
    // stays 1.
    if (leadingMark && start == 0 && end > 0) {
        --column;
    }
    return {line, column};
}

bool NeedsEscapes(const Units& units, LangField field) {
    return units.find(field == LangField::Name ? CATALOG_Quorvel::kCloseName
                                               : CATALOG_Quorvel::kQuote) != Units::npos;
}

Units WriteLangField(const Units& units, bool escapes) {
    if (!escapes) {
        return units;
    }
    Units written;
    written.reserve(units.size());
    for (wchar_t unit : units) {
        // Which units get the escape is decided by the library's IsEscapable.
        if (CATALOG_Quorvel::IsEscapable(unit)) {
            written += CATALOG_Quorvel::kEscape;
        }
        written += unit;
    }
    return written;
}

Units EscapesDeclarationLine() {
    return Units(CATALOG_Quorvel::kEscapesDeclaration);
}

std::optional<std::string> ReadFileBytes(const std::string& path, std::string& error) {
    struct stat status;
    // stat comes first so a directory is reported as such rather than as a failed read.
    if (stat(path.c_str(), &status) != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    if (S_ISDIR(status.st_mode)) {
        error = "it is a directory";
        return std::nullopt;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (file == nullptr) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::string bytes;
    // The size is only a hint for the reservation; a negative st_size reserves nothing.
    bytes.reserve(static_cast<size_t>(std::max<off_t>(status.st_size, 0)));
    char block[65536];
    size_t got;
    // fread returns 0 both at end of file and on error; ferror below tells them apart. The
    // unique_ptr closes the file on each return.
    while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) {
        bytes.append(block, got);
    }
    if (std::ferror(file.get()) != 0) {
        error = "read error";
        return std::nullopt;
    }
    return bytes;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = std::strerror(errno);
        return false;
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so a failed write shows in the stream state checked
    // next.
    out.close();
    if (!out) {
        error = "write error";
        return false;
    }
    return true;
}

std::string BaseName(const std::string& path) {
    // Only "/" separates the parts of a path.
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Extension(const std::string& path) {
    std::string base = BaseName(path);
    // Only the base name is searched: "a.b/c" gives "", "x.tar.gz" gives "gz".
    size_t dot = base.rfind('.');
    return dot == std::string::npos ? "" : base.substr(dot + 1);
}

}  // namespace LANGTOOL_Quorvel

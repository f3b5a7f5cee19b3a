#pragma once
// Text of a language file as the tool handles it: UTF-16 code units (one per wchar_t, as
// the library keeps them), their UTF-8 form, the encodings a saved file may be in, and
// line and column numbers of a unit.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LANGTOOL_Quorvel {

using Units = std::wstring;  // UTF-16 code units, one per wchar_t

inline bool IsHighSurrogate(uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
inline bool IsLowSurrogate(uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// UTF-8 of the units up to the first U+0000; a lone surrogate is written as U+FFFD.
std::string ToUtf8(std::wstring_view units);
// Offsets of the surrogates among the first `end` units that are not half of a pair.
std::vector<size_t> LoneSurrogates(const Units& units, size_t end = Units::npos);
// The units of UTF-8 text; nothing when it is not valid UTF-8, with `badByte` set to the
// offset of the first byte that is not.
std::optional<Units> FromUtf8(const std::string& text, size_t* badByte = nullptr);
// The units of one code point: one, or a surrogate pair above U+FFFF.
Units UnitsOfCodePoint(uint32_t code);
// The units of plain ASCII or UTF-8 text given in the source (for literals and names).
inline Units Widen(const std::string& text) {
    return FromUtf8(text).value_or(Units());
}

// A text for a one-line message: at most `limit` characters and "..." when there are more;
// line ends and tabs shown as \n, \r, \t, other characters that show nothing or move the
// cursor (controls, separators, zero-width and direction marks, lone surrogates) as \uXXXX.
std::string Quote(std::wstring_view units, size_t limit = 40);

// Columns the UTF-8 text takes on a terminal, as wcwidth gives them under C.UTF-8: East
// Asian wide characters and emoji take two, combining marks none.
size_t DisplayWidth(const std::string& text);

// The units of little-endian byte pairs, as the library's file source delivers them, but
// with nothing cut off: an odd final byte is left out, a 0 unit is kept.
Units UnitsOfLittleEndian(const std::string& bytes);
// Little-endian byte pairs of the units.
std::string LittleEndianBytes(const Units& units);

// How the bytes of a file are encoded, as far as their form shows.
enum class Encoding { Utf16LE, Utf16LENoMark, Utf16BE, Utf8, Empty };
Encoding DetectEncoding(const std::string& bytes);
// The encoding's name for messages ("UTF-8", "UTF-16 big-endian", ...).
const char* EncodingName(Encoding encoding);

// Line and column (both from 1) of unit offsets in one text: lines end after a line
// feed; columns count characters (a surrogate pair is one, a leading byte-order mark
// none). Made in one pass over the text; each position is then found by binary search.
class Positions {
  public:
    explicit Positions(const Units& text);
    struct LineColumn {
        size_t line;
        size_t column;
    };
    LineColumn At(size_t offset) const;
    size_t Line(size_t offset) const { return At(offset).line; }

  private:
    size_t size;                      // units in the text
    bool leadingMark;                 // the text starts with a byte-order mark
    std::vector<size_t> lineStarts;   // offset of each line's first unit
    std::vector<size_t> pairSeconds;  // offsets of the second units of surrogate pairs
};

// ---- Escapes in language files that declare them (the library's grammar.h) ----

// A part of an entry as written in a language file.
enum class LangField { Name, Text };
// Whether `units` read back whole only from a file that declares escapes: a tag or
// branch name holding "]", a text holding a quotation mark.
bool NeedsEscapes(const Units& units, LangField field);
// `units` as written in a language file: with `escapes` (the file declares them), "]",
// the quotation mark and the backslash each get a backslash before them; else as they are.
Units WriteLangField(const Units& units, bool escapes);
// The line that declares escapes, written between the head and the first entry.
Units EscapesDeclarationLine();

// Reads a whole file; nothing when it cannot be read, with `error` set to the reason.
std::optional<std::string> ReadFileBytes(const std::string& path, std::string& error);
// Writes a whole file; false with `error` set when that fails.
bool WriteFileBytes(const std::string& path, const std::string& bytes, std::string& error);

// The part of a path after its last "." ("" when there is none after the last "/").
std::string Extension(const std::string& path);
// The part of a path after its last "/".
std::string BaseName(const std::string& path);

}  // namespace LANGTOOL_Quorvel

/*
 * Bridges UTF-8 std::string text and ICU's UTF-16 strings in both directions, maps an offset in
 * the UTF-16 form back to a UTF-8 byte offset and code-point count, and turns ICU failure codes
 * into std::runtime_error.
 */
#include <quorvel/messages/internal/icu_support.h>

#include <unicode/utf8.h>

#include <stdexcept>
#include <string>

namespace quorvel::icu_support {

icu::UnicodeString from_utf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string to_utf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

TextPosition position_of_utf16_offset(std::string_view utf8, std::size_t utf16_offset) {
    // U8_NEXT reads an ill-formed sequence as ICU's conversion does: one U+FFFD for each
    // maximal subpart, so the counts stay in step with from_utf8's result.
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    TextPosition position;
    std::size_t units = 0;
    int32_t at = 0;
    while (at < length) {
        int32_t next = at;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        // A code point above U+FFFF is a surrogate pair, two UTF-16 units; an ill-formed sequence
        // leaves c negative and counts as one unit.
        std::size_t width = c > 0xFFFF ? 2 : 1;
        // Stops before a code point that would pass the offset: for U+1F600 followed by 'a',
        // offset 1 breaks at once, giving byte 0, code point 0.
        if (units + width > utf16_offset) {
            break;
        }
        units += width;
        at = next;
        ++position.code_point;
    }
    position.byte = static_cast<std::size_t>(at);
    return position;
}

void check(UErrorCode status, const char* what) {
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string(what) + ": ICU error " + u_errorName(status));
    }
}

}  // namespace quorvel::icu_support

#include "app/qstring_conv.h"

#include <cstring>
#include <cwchar>

#include <quorvel/platform/utf16.h>

namespace APP_Quorvel {
namespace {

constexpr char32_t kReplacement = PLATFORM_Quorvel::kReplacementCharacter;

// A surrogate code point (possible from wchar_t) is kept as the unit it is; a value
// above U+10FFFF, which has no UTF-16 form, becomes U+FFFD.
void AppendCodePoint(QString& out, char32_t c) {
    char16_t units[2];
    size_t count = PLATFORM_Quorvel::EncodeUtf16(c, units);
    if (count == 0) {
        units[0] = static_cast<char16_t>(PLATFORM_Quorvel::IsSurrogate(c) ? c : kReplacement);
        count = 1;
    }
    for (size_t i = 0; i < count; ++i) {
        out.append(QChar(units[i]));
    }
}

}  // namespace

QString MBToQString(const char* text) {
    QString out;
    if (text == nullptr) {
        return out;
    }
    const char* p = text;
    size_t left = std::strlen(text);
    std::mbstate_t state{};
    while (left > 0) {
        wchar_t c = 0;
        size_t used = std::mbrtowc(&c, p, left, &state);
        if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2)) {
            // Undecodable or cut short: mark the first byte and restart after it.
            AppendCodePoint(out, kReplacement);
            state = std::mbstate_t{};
            used = 1;
        } else if (used == 0) {
            break;  // unreachable: the length stops before the terminator
        } else {
            AppendCodePoint(out, static_cast<char32_t>(c));
        }
        p += used;
        left -= used;
    }
    return out;
}

QString UnicodeToQString(const wchar_t* text) {
    QString out;
    if (text == nullptr) {
        return out;
    }
    for (const wchar_t* p = text; *p != 0; ++p) {
        AppendCodePoint(out, static_cast<char32_t>(*p));
    }
    return out;
}

}  // namespace APP_Quorvel

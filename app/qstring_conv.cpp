#include "app/qstring_conv.h"

#include <cstring>
#include <cwchar>

namespace APP_Quorvel {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendCodePoint(QString& out, char32_t c) {
    if (c > 0xFFFF && c <= 0x10FFFF) {
        c -= 0x10000;
        out.append(QChar(static_cast<char16_t>(0xD800 + (c >> 10))));
        out.append(QChar(static_cast<char16_t>(0xDC00 + (c & 0x3FF))));
    } else if (c > 0x10FFFF) {
        out.append(QChar(static_cast<char16_t>(kReplacement)));
    } else {
        out.append(QChar(static_cast<char16_t>(c)));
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

#pragma once
// Texts of the library turned into the windows' string type. Multibyte text is decoded
// under the C runtime's current LC_CTYPE locale (a BIG5 or EUC-JP text stays readable,
// unlike QString::fromLocal8Bit, which assumes UTF-8); wide text holds UTF-16 units.
// Thread-safety: pure functions; the locale must not change during a call.

#include <QString>

namespace APP_Quorvel {

// Null gives the empty string. A byte sequence the locale cannot decode gives U+FFFD
// for its first byte, and decoding goes on after it.
QString MBToQString(const char* text);

// Null gives the empty string. Each wchar_t is one UTF-16 code unit; a value above
// 0xFFFF (outside that contract) is kept as the code point it names.
QString UnicodeToQString(const wchar_t* text);

}  // namespace APP_Quorvel

/*
 * Copies a NUL-terminated narrow or wide text, terminator included, into a new array that the
 * counted array then holds; a null text yields a null handle.
 */
#include <quorvel/smart/smart_string.h>

#include <cstring>
#include <cwchar>

namespace SMART_STRING_Quorvel {
namespace {

template <class C>
C* CopyText(const C* text, size_t length) {
    if (text == nullptr) {
        return nullptr;
    }
    C* copy = new C[length + 1];
    // Copies length + 1 units, so an empty text still gets its terminator.
    std::memcpy(copy, text, (length + 1) * sizeof(C));
    return copy;
}

}  // namespace

MBstring::MBstring(const char* text)
    : Smart_Array<char>(CopyText(text, text ? std::strlen(text) : 0)) {}

UNICODEstring::UNICODEstring(const wchar_t* text)
    : Smart_Array<wchar_t>(CopyText(text, text ? std::wcslen(text) : 0)) {}

}  // namespace SMART_STRING_Quorvel

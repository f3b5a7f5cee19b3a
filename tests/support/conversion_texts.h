#pragma once
// Wide texts of every kind a conversion meets, for the tests that compare two ways of
// converting: empty, ASCII, Latin, CJK, surrogate pairs (also across the encoder's blocks
// and the lengths converted on the stack), lone surrogates, units beyond 16 bits and long
// texts. Free of gtest; no shared state.

#include <cstddef>
#include <string>
#include <vector>

namespace quorvel_test {

// `block`: the units an encoder converts at a time, where a pair is split.
inline std::vector<std::wstring> TextsOfEveryKind(size_t block) {
    return {
        L"",
        L"plain",
        L"caf\u00E9 \u00DF\u00E4",
        L"\u6F22\u5B57\u304B\u306A",
        L"x\xD83D\xDE00y",
        L"x\xD83D",
        L"\xDE00x",
        L"x\U0001F600",
        L"\uFFFF\uE000\u07FF\u0800\u007F\u0080",
        L"abcd\u00E9fgh\u6F22jkl\xD83D\xDE00mnop\u00FFqrs\uFFFF",
        std::wstring(256, L'\u4E00'),
        std::wstring(255, L'a') + L"\xD83D\xDE00",
        std::wstring(300, L'\u00E9') + L"\u6F22",
        std::wstring(5000, L'b') + L"\xD83D\xDE00" + std::wstring(100, L'c'),
        std::wstring(block - 1, L'a') + L"\xD83D\xDE00" + std::wstring(block, L'\u4E2D'),
        std::wstring(3 * block + 5, L'\u00E9'),
        L"after a failure",
    };
}

}  // namespace quorvel_test

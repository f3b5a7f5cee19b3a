#pragma once
// UTF-8 and UTF-16 for the translator: the manager's wide texts hold UTF-16 code units,
// one per wchar_t; the programmer's side speaks UTF-8 and char16_t. No state: any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::detail {

// UTF-8 decoded into UTF-16 units, one per wchar_t, with a 0 unit after them; kept on the
// stack while short. Invalid (a byte that is not UTF-8, an overlong form, a surrogate, a
// code point above U+10FFFF) and texts holding a 0 are refused: no tag can have them.
class WideText {
  public:
    WideText() = default;
    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;

    // Replaces the content; false (and empty content) when `utf8` is refused.
    bool Assign(std::string_view utf8);
    // Adds `utf8`'s units after a 0 unit ending the content so far; false as Assign.
    bool Append(std::string_view utf8);
    // The units from `start` (a value of size() taken before an Append) to their 0 unit.
    const wchar_t* at(size_t start) const { return data() + start; }
    size_t size() const { return length; }

  private:
    static constexpr size_t kOnStack = 96;

    wchar_t* data() { return heap.empty() ? stack : heap.data(); }
    const wchar_t* data() const { return heap.empty() ? stack : heap.data(); }
    // Room for `units` more units after the content's 0 unit, and a 0 unit after them.
    wchar_t* Room(size_t units) {
        size_t needed = length + 1 + units + 1;
        return heap.empty() && needed <= kOnStack ? stack : Grow(needed);
    }
    // Room for `needed` units on the heap, the content moved there.
    wchar_t* Grow(size_t needed);
    // Decodes `utf8` into the units from `at` on, with a 0 unit after them; false as Assign.
    bool DecodeAt(size_t at, std::string_view utf8);

    wchar_t stack[kOnStack];  // filled as used
    std::vector<wchar_t> heap;
    size_t length = 0;  // units before the last 0 unit
};

// Appends the UTF-8 form of the UTF-16 units at `units` up to their 0 unit; a surrogate
// without its other half becomes U+FFFD.
void AppendUtf8(const wchar_t* units, std::string& out);
// Appends the units at `units` up to their 0 unit.
void AppendUtf16(const wchar_t* units, std::u16string& out);
// The same as receivers of the manager's lookups: `out` is a std::string or a
// std::u16string.
void ReceiveUtf8(const wchar_t* units, void* out);
void ReceiveUtf16(const wchar_t* units, void* out);

// The bytes of the UTF-8 character at the front of `utf8`; 0 when they are no valid UTF-8
// (or `utf8` is empty).
size_t Utf8CharLength(std::string_view utf8);

// `utf8` as UTF-16; a byte that is not part of valid UTF-8 becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
// UTF-16 units (one per wchar_t, up to a 0 unit; null: none) as UTF-8, as AppendUtf8.
std::string WideToUtf8(const wchar_t* units);

}  // namespace quorvel::detail

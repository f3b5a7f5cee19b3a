#pragma once
// String handles: counted arrays that copy a NUL-terminated text when made. The caller
// keeps its source text; a null source pointer gives a null string, an empty text a
// non-null string holding just the terminator.

#include <quorvel/smart/smart_array.h>

namespace SMART_STRING_Quorvel {

class MBstring : public SMART_ARRAY_Quorvel::Smart_Array<char> {
  public:
    MBstring() = default;
    explicit MBstring(const char* text);
    // Shares the array of `shared` instead of copying a text.
    explicit MBstring(const SMART_ARRAY_Quorvel::Smart_Array<char>& shared)
        : Smart_Array<char>(shared) {}
    // A string of `bytes` bytes, not filled in, made in one allocation with its package,
    // for the caller to fill before it shares it.
    static MBstring WithRoom(size_t bytes) {
        return MBstring(SMART_ARRAY_Quorvel::PackageWithRoom<char>::Make(bytes));
    }

  private:
    explicit MBstring(SMART_ARRAY_Quorvel::Package<char>* made) : Smart_Array<char>(made) {}
};

class UNICODEstring : public SMART_ARRAY_Quorvel::Smart_Array<wchar_t> {
  public:
    UNICODEstring() = default;
    explicit UNICODEstring(const wchar_t* text);
    // Shares the array of `shared` instead of copying a text.
    explicit UNICODEstring(const SMART_ARRAY_Quorvel::Smart_Array<wchar_t>& shared)
        : Smart_Array<wchar_t>(shared) {}
    // Another handle on the package `shared` (its count goes up by one): the array it holds.
    explicit UNICODEstring(SMART_ARRAY_Quorvel::Package<wchar_t>& shared)
        : Smart_Array<wchar_t>(shared) {}
};

}  // namespace SMART_STRING_Quorvel

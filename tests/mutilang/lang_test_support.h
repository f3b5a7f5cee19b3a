#pragma once
// Helpers for the language manager tests, over the shared temporary directories and
// language files of tests/support: checked file writing, wide text, a scoped LC_CTYPE locale.
// Not thread-safe; the tests set everything up on the main thread.

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include <quorvel/smart/smart_string.h>
#include "support/lang_files.h"
#include "support/temp_dir.h"

namespace quorvel_test {

// Writes `text` as UTF-16 little-endian code units, no byte-order mark added.
inline void WriteUtf16File(const std::string& path, const std::u16string& text) {
    ASSERT_TRUE(WriteUtf16LE(path, text)) << path;
}

// UTF-16 units as the wide text the library uses (one unit per wchar_t).
inline std::wstring Wide(const std::u16string& text) {
    return std::wstring(text.begin(), text.end());
}

inline std::wstring TextOf(const SMART_STRING_Quorvel::UNICODEstring& text) {
    return text.isNull() ? std::wstring(L"<null>") : std::wstring(text.get());
}

// Selects an LC_CTYPE locale for the scope and restores the previous one. A locale the
// machine lacks fails the test: the set-up is broken, not the test inapplicable.
class LocaleScope {
  public:
    explicit LocaleScope(const char* name) : previous_(std::setlocale(LC_CTYPE, nullptr)) {
        if (std::setlocale(LC_CTYPE, name) == nullptr) {
            ADD_FAILURE() << "locale " << name << " is missing; run scripts/setup.sh";
        }
    }
    ~LocaleScope() { std::setlocale(LC_CTYPE, previous_.c_str()); }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

  private:
    std::string previous_;
};

}  // namespace quorvel_test

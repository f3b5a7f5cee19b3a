#pragma once
// Helpers for the language manager tests, over the shared temporary directories and
// language files of tests/support: checked file writing, wide text, a scoped LC_CTYPE locale
// (installed, or made for the test).
// Not thread-safe; the tests set everything up on the main thread.

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <memory>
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

// Selects for the scope an LC_CTYPE locale of any name, made for the test: C.UTF-8's
// built-in data under `name`, found through LOCPATH. For names the machine has no locale
// of, such as "de_DE.UTF-8@euro" (its code, if named, must be UTF-8).
class MadeUpLocale {
  public:
    explicit MadeUpLocale(const std::string& name) {
        if (symlink("/usr/lib/locale/C.utf8", (locales / name).c_str()) != 0 ||
            setenv("LOCPATH", locales.path().c_str(), 1) != 0) {
            ADD_FAILURE() << "cannot make the locale " << name;
            return;
        }
        scope = std::make_unique<LocaleScope>(name.c_str());
    }
    // Without LOCPATH the previous locale is found again, in glibc's archive too.
    ~MadeUpLocale() {
        unsetenv("LOCPATH");
        scope.reset();
    }
    MadeUpLocale(const MadeUpLocale&) = delete;
    MadeUpLocale& operator=(const MadeUpLocale&) = delete;

  private:
    TempDir locales{"quorvel_locales"};
    std::unique_ptr<LocaleScope> scope;
};

}  // namespace quorvel_test

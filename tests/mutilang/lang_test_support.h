#pragma once
// Helpers for the language manager tests: temporary directories, language files written
// as UTF-16LE, the directory's own listing order, and a scoped LC_CTYPE locale.
// Not thread-safe; the tests set everything up on the main thread.

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "smart/smart_string.h"

namespace quorvel_test {

// A fresh directory under the system's temporary directory, removed with its content.
class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorvel_lang_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed for " << pattern;
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // Entries made unreadable by a test must not stop the removal.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
            chmod(entry.path().c_str(), 0700);
        }
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Writes `text` as UTF-16 little-endian code units, no byte-order mark added.
inline void WriteUtf16File(const std::string& path, const std::u16string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    for (char16_t unit : text) {
        std::fputc(unit & 0xFF, file);
        std::fputc(unit >> 8, file);
    }
    std::fclose(file);
}

// A language file: byte-order mark, "(display)" line, "[locale]" line, then the body.
inline std::u16string LangText(const std::u16string& display, const std::u16string& locale,
                               const std::u16string& body) {
    return u"\uFEFF(" + display + u")\r\n[" + locale + u"]\r\n{\r\n" + body + u"}\r\n";
}

// UTF-16 units as the wide text the library uses (one unit per wchar_t).
inline std::wstring Wide(const std::u16string& text) {
    return std::wstring(text.begin(), text.end());
}

inline std::wstring TextOf(const SMART_STRING_Quorvel::UNICODEstring& text) {
    return text.isNull() ? std::wstring(L"<null>") : std::wstring(text.get());
}

// Entry names of a directory in the order readdir returns them, "." and ".." left out.
inline std::vector<std::string> ListingOrder(const std::string& dir) {
    std::vector<std::string> names;
    DIR* stream = opendir(dir.c_str());
    if (stream == nullptr) {
        ADD_FAILURE() << "cannot list " << dir;
        return names;
    }
    while (dirent* entry = readdir(stream)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(stream);
    return names;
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

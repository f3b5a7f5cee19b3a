#pragma once
// Helpers for the Translator tests: a folder of language files written in one call, and
// the locale environment variables set for one scope. Not thread-safe; the tests set
// everything up on the main thread.

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/lang_files.h"
#include "support/temp_dir.h"

namespace quorvel_test {

// One language file: its file name, display name, locale name and body.
struct LangFileToWrite {
    std::string fileName;
    std::u16string locale;
    std::u16string body;
    std::u16string display = u"";
};

// A text entry of a body, on a line of its own.
inline std::u16string Entry(const std::u16string& tag, const std::u16string& text) {
    return u"  [" + tag + u"]=\"" + text + u"\"\r\n";
}

// A branch of a body holding `inner`.
inline std::u16string Branch(const std::u16string& name, const std::u16string& inner) {
    return u"  [" + name + u"]\r\n  {\r\n" + inner + u"  }\r\n";
}

// A temporary folder holding the given language files.
class LangDir {
  public:
    explicit LangDir(std::initializer_list<LangFileToWrite> files) : dir("quorvel_translator") {
        for (const LangFileToWrite& file : files) {
            Add(file);
        }
    }
    void Add(const LangFileToWrite& file) const {
        EXPECT_TRUE(
            WriteUtf16LE(dir / file.fileName, LangText(file.display, file.locale, file.body)))
            << file.fileName;
    }
    const std::string& path() const { return dir.path(); }
    std::string operator/(const std::string& name) const { return dir / name; }

  private:
    TempDir dir;
};

// Sets LANGUAGE, LC_ALL, LC_MESSAGES and LANG for the scope: those given to their values,
// the others unset; restores all four afterwards.
class LocaleEnvironment {
  public:
    LocaleEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const char* name : kNames) {
            const char* old = std::getenv(name);
            saved.emplace_back(name,
                               old != nullptr ? std::optional<std::string>(old) : std::nullopt);
            unsetenv(name);
        }
        for (const auto& [name, value] : values) {
            setenv(name, value, 1);
        }
    }
    ~LocaleEnvironment() {
        for (const auto& [name, value] : saved) {
            if (value) {
                setenv(name, value->c_str(), 1);
            } else {
                unsetenv(name);
            }
        }
    }
    LocaleEnvironment(const LocaleEnvironment&) = delete;
    LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;

  private:
    static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

}  // namespace quorvel_test

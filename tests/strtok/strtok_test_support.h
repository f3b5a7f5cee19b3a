#pragma once
// Helpers of the tokenizer tests: a scoped LC_CTYPE switch and sources that count their
// reads and report their destruction.

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include <quorvel/strtok/strtok_source.h>

namespace strtok_test {

// Switches LC_CTYPE for one scope and restores the previous locale: setlocale is
// process-wide. A missing locale is a broken set-up, so callers assert ok().
class ScopedLocale {
  public:
    explicit ScopedLocale(const char* name) : previous(std::setlocale(LC_CTYPE, nullptr)) {
        ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_CTYPE, previous.c_str()); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool ok() const { return ok_; }

  private:
    std::string previous;
    bool ok_ = false;
};

#define ASSERT_LOCALE(scoped, name) \
    ASSERT_TRUE((scoped).ok()) << "locale " << (name) << " is not installed (run the set-up)"

// Counts of what happened to a test source, kept outside it so that they can be read
// after the source has been destroyed.
struct SourceLog {
    int reads = 0;
    bool destroyed = false;
};

class CountingAnsiSource : public STRTOK_Quorvel::IStrtokAnsiSource {
  public:
    // Delivers the bytes of `text`, then 0 for ever.
    CountingAnsiSource(std::string text, SourceLog* log) : text(std::move(text)), log(log) {}
    ~CountingAnsiSource() override { log->destroyed = true; }
    char ReadChar() override {
        ++log->reads;
        return index < text.size() ? text[index++] : '\0';
    }

  private:
    std::string text;
    size_t index = 0;
    SourceLog* log;
};

class CountingUnicodeSource : public STRTOK_Quorvel::IStrtokUnicodeSource {
  public:
    CountingUnicodeSource(std::wstring text, SourceLog* log) : text(std::move(text)), log(log) {}
    ~CountingUnicodeSource() override { log->destroyed = true; }
    wchar_t ReadChar() override {
        ++log->reads;
        return index < text.size() ? text[index++] : L'\0';
    }

  private:
    std::wstring text;
    size_t index = 0;
    SourceLog* log;
};

}  // namespace strtok_test

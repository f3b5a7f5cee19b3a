#include <quorvel/platform/message_box.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <string>

#include <quorvel/platform/utf16.h>

namespace PLATFORM_Quorvel {
namespace {

// One code point in the multibyte code of the current LC_CTYPE locale at `out`: the
// bytes written, or 0 when the code lacks the character.
size_t PutInLocaleCode(char32_t point, char* out, std::mbstate_t& state) {
    size_t length = std::wcrtomb(out, static_cast<wchar_t>(point), &state);
    if (length == static_cast<size_t>(-1)) {
        state = std::mbstate_t{};
        return 0;
    }
    return length;
}

// The UTF-16 text in the multibyte code of the current LC_CTYPE locale, as the rest of
// the program writes: a character the code lacks becomes '?', a lone surrogate U+FFFD
// where the code has it and '?' where not.
std::string InLocaleCode(const wchar_t* text) {
    std::string out;
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    for (const wchar_t* p = text; *p != 0;) {
        size_t taken = 0;
        char32_t point = DecodeUtf16(p, p[1] != 0 ? 2 : 1, &taken);
        if (taken == 0) {
            point = kReplacementCharacter;
            taken = 1;
        }
        p += taken;
        size_t length = PutInLocaleCode(point, bytes, state);
        if (length == 0) {
            out += '?';
        }
        out.append(bytes, length);
    }
    size_t closing = PutInLocaleCode(0, bytes, state);  // back to the initial shift state
    if (closing > 1) {
        out.append(bytes, closing - 1);
    }
    return out;
}

// Writes "warning: <text>\n" to standard error; one line per report, never interleaved.
// Wide text goes out in the locale's code, as the program's other output does.
class StderrPresenter : public IMessagePresenter {
  public:
    int ShowWarning(const char* text) override { return Write(text); }
    int ShowWarning(const wchar_t* text) override { return Write(InLocaleCode(text).c_str()); }

  private:
    int Write(const char* text) {
        std::lock_guard<std::mutex> hold(writing);
        std::fprintf(stderr, "warning: %s\n", text);
        std::fflush(stderr);
        return 1;
    }
    std::mutex writing;
};

StderrPresenter& DefaultPresenter() {
    static StderrPresenter presenter;  // never destroyed before late reports
    return presenter;
}

std::atomic<IMessagePresenter*> installed{nullptr};

IMessagePresenter& Current() {
    IMessagePresenter* presenter = installed.load(std::memory_order_acquire);
    return presenter ? *presenter : DefaultPresenter();
}

}  // namespace

IMessagePresenter::~IMessagePresenter() = default;

IMessagePresenter* SetMessagePresenter(IMessagePresenter* presenter) {
    return installed.exchange(presenter, std::memory_order_acq_rel);
}

int ShowWarningBox(const char* text) {
    return text == nullptr ? 0 : Current().ShowWarning(text);
}
int ShowWarningBox(const wchar_t* text) {
    return text == nullptr ? 0 : Current().ShowWarning(text);
}

}  // namespace PLATFORM_Quorvel

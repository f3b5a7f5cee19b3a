#include <quorvel/platform/message_box.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace PLATFORM_Quorvel {
namespace {

// Writes "warning: <text>\n" to standard error; one line per report, never interleaved.
class StderrPresenter : public IMessagePresenter {
public:
    int ShowWarning(const char* text) override { return Write(text); }
    int ShowWarning(const wchar_t* text) override { return Write(Utf16ToUtf8(text).c_str()); }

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

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

IMessagePresenter::~IMessagePresenter() = default;

IMessagePresenter* SetMessagePresenter(IMessagePresenter* presenter) {
    return installed.exchange(presenter, std::memory_order_acq_rel);
}

int ShowWarningBox(const char* text) { return text == nullptr ? 0 : Current().ShowWarning(text); }
int ShowWarningBox(const wchar_t* text) { return text == nullptr ? 0 : Current().ShowWarning(text); }

std::string Utf16ToUtf8(const wchar_t* text) {
    std::string out;
    if (text == nullptr) {
        return out;
    }
    for (const wchar_t* p = text; *p != 0; ++p) {
        char32_t unit = static_cast<char32_t>(*p) & 0xFFFF;
        if (IsHighSurrogate(unit) && IsLowSurrogate(static_cast<char32_t>(p[1]) & 0xFFFF)) {
            char32_t low = static_cast<char32_t>(*++p) & 0xFFFF;
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace PLATFORM_Quorvel

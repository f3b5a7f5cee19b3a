#pragma once
// The one user-interface primitive of the platform layer: show a warning with one OK
// button and return once it has been dismissed. The presenter is process-wide and
// replaceable (the demonstration installs a Qt one); the default writes one line
// "warning: <text>" to standard error, wide text in the multibyte code of the current
// LC_CTYPE locale (a character the code lacks as '?'). Wide text holds UTF-16 code units;
// Utf16ToUtf8 (utf16.h, included here) gives its UTF-8 form whatever the locale.
// Thread-safety: SetMessagePresenter and the Show functions may race safely; a
// presenter must itself be callable from any thread that reports.

#include <string>

#include <quorvel/platform/utf16.h>

namespace PLATFORM_Quorvel {

class IMessagePresenter {
  public:
    virtual ~IMessagePresenter();
    // Both block until the user has dismissed the warning; the result is the
    // platform's answer (1 for the OK button).
    virtual int ShowWarning(const char* text) = 0;
    virtual int ShowWarning(const wchar_t* text) = 0;
};

// Installs a presenter (not owned; it must outlive its use). Null restores the
// standard-error presenter. Returns the previous one (null for the default).
IMessagePresenter* SetMessagePresenter(IMessagePresenter* presenter);

// A null text shows nothing and returns 0.
int ShowWarningBox(const char* text);
int ShowWarningBox(const wchar_t* text);

}  // namespace PLATFORM_Quorvel

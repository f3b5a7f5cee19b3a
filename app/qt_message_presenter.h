#pragma once
// The platform's warning box drawn with Qt: a modal QMessageBox with the warning icon,
// one OK button and an empty title. Installed by the process entry for the lifetime of
// its QApplication (ScopedMessagePresenter).
// Thread-safety: a report from another thread is shown on the application's thread
// and its caller waits until the box is dismissed.

#include <QString>

#include <quorvel/platform/message_box.h>

namespace APP_Quorvel {

class QtMessagePresenter : public PLATFORM_Quorvel::IMessagePresenter {
  public:
    int ShowWarning(const char* text) override;     // decoded under the current locale
    int ShowWarning(const wchar_t* text) override;  // UTF-16 units

  private:
    int Present(const QString& text);
};

// Installs a presenter for its own lifetime and puts the previous one back afterwards.
class ScopedMessagePresenter {
  public:
    explicit ScopedMessagePresenter(PLATFORM_Quorvel::IMessagePresenter* presenter)
        : previous(PLATFORM_Quorvel::SetMessagePresenter(presenter)) {}
    ~ScopedMessagePresenter() { PLATFORM_Quorvel::SetMessagePresenter(previous); }
    ScopedMessagePresenter(const ScopedMessagePresenter&) = delete;
    ScopedMessagePresenter& operator=(const ScopedMessagePresenter&) = delete;

  private:
    PLATFORM_Quorvel::IMessagePresenter* previous;
};

// Shows an exception's text in a modal box (critical icon, OK, empty title); the
// process entry's last resort.
void ShowExceptionBox(const QString& text);

}  // namespace APP_Quorvel

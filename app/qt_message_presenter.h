#pragma once
// The platform's warning box drawn with Qt: a modal QMessageBox with the warning icon,
// one OK button and an empty title. Installed by the process entry for the lifetime of
// its QApplication (ScopedMessagePresenter).
//
// Reports are gathered instead of flooding the user with boxes: a report joins the box
// that is waiting to be shown, so everything reported during one user action (or
// during start-up, before the message loop runs) appears together in one box, one line
// per report, in the order of arrival. Reports that arrive while a box is open come in
// the next box once it is dismissed. None is dropped: lines still waiting when the
// presenter goes are shown then (or written to standard error without an application).
//
// On the application's thread ShowWarning returns at once (the box follows when control
// is back in the message loop); another thread waits until the box holding its report
// has been dismissed. Make the presenter on the application's thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <quorvel/platform/message_box.h>

namespace APP_Quorvel {

class QtMessagePresenter : public PLATFORM_Quorvel::IMessagePresenter {
  public:
    QtMessagePresenter() = default;
    ~QtMessagePresenter() override;
    QtMessagePresenter(const QtMessagePresenter&) = delete;
    QtMessagePresenter& operator=(const QtMessagePresenter&) = delete;

    int ShowWarning(const char* text) override;     // decoded under the current locale
    int ShowWarning(const wchar_t* text) override;  // UTF-16 units

  private:
    int Present(const QString& text);
    // Application thread: shows the waiting lines in one box, again until none wait.
    void ShowPending();
    QStringList TakePending();

    QObject context;  // receives the queued ShowPending; its going cancels it
    std::mutex mutex;
    std::condition_variable dismissed;
    QStringList pending;
    bool showQueued = false;     // a ShowPending is queued or running
    std::uint64_t received = 0;  // reports taken in
    std::uint64_t taken = 0;     // reports put into a box
    std::uint64_t answered = 0;  // reports whose box has been dismissed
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

#pragma once
// The application object of the demonstration: a QApplication that does not let an
// exception unwind through Qt's event delivery. An exception thrown by a window's
// handler is shown in a message box (what() of a std::exception, else an empty text)
// and the message loop ends, so the process ends normally. GUI thread only.

#include <QApplication>
#include <exception>

namespace APP_Quorvel {

class QuorvelApplication : public QApplication {
  public:
    QuorvelApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows `failure` in a modal box: its what() decoded under the current locale when
    // it is a std::exception, otherwise an empty text.
    static void ShowException(const std::exception_ptr& failure);
};

}  // namespace APP_Quorvel

#include "app/quorvel_application.h"

#include <QString>

#include "app/qstring_conv.h"
#include "app/qt_message_presenter.h"

namespace APP_Quorvel {

bool QuorvelApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Unwinding further would cross Qt's and the C event dispatcher's frames.
        ShowException(std::current_exception());
        exit(0);
        return false;
    }
}

void QuorvelApplication::ShowException(const std::exception_ptr& failure) {
    QString text;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& known) {
        text = MBToQString(known.what());
    } catch (...) {
        // Nothing to say about an exception of an unknown kind.
    }
    ShowExceptionBox(text);
}

}  // namespace APP_Quorvel

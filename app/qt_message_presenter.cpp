#include "app/qt_message_presenter.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <cstdio>

#include "app/qstring_conv.h"

namespace APP_Quorvel {
namespace {

int ShowBox(QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, QString(), text, QMessageBox::Ok);
    box.exec();
    return 1;  // the only button: OK
}

}  // namespace

int QtMessagePresenter::ShowWarning(const char* text) {
    return Present(MBToQString(text));
}

int QtMessagePresenter::ShowWarning(const wchar_t* text) {
    return Present(UnicodeToQString(text));
}

int QtMessagePresenter::Present(const QString& text) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        // No application to draw with: the report still reaches the user.
        std::fprintf(stderr, "warning: %s\n", text.toUtf8().constData());
        return 1;
    }
    if (QThread::currentThread() == app->thread()) {
        return ShowBox(QMessageBox::Warning, text);
    }
    int answer = 0;
    QMetaObject::invokeMethod(
        app, [&answer, &text] { answer = ShowBox(QMessageBox::Warning, text); },
        Qt::BlockingQueuedConnection);
    return answer;
}

void ShowExceptionBox(const QString& text) {
    ShowBox(QMessageBox::Critical, text);
}

}  // namespace APP_Quorvel

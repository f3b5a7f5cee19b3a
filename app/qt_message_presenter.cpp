/*
 * Gathers warning reports from any thread and shows them in as few modal boxes as possible.
 * Present appends to pending under the mutex and queues at most one ShowPending on context,
 * guarded by showQueued. ShowPending keeps taking everything waiting and showing it until nothing
 * is left. Three counters pair each report with its box: received counts reports taken in, taken
 * counts those put into a box, and answered counts those whose box was closed. Threads other than
 * the application's wait on dismissed until answered covers their ticket.
 */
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
    box.setTextFormat(Qt::PlainText);  // a report is never read as markup
    box.exec();
    return 1;  // the only button: OK
}

void WriteToStderr(const QString& text) {
    std::fprintf(stderr, "warning: %s\n", text.toUtf8().constData());
}

bool OnApplicationThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    // With no application, this is never the application's thread.
    return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace

QtMessagePresenter::~QtMessagePresenter() {
    const QStringList left = TakePending();
    if (left.isEmpty()) {
        return;
    }
    // A box needs the application's thread and a running application. Otherwise each leftover line
    // goes to standard error.
    if (OnApplicationThread() && !QCoreApplication::closingDown()) {
        ShowBox(QMessageBox::Warning, left.join(u'\n'));
    } else {
        for (const QString& line : left) {
            WriteToStderr(line);
        }
    }
}

int QtMessagePresenter::ShowWarning(const char* text) {
    return Present(MBToQString(text));
}

int QtMessagePresenter::ShowWarning(const wchar_t* text) {
    return Present(UnicodeToQString(text));
}

int QtMessagePresenter::Present(const QString& text) {
    if (QCoreApplication::instance() == nullptr) {
        WriteToStderr(text);  // no application to draw with: the report still reaches the user
        return 1;
    }
    std::unique_lock<std::mutex> hold(mutex);
    pending << text;
    // Each report gets a ticket. If received was 2, this report gets 3, and a waiting thread wakes
    // only once answered reaches 3.
    const std::uint64_t ticket = ++received;
    if (!showQueued) {
        showQueued = true;
        QMetaObject::invokeMethod(
            &context, [this] { ShowPending(); }, Qt::QueuedConnection);
    }
    // The application's thread must not wait, because it is the one that shows the box.
    if (!OnApplicationThread()) {
        dismissed.wait(hold, [this, ticket] { return answered >= ticket; });
    }
    return 1;  // the only button: OK
}

QStringList QtMessagePresenter::TakePending() {
    std::lock_guard<std::mutex> hold(mutex);
    QStringList lines;
    lines.swap(pending);
    // Every report counted so far is in the lines returned, so taken marks how far a box reaches.
    taken = received;
    return lines;
}

void QtMessagePresenter::ShowPending() {
    for (;;) {
        const QStringList lines = TakePending();
        if (!lines.isEmpty()) {
            ShowBox(QMessageBox::Warning, lines.join(u'\n'));
        }
        // The lock is taken only after ShowBox, so other threads can add reports while the box is
        // open.
        std::lock_guard<std::mutex> hold(mutex);
        answered = taken;
        dismissed.notify_all();
        // Reports that came in while the box was open cause another pass.
        if (pending.isEmpty()) {
            showQueued = false;
            return;
        }
    }
}

void ShowExceptionBox(const QString& text) {
    ShowBox(QMessageBox::Critical, text);
}

}  // namespace APP_Quorvel

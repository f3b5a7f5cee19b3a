// The application object: an exception thrown by an event handler is shown in a box
// and ends the message loop with 0 instead of unwinding through Qt.

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <stdexcept>

#include "app/quorvel_application.h"

namespace {

class Thrower : public QObject {
  public:
    explicit Thrower(std::function<void()> fail) : fail(std::move(fail)) {}
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) {
            fail();
        }
        return QObject::event(event);
    }

  private:
    std::function<void()> fail;
};

}  // namespace

class ApplicationTest : public QObject {
    Q_OBJECT

  private slots:
    void escapingExceptionIsShownAndEndsLoop_data();
    void escapingExceptionIsShownAndEndsLoop();
};

void ApplicationTest::escapingExceptionIsShownAndEndsLoop_data() {
    QTest::addColumn<bool>("standard");
    QTest::addColumn<QString>("expected");
    QTest::newRow("std::exception: its what()") << true << "broken handler";
    QTest::newRow("anything else: empty text") << false << "";
}

void ApplicationTest::escapingExceptionIsShownAndEndsLoop() {
    QFETCH(bool, standard);
    QFETCH(QString, expected);
    Thrower thrower([standard] {
        if (standard) {
            throw std::runtime_error("broken handler");
        }
        throw 7;
    });
    bool shown = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text = QStringLiteral("<none>");
    QString title = QStringLiteral("<none>");
    QTimer dismisser;  // fires inside the box's own loop
    connect(&dismisser, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = true;
            icon = box->icon();
            text = box->text();
            title = box->windowTitle();
            box->button(QMessageBox::Ok)->click();
            dismisser.stop();
        }
    });
    dismisser.start(10);
    QTimer::singleShot(60000, [] { QCoreApplication::exit(1); });  // never hang the run

    QWidget mainWindow;  // stays open: closing the box is not closing the last window
    mainWindow.show();
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(shown);
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(text, expected);
    QCOMPARE(title, QString());
}

int main(int argc, char** argv) {
    APP_Quorvel::QuorvelApplication app(argc, argv);
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "application_test.moc"

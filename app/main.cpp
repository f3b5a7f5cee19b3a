// The process entry of the demonstration: the command line (--help, --version,
// --lang-dir DIR), the main window, then the hidden language chooser, then the message
// loop. Reports of the library appear in Qt message boxes. An exception that escapes is
// shown in a box and the process still ends with 0.

#include <exception>

#include "app/command_line.h"
#include "app/qt_message_presenter.h"
#include "app/quorvel_application.h"
#include "app/unit1.h"
#include "app/unit2.h"

namespace {

void RunApplication(const QString& langDir) {
    Form1 = new TForm1(langDir);
    Form2 = new TForm2;
    Form1->show();
    QApplication::exec();
}

// Windows go in the reverse order of their making; the globals never dangle.
void DestroyWindows() {
    delete Form2;
    Form2 = nullptr;
    delete Form1;
    Form1 = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("quorvel_demo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    const APP_Quorvel::CommandLine info =
        APP_Quorvel::ReadCommandLine(APP_Quorvel::Arguments(argc, argv), true);
    if (info.done) {
        return info.exitCode;
    }
    APP_Quorvel::QuorvelApplication app(argc, argv);
    const APP_Quorvel::CommandLine options = APP_Quorvel::ReadCommandLine(app.arguments());
    if (options.done) {
        return options.exitCode;
    }
    APP_Quorvel::QtMessagePresenter presenter;
    APP_Quorvel::ScopedMessagePresenter installed(&presenter);
    try {
        RunApplication(options.langDir);
    } catch (...) {
        APP_Quorvel::QuorvelApplication::ShowException(std::current_exception());
    }
    DestroyWindows();
    return 0;
}

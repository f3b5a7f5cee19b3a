// The process entry of the demonstration: the main window, then the hidden language
// chooser, then the message loop. Reports of the library appear in Qt message boxes.
// An exception that escapes is shown in a box and the process still ends with 0.

#include <exception>

#include "app/qt_message_presenter.h"
#include "app/quorvel_application.h"
#include "app/unit1.h"
#include "app/unit2.h"

namespace {

void RunApplication() {
    Form1 = new TForm1;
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
    APP_Quorvel::QuorvelApplication app(argc, argv);
    APP_Quorvel::QtMessagePresenter presenter;
    APP_Quorvel::ScopedMessagePresenter installed(&presenter);
    try {
        RunApplication();
    } catch (...) {
        APP_Quorvel::QuorvelApplication::ShowException(std::current_exception());
    }
    DestroyWindows();
    return 0;
}

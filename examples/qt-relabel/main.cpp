// qt-relabel: a window whose texts follow the language chosen in its Language menu.
// Every caption comes by tag from a quorvel::Translator; choosing a language switches it,
// and its on_change relabels the window at once.

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <system_error>
#include <utility>

#include <quorvel/qt.h>
#include <quorvel/translator.h>

namespace {

class RelabelWindow : public QMainWindow {
  public:
    explicit RelabelWindow(quorvel::Translator translator) : lang(std::move(translator)) {
        setCentralWidget(greeting);
        languageMenu = menuBar()->addMenu(QString());
        for (const quorvel::Language& language : lang.languages()) {
            QAction* choose = languageMenu->addAction(QString::fromStdString(language.name));
            connect(choose, &QAction::triggered, this,
                    [this, code = language.code] { lang.use(code); });
        }
        languageMenu->addSeparator();
        quit = languageMenu->addAction(QString(), qApp, &QCoreApplication::quit);
        lang.on_change([this](const quorvel::Language&) { Relabel(); });
        Relabel();
    }

  private:
    void Relabel() {
        setWindowTitle(quorvel::tr(lang, "Window"));
        greeting->setText(quorvel::tr(lang, "Greeting"));
        languageMenu->setTitle(quorvel::tr(lang, "Language"));
        quit->setText(quorvel::tr(lang, "Quit"));
    }

    quorvel::Translator lang;
    QLabel* greeting = new QLabel(this);
    QMenu* languageMenu = nullptr;
    QAction* quit = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The language files beside the program; the user's LANGUAGE, LC_ALL, LC_MESSAGES or
    // LANG chooses among them, English where a text is missing.
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/lang");
    quorvel::Translator translator;  // without the folder: every caption is its tag
    try {
        translator = quorvel::Translator::open(dir.toStdString());
    } catch (const std::system_error& error) {
        qWarning("qt-relabel: %s", error.what());
    }
    RelabelWindow window(std::move(translator));
    window.resize(360, 120);
    window.show();
    return QApplication::exec();
}

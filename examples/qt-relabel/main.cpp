// qt-relabel: a window whose texts follow the language chosen in its Language menu.
// Every caption is fetched by tag from the language manager; choosing a language loads
// its file and relabels the window at once.

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <clocale>
#include <string>
#include <vector>

#include <quorvel/mutilang/muti_lang_base.h>

using namespace MUTILANG_Quorvel;
using SMART_STRING_Quorvel::MBstring;
using SMART_STRING_Quorvel::UNICODEstring;

namespace {

// The library's wide texts hold UTF-16 code units, one per wchar_t.
QString ToQString(const UNICODEstring& text) {
    QString result;
    for (const wchar_t* unit = text.get(); unit != nullptr && *unit != 0; ++unit) {
        result.append(QChar(static_cast<char16_t>(*unit)));
    }
    return result;
}

struct Language {
    std::string path;
    QString name;
};

// Collects the languages the last directory scan recorded, in the directory's order.
class LanguageList : public GetLang {
public:
    void OnLang(MBstring path, UNICODEstring /*locale*/, UNICODEstring name) override {
        languages.push_back({path.get(), ToQString(name)});
    }
    std::vector<Language> languages;
};

class RelabelWindow : public QMainWindow {
public:
    explicit RelabelWindow(MutiLang_Ptr manager) : lang(std::move(manager)) {
        setCentralWidget(greeting);
        languageMenu = menuBar()->addMenu(QString());
        auto* list = new LanguageList;
        SMART_PTR_Quorvel::Smart_Ptr<GetLang> receiver(list);  // owns the list
        lang->EnumLang(receiver);
        for (const Language& language : list->languages) {
            QAction* choose = languageMenu->addAction(language.name);
            connect(choose, &QAction::triggered, this, [this, path = language.path] {
                lang->LoadLangFile(path.c_str());
                Relabel();
            });
        }
        languageMenu->addSeparator();
        quit = languageMenu->addAction(QString(), qApp, &QCoreApplication::quit);
        Relabel();
    }
    // The manager's handle may throw from its destructor; a widget's must not.
    ~RelabelWindow() noexcept override = default;

private:
    QString Text(const wchar_t* tag) { return ToQString(lang->GetText(tag)); }

    void Relabel() {
        setWindowTitle(Text(L"Window"));
        greeting->setText(Text(L"Greeting"));
        languageMenu->setTitle(Text(L"Language"));
        quit->setText(Text(L"Quit"));
    }

    MutiLang_Ptr lang;
    QLabel* greeting = new QLabel(this);
    QMenu* languageMenu = nullptr;
    QAction* quit = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The library converts under LC_CTYPE: the user's locale (Qt's application object
    // takes it on Linux too; saying so keeps the program right on its own).
    std::setlocale(LC_ALL, "");

    MutiLang_Ptr lang(CreateMutiLang());
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/lang");
    lang->SetLangPath(QFile::encodeName(dir).constData());  // the locale's choice, or English

    RelabelWindow window(lang);
    window.resize(360, 120);
    window.show();
    return QApplication::exec();
}

/*
 * Builds the main window, makes the language manager and points it at the language folder. It then
 * lets the locale in force pick Qt's texts and fonts, and labels the widgets by tag. BuildDesign
 * must run before FollowLanguage and SetCaptions, since both use the widgets it makes. The chooser
 * calls FollowLanguage and SetCaptions again whenever the language changes. GetMBText and
 * LangDirectoryPath are shared helpers.
 */
#include "app/unit1.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/language_fonts.h"
#include "app/qstring_conv.h"
#include "app/unit2.h"

TForm1* Form1 = nullptr;

namespace {

// The platform's sans-serif face at a pixel height.
QFont SansSerif(int pixelHeight) {
    // The family name and the style hint together let Qt resolve the platform's sans-serif face.
    QFont font(QStringLiteral("sans-serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    return font;
}

QString TextOf(MUTILANG_Quorvel::MutiLang_Ptr& lang, const wchar_t* tag) {
    // A null text from GetMBText gives an empty string.
    return APP_Quorvel::MBToQString(GetMBText(lang, tag).get());
}

}  // namespace

SMART_STRING_Quorvel::MBstring GetMBText(MUTILANG_Quorvel::MutiLang_Ptr& lang, const wchar_t* tag) {
    SMART_STRING_Quorvel::UNICODEstring text = lang->GetText(tag);
    return lang->ToMBstring(text);
}

std::string LangDirectoryPath() {
    // getcwd with a null buffer allocates the name with malloc, so it is released with std::free.
    std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    if (!cwd) {
        return "lang";
    }
    return std::string(cwd.get()) + "/lang";
}

TForm1::TForm1(QWidget* owner) : TForm1(QString(), owner) {}

TForm1::TForm1(const QString& langDir, QWidget* owner) : QMainWindow(owner) {
    BuildDesign();
    lang = MUTILANG_Quorvel::MutiLang_Ptr(MUTILANG_Quorvel::CreateMutiLang());
    std::string path = LangDirectoryPath();
    if (!langDir.isEmpty()) {
        // A relative name is resolved against the working directory now and put in the file
        // system's encoding. For example, "../langs" run from /work/app gives "/work/langs".
        path = QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(langDir)))
                   .toStdString();
        // The chooser rescans the same absolute folder; without --lang-dir it keeps the relative
        // "lang".
        chooserDir = path;
    }
    // LC_CTYPE is taken from the environment first, because LocaleInForce reads it back and
    // MBToQString decodes the captions under it.
    std::setlocale(LC_CTYPE, "");
    lang->SetLangPath(path.c_str());
    // If no language file fits, the locale name is empty. Qt's texts then stay English and only
    // "sans-serif" is used.
    FollowLanguage(LocaleInForce(lang, std::setlocale(LC_CTYPE, nullptr)));
    SetCaptions();
}

void TForm1::FollowLanguage(const QString& localeName) {
    qtTexts.Follow(localeName);
    const QStringList families = APP_Quorvel::FamiliesFor(localeName);
    // The application font reaches message boxes, which have no parent window.
    QFont appFont = QApplication::font();  // message boxes
    appFont.setFamilies(families);
    QApplication::setFont(appFont);
    APP_Quorvel::UseFamilies(this, families);
    APP_Quorvel::UseFamilies(Memo1, families);
    APP_Quorvel::UseFamilies(File1, families);  // a popup: it does not take the window's font
    // Form2 is still null during the constructor, since the process entry makes Form1 first. The
    // chooser then takes the families from the application font when it is built.
    if (Form2 != nullptr) {
        APP_Quorvel::UseFamilies(Form2, families);
    }
}

// `lang` is a member: it is released here, before the window and its components go.
TForm1::~TForm1() noexcept = default;

void TForm1::BuildDesign() {
    setObjectName(QStringLiteral("Form1"));
    setGeometry(192, 114, 544, 375);
    setWindowTitle(QStringLiteral("Form1"));
    setFont(SansSerif(11));

    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    setMenuBar(MainMenu1);
    File1 = MainMenu1->addMenu(QStringLiteral("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    Open1 = File1->addAction(QStringLiteral("&Open"));
    Open1->setObjectName(QStringLiteral("Open1"));
    Exit1 = File1->addAction(QStringLiteral("E&xit"));
    Exit1->setObjectName(QStringLiteral("Exit1"));
    connect(Open1, &QAction::triggered, this, &TForm1::Open1Click);
    connect(Exit1, &QAction::triggered, this, &TForm1::Exit1Click);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setFont(SansSerif(32));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setPlainText(QStringLiteral("Memo1"));
    setCentralWidget(Memo1);
}

void TForm1::SetCaptions() {
    setWindowTitle(TextOf(lang, L"Form1->Caption"));
    File1->setTitle(TextOf(lang, L"&File"));
    Open1->setText(TextOf(lang, L"&Open"));
    Exit1->setText(TextOf(lang, L"E&xit"));
    // Clearing first makes the tag's text replace the memo's content instead of adding to it.
    Memo1->clear();
    Memo1->appendPlainText(TextOf(lang, L"Memo1"));
}

void TForm1::Open1Click() {
    if (Form2 == nullptr) {
        return;  // no chooser made (the process entry always makes one)
    }
    // chooserDir is "lang" unless --lang-dir gave an absolute folder.
    SMART_STRING_Quorvel::MBstring dir(chooserDir.c_str());
    Form2->ShowChooser(dir, lang);
}

void TForm1::Exit1Click() {
    close();
}

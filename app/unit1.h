#pragma once
// Unit1: the main window of the demonstration. It makes the process's language
// manager, lets it choose the language fitting the user's locale from ./lang (or the
// folder given by --lang-dir), and takes its caption, menu captions and text line from
// the manager by tag. Qt's own texts follow the language in force. File/Open shows
// the language chooser (Unit2). Runs on the GUI thread only.

#include <QMainWindow>
#include <QString>
#include <string>

#include "app/qt_translations.h"

#include <quorvel/mutilang/muti_lang_base.h>
#include <quorvel/smart/smart_string.h>

class QAction;
class QMenu;
class QMenuBar;
class QPlainTextEdit;

class TForm1 : public QMainWindow {
    Q_OBJECT

  public:
    explicit TForm1(QWidget* owner = nullptr);
    // Takes the languages from `langDir` instead of lang under the working directory; a
    // relative name is made absolute now, and the chooser rescans the same folder.
    // An empty name is the default.
    explicit TForm1(const QString& langDir, QWidget* owner = nullptr);
    // Releases `lang`, then the window. Never throws: Qt destroys windows from noexcept code.
    ~TForm1() noexcept override;

    // Relabels the window from the manager: caption, File, Open, Exit, the memo's line.
    void SetCaptions();

    void Open1Click();  // shows the chooser on the relative directory "lang"
    void Exit1Click();  // closes the window, which ends the application

    // Qt's own texts in the language of the locale name `localeName` (English: Qt's own),
    // and fonts with that language's letter shapes for both windows and the message boxes.
    void FollowLanguage(const QString& localeName);

    QPlainTextEdit* Memo1;
    QMenuBar* MainMenu1;
    QMenu* File1;
    QAction* Open1;
    QAction* Exit1;

    MUTILANG_Quorvel::MutiLang_Ptr lang;

    // The directory File/Open gives the chooser: "lang", or the --lang-dir folder.
    std::string chooserDir = "lang";

  private:
    void BuildDesign();

    APP_Quorvel::QtTranslations qtTexts;
};

// The text of `tag` in the current locale's multibyte code; null after a report when
// the tag is missing or the text cannot be converted.
SMART_STRING_Quorvel::MBstring GetMBText(MUTILANG_Quorvel::MutiLang_Ptr& lang, const wchar_t* tag);

// The language directory of the process: the working directory followed by "/lang",
// or the relative name "lang" when the working directory cannot be read.
std::string LangDirectoryPath();

extern TForm1* Form1;

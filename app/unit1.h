#pragma once
// Unit1: the main window of the demonstration. It makes the process's language
// manager, lets it choose the language fitting the user's locale from ./lang, and takes
// its caption, menu captions and text line from the manager by tag. File/Open shows
// the language chooser (Unit2). Runs on the GUI thread only.

#include <QMainWindow>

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
    // Releases `lang`, then the window. Never throws: Qt destroys windows from noexcept code.
    ~TForm1() noexcept override;

    // Relabels the window from the manager: caption, File, Open, Exit, the memo's line.
    void SetCaptions();

    void Open1Click();  // shows the chooser on the relative directory "lang"
    void Exit1Click();  // closes the window, which ends the application

    QPlainTextEdit* Memo1;
    QMenuBar* MainMenu1;
    QMenu* File1;
    QAction* Open1;
    QAction* Exit1;

    MUTILANG_Quorvel::MutiLang_Ptr lang;

  private:
    void BuildDesign();
};

// The text of `tag` in the current locale's multibyte code; null after a report when
// the tag is missing or the text cannot be converted.
SMART_STRING_Quorvel::MBstring GetMBText(MUTILANG_Quorvel::MutiLang_Ptr& lang, const wchar_t* tag);

// The language directory of the process: the working directory followed by "/lang",
// or the relative name "lang" when the working directory cannot be read.
std::string LangDirectoryPath();

extern TForm1* Form1;

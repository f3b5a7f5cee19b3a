#pragma once
// Unit2: the language chooser. Shown modelessly by the main window's File/Open, it lists
// every language the shared manager recorded, by display name; a click, or a change of
// the selected row by keyboard (arrows, Home/End, Page Up/Down, type-ahead), switches
// LC_CTYPE and the loaded language at once and relabels both windows; a double-click is
// a click and OK. OK keeps the switch; Cancel, Escape or the close box go back to the
// language fitting the locale saved when the chooser was shown. On showing, the row of
// the language in force is the current row. Below the buttons, a status line counts the
// languages listed ("6 languages"), a plural message of the language in force taken
// through quorvel::Translator. Runs on the GUI thread only.

#include <QDialog>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include <quorvel/mutilang/muti_lang_base.h>
#include <quorvel/smart/smart_ptr.h>
#include <quorvel/smart/smart_string.h>
#include <quorvel/translator.h>

class QCloseEvent;
class QLabel;
class QListWidget;
class QPushButton;
class QResizeEvent;

// One record per row of the chooser, owned by the list, in the rows' order.
using LangRecordList = std::vector<std::unique_ptr<MUTILANG_Quorvel::LangFileInf>>;

class TForm2 : public QDialog {
    Q_OBJECT

  public:
    explicit TForm2(QWidget* owner = nullptr);
    ~TForm2() noexcept override;

    // Refills the list from `mainLang`, saves the current LC_CTYPE name, shows the
    // window without making it modal and relabels it.
    void ShowChooser(SMART_STRING_Quorvel::MBstring dir, MUTILANG_Quorvel::MutiLang_Ptr& mainLang);
    void SetCaptions();

    void ListBox1Click();  // switches to the selected row's language; nothing without one
    void BitBtn1Click();   // OK: hides, keeping the switch
    void BitBtn2Click();   // Cancel: closes, which reverts the switch in FormClose
    void FormClose();      // restores the saved locale, rescans langDir, relabels Form1

    QListWidget* ListBox1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QLabel* StatusLine = nullptr;  // "6 languages": the rows counted in the language in force

    // Destroyed in reverse order: lang, savedLocale, records, langDir.
    // (loadedPath, below them, is the chooser's own bookkeeping.)
    SMART_STRING_Quorvel::MBstring langDir;
    SMART_PTR_Quorvel::Smart_Ptr<LangRecordList> records;
    QString savedLocale;  // LC_CTYPE name, Latin-1 so that any byte string survives
    MUTILANG_Quorvel::MutiLang_Ptr lang;

  protected:
    void closeEvent(QCloseEvent* event) override;
    // The list box stays aligned to the top, as wide as the window.
    void resizeEvent(QResizeEvent* event) override;
    // Escape: the Cancel button is pressed.
    void reject() override;

  private:
    void BuildDesign();
    void RestoreSavedLocale();
    // The row of the language in force: the one a click loaded last, or else the one the
    // manager chooses for `savedLocale`; -1 when none.
    int RowInForce() const;
    // OK and Cancel keep their designed place and size as a minimum and grow to fit
    // their caption and icon; the status line goes below them, and the window grows to
    // hold them all.
    void PlaceButtons();
    // The status line below the buttons, as wide as the window allows.
    QRect StatusLineRect() const;
    // The status line's texts from langDir as it is now, in the language of `locale` (a
    // code); none when the folder cannot be read.
    void OpenStatusTexts(const std::string& locale);

    // The status line's plural message, in the language in force; no language when
    // langDir cannot be read.
    quorvel::Translator statusTexts;

    // Path of the file the last click loaded while that language is in force; empty
    // after a rescan chose the language again.
    std::string loadedPath;
};

// The locale name of the language the manager's last scan chose for the C runtime's
// LC_CTYPE name `ctypeName`; empty when it chose none.
QString LocaleInForce(MUTILANG_Quorvel::MutiLang_Ptr& lang, const char* ctypeName);

// The row the manager's scan chooses for the locale `ctypeName`, by the manager's own
// rule (quorvel/mutilang/lang_choice.h) over `records` in their order; -1 without one.
int FittingRow(const LangRecordList& records, const std::wstring& ctypeName);

// Receiver of the manager's enumeration that fills the chooser: one record and one row
// per language, the display name converted under the language's own locale.
class ListLang : public MUTILANG_Quorvel::GetLang {
  public:
    ListLang(SMART_PTR_Quorvel::Smart_Ptr<LangRecordList> records, QListWidget* listBox)
        : records(std::move(records)), listBox(listBox) {}
    ~ListLang() noexcept override = default;

    void OnLang(SMART_STRING_Quorvel::MBstring path, SMART_STRING_Quorvel::UNICODEstring locale,
                SMART_STRING_Quorvel::UNICODEstring name) override;

  private:
    SMART_PTR_Quorvel::Smart_Ptr<LangRecordList> records;
    QListWidget* listBox;  // not owned
};

extern TForm2* Form2;

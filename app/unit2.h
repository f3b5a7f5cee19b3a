#pragma once
// Unit2: the language chooser. Shown modelessly by the main window's File/Open, it lists
// every language the shared manager recorded, by display name; a click switches
// LC_CTYPE and the loaded language at once and relabels both windows. OK keeps the
// switch; Cancel, Escape or the close box go back to the language fitting the locale
// saved when the chooser was shown. Runs on the GUI thread only.

#include <QDialog>
#include <QString>
#include <memory>
#include <vector>

#include <quorvel/mutilang/muti_lang_base.h>
#include <quorvel/smart/smart_ptr.h>
#include <quorvel/smart/smart_string.h>

class QCloseEvent;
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

    // Destroyed in reverse order: lang, savedLocale, records, langDir.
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
};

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

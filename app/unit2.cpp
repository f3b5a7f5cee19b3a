#include "app/unit2.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <algorithm>
#include <clocale>
#include <functional>
#include <system_error>

#include <quorvel/mutilang/lang_choice.h>

#include "app/language_fonts.h"
#include "app/qstring_conv.h"
#include "app/unit1.h"

TForm2* Form2 = nullptr;

namespace {

constexpr int kListBoxHeight = 273;
constexpr QRect kOkButton{144, 296, 75, 25};
constexpr QRect kCancelButton{312, 296, 75, 25};
constexpr int kButtonGap = 8;        // between grown buttons, and to the window's edge
constexpr int kStatusLineTop = 336;  // unless grown buttons push it down
// The plural message of the status line: [one], [other], ... with {0} for the count.
constexpr const char* kLanguagesTag = "Form2->Languages";

// The list box of the chooser: reports a change of the selected row made by a key
// (arrows, Home/End, Page Up/Down, type-ahead), which the design's list box treats as
// a click. Mouse clicks come through itemClicked as before.
class ChooserListBox : public QListWidget {
  public:
    using QListWidget::QListWidget;
    std::function<void()> onKeyboardSelection;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        const QList<QListWidgetItem*> before = selectedItems();
        QListWidget::keyPressEvent(event);
        if (selectedItems() != before && onKeyboardSelection) {
            onKeyboardSelection();
        }
    }
};

// `rect` moved right to at least `minLeft` and grown to fit `button`'s caption and icon.
QRect GrownButton(const QPushButton* button, QRect rect, int minLeft) {
    const QSize hint = button->sizeHint();
    rect.moveLeft(std::max(rect.left(), minLeft));
    rect.setWidth(std::max(rect.width(), hint.width()));
    rect.setHeight(std::max(rect.height(), hint.height()));
    return rect;
}

// A record holding shared copies of the enumerated strings.
std::unique_ptr<MUTILANG_Quorvel::LangFileInf> MakeRecord(
    const SMART_STRING_Quorvel::MBstring& path, const SMART_STRING_Quorvel::UNICODEstring& locale,
    const SMART_STRING_Quorvel::UNICODEstring& name) {
    auto record = std::make_unique<MUTILANG_Quorvel::LangFileInf>();
    record->path = path;
    record->locale = locale;
    record->name = name;
    return record;
}

// Receiver of the manager's enumeration that only copies the records.
class CollectLang : public MUTILANG_Quorvel::GetLang {
  public:
    explicit CollectLang(LangRecordList& records) : records(records) {}
    void OnLang(SMART_STRING_Quorvel::MBstring path, SMART_STRING_Quorvel::UNICODEstring locale,
                SMART_STRING_Quorvel::UNICODEstring name) override {
        records.push_back(MakeRecord(path, locale, name));
    }

  private:
    LangRecordList& records;
};

QString LocaleOf(const MUTILANG_Quorvel::LangFileInf& record) {
    return APP_Quorvel::UnicodeToQString(record.locale.get());
}

// Selects LC_CTYPE from a multibyte name; a null name only queries, leaving it as it is.
void SelectCtype(const SMART_STRING_Quorvel::MBstring& name) {
    std::setlocale(LC_CTYPE, name.get());
}

}  // namespace

TForm2::TForm2(QWidget* owner)
    : QDialog(owner), records(new LangRecordList), lang(MUTILANG_Quorvel::CreateMutiLang()) {
    BuildDesign();
}

TForm2::~TForm2() noexcept = default;

void TForm2::BuildDesign() {
    setObjectName(QStringLiteral("Form2"));
    setGeometry(200, 141, 520, 375);
    setWindowTitle(QStringLiteral("Form2"));
    QFont font(QStringLiteral("sans-serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    font.setFamilies(QApplication::font().families());  // the language's shapes (Unit1)
    setFont(font);
    setModal(false);
    // Closing the main window ends the program even while the chooser is shown.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* listBox = new ChooserListBox(this);
    listBox->onKeyboardSelection = [this] { ListBox1Click(); };
    ListBox1 = listBox;
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(0, 0, width(), kListBoxHeight);
    connect(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] {
        ListBox1Click();
        BitBtn1Click();
    });

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
                              QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(kOkButton);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm2::BitBtn1Click);

    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                              QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(kCancelButton);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm2::BitBtn2Click);

    setTabOrder(ListBox1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);

    StatusLine = new QLabel(this);
    StatusLine->setObjectName(QStringLiteral("StatusLine"));
    StatusLine->setGeometry(StatusLineRect());
}

void TForm2::ShowChooser(SMART_STRING_Quorvel::MBstring dir,
                         MUTILANG_Quorvel::MutiLang_Ptr& mainLang) {
    records->clear();
    ListBox1->clear();
    langDir = dir;
    savedLocale = QString::fromLatin1(std::setlocale(LC_CTYPE, nullptr));
    lang = mainLang;
    SMART_PTR_Quorvel::Smart_Ptr<MUTILANG_Quorvel::GetLang> receiver(
        new ListLang(records, ListBox1));
    lang->EnumLang(receiver);
    RestoreSavedLocale();
    // Marks the row without a click: nothing is switched.
    const int row = RowInForce();
    if (row >= 0) {
        ListBox1->setCurrentRow(row);
    }
    OpenStatusTexts(row >= 0 ? LocaleOf(*(*records)[static_cast<size_t>(row)]).toStdString()
                             : std::string(savedLocale.toLatin1().constData()));
    show();
    raise();
    ListBox1->setFocus();
    SetCaptions();
}

int TForm2::RowInForce() const {
    for (size_t i = 0; i < records->size() && !loadedPath.empty(); ++i) {
        const char* path = (*records)[i]->path.get();
        if (path != nullptr && loadedPath == path) {
            return static_cast<int>(i);
        }
    }
    return FittingRow(*records, savedLocale.toStdWString());
}

QString LocaleInForce(MUTILANG_Quorvel::MutiLang_Ptr& lang, const char* ctypeName) {
    LangRecordList records;
    SMART_PTR_Quorvel::Smart_Ptr<MUTILANG_Quorvel::GetLang> receiver(new CollectLang(records));
    lang->EnumLang(receiver);
    const int row = FittingRow(records, QString::fromLatin1(ctypeName).toStdWString());
    return row < 0 ? QString() : LocaleOf(*records[static_cast<size_t>(row)]);
}

int FittingRow(const LangRecordList& records, const std::wstring& ctypeName) {
    MUTILANG_Quorvel::LanguageChoice choice(ctypeName.c_str());
    for (const auto& record : records) {
        choice.Consider(record->locale.get());
    }
    const size_t chosen = choice.Chosen();
    return chosen == MUTILANG_Quorvel::LanguageChoice::kNone ? -1 : static_cast<int>(chosen);
}

void TForm2::SetCaptions() {
    setWindowTitle(APP_Quorvel::MBToQString(GetMBText(lang, L"Form2->Caption").get()));
    BitBtn1->setText(APP_Quorvel::UnicodeToQString(lang->GetText(L"OK").get()));
    BitBtn2->setText(APP_Quorvel::UnicodeToQString(lang->GetText(L"Cancel").get()));
    StatusLine->setText(
        statusTexts.current() == nullptr
            ? QString()
            : QString::fromStdString(statusTexts.format_plural(kLanguagesTag, ListBox1->count())));
    PlaceButtons();
}

void TForm2::OpenStatusTexts(const std::string& locale) {
    try {
        statusTexts =
            quorvel::Translator::open(langDir.isNull() ? "" : langDir.get(), {{locale}, "en"});
    } catch (const std::system_error&) {
        statusTexts = quorvel::Translator();  // no folder: no status line
    }
}

void TForm2::PlaceButtons() {
    const QRect ok = GrownButton(BitBtn1, kOkButton, 0);
    const QRect cancel = GrownButton(BitBtn2, kCancelButton, ok.right() + 1 + kButtonGap);
    BitBtn1->setGeometry(ok);
    BitBtn2->setGeometry(cancel);
    const QRect status = StatusLineRect();
    const QSize needed(cancel.right() + 1 + kButtonGap, status.bottom() + 1 + kButtonGap);
    setMinimumSize(needed);
    if (width() < needed.width() || height() < needed.height()) {
        resize(size().expandedTo(needed));
    }
    StatusLine->setGeometry(StatusLineRect());
}

QRect TForm2::StatusLineRect() const {
    const int buttonsEnd = std::max(BitBtn1->geometry().bottom(), BitBtn2->geometry().bottom());
    const int top = std::max(kStatusLineTop, buttonsEnd + 1 + kButtonGap);
    const int height = StatusLine != nullptr ? StatusLine->sizeHint().height() : 0;
    return {kButtonGap, top, std::max(0, width() - 2 * kButtonGap), height};
}

void TForm2::ListBox1Click() {
    const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    const int row = ListBox1->row(selected.front());
    if (row < 0 || static_cast<size_t>(row) >= records->size()) {
        return;  // a row without a record: the list box was changed from outside
    }
    MUTILANG_Quorvel::LangFileInf& record = *(*records)[static_cast<size_t>(row)];
    SelectCtype(lang->ToMBstring(record.locale));
    lang->LoadLangFile(record.path.get());
    statusTexts.use(LocaleOf(record).toStdString());  // none for it: the one in force stays
    loadedPath = record.path.isNull() ? std::string() : std::string(record.path.get());
    if (Form1 != nullptr) {
        Form1->FollowLanguage(LocaleOf(record));  // fonts first: the buttons fit to them
    }
    SetCaptions();
    if (Form1 != nullptr) {
        Form1->SetCaptions();
    }
}

void TForm2::BitBtn1Click() {
    hide();
}

void TForm2::BitBtn2Click() {
    close();
}

void TForm2::FormClose() {
    RestoreSavedLocale();
    if (lang->SetLangPath(langDir.get())) {
        loadedPath.clear();  // the scan chose the language again
        if (Form1 != nullptr) {
            Form1->FollowLanguage(LocaleInForce(lang, std::setlocale(LC_CTYPE, nullptr)));
        }
    }
    if (Form1 != nullptr) {
        Form1->SetCaptions();
    }
}

void TForm2::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();  // a secondary window is hidden, not destroyed
}

void TForm2::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    ListBox1->setGeometry(0, 0, width(), kListBoxHeight);
    if (StatusLine != nullptr) {
        StatusLine->setGeometry(StatusLineRect());
    }
}

void TForm2::reject() {
    BitBtn2->click();
}

void TForm2::RestoreSavedLocale() {
    const QByteArray name = savedLocale.toLatin1();
    std::setlocale(LC_CTYPE, name.constData());  // empty: the environment's default
}

void ListLang::OnLang(SMART_STRING_Quorvel::MBstring path,
                      SMART_STRING_Quorvel::UNICODEstring locale,
                      SMART_STRING_Quorvel::UNICODEstring name) {
    records->push_back(MakeRecord(path, locale, name));
    // Runs under the manager's lock; ToMBstring takes none.
    MUTILANG_Quorvel::MutiLang_Ptr& lang = Form2->lang;
    SelectCtype(lang->ToMBstring(locale));
    auto* item = new QListWidgetItem(APP_Quorvel::MBToQString(lang->ToMBstring(name).get()));
    // Each name in its own language's letter shapes; the rows then keep their height when
    // the language in force changes the list's font, so a double-click's second press
    // lands on the row of the first.
    QFont font = listBox->font();
    font.setFamilies(APP_Quorvel::FamiliesFor(LocaleOf(*records->back())));
    item->setFont(font);
    listBox->addItem(item);
}

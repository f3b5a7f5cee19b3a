#include "app/unit2.h"

#include <QCloseEvent>
#include <QFont>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <clocale>

#include "app/qstring_conv.h"
#include "app/unit1.h"

TForm2* Form2 = nullptr;

namespace {

constexpr int kListBoxHeight = 273;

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
    setFont(font);
    setModal(false);
    // Closing the main window ends the program even while the chooser is shown.
    setAttribute(Qt::WA_QuitOnClose, false);

    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(0, 0, width(), kListBoxHeight);
    connect(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
                              QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(144, 296, 75, 25);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm2::BitBtn1Click);

    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                              QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(312, 296, 75, 25);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm2::BitBtn2Click);

    setTabOrder(ListBox1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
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
    show();
    raise();
    SetCaptions();
}

void TForm2::SetCaptions() {
    setWindowTitle(APP_Quorvel::MBToQString(GetMBText(lang, L"Form2->Caption").get()));
    BitBtn1->setText(APP_Quorvel::UnicodeToQString(lang->GetText(L"OK").get()));
    BitBtn2->setText(APP_Quorvel::UnicodeToQString(lang->GetText(L"Cancel").get()));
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
    lang->SetLangPath(langDir.get());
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
    auto record = std::make_unique<MUTILANG_Quorvel::LangFileInf>();
    record->path = path;
    record->locale = locale;
    record->name = name;
    records->push_back(std::move(record));
    // Runs under the manager's lock; ToMBstring takes none.
    MUTILANG_Quorvel::MutiLang_Ptr& lang = Form2->lang;
    SelectCtype(lang->ToMBstring(locale));
    listBox->addItem(APP_Quorvel::MBToQString(lang->ToMBstring(name).get()));
}

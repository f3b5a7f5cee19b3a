// The chooser's status line: the languages listed, counted by the plural message of the
// language in force, in every shipped language and in the forms of one and of many.

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <map>
#include <memory>
#include <string>

#include "app/unit1.h"
#include "app/unit2.h"
#include "app_test_support.h"
#include "support/capture_reports.h"

using namespace quorvel_test;

namespace {

// The folder of shipped language files in the source tree, built from the QUORVEL_SOURCE_DIR
// macro.
const QString kShippedDir = QStringLiteral(QUORVEL_SOURCE_DIR "/lang");

// Copies shipped language files into the working directory's lang/.
bool CopyShipped(const ScopedWorkDir& work, const QStringList& names) {
    // Stops at the first failure. QFile::copy does not overwrite, so a name that is already in
    // lang/ makes the copy fail.
    if (!work.MakeLangDir()) {
        return false;
    }
    for (const QString& name : names) {
        if (!QFile::copy(kShippedDir + "/" + name, work.path() + "/lang/" + name)) {
            return false;
        }
    }
    return true;
}

// Clicks the row whose language file is `locale`'s.
void ClickLanguage(const QString& locale) {
    // The row number is taken to be the record's index, because the list shows the records in the
    // same order.
    for (size_t row = 0; row < Form2->records->size(); ++row) {
        const auto& record = *(*Form2->records)[row];
        if (QString::fromWCharArray(record.locale.get()) == locale) {
            QListWidgetItem* item = Form2->ListBox1->item(static_cast<int>(row));
            const QRect rect = Form2->ListBox1->visualItemRect(item);
            QTest::mouseClick(Form2->ListBox1->viewport(), Qt::LeftButton, {}, rect.center());
            return;
        }
    }
    // No record has this locale, so the failure message names it.
    QFAIL(qPrintable("no row for " + locale));
}

QString Status() {
    return Form2->StatusLine->text();
}

}  // namespace

class StatusLineTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void countsTheShippedLanguagesInEachOfThem();
    void takesTheFormOfOneAndOfMany();

  private:
    // The windows are made only on the first call, so a second call only reopens the chooser over
    // the same Form1.
    void OpenChooser();

    std::unique_ptr<ScopedWorkDir> work;
    std::unique_ptr<ScopedEnvLocale> env;
    std::unique_ptr<CaptureReports> reports;
    std::unique_ptr<ScopedWindows> windows;
};

// Each test starts with a fresh folder, locale and report capture. The windows come later, so a
// test can change the locale or copy files before start-up reads them.
void StatusLineTest::init() {
    work = std::make_unique<ScopedWorkDir>();
    env = std::make_unique<ScopedEnvLocale>("en_US.UTF-8");
    reports = std::make_unique<CaptureReports>();
}

// Tears down in the reverse order of creation, windows first, while the folder and locale they
// used still exist.
void StatusLineTest::cleanup() {
    windows.reset();
    reports.reset();
    env.reset();
    work.reset();
}

void StatusLineTest::OpenChooser() {
    if (windows == nullptr) {
        windows = std::make_unique<ScopedWindows>();
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
    }
    Form1->Open1->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
}

void StatusLineTest::countsTheShippedLanguagesInEachOfThem() {
    const QStringList shipped =
        QDir(kShippedDir).entryList({QStringLiteral("*.lang")}, QDir::Files, QDir::Name);
    // Exactly six shipped files are expected, one for each locale in the table below.
    QCOMPARE(shipped.size(), 6);
    QVERIFY(CopyShipped(*work, shipped));
    OpenChooser();
    QCOMPARE(Status(), QStringLiteral("6 languages"));  // American English, in force
    const std::map<QString, QString> expected = {
        {"de_DE", "6 Sprachen"}, {"en_GB", "6 languages"}, {"en_US", "6 languages"},
        {"fr_FR", "6 langues"},  {"ja_JP", "6 言語"},      {"zh_TW", "6 種語言"},
    };
    // The map walks its locales in key order, from de_DE to zh_TW. After each click the status is
    // drawn in the newly chosen language. It must fit inside the form, be wide enough for its text
    // and stay clear of the OK button.
    for (const auto& [locale, status] : expected) {
        ClickLanguage(locale);
        QCOMPARE(Status(), status);
        QVERIFY(Form2->rect().contains(Form2->StatusLine->geometry()));
        QVERIFY(Form2->StatusLine->width() >=
                Form2->StatusLine->fontMetrics().horizontalAdvance(status));
        QVERIFY(!Form2->StatusLine->geometry().intersects(Form2->BitBtn1->geometry()));
    }
    // None of the switches may raise a report.
    QCOMPARE(reports->count(), size_t{0});
}

void StatusLineTest::takesTheFormOfOneAndOfMany() {
    env.reset();  // restores the environment before the next one is saved
    env = std::make_unique<ScopedEnvLocale>("fr_FR.UTF-8");
    QVERIFY(CopyShipped(*work, {"fr_FR.lang"}));
    OpenChooser();
    // With one file in the folder, French takes its singular form.
    QCOMPARE(Status(), QStringLiteral("1 langue"));
    QVERIFY(CopyShipped(*work, {"en_US.lang"}));
    QTest::mouseClick(Form2->BitBtn2, Qt::LeftButton);  // Cancel: the folder is read again
    // The chooser now sees both files, so French takes its plural form.
    OpenChooser();
    QCOMPARE(Status(), QStringLiteral("2 langues"));
    // Switching language also switches the plural rule: English gives "languages" for the same
    // count.
    ClickLanguage("en_US");
    QCOMPARE(Status(), QStringLiteral("2 languages"));
    ClickLanguage("fr_FR");
    QCOMPARE(Status(), QStringLiteral("2 langues"));
}

QTEST_MAIN(StatusLineTest)
#include "status_line_test.moc"

// The language chooser: its rows, a click that switches everything, OK that keeps the
// switch, every way of closing that reverts it, and how its captions are converted.

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <string>
#include <vector>

#include "app/unit1.h"
#include "app/unit2.h"
#include "app_test_support.h"
#include "support/capture_reports.h"

using namespace quorvel_test;

namespace {

// The languages the chooser tests use, written in this order, which is not their name order.
void WriteLanguages(const ScopedWorkDir& work) {
    QVERIFY(work.WriteLang("zh.lang", LangFileText(u"繁體中文", u"zh_TW", AllTags(u"繁體中文"))));
    QVERIFY(work.WriteLang("de.lang", LangFileText(u"Deutsch", u"de_DE", AllTags(u"Deutsch"))));
    // No display name; a locale no process locale contains.
    QVERIFY(work.WriteLang("nameless.lang", LangFileText(u"", u"xx_XX", AllTags(u"Nameless"))));
    QVERIFY(work.WriteLang("ja.lang", LangFileText(u"日本語", u"ja_JP", AllTags(u"日本語"))));
    QVERIFY(work.WriteLang("en.lang", LangFileText(u"English", u"en_US", AllTags(u"English"))));
}

// The rows the chooser must show: display names in the files' name order.
const QStringList kRowsInNameOrder{"Deutsch", "English", "日本語", "", "繁體中文"};

// Clicks the centre of the matching row through the list's viewport, so the list gets a real mouse
// press and release rather than a direct selection change.
void ClickRow(const QString& name) {
    const QList<QListWidgetItem*> items = Form2->ListBox1->findItems(name, Qt::MatchExactly);
    // Exactly one row must match; an empty name matches only the nameless row, whose display text
    // is empty.
    QCOMPARE(items.size(), 1);
    const QRect rect = Form2->ListBox1->visualItemRect(items.front());
    QTest::mouseClick(Form2->ListBox1->viewport(), Qt::LeftButton, {}, rect.center());
}

// The row's display name and the prefix of its texts (the nameless language's "Nameless").
QString RowName(int row) {
    return Form2->ListBox1->item(row)->text();
}
// The empty display name maps to "Nameless" because WriteLanguages gave that file's texts this
// prefix while leaving its display name empty.
std::u16string PrefixOf(const QString& rowName) {
    return rowName.isEmpty() ? u"Nameless" : rowName.toStdU16String();
}

QString MainCaption() {
    return Form1->windowTitle();
}
QString MainMemo() {
    return Form1->Memo1->toPlainText();
}

}  // namespace

// Each slot gets a fresh work directory, a de_DE.UTF-8 environment locale and a report capture
// from init, but no windows until Start, so a test can write or change language files before the
// windows read them.
class ChooserTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void rowsAreDisplayNamesInManagerOrder();
    void clickSwitchesLocaleAndRelabelsBothWindows();
    void rowsKeepTheirPlaceWhenTheLanguageSwitches();
    void okKeepsLanguageAndListsSameRowsAgain_data();
    void okKeepsLanguageAndListsSameRowsAgain();
    void closingRestoresSavedLanguage_data();
    void closingRestoresSavedLanguage();
    void clickWithoutSelectionDoesNothing();
    void openWhileShownRefillsAndSavesLocaleInForce();
    void closeAfterWorkingDirectoryChangedKeepsLastClick();
    void okCancelCaptionsMissingTags();
    void okCancelCaptionsBypassLocaleConversion();
    void keyboardSelectionSwitchesLikeClick_data();
    void keyboardSelectionSwitchesLikeClick();
    void keyboardSwitchThenEnterKeepsLanguage();
    void doubleClickSwitchesAndKeeps();
    void openingMarksRowInForceWithoutSwitching_data();
    void openingMarksRowInForceWithoutSwitching();
    void rowInForceFitsByWholeComponents();
    void qtOwnTextsFollowLanguage();

  private:
    // Held by unique_ptr so init can create and cleanup can destroy them around each test function
    // and each data row.
    std::unique_ptr<ScopedWorkDir> work;
    std::unique_ptr<ScopedEnvLocale> env;
    std::unique_ptr<CaptureReports> reports;
    // Stays empty until Start, because creating the windows loads the start-up language from the
    // files already written.
    std::unique_ptr<ScopedWindows> windows;

    // Pass false when the test has written its own language files; true writes the five standard
    // ones first.
    void Start(bool writeLanguages = true);
};

void ChooserTest::init() {
    work = std::make_unique<ScopedWorkDir>();
    // Every chooser test starts under de_DE.UTF-8, so Deutsch is the language in force and the
    // locale the chooser saves on opening.
    env = std::make_unique<ScopedEnvLocale>("de_DE.UTF-8");
    reports = std::make_unique<CaptureReports>();
}

void ChooserTest::cleanup() {
    // Destroyed in reverse order of creation: the windows go first, while the locale and the
    // directory they were made under still exist.
    windows.reset();
    reports.reset();
    env.reset();
    work.reset();
}

void ChooserTest::Start(bool writeLanguages) {
    if (writeLanguages) {
        WriteLanguages(*work);
    }
    // Created only after the files are written, since the start-up language is chosen here.
    windows = std::make_unique<ScopedWindows>();
    // Shown and exposed so that later mouse clicks and key presses reach a real, laid-out window.
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

void ChooserTest::rowsAreDisplayNamesInManagerOrder() {
    Start();
    // Triggering the Open action shows the chooser and fills it from the language folder.
    Form1->Open1->trigger();

    QVERIFY(Form2->isVisible());
    QCOMPARE(Rows(Form2->ListBox1), kRowsInNameOrder);
    // Five records, one per file, including the nameless language, which still gets its empty row.
    QCOMPARE(Form2->records->size(), size_t{5});
    // savedLocale holds the locale in force at opening; every way of closing other than OK returns
    // to it.
    QCOMPARE(Form2->savedLocale, QStringLiteral("de_DE.UTF-8"));
    QCOMPARE(CurrentCtype(), std::string("de_DE.UTF-8"));  // restored after the names
    // The chooser's own captions come from the language in force, German here, since opening
    // switches nothing.
    QCOMPARE(Form2->windowTitle(), Expected(u"Deutsch", u"Form2->Caption"));
    QCOMPARE(Form2->BitBtn1->text(), Expected(u"Deutsch", u"OK"));
    QCOMPARE(Form2->BitBtn2->text(), Expected(u"Deutsch", u"Cancel"));
    QCOMPARE(reports->count(), size_t{0});
}

void ChooserTest::clickSwitchesLocaleAndRelabelsBothWindows() {
    Start();
    Form1->Open1->trigger();

    // A single click switches at once: LC_CTYPE becomes the locale exactly as the file names it
    // (ja_JP, with no codeset), and both windows take the Japanese texts.
    ClickRow("日本語");
    QCOMPARE(CurrentCtype(), std::string("ja_JP"));
    QCOMPARE(MainCaption(), Expected(u"日本語", u"Form1->Caption"));
    QCOMPARE(Form1->File1->title(), Expected(u"日本語", u"&File"));
    QCOMPARE(MainMemo(), Expected(u"日本語", u"Memo1"));
    QCOMPARE(Form2->windowTitle(), Expected(u"日本語", u"Form2->Caption"));
    QCOMPARE(Form2->BitBtn2->text(), Expected(u"日本語", u"Cancel"));

    ClickRow("繁體中文");  // BIG5 this time
    QCOMPARE(CurrentCtype(), std::string("zh_TW"));
    QCOMPARE(MainCaption(), Expected(u"繁體中文", u"Form1->Caption"));
    QCOMPARE(Form2->windowTitle(), Expected(u"繁體中文", u"Form2->Caption"));
    QCOMPARE(reports->count(), size_t{0});
}

// Each row is drawn in its own language's font, so a switch that gives the list another
// font moves no row from under the mouse.
void ChooserTest::rowsKeepTheirPlaceWhenTheLanguageSwitches() {
    Start();
    Form1->Open1->trigger();
    // Waiting for exposure makes visualItemRect return laid-out rectangles rather than those of an
    // unshown list.
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    const auto rowRects = [] {
        QList<QRect> rects;
        for (int row = 0; row < Form2->ListBox1->count(); ++row) {
            rects << Form2->ListBox1->visualItemRect(Form2->ListBox1->item(row));
        }
        return rects;
    };
    const QList<QRect> before = rowRects();

    // The three switches are each compared with the layout taken under German, so a shift caused
    // by any one of the three fonts fails.
    for (const char* row : {"繁體中文", "日本語", "English"}) {
        ClickRow(QString::fromUtf8(row));
        QCOMPARE(rowRects(), before);
    }
}

void ChooserTest::okKeepsLanguageAndListsSameRowsAgain_data() {
    QTest::addColumn<bool>("byEnterKey");
    QTest::newRow("OK button") << false;
    QTest::newRow("Enter key: OK is the default button") << true;
}

// Run twice by the data: once with a mouse click on BitBtn1, once with Return, which reaches
// BitBtn1 as the dialog's default button.
void ChooserTest::okKeepsLanguageAndListsSameRowsAgain() {
    QFETCH(bool, byEnterKey);
    Start();
    Form1->Open1->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    // Captured before the switch, so the later opening shows that the row list does not depend on
    // the language in force.
    const QStringList rowsBefore = Rows(Form2->ListBox1);
    ClickRow("日本語");

    if (byEnterKey) {
        QTest::keyClick(Form2, Qt::Key_Return);
    } else {
        QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton);
    }
    // OK hides the chooser and keeps both ja_JP and the Japanese main window.
    QVERIFY(!Form2->isVisible());
    QCOMPARE(CurrentCtype(), std::string("ja_JP"));
    QCOMPARE(MainCaption(), Expected(u"日本語", u"Form1->Caption"));

    Form1->Open1->trigger();
    QCOMPARE(Rows(Form2->ListBox1), rowsBefore);
    // Reopening saves the locale now in force, so a later Cancel would return to Japanese, not to
    // German.
    QCOMPARE(Form2->savedLocale, QStringLiteral("ja_JP"));
    QCOMPARE(Form2->windowTitle(), Expected(u"日本語", u"Form2->Caption"));
    QCOMPARE(reports->count(), size_t{0});
}

void ChooserTest::closingRestoresSavedLanguage_data() {
    // An int column: the switch below maps 0 to Cancel, 1 to the close box, 2 to Escape and 3 to
    // close().
    QTest::addColumn<int>("way");
    QTest::newRow("Cancel button") << 0;
    QTest::newRow("close box") << 1;
    QTest::newRow("Escape key") << 2;
    QTest::newRow("close()") << 3;
}

void ChooserTest::closingRestoresSavedLanguage() {
    QFETCH(int, way);
    Start();
    Form1->Open1->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    ClickRow("日本語");

    switch (way) {
        case 0:
            QTest::mouseClick(Form2->BitBtn2, Qt::LeftButton);
            break;
        case 1:
            QVERIFY(Form2->windowHandle()->close());  // what the window system's close box does
            break;
        case 2:
            // Escape goes to the list, the widget a user would be typing in, so the key must close
            // the chooser from there.
            QTest::keyClick(Form2->ListBox1, Qt::Key_Escape);
            break;
        default:
            Form2->close();
    }
    QVERIFY(!Form2->isVisible());
    // Each way returns LC_CTYPE to the saved de_DE.UTF-8 and gives the main window its German
    // texts again.
    QCOMPARE(CurrentCtype(), std::string("de_DE.UTF-8"));
    QCOMPARE(MainCaption(), Expected(u"Deutsch", u"Form1->Caption"));
    QCOMPARE(MainMemo(), Expected(u"Deutsch", u"Memo1"));
    // Only the main window is relabelled.
    QCOMPARE(Form2->windowTitle(), Expected(u"日本語", u"Form2->Caption"));
    QCOMPARE(reports->count(), size_t{0});
}

void ChooserTest::clickWithoutSelectionDoesNothing() {
    Start();
    Form1->Open1->trigger();
    // The click first switches to Japanese, so a working handler would have something to change.
    ClickRow("日本語");
    Form2->ListBox1->clearSelection();
    // Titles and locale are set by hand as markers: any switch made by the handler would overwrite
    // at least one of them.
    Form1->setWindowTitle(QStringLiteral("untouched"));
    Form2->setWindowTitle(QStringLiteral("untouched too"));
    setlocale(LC_CTYPE, "de_DE.UTF-8");

    // The handler is called directly with no row selected; it must return without touching locale
    // or texts.
    Form2->ListBox1Click();
    QCOMPARE(CurrentCtype(), std::string("de_DE.UTF-8"));
    QCOMPARE(MainCaption(), QStringLiteral("untouched"));
    QCOMPARE(Form2->windowTitle(), QStringLiteral("untouched too"));
    QCOMPARE(reports->count(), size_t{0});
}

void ChooserTest::openWhileShownRefillsAndSavesLocaleInForce() {
    Start();
    Form1->Open1->trigger();
    const QStringList rowsBefore = Rows(Form2->ListBox1);
    ClickRow("日本語");

    Form1->Open1->trigger();  // still shown
    QVERIFY(Form2->isVisible());
    QCOMPARE(Rows(Form2->ListBox1), rowsBefore);
    QCOMPARE(Form2->records->size(), size_t{5});
    // The second opening saves the locale in force then, ja_JP, not de_DE.UTF-8 from the first
    // opening.
    QCOMPARE(Form2->savedLocale, QStringLiteral("ja_JP"));

    // Worked through: Deutsch is clicked, then Cancel returns to ja_JP, the locale saved by the
    // latest opening.
    ClickRow("Deutsch");
    QTest::mouseClick(Form2->BitBtn2, Qt::LeftButton);
    QCOMPARE(CurrentCtype(), std::string("ja_JP"));
    QCOMPARE(MainCaption(), Expected(u"日本語", u"Form1->Caption"));
    QCOMPARE(reports->count(), size_t{0});
}

// The rescan on close uses the relative "lang": from elsewhere it finds nothing, says so,
// and the language of the last click stays.
void ChooserTest::closeAfterWorkingDirectoryChangedKeepsLastClick() {
    Start();
    Form1->Open1->trigger();
    ClickRow("日本語");
    // Constructed after the click, this makes Cancel's rescan run from a directory with no lang
    // folder in it.
    ScopedWorkDir elsewhere;

    QTest::mouseClick(Form2->BitBtn2, Qt::LeftButton);
    // The report names the relative "lang", the folder the chooser holds, not an absolute path.
    QCOMPARE(reports->multibyte(), std::vector<std::string>{"Unable to open directory: lang"});
    QCOMPARE(reports->count(), size_t{1});
    // LC_CTYPE still returns to the saved locale; only the texts keep the last click's language.
    QCOMPARE(CurrentCtype(), std::string("de_DE.UTF-8"));
    QCOMPARE(MainCaption(), Expected(u"日本語", u"Form1->Caption"));
}

void ChooserTest::okCancelCaptionsMissingTags() {
    Entries entries = AllTags(u"Deutsch");
    // Both button tags are removed; every other tag, including the chooser's caption, stays.
    std::erase_if(entries, [](const auto& entry) {
        return entry.first == u"OK" || entry.first == u"Cancel";
    });
    // The conversion report gets a known text, so the expected list shows no conversion failure
    // either.
    entries.emplace_back(u"#ERR_0002", u"conversion report");
    QVERIFY(work->WriteLang("de.lang", LangFileText(u"Deutsch", u"de_DE", entries)));
    // Start(false): only this hand-written de.lang exists, so Deutsch is both the start-up
    // language and the only row.
    Start(false);
    Form1->Open1->trigger();

    // No #ERR_0001 entry is written, so each tag report uses the default prefix, in the order OK
    // then Cancel.
    const std::vector<std::wstring> expected{L"Can't find the tag: OK",
                                             L"Can't find the tag: Cancel"};
    QCOMPARE(reports->wide(), expected);
    QCOMPARE(reports->count(), size_t{2});
    // A missing tag leaves its button text empty.
    QCOMPARE(Form2->BitBtn1->text(), QString());
    QCOMPARE(Form2->BitBtn2->text(), QString());
    QCOMPARE(Form2->windowTitle(), Expected(u"Deutsch", u"Form2->Caption"));
}

// In an ISO-8859-1 locale the window caption of the chooser cannot hold Japanese and
// is reported; the buttons take their texts without the locale and show them whole.
void ChooserTest::okCancelCaptionsBypassLocaleConversion() {
    Entries entries = AllTags(u"Deutsch");
    for (auto& [tag, text] : entries) {
        if (tag == u"OK" || tag == u"Cancel" || tag == u"Form2->Caption") {
            // Each of the three texts becomes "日本 " plus its tag, e.g. "日本 OK", which has no
            // ISO-8859-1 form.
            text = u"日本 " + tag;
        }
    }
    entries.emplace_back(u"#ERR_0002", u"conversion report");
    QVERIFY(work->WriteLang("de.lang", LangFileText(u"Deutsch", u"de_DE", entries)));
    // de_DE without a codeset is the ISO-8859-1 locale; it is set before Start so the windows
    // start under it.
    ScopedEnvLocale latin1("de_DE");
    Start(false);
    Form1->Open1->trigger();

    // One report only: the chooser's caption fails to convert, while the two buttons give none.
    QCOMPARE(reports->wide(), std::vector<std::wstring>{L"conversion report"});
    QCOMPARE(reports->count(), size_t{1});
    // The caption that could not be converted is left empty.
    QCOMPARE(Form2->windowTitle(), QString());
    QCOMPARE(Form2->BitBtn1->text(), QStringLiteral("日本 OK"));
    QCOMPARE(Form2->BitBtn2->text(), QStringLiteral("日本 Cancel"));
}

void ChooserTest::keyboardSelectionSwitchesLikeClick_data() {
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("expectedRow");  // -1: the last row, -2: the one before it
    QTest::newRow("End") << QList<int>{Qt::Key_End} << "" << -1;
    QTest::newRow("End, Up") << QList<int>{Qt::Key_End, Qt::Key_Up} << "" << -2;
    QTest::newRow("End, Home") << QList<int>{Qt::Key_End, Qt::Key_Home} << "" << 0;
    QTest::newRow("Home, Down") << QList<int>{Qt::Key_Home, Qt::Key_Down} << "" << 1;
    // Expected to end on the last row, so the five rows must fit in one page of the list.
    QTest::newRow("Page Down") << QList<int>{Qt::Key_Home, Qt::Key_PageDown} << "" << -1;
    QTest::newRow("type-ahead") << QList<int>{} << "Engl" << -3;  // -3: the row "English"
}

// Every key that changes the selected row switches at once: locale, catalog and the
// texts of both windows, as a click on that row does; no Enter is needed.
void ChooserTest::keyboardSelectionSwitchesLikeClick() {
    QFETCH(QList<int>, keys);
    QFETCH(QString, typed);
    QFETCH(int, expectedRow);
    Start();
    Form1->Open1->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    // Row count taken once, for turning the negative codes into rows.
    const int rows = Form2->ListBox1->count();
    for (int key : keys) {
        // The keys are stored as int in the data and cast back to Qt::Key for the click.
        QTest::keyClick(Form2->ListBox1, static_cast<Qt::Key>(key));
    }
    // An empty typed string sends no keys, so only the type-ahead row uses this.
    QTest::keyClicks(Form2->ListBox1, typed);

    // Worked: "End, Up" with five rows gives 5 + (-2) = 3, the nameless row, whose prefix is
    // "Nameless".
    const int row = expectedRow >= 0    ? expectedRow
                    : expectedRow == -3 ? Rows(Form2->ListBox1).indexOf("English")
                                        : rows + expectedRow;
    QCOMPARE(Form2->ListBox1->currentRow(), row);
    const std::u16string prefix = PrefixOf(RowName(row));
    QVERIFY(Form2->isVisible());
    QCOMPARE(MainCaption(), Expected(prefix, u"Form1->Caption"));
    QCOMPARE(MainMemo(), Expected(prefix, u"Memo1"));
    QCOMPARE(Form2->windowTitle(), Expected(prefix, u"Form2->Caption"));
    QCOMPARE(Form2->BitBtn2->text(), Expected(prefix, u"Cancel"));
    // The locale is checked only for the Japanese row; for the others only the texts are compared.
    if (RowName(row) == "日本語") {
        QCOMPARE(CurrentCtype(), std::string("ja_JP"));
    }
    QCOMPARE(reports->count(), size_t{0});
}

void ChooserTest::keyboardSwitchThenEnterKeepsLanguage() {
    Start();
    Form1->Open1->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    // Typing "Engl" selects English and switches to it before Enter is pressed.
    QTest::keyClicks(Form2->ListBox1, "Engl");
    QCOMPARE(MainCaption(), Expected(u"English", u"Form1->Caption"));

    // Return on the list acts as OK: the chooser closes and English stays in force.
    QTest::keyClick(Form2->ListBox1, Qt::Key_Return);
    QVERIFY(!Form2->isVisible());
    QCOMPARE(MainCaption(), Expected(u"English", u"Form1->Caption"));
    QCOMPARE(CurrentCtype(), std::string("en_US"));  // the locale the row names
    QCOMPARE(reports->count(), size_t{0});
}

void ChooserTest::doubleClickSwitchesAndKeeps() {
    Start();
    Form1->Open1->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    const QList<QListWidgetItem*> items = Form2->ListBox1->findItems("繁體中文", Qt::MatchExactly);
    QCOMPARE(items.size(), 1);
    const QPoint center = Form2->ListBox1->visualItemRect(items.front()).center();
    // Through the window: press, release, press, double-click, release, as the system sends.
    QTest::mouseDClick(Form2->windowHandle(), Qt::LeftButton, {},
                       Form2->ListBox1->viewport()->mapTo(Form2, center));

    // The double click both switches, as its first click does, and keeps the language, as OK does,
    // closing the chooser.
    QVERIFY(!Form2->isVisible());
    QCOMPARE(CurrentCtype(), std::string("zh_TW"));
    QCOMPARE(MainCaption(), Expected(u"繁體中文", u"Form1->Caption"));
    QCOMPARE(Form2->windowTitle(), Expected(u"繁體中文", u"Form2->Caption"));
    QCOMPARE(reports->count(), size_t{0});
}

void ChooserTest::openingMarksRowInForceWithoutSwitching_data() {
    // The marker starts with '<', which no row name does; the test skips the earlier visit on that
    // character.
    const QString noVisit = QStringLiteral("<no earlier visit>");
    QTest::addColumn<QString>("envLocale");
    QTest::addColumn<QString>("clickedRow");  // on an earlier visit, then OK or Cancel
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("expectedRow");
    QTest::newRow("start-up: the fitting language")
        << "de_DE.UTF-8" << noVisit << false << "Deutsch";
    // C.UTF-8 fits no file's locale, so English is the one in force at start-up.
    QTest::newRow("start-up: English fallback") << "C.UTF-8" << noVisit << false << "English";
    QTest::newRow("after OK") << "de_DE.UTF-8"
                              << "日本語" << false << "日本語";
    // The nameless row's locale xx_XX cannot be selected: its file is still the one in force.
    QTest::newRow("after OK, locale unchanged") << "de_DE.UTF-8"
                                                << "" << false << "";
    // Cancel returns to the saved de_DE.UTF-8, so Deutsch is marked again, not 日本語.
    QTest::newRow("after Cancel") << "de_DE.UTF-8"
                                  << "日本語" << true << "Deutsch";
}

void ChooserTest::openingMarksRowInForceWithoutSwitching() {
    QFETCH(QString, envLocale);
    QFETCH(QString, clickedRow);
    QFETCH(bool, cancelled);
    QFETCH(QString, expectedRow);
    // The row's environment locale is set before Start so the start-up choice is made under it.
    ScopedEnvLocale locale(envLocale.toLatin1().constData());
    Start();
    if (!clickedRow.startsWith('<')) {
        Form1->Open1->trigger();
        ClickRow(clickedRow);
        // The earlier visit ends with OK (BitBtn1) or Cancel (BitBtn2) as the data says.
        QTest::mouseClick(cancelled ? Form2->BitBtn2 : Form2->BitBtn1, Qt::LeftButton);
    }
    // Locale and a marker title are recorded so the opening below can be shown to switch nothing.
    const std::string ctypeBefore = CurrentCtype();
    Form1->setWindowTitle(QStringLiteral("untouched"));

    Form1->Open1->trigger();
    QVERIFY(Form2->ListBox1->currentItem() != nullptr);
    QCOMPARE(Form2->ListBox1->currentItem()->text(), expectedRow);
    // Exactly one row is selected, and it is the current one.
    QCOMPARE(Form2->ListBox1->selectedItems(),
             QList<QListWidgetItem*>{Form2->ListBox1->currentItem()});
    QCOMPARE(MainCaption(), QStringLiteral("untouched"));  // nothing switched
    QCOMPARE(CurrentCtype(), ctypeBefore);
    QCOMPARE(reports->count(), size_t{0});
}

// "[DE.UTF-8]", last in name order, is part of the locale name de_DE.UTF-8 but no leading
// part of it: neither the start-up choice nor the chooser's row in force takes it.
void ChooserTest::rowInForceFitsByWholeComponents() {
    // The five standard files plus zz.lang, which is written here, so Start(false) is used below.
    WriteLanguages(*work);
    QVERIFY(
        work->WriteLang("zz.lang", LangFileText(u"Substring", u"DE.UTF-8", AllTags(u"Substring"))));
    Start(false);
    // The start-up choice skips Substring even though its locale text occurs inside de_DE.UTF-8.
    QCOMPARE(MainCaption(), Expected(u"Deutsch", u"Form1->Caption"));

    Form1->Open1->trigger();
    // zz.lang sorts after zh.lang, so Substring is appended after the five usual rows.
    QCOMPARE(Rows(Form2->ListBox1), kRowsInNameOrder + QStringList{"Substring"});
    QVERIFY(Form2->ListBox1->currentItem() != nullptr);
    QCOMPARE(Form2->ListBox1->currentItem()->text(), QStringLiteral("Deutsch"));
    QCOMPARE(reports->count(), size_t{0});
}

namespace {

// The Cancel text of Qt's own platform theme, as translated by whatever Qt translations are
// loaded; with none it is the English source text.
QString QtCancel() {
    return QCoreApplication::translate("QPlatformTheme", "Cancel");
}

// The entries of the memo's context menu (without their shortcuts), opened by a right click as the
// user does.
QStringList MemoContextMenu() {
    // The timer is set before the click; when it fires it reads the active popup if there is one,
    // records its entries and closes it, and records nothing otherwise.
    QStringList entries;
    QTimer::singleShot(0, [&entries] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions()) {
                entries << action->text().section(u'\t', 0, 0);  // without the shortcut
            }
            menu->close();
        }
    });
    // A point 10 pixels into the memo's viewport, mapped to Form1 coordinates, since the click
    // goes through Form1's window.
    const QPoint inMemo = Form1->Memo1->viewport()->mapTo(Form1, QPoint(10, 10));
    QTest::mouseClick(Form1->windowHandle(), Qt::RightButton, {}, inMemo);
    return entries;
}

}  // namespace

// Qt's own texts (standard buttons, the text area's context menu) follow the language in
// force: at start-up, on a switch, and back to English.
void ChooserTest::qtOwnTextsFollowLanguage() {
    Start();  // German by the locale
    // At start-up under de_DE.UTF-8 Qt's Cancel is German.
    QCOMPARE(QtCancel(), QStringLiteral("Abbrechen"));
    const QString germanUndo = QCoreApplication::translate("QWidgetTextControl", "&Undo");
    // The German Undo must differ from the source text, which shows a Qt translation is loaded
    // before checking the menu.
    QVERIFY(germanUndo != QStringLiteral("&Undo"));
    QVERIFY(MemoContextMenu().contains(germanUndo));

    Form1->Open1->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    ClickRow("日本語");
    QCOMPARE(QtCancel(), QStringLiteral("キャンセル"));
    // Typing "Engl" switches to English, and Qt's texts return to their English forms.
    QTest::keyClicks(Form2->ListBox1, "Engl");
    QCOMPARE(QtCancel(), QStringLiteral("Cancel"));
    QVERIFY(MemoContextMenu().contains(QStringLiteral("&Undo")));
    ClickRow("");  // a language Qt has no translations for: Qt's English
    QCOMPARE(QtCancel(), QStringLiteral("Cancel"));

    // Cancel restores the saved de_DE.UTF-8, and Qt's translations follow it back to German.
    QTest::mouseClick(Form2->BitBtn2, Qt::LeftButton);  // back to German
    QCOMPARE(QtCancel(), QStringLiteral("Abbrechen"));
    QCOMPARE(reports->count(), size_t{0});
}

QTEST_MAIN(ChooserTest)
#include "chooser_test.moc"

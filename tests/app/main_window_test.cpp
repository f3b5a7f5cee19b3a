// The main window: the language chosen at start-up, its five texts, the reports when
// texts are missing or cannot be converted, the shipped language files, File/Exit.

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/unit1.h"
#include "app/unit2.h"
#include "app_test_support.h"
#include "support/capture_reports.h"

using namespace quorvel_test;

namespace {

// Writes the de, en, ja and zh files, each giving every tag with its display name as prefix.
void WriteThreeLanguages(const ScopedWorkDir& work) {
    QVERIFY(work.WriteLang("de.lang", LangFileText(u"Deutsch", u"de_DE", AllTags(u"Deutsch"))));
    QVERIFY(work.WriteLang("en.lang", LangFileText(u"English", u"en_US", AllTags(u"English"))));
    QVERIFY(work.WriteLang("ja.lang", LangFileText(u"日本語", u"ja_JP", AllTags(u"日本語"))));
    QVERIFY(work.WriteLang("zh.lang", LangFileText(u"繁體中文", u"zh_TW", AllTags(u"繁體中文"))));
}

// Order is caption, File menu, Open, Exit, memo; tests replace entries by index, 3 for Exit and 4
// for the memo.
QStringList WindowTexts() {
    return {Form1->windowTitle(), Form1->File1->title(), Form1->Open1->text(), Form1->Exit1->text(),
            Form1->Memo1->toPlainText()};
}

// The same five tags in the same order as WindowTexts.
QStringList ExpectedTexts(const std::u16string& prefix) {
    return {Expected(prefix, u"Form1->Caption"), Expected(prefix, u"&File"),
            Expected(prefix, u"&Open"), Expected(prefix, u"E&xit"), Expected(prefix, u"Memo1")};
}

}  // namespace

// Each test builds its own work directory, environment locale, report capture and windows as
// locals, so they are torn down in reverse order at the end of the test.
class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void startupTakesTextsOfFittingLanguage_data();
    void startupTakesTextsOfFittingLanguage();
    void startupWithoutLangDirectoryReportsEverything();
    void unreadableWorkingDirectoryGivesRelativeName();
    void missingTagLeavesOnlyThatTextEmpty();
    void unconvertibleTextGivesConversionReport();
    void memoHoldsOneLineAfterRelabelling();
    void shippedLanguagesGiveEveryText_data();
    void shippedLanguagesGiveEveryText();
    void exitClosesWindowAndOpenShowsChooser();
};

void MainWindowTest::startupTakesTextsOfFittingLanguage_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("language");
    QTest::newRow("German, UTF-8") << "de_DE.UTF-8"
                                   << "Deutsch";
    QTest::newRow("Japanese, UTF-8") << "ja_JP.UTF-8"
                                     << "日本語";
    QTest::newRow("Japanese, EUC-JP") << "ja_JP.EUC-JP"
                                      << "日本語";
    // zh_TW with no codeset is the BIG5 locale; its file is read through that code.
    QTest::newRow("Chinese, BIG5") << "zh_TW"
                                   << "繁體中文";
    // C.UTF-8 fits no file, so the English texts are taken.
    QTest::newRow("no file fits: English") << "C.UTF-8"
                                           << "English";
}

void MainWindowTest::startupTakesTextsOfFittingLanguage() {
    QFETCH(QString, locale);
    QFETCH(QString, language);
    ScopedWorkDir work;
    WriteThreeLanguages(work);
    ScopedEnvLocale env(locale.toLatin1().constData());
    CaptureReports reports;
    ScopedWindows windows;

    // Starting the windows leaves the environment locale in force as LC_CTYPE.
    QCOMPARE(QString::fromStdString(CurrentCtype()), locale);
    QCOMPARE(WindowTexts(), ExpectedTexts(language.toStdU16String()));
    // The memo holds its text as a single line.
    QCOMPARE(Form1->Memo1->document()->blockCount(), 1);
    QCOMPARE(reports.count(), size_t{0});
}

void MainWindowTest::startupWithoutLangDirectoryReportsEverything() {
    ScopedWorkDir work;
    ScopedEnvLocale env("de_DE.UTF-8");
    CaptureReports reports;
    ScopedWindows windows;

    // With no lang folder, the report names the absolute path built from the working directory.
    const std::vector<std::string> expectedDirReport{
        "Unable to open directory: " + ScopedWorkDir::Cwd() + "/lang"};
    QCOMPARE(reports.multibyte(), expectedDirReport);
    const std::vector<std::wstring> expectedTags{
        L"Can't find the tag: Form1->Caption", L"Can't find the tag: &File",
        L"Can't find the tag: &Open", L"Can't find the tag: E&xit", L"Can't find the tag: Memo1"};
    QCOMPARE(reports.wide(), expectedTags);
    // Six reports: the directory, then one per missing tag in window order; every text is left
    // empty.
    QCOMPARE(reports.count(), size_t{6});
    QCOMPARE(WindowTexts(), QStringList({"", "", "", "", ""}));
    QCOMPARE(Form1->Memo1->document()->blockCount(), 1);
}

// A working directory that was removed cannot be read: the manager gets "lang".
void MainWindowTest::unreadableWorkingDirectoryGivesRelativeName() {
    ScopedWorkDir work;
    // A subfolder is entered and then removed, leaving a working directory that no longer exists.
    QVERIFY(QDir(work.path()).mkdir(QStringLiteral("gone")));
    QVERIFY(QDir::setCurrent(work.path() + QStringLiteral("/gone")));
    QVERIFY(QDir(work.path()).rmdir(QStringLiteral("gone")));
    // With the working directory gone, the path falls back to the relative "lang".
    QCOMPARE(LangDirectoryPath(), std::string("lang"));
    ScopedEnvLocale env("de_DE.UTF-8");
    CaptureReports reports;
    ScopedWindows windows;

    QCOMPARE(reports.multibyte(), std::vector<std::string>{"Unable to open directory: lang"});
    QCOMPARE(reports.count(), size_t{6});
}

void MainWindowTest::missingTagLeavesOnlyThatTextEmpty() {
    ScopedWorkDir work;
    Entries entries = AllTags(u"Deutsch");
    // Only the Exit tag is removed.
    std::erase_if(entries, [](const auto& entry) { return entry.first == u"E&xit"; });
    // #ERR_0001 sets the prefix of missing-tag reports: "Fehlt: " plus the tag gives "Fehlt:
    // E&xit".
    entries.emplace_back(u"#ERR_0001", u"Fehlt: ");
    QVERIFY(work.WriteLang("de.lang", LangFileText(u"Deutsch", u"de_DE", entries)));
    ScopedEnvLocale env("de_DE.UTF-8");
    CaptureReports reports;
    ScopedWindows windows;

    QCOMPARE(reports.wide(), std::vector<std::wstring>{L"Fehlt: E&xit"});
    QCOMPARE(reports.count(), size_t{1});
    QStringList expected = ExpectedTexts(u"Deutsch");
    // Index 3 is Exit, the only text left empty.
    expected[3] = QString();
    QCOMPARE(WindowTexts(), expected);
}

void MainWindowTest::unconvertibleTextGivesConversionReport() {
    ScopedWorkDir work;
    Entries entries = AllTags(u"English");
    entries[4].second = u"日本";  // Memo1: no ISO-8859-1 form
    // #ERR_0002 gives the conversion report a known text.
    entries.emplace_back(u"#ERR_0002", u"Not in this code");
    QVERIFY(work.WriteLang("en.lang", LangFileText(u"English", u"en_US", entries)));
    ScopedEnvLocale env("en_US");  // ISO-8859-1
    CaptureReports reports;
    ScopedWindows windows;

    QCOMPARE(reports.wide(), std::vector<std::wstring>{L"Not in this code"});
    QCOMPARE(reports.count(), size_t{1});
    QStringList expected = ExpectedTexts(u"English");
    // Index 4 is the memo: the text that could not be converted is left empty, and the memo still
    // has one line.
    expected[4] = QString();
    QCOMPARE(WindowTexts(), expected);
    QCOMPARE(Form1->Memo1->document()->blockCount(), 1);
}

void MainWindowTest::memoHoldsOneLineAfterRelabelling() {
    ScopedWorkDir work;
    WriteThreeLanguages(work);
    ScopedEnvLocale env("de_DE.UTF-8");
    CaptureReports reports;
    ScopedWindows windows;

    // Three lines put in by hand, which relabelling must replace.
    Form1->Memo1->setPlainText(QStringLiteral("one\ntwo\nthree"));
    // SetCaptions sets the memo's text again, leaving one line with the German text.
    Form1->SetCaptions();
    QCOMPARE(Form1->Memo1->document()->blockCount(), 1);
    QCOMPARE(Form1->Memo1->toPlainText(), Expected(u"Deutsch", u"Memo1"));
    QCOMPARE(reports.count(), size_t{0});
}

void MainWindowTest::shippedLanguagesGiveEveryText_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("open");
    QTest::newRow("en_US.UTF-8") << "en_US.UTF-8"
                                 << "Quorvel Demonstration"
                                 << "&Open";
    QTest::newRow("en_GB.UTF-8") << "en_GB.UTF-8"
                                 << "Quorvel Demonstration"
                                 << "&Open";
    QTest::newRow("de_DE.UTF-8") << "de_DE.UTF-8"
                                 << "Quorvel-Demonstration"
                                 << "Ö&ffnen";
    // Under ISO-8859-1 the Ö must still come through, since the test compares the decoded text.
    QTest::newRow("de_DE (ISO-8859-1)") << "de_DE"
                                        << "Quorvel-Demonstration"
                                        << "Ö&ffnen";
    QTest::newRow("fr_FR.UTF-8") << "fr_FR.UTF-8"
                                 << "Démonstration Quorvel"
                                 << "&Ouvrir";
    QTest::newRow("ja_JP.UTF-8") << "ja_JP.UTF-8"
                                 << "Quorvel デモ"
                                 << "開く(&O)";
    QTest::newRow("ja_JP.EUC-JP") << "ja_JP.EUC-JP"
                                  << "Quorvel デモ"
                                  << "開く(&O)";
    QTest::newRow("zh_TW.UTF-8") << "zh_TW.UTF-8"
                                 << "Quorvel 示範程式"
                                 << "開啟(&O)";
    QTest::newRow("zh_TW (BIG5)") << "zh_TW"
                                  << "Quorvel 示範程式"
                                  << "開啟(&O)";
}

// The files of the repository's lang/: every text of both windows, no report, and the
// chooser lists all six display names, each decoded in its own language's code.
void MainWindowTest::shippedLanguagesGiveEveryText() {
    QFETCH(QString, locale);
    QFETCH(QString, caption);
    QFETCH(QString, open);
    ScopedWorkDir work;
    // An empty lang folder is made first, then filled with copies of the repository's files.
    QVERIFY(work.MakeLangDir());
    const QDir shipped(QStringLiteral(QUORVEL_SOURCE_DIR "/lang"));
    const QStringList files = shipped.entryList({QStringLiteral("*.lang")}, QDir::Files);
    // The repository's lang folder must hold exactly six language files.
    QCOMPARE(files.size(), 6);
    for (const QString& file : files) {
        QVERIFY(QFile::copy(shipped.filePath(file), work.path() + "/lang/" + file));
    }
    ScopedEnvLocale env(locale.toLatin1().constData());
    CaptureReports reports;
    ScopedWindows windows;

    QCOMPARE(Form1->windowTitle(), caption);
    QCOMPARE(Form1->Open1->text(), open);
    for (const QString& text : WindowTexts()) {
        // Every window text must be present; a failing text is printed.
        QVERIFY2(!text.isEmpty(), qPrintable(text));
    }
    Form1->Open1->trigger();
    QStringList rows = Rows(Form2->ListBox1);
    // Both lists are sorted, since this test checks which names appear, not their order.
    rows.sort();
    QStringList names{
        "Deutsch", "English, United Kingdom", "English, United States", "Français", "日本語",
        "繁體中文"};
    names.sort();
    QCOMPARE(rows, names);
    QVERIFY(!Form2->windowTitle().isEmpty());
    QVERIFY(!Form2->BitBtn1->text().isEmpty());
    QVERIFY(!Form2->BitBtn2->text().isEmpty());
    QCOMPARE(reports.count(), size_t{0});
    // Opening the chooser leaves the start-up locale in force.
    QCOMPARE(QString::fromStdString(CurrentCtype()), locale);
}

void MainWindowTest::exitClosesWindowAndOpenShowsChooser() {
    ScopedWorkDir work;
    WriteThreeLanguages(work);
    ScopedEnvLocale env("de_DE.UTF-8");
    CaptureReports reports;
    ScopedWindows windows;
    // Shown explicitly here, since creating the windows does not show them.
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    // The chooser stays hidden until Open is triggered.
    QVERIFY(!Form2->isVisible());

    Form1->Open1->trigger();
    QVERIFY(Form2->isVisible());
    // With no folder given, the chooser holds the relative "lang".
    QCOMPARE(QString::fromLatin1(Form2->langDir.get()), QStringLiteral("lang"));
    // One row for each of the four files written.
    QCOMPARE(Form2->ListBox1->count(), 4);

    // Exit hides the main window without any report.
    Form1->Exit1->trigger();
    QVERIFY(!Form1->isVisible());
    QCOMPARE(reports.count(), size_t{0});
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"

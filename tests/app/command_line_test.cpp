// The program's command line: --help and --version (without a display), wrong
// arguments, and --lang-dir, which lets the program start from any folder.

#include <QDir>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTest>

#include "app/command_line.h"
#include "app/unit1.h"
#include "app/unit2.h"
#include "app_test_support.h"
#include "support/capture_reports.h"

using namespace quorvel_test;

// Runs the built program in a child process for help, version and argument errors, and calls
// ReadCommandLine and the windows directly for --lang-dir.
class CommandLineTest : public QObject {
    Q_OBJECT

  private slots:
    void programAnswersWithoutWindow_data();
    void programAnswersWithoutWindow();
    void langDirOptionIsRead_data();
    void langDirOptionIsRead();
    void langDirServesStartAndChooserFromElsewhere_data();
    void langDirServesStartAndChooserFromElsewhere();
};

void CommandLineTest::programAnswersWithoutWindow_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // An empty out or err means that stream is not checked for this row.
    QTest::addColumn<QString>("out");  // a line of standard output
    QTest::addColumn<QString>("err");  // a line of standard error
    QTest::newRow("--help")
        << QStringList{"--help"} << 0
        << "  --lang-dir <DIR>  Folder of the language files (default: lang under the"
        << "";
    QTest::newRow("-h") << QStringList{"-h"} << 0
                        << "  -v, --version     Displays version information."
                        << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "quorvel_demo 1.0.0"
                               << "";
    QTest::newRow("-v") << QStringList{"-v"} << 0 << "quorvel_demo 1.0.0"
                        << "";
    // Error rows expect exit code 1 and a message on standard error.
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 1 << ""
                                    << "Unknown option 'bogus'.";
    QTest::newRow("--lang-dir without its value") << QStringList{"--lang-dir"} << 1 << ""
                                                  << "Missing value after '--lang-dir'.";
    QTest::newRow("argument that is no option") << QStringList{"lang"} << 1 << ""
                                                << "Unexpected argument: lang";
}

// Help and version need no display; the errors are judged once Qt has taken its options.
void CommandLineTest::programAnswersWithoutWindow() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both display variables are removed, so the child has no display to open.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Rows that must succeed run with no platform forced, so help and version must answer before
    // any display is needed; error rows use offscreen so Qt can start and take its own options
    // first.
    if (exitCode == 0) {
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(QUORVEL_DEMO_PATH), arguments);
    // A run that does not finish within 60 seconds fails the test.
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QStringList outLines =
        QString::fromLocal8Bit(program.readAllStandardOutput()).split('\n');
    const QStringList errLines = QString::fromLocal8Bit(program.readAllStandardError()).split('\n');
    if (!out.isEmpty()) {
        QVERIFY2(outLines.contains(out), qPrintable(outLines.join('\n')));
    }
    if (!err.isEmpty()) {
        QVERIFY2(errLines.contains(err), qPrintable(errLines.join('\n')));
        QVERIFY(errLines.contains(QStringLiteral("Options:")));  // the usage follows
    }
}

void CommandLineTest::langDirOptionIsRead_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("langDir");
    // The first argument is the program name; with no option the folder stays empty, meaning the
    // default.
    QTest::newRow("default") << QStringList{"demo"} << "";
    QTest::newRow("--lang-dir DIR")
        << QStringList{"demo", "--lang-dir", "/opt/x/lang"} << "/opt/x/lang";
    QTest::newRow("--lang-dir=DIR") << QStringList{"demo", "--lang-dir=../lang"} << "../lang";
}

void CommandLineTest::langDirOptionIsRead() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, langDir);
    const APP_Quorvel::CommandLine read = APP_Quorvel::ReadCommandLine(arguments);
    // done false means the program goes on to start rather than ending here.
    QVERIFY(!read.done);
    QCOMPARE(read.langDir, langDir);
    // With true as the second argument, an unknown option does not end the run at this stage.
    QVERIFY(!APP_Quorvel::ReadCommandLine({"demo", "--bogus"}, true).done);  // judged later
}

void CommandLineTest::langDirServesStartAndChooserFromElsewhere_data() {
    QTest::addColumn<bool>("relative");
    QTest::newRow("absolute DIR") << false;
    QTest::newRow("relative DIR, made absolute at start") << true;
}

// Started in another folder with --lang-dir, the window finds its languages, and the
// chooser's Cancel rescans the same folder even after the working directory changed.
void CommandLineTest::langDirServesStartAndChooserFromElsewhere() {
    QFETCH(bool, relative);
    ScopedWorkDir home;
    QVERIFY(home.WriteLang("de.lang", LangFileText(u"Deutsch", u"de_DE", AllTags(u"Deutsch"))));
    QVERIFY(home.WriteLang("ja.lang", LangFileText(u"日本語", u"ja_JP", AllTags(u"日本語"))));
    // The absolute folder of the languages written into home.
    const QString langDir = home.path() + QStringLiteral("/lang");
    ScopedWorkDir elsewhere;  // the working directory from here on: no lang in it
    ScopedEnvLocale env("de_DE.UTF-8");
    CaptureReports reports;
    // The relative form is taken from the directory now current, elsewhere, so it only works if it
    // is resolved at start.
    ScopedWindows windows(relative ? QDir::current().relativeFilePath(langDir) : langDir);

    QCOMPARE(Form1->windowTitle(), Expected(u"Deutsch", u"Form1->Caption"));
    Form1->Open1->trigger();
    // Only the two files written here are listed.
    QCOMPARE(Form2->ListBox1->count(), 2);
    const QList<QListWidgetItem*> japanese = Form2->ListBox1->findItems("日本語", Qt::MatchExactly);
    QCOMPARE(japanese.size(), 1);
    QTest::mouseClick(Form2->ListBox1->viewport(), Qt::LeftButton, {},
                      Form2->ListBox1->visualItemRect(japanese.front()).center());
    QCOMPARE(Form1->windowTitle(), Expected(u"日本語", u"Form1->Caption"));
    // A third working directory before Cancel: the rescan must still use the folder given at
    // start.
    ScopedWorkDir yetAnother;
    QTest::mouseClick(Form2->BitBtn2, Qt::LeftButton);
    QCOMPARE(Form1->windowTitle(), Expected(u"Deutsch", u"Form1->Caption"));
    QCOMPARE(reports.count(), size_t{0});
}

QTEST_MAIN(CommandLineTest)
#include "command_line_test.moc"

// The library's reports in the running windows: everything one start-up or one user
// action reports comes in one warning box, a line per report, in order.

#include <QListWidget>
#include <QTest>
#include <memory>

#include "app/qt_message_presenter.h"
#include "app/unit1.h"
#include "app/unit2.h"
#include "app_test_support.h"
#include "box_watcher.h"

using namespace quorvel_test;

namespace {

// Builds entries that hold only the given tags, each with the text "text of " followed by the tag,
// so a language file made from them lacks every other tag the windows ask for.
Entries Only(std::initializer_list<const char16_t*> tags) {
    Entries entries;
    for (const char16_t* tag : tags) {
        entries.emplace_back(tag, std::u16string(u"text of ") + tag);
    }
    return entries;
}

// Builds the text a warning box is expected to show: one "Can't find the tag: " line per tag, in
// the given order, joined by newlines with none at the end.
QString Missing(std::initializer_list<const char*> tags) {
    QStringList lines;
    for (const char* tag : tags) {
        lines << QStringLiteral("Can't find the tag: ") + QString::fromUtf8(tag);
    }
    return lines.join('\n');
}

// Keeps only the text of each seen box, in order, so a whole sequence of boxes can be checked in
// one comparison.
QStringList Texts(const std::vector<SeenBox>& boxes) {
    QStringList texts;
    for (const SeenBox& box : boxes) {
        texts << box.text;
    }
    return texts;
}

}  // namespace

class ReportsTest : public QObject {
    Q_OBJECT

  private slots:
    void startupAndKeyboardSwitchShowOneBoxEach();
};

void ReportsTest::startupAndKeyboardSwitchShowOneBoxEach() {
    ScopedWorkDir work;
    // German lacks the main window's first four tags; Japanese has only the memo's line.
    QVERIFY(work.WriteLang(
        "de.lang",
        LangFileText(u"Deutsch", u"de_DE", Only({u"Memo1", u"Form2->Caption", u"OK", u"Cancel"}))));
    QVERIFY(work.WriteLang("ja.lang", LangFileText(u"日本語", u"ja_JP", Only({u"Memo1"}))));
    // The environment's German locale makes start-up load German, so showing Form1 reports its
    // four missing tags.
    ScopedEnvLocale env("de_DE.UTF-8");
    APP_Quorvel::QtMessagePresenter presenter;
    APP_Quorvel::ScopedMessagePresenter installed(&presenter);
    // The watcher exists before the windows, so it also sees the box that start-up produces.
    BoxWatcher watcher;
    ScopedWindows windows;
    Form1->show();

    // The box appears only once the message loop runs, so the count is polled instead of read at
    // once.
    QTRY_COMPARE(watcher.seen.size(), size_t{1});
    QCOMPARE(watcher.seen[0].text, Missing({"Form1->Caption", "&File", "&Open", "E&xit"}));
    QCOMPARE(watcher.seen[0].title, QString());
    QCOMPARE(watcher.seen[0].icon, QMessageBox::Warning);

    Form1->Open1->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    QTest::keyClicks(Form2->ListBox1, QStringLiteral("D"));  // on German already: no switch
    const int japanese = Rows(Form2->ListBox1).indexOf(QStringLiteral("日本語"));
    // Home moves to the first row and End to the last. The check that follows confirms that the
    // key press reached the Japanese row.
    QTest::keyClick(Form2->ListBox1, japanese == 0 ? Qt::Key_Home : Qt::Key_End);
    QCOMPARE(Form2->ListBox1->currentRow(), japanese);

    // The switch to Japanese gives a second box: Form2's three missing tags come first, then
    // Form1's four, since the Japanese file has only Memo1.
    QTRY_COMPARE(watcher.seen.size(), size_t{2});
    // The short wait leaves room for a stray third box to show up before the full sequence is
    // compared.
    QTest::qWait(50);
    QCOMPARE(Texts(watcher.seen),
             QStringList({Missing({"Form1->Caption", "&File", "&Open", "E&xit"}),
                          Missing({"Form2->Caption", "OK", "Cancel", "Form1->Caption", "&File",
                                   "&Open", "E&xit"})}));
    QCOMPARE(watcher.seen[1].title, QString());
}

QTEST_MAIN(ReportsTest)
#include "reports_test.moc"

// The windows' string conversions and the Qt message box that shows the library's
// reports.

#include <QTest>
#include <QThread>
#include <clocale>
#include <functional>
#include <thread>
#include <vector>

#include "app/qstring_conv.h"
#include "app/qt_message_presenter.h"
#include "app_test_support.h"
#include "box_watcher.h"

using namespace APP_Quorvel;
using quorvel_test::BoxWatcher;
using quorvel_test::CurrentCtype;
using quorvel_test::SeenBox;

namespace {

// Sets the C library's LC_CTYPE for a scope and puts back the name CurrentCtype returned before.
// selected is false when the system lacks the locale.
class ScopedCtype {
  public:
    explicit ScopedCtype(const char* name) : previous(CurrentCtype()) {
        selected = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    // Restores the previous locale even when setting the new one failed.
    ~ScopedCtype() { std::setlocale(LC_CTYPE, previous.c_str()); }
    bool selected = false;

  private:
    std::string previous;
};

}  // namespace

class StringsTest : public QObject {
    Q_OBJECT

  private slots:
    void multibyteDecodesUnderCurrentLocale_data();
    void multibyteDecodesUnderCurrentLocale();
    void wideTextIsUtf16Units();
    void presenterShowsModalWarningWithOnlyOk_data();
    void presenterShowsModalWarningWithOnlyOk();
    void presenterGathersReportsOfOneActionInOneBox();
    void presenterShowsReportsDuringOpenBoxInNextBox();
    void presenterShowsWaitingReportsWhenItGoes();
    void presenterShowsReportsOfOtherThreadsOnGuiThread();
    void scopedPresenterPutsPreviousBack();
};

// Each row pairs a C locale with bytes in that locale's encoding and the text they must decode to,
// including invalid and cut-off input.
void StringsTest::multibyteDecodesUnderCurrentLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("UTF-8") << "ja_JP.UTF-8" << QByteArray("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e")
                           << "日本語";
    QTest::newRow("BIG5") << "zh_TW" << QByteArray("\xc1\x63\xc5\xe9\xa4\xa4\xa4\xe5")
                          << "繁體中文";
    QTest::newRow("EUC-JP") << "ja_JP.EUC-JP" << QByteArray("\xc6\xfc\xcb\xdc\xb8\xec") << "日本語";
    QTest::newRow("ISO-8859-1") << "de_DE"
                                << QByteArray(
                                       "Fran\xe7"
                                       "ais")
                                << "Français";
    // A character above U+FFFF must come out as two UTF-16 units in the QString.
    QTest::newRow("above U+FFFF becomes a pair")
        << "C.UTF-8" << QByteArray("a\xf0\x9f\x98\x80z") << QString::fromUtf16(u"a\U0001F600z");
    // An invalid byte becomes one U+FFFD, and the bytes after it are still decoded.
    QTest::newRow("invalid byte marked, rest kept") << "C.UTF-8"
                                                    << QByteArray(
                                                           "a\xff"
                                                           "b")
                                                    << "a\uFFFDb";
    // Each of the two bytes of the unfinished character at the end becomes its own U+FFFD.
    QTest::newRow("cut-off character at the end")
        << "C.UTF-8" << QByteArray("ab\xe6\x97") << "ab\uFFFD\uFFFD";
    QTest::newRow("empty") << "C.UTF-8" << QByteArray("") << "";
}

void StringsTest::multibyteDecodesUnderCurrentLocale() {
    QFETCH(QString, locale);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    ScopedCtype ctype(locale.toLatin1().constData());
    // A locale missing on the system fails by name instead of quietly testing under the previous
    // locale.
    QVERIFY2(ctype.selected, qPrintable("locale missing: " + locale));
    QCOMPARE(MBToQString(bytes.constData()), expected);
    QCOMPARE(MBToQString(nullptr), QString());
}

void StringsTest::wideTextIsUtf16Units() {
    // The pair 0xD83D, 0xDE00 must come out as the one character above U+FFFF written in the
    // expected string, so units are passed through as UTF-16.
    const wchar_t units[] = {L'A', 0x65E5, 0xD83D, 0xDE00, 0x00E9, 0};
    QCOMPARE(UnicodeToQString(units), QString::fromUtf16(u"A日\U0001F600é"));
    QCOMPARE(UnicodeToQString(L""), QString());
    QCOMPARE(UnicodeToQString(nullptr), QString());
}

void StringsTest::presenterShowsModalWarningWithOnlyOk_data() {
    QTest::addColumn<bool>("wide");
    // Runs once with the multibyte overload, whose bytes are in the zh_TW encoding, and once with
    // the wide overload.
    QTest::newRow("multibyte, BIG5 locale") << false;
    QTest::newRow("wide") << true;
}

void StringsTest::presenterShowsModalWarningWithOnlyOk() {
    QFETCH(bool, wide);
    BoxWatcher watcher;
    {
        // The locale scope ends before the box's text is checked. That shows the text was fixed
        // when ShowWarning was called, not when the box was shown.
        ScopedCtype ctype("zh_TW");
        QVERIFY(ctype.selected);
        QtMessagePresenter presenter;
        // Decoded at once, under the locale of the moment; shown from the message loop.
        const int answer = wide ? presenter.ShowWarning(L"\x627e\x4e0d\x5230: Memo1")
                                : presenter.ShowWarning("\xa7\xe4\xa4\xa3\xa8\xec: Memo1");
        // ShowWarning returns 1 at once on the GUI thread, before the box has appeared.
        QCOMPARE(answer, 1);
        QTRY_COMPARE(watcher.seen.size(), size_t{1});
    }
    const SeenBox& seen = watcher.seen.front();
    QVERIFY(seen.isMessageBox);
    QCOMPARE(seen.icon, QMessageBox::Warning);
    QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen.buttonCount, 1);
    QCOMPARE(seen.title, QString());
    QCOMPARE(seen.text, QStringLiteral("找不到: Memo1"));
    // Plain text format keeps any markup in a report literal, as the gathering test relies on.
    QCOMPARE(seen.format, Qt::PlainText);
}

// Reports made one after the other before control is back in the message loop (one user
// action, or start-up) share one box, a line each, in order.
void StringsTest::presenterGathersReportsOfOneActionInOneBox() {
    BoxWatcher watcher;
    QtMessagePresenter presenter;
    presenter.ShowWarning(L"first");
    // Stays literal in the box because the box shows plain text.
    presenter.ShowWarning("second <b>not bold</b>");
    presenter.ShowWarning(L"third");
    QTRY_COMPARE(watcher.seen.size(), size_t{1});
    QTest::qWait(50);
    // After the wait the count is still one, so the three reports were not split into several
    // boxes.
    QCOMPARE(watcher.seen.size(), size_t{1});
    QCOMPARE(watcher.seen.front().text, QStringLiteral("first\nsecond <b>not bold</b>\nthird"));
}

// A report that arrives while a box is open is not lost: the next box shows it.
void StringsTest::presenterShowsReportsDuringOpenBoxInNextBox() {
    QtMessagePresenter presenter;
    // The callback runs while box "one" is open. The two reports it makes must wait and come
    // together in the next box.
    BoxWatcher watcher([&presenter](const SeenBox& seen) {
        if (seen.text == QStringLiteral("one")) {
            presenter.ShowWarning(L"two");
            presenter.ShowWarning(L"three");
        }
    });
    presenter.ShowWarning(L"one");
    QTRY_COMPARE(watcher.seen.size(), size_t{2});
    QCOMPARE(watcher.seen[0].text, QStringLiteral("one"));
    QCOMPARE(watcher.seen[1].text, QStringLiteral("two\nthree"));
}

void StringsTest::presenterShowsWaitingReportsWhenItGoes() {
    BoxWatcher watcher;
    {
        QtMessagePresenter presenter;
        presenter.ShowWarning(L"reported just before the end");
    }  // no message loop ran in between
    // Read without polling: the presenter's destruction alone must have shown the waiting report.
    QCOMPARE(watcher.seen.size(), size_t{1});
    QCOMPARE(watcher.seen.front().text, QStringLiteral("reported just before the end"));
}

// A worker's report is shown on the GUI thread; the worker waits until it is dismissed.
void StringsTest::presenterShowsReportsOfOtherThreadsOnGuiThread() {
    QtMessagePresenter presenter;
    // Atomic because the worker thread writes it while the GUI thread polls it.
    std::atomic<int> answer{0};
    // Starts true, so the check fails if the callback never ran.
    bool answeredWhileShown = true;
    BoxWatcher watcher([&answer, &answeredWhileShown](const SeenBox&) {
        // The pause gives a worker that did not wait time to return and set answer before the flag
        // is read.
        QThread::msleep(20);
        answeredWhileShown = answer.load() != 0;
    });
    std::thread reporter(
        [&presenter, &answer] { answer = presenter.ShowWarning(L"from a worker"); });
    // Polling runs the event loop, which lets the GUI thread show the worker's box. The long
    // timeout allows for a slow box.
    QTRY_VERIFY_WITH_TIMEOUT(answer.load() != 0, 60000);
    reporter.join();
    QCOMPARE(answer.load(), 1);
    QVERIFY(!answeredWhileShown);
    QCOMPARE(watcher.seen.size(), size_t{1});
    QCOMPARE(watcher.seen.front().text, QStringLiteral("from a worker"));
    QCOMPARE(watcher.seen.front().icon, QMessageBox::Warning);
}

void StringsTest::scopedPresenterPutsPreviousBack() {
    QtMessagePresenter first;
    QtMessagePresenter second;
    {
        ScopedMessagePresenter outer(&first);
        {
            ScopedMessagePresenter inner(&second);
            // SetMessagePresenter returns the one it replaces, so getting the same presenter back
            // proves the inner scope installed it.
            QCOMPARE(PLATFORM_Quorvel::SetMessagePresenter(&second), &second);
        }
        QCOMPARE(PLATFORM_Quorvel::SetMessagePresenter(&first), &first);
    }
    // After both scopes end, nullptr is in force again, the state before the outer scope.
    QCOMPARE(PLATFORM_Quorvel::SetMessagePresenter(nullptr), nullptr);
}

QTEST_MAIN(StringsTest)
#include "strings_test.moc"

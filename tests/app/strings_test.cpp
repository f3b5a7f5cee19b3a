// The windows' string conversions and the Qt message box that shows the library's
// reports.

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <clocale>
#include <thread>

#include "app/qstring_conv.h"
#include "app/qt_message_presenter.h"
#include "app_test_support.h"

using namespace APP_Quorvel;
using quorvel_test::CurrentCtype;

namespace {

class ScopedCtype {
  public:
    explicit ScopedCtype(const char* name) : previous(CurrentCtype()) {
        selected = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~ScopedCtype() { std::setlocale(LC_CTYPE, previous.c_str()); }
    bool selected = false;

  private:
    std::string previous;
};

// What the user saw in the warning box that was open, and its dismissal.
struct SeenBox {
    bool isMessageBox = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    int buttonCount = 0;
    QString title = QStringLiteral("<none>");
    QString text;
};

SeenBox DismissActiveBox() {
    SeenBox seen;
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) {
        return seen;
    }
    seen.isMessageBox = true;
    seen.icon = box->icon();
    seen.buttons = box->standardButtons();
    seen.buttonCount = static_cast<int>(box->buttons().size());
    seen.title = box->windowTitle();
    seen.text = box->text();
    box->button(QMessageBox::Ok)->click();
    return seen;
}

}  // namespace

class StringsTest : public QObject {
    Q_OBJECT

  private slots:
    void multibyteDecodesUnderCurrentLocale_data();
    void multibyteDecodesUnderCurrentLocale();
    void wideTextIsUtf16Units();
    void presenterShowsModalWarningWithOnlyOk_data();
    void presenterShowsModalWarningWithOnlyOk();
    void presenterShowsReportsOfOtherThreadsOnGuiThread();
    void scopedPresenterPutsPreviousBack();
};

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
    QTest::newRow("above U+FFFF becomes a pair")
        << "C.UTF-8" << QByteArray("a\xf0\x9f\x98\x80z") << QString::fromUtf16(u"a\U0001F600z");
    QTest::newRow("invalid byte marked, rest kept") << "C.UTF-8"
                                                    << QByteArray(
                                                           "a\xff"
                                                           "b")
                                                    << "a\uFFFDb";
    QTest::newRow("cut-off character at the end")
        << "C.UTF-8" << QByteArray("ab\xe6\x97") << "ab\uFFFD\uFFFD";
    QTest::newRow("empty") << "C.UTF-8" << QByteArray("") << "";
}

void StringsTest::multibyteDecodesUnderCurrentLocale() {
    QFETCH(QString, locale);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    ScopedCtype ctype(locale.toLatin1().constData());
    QVERIFY2(ctype.selected, qPrintable("locale missing: " + locale));
    QCOMPARE(MBToQString(bytes.constData()), expected);
    QCOMPARE(MBToQString(nullptr), QString());
}

void StringsTest::wideTextIsUtf16Units() {
    const wchar_t units[] = {L'A', 0x65E5, 0xD83D, 0xDE00, 0x00E9, 0};
    QCOMPARE(UnicodeToQString(units), QString::fromUtf16(u"A日\U0001F600é"));
    QCOMPARE(UnicodeToQString(L""), QString());
    QCOMPARE(UnicodeToQString(nullptr), QString());
}

void StringsTest::presenterShowsModalWarningWithOnlyOk_data() {
    QTest::addColumn<bool>("wide");
    QTest::newRow("multibyte, BIG5 locale") << false;
    QTest::newRow("wide") << true;
}

void StringsTest::presenterShowsModalWarningWithOnlyOk() {
    QFETCH(bool, wide);
    ScopedCtype ctype("zh_TW");
    QVERIFY(ctype.selected);
    QtMessagePresenter presenter;
    SeenBox seen;
    QTimer::singleShot(0, [&seen] { seen = DismissActiveBox(); });

    const int answer = wide ? presenter.ShowWarning(L"\x627e\x4e0d\x5230: Memo1")
                            : presenter.ShowWarning("\xa7\xe4\xa4\xa3\xa8\xec: Memo1");
    QCOMPARE(answer, 1);
    QVERIFY(seen.isMessageBox);
    QCOMPARE(seen.icon, QMessageBox::Warning);
    QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen.buttonCount, 1);
    QCOMPARE(seen.title, QString());
    QCOMPARE(seen.text, QStringLiteral("找不到: Memo1"));
}

void StringsTest::presenterShowsReportsOfOtherThreadsOnGuiThread() {
    QtMessagePresenter presenter;
    SeenBox seen;
    // The box runs its own event loop on this thread; the timer fires inside it.
    QTimer dismisser;
    connect(&dismisser, &QTimer::timeout, [&seen, &dismisser] {
        seen = DismissActiveBox();
        if (seen.isMessageBox) {
            dismisser.stop();
        }
    });
    dismisser.start(10);
    std::atomic<int> answer{0};
    std::thread reporter(
        [&presenter, &answer] { answer = presenter.ShowWarning(L"from a worker"); });
    QTRY_VERIFY_WITH_TIMEOUT(answer.load() != 0, 60000);
    reporter.join();
    QCOMPARE(answer.load(), 1);
    QVERIFY(seen.isMessageBox);
    QCOMPARE(seen.text, QStringLiteral("from a worker"));
    QCOMPARE(seen.icon, QMessageBox::Warning);
}

void StringsTest::scopedPresenterPutsPreviousBack() {
    QtMessagePresenter first;
    QtMessagePresenter second;
    {
        ScopedMessagePresenter outer(&first);
        {
            ScopedMessagePresenter inner(&second);
            QCOMPARE(PLATFORM_Quorvel::SetMessagePresenter(&second), &second);
        }
        QCOMPARE(PLATFORM_Quorvel::SetMessagePresenter(&first), &first);
    }
    QCOMPARE(PLATFORM_Quorvel::SetMessagePresenter(nullptr), nullptr);
}

QTEST_MAIN(StringsTest)
#include "strings_test.moc"

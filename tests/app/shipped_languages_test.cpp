// Every shipped language in the running windows: each caption fits its widget, each
// text of the language file is drawn with real glyphs in the fonts the windows use
// (Qt's font fallback included), not with the empty boxes of a missing glyph, and Han
// characters are drawn in the shapes of the language (Chinese or Japanese).

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>
#include <memory>

#include "app/unit1.h"
#include "app/unit2.h"
#include "app_test_support.h"
#include "support/capture_reports.h"

using namespace quorvel_test;

namespace {

const QString kShippedDir = QStringLiteral(QUORVEL_SOURCE_DIR "/lang");

QStringList ShippedFiles() {
    return QDir(kShippedDir).entryList({QStringLiteral("*.lang")}, QDir::Files, QDir::Name);
}

// The whole text of a language file (UTF-16LE after a byte-order mark).
QString FileText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 2 || bytes[0] != '\xff' || bytes[1] != '\xfe') {
        return {};
    }
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                              (bytes.size() - 2) / 2);
}

// A caption as drawn: "&x" shows x underlined, "&&" a single "&".
QString Drawn(const QString& caption) {
    QString drawn;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size()) {
            ++i;
        }
        drawn += caption[i];
    }
    return drawn;
}

// The characters of `text` that `font` (with the fallback fonts Qt picks for it) draws
// as the missing glyph, each followed by the family that was asked for it.
QStringList MissingGlyphs(const QString& text, const QFont& font) {
    QStringList missing;
    for (const uint ucs4 : text.toUcs4()) {
        const QString character = QString::fromUcs4(reinterpret_cast<const char32_t*>(&ucs4), 1);
        if (ucs4 < 0x20 || QChar::isSpace(ucs4)) {
            continue;
        }
        QTextLayout layout(character, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns()) {
            for (const quint32 glyph : run.glyphIndexes()) {
                if (glyph == 0) {
                    missing << character + " (" + run.rawFont().familyName() + ")";
                }
            }
        }
    }
    missing.removeDuplicates();
    return missing;
}

// The family that draws `character` in `font`, fallback included.
QString DrawingFamily(const QString& character, const QFont& font) {
    QTextLayout layout(character, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    return runs.isEmpty() ? QString() : runs.front().rawFont().familyName();
}

// The fonts the windows draw their texts with, and the message boxes' font.
std::vector<std::pair<QString, QFont>> WindowFonts() {
    return {{"Form1", Form1->font()},
            {"Memo1", Form1->Memo1->font()},
            {"MainMenu1", Form1->MainMenu1->font()},
            {"File1", Form1->File1->font()},
            {"Form2", Form2->font()},
            {"ListBox1", Form2->ListBox1->font()},
            {"BitBtn1", Form2->BitBtn1->font()},
            {"message box", QApplication::font("QMessageBox")}};
}

QString Describe(const QWidget* widget, const QString& caption) {
    return widget->objectName() + " \"" + caption + "\"";
}

// Each caption that does not fit inside its widget, and each button that left its
// designed place or became smaller than designed.
QStringList ClippedCaptions() {
    QStringList clipped;
    for (const QPushButton* button : {Form2->BitBtn1, Form2->BitBtn2}) {
        const int needed = button->fontMetrics().horizontalAdvance(Drawn(button->text())) +
                           button->iconSize().width();
        const QSize hint = button->sizeHint();
        if (button->width() < hint.width() || button->height() < hint.height() ||
            button->contentsRect().width() < needed ||
            !Form2->rect().contains(button->geometry())) {
            clipped << Describe(button, button->text());
        }
    }
    const QRect ok = Form2->BitBtn1->geometry();
    const QRect cancel = Form2->BitBtn2->geometry();
    if (ok.left() != 144 || ok.top() != 296 || ok.width() < 75 || ok.height() < 25 ||
        cancel.left() < 312 || cancel.top() != 296 || cancel.width() < 75 || cancel.height() < 25 ||
        ok.intersects(cancel)) {
        clipped << QStringLiteral("buttons out of their designed place");
    }
    const QMenuBar* bar = Form1->MainMenu1;
    const QString title = Drawn(Form1->File1->title());
    if (bar->actionGeometry(Form1->File1->menuAction()).width() <
        bar->fontMetrics().horizontalAdvance(title)) {
        clipped << Describe(bar, title);
    }
    for (QAction* action : Form1->File1->actions()) {
        const QString text = Drawn(action->text());
        if (Form1->File1->actionGeometry(action).width() <
            Form1->File1->fontMetrics().horizontalAdvance(text)) {
            clipped << Describe(Form1->File1, text);
        }
    }
    const QListWidget* list = Form2->ListBox1;
    for (const QString& row : Rows(list)) {
        if (list->viewport()->width() < list->fontMetrics().horizontalAdvance(row)) {
            clipped << Describe(list, row);
        }
    }
    return clipped;
}

}  // namespace

class ShippedLanguagesTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void captionsFitTheirWidgets_data();
    void captionsFitTheirWidgets();
    void textsHaveGlyphsInWindowFonts_data();
    void textsHaveGlyphsInWindowFonts();
    void missingGlyphIsFound();
    void hanDrawnInShapesOfLanguage_data();
    void hanDrawnInShapesOfLanguage();

  private:
    void SwitchTo(const QString& file);
    void Files();

    std::unique_ptr<ScopedWorkDir> work;
    std::unique_ptr<ScopedEnvLocale> env;
    std::unique_ptr<CaptureReports> reports;
    std::unique_ptr<ScopedWindows> windows;
};

void ShippedLanguagesTest::initTestCase() {
    QVERIFY(ShippedFiles().size() >= 2);
    work = std::make_unique<ScopedWorkDir>();
    QVERIFY(work->MakeLangDir());
    for (const QString& file : ShippedFiles()) {
        QVERIFY(QFile::copy(kShippedDir + "/" + file, work->path() + "/lang/" + file));
    }
    env = std::make_unique<ScopedEnvLocale>("en_US.UTF-8");
    reports = std::make_unique<CaptureReports>();
    windows = std::make_unique<ScopedWindows>();
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    Form1->Open1->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
}

void ShippedLanguagesTest::cleanupTestCase() {
    windows.reset();
    reports.reset();
    env.reset();
    work.reset();
}

void ShippedLanguagesTest::Files() {
    QTest::addColumn<QString>("file");
    for (const QString& file : ShippedFiles()) {
        QTest::newRow(file.toUtf8().constData()) << file;
    }
}

// Clicks the chooser's row of the shipped file `file`.
void ShippedLanguagesTest::SwitchTo(const QString& file) {
    int row = -1;
    for (size_t i = 0; i < Form2->records->size(); ++i) {
        if (QString::fromLocal8Bit((*Form2->records)[i]->path.get()).endsWith("/" + file)) {
            row = static_cast<int>(i);
        }
    }
    QVERIFY(row >= 0);
    const QRect rect = Form2->ListBox1->visualItemRect(Form2->ListBox1->item(row));
    QTest::mouseClick(Form2->ListBox1->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(Form2->ListBox1->currentRow(), row);
    QCOMPARE(reports->count(), size_t{0});
}

void ShippedLanguagesTest::captionsFitTheirWidgets_data() {
    Files();
}

void ShippedLanguagesTest::captionsFitTheirWidgets() {
    QFETCH(QString, file);
    SwitchTo(file);
    QCOMPARE(ClippedCaptions(), QStringList());
}

void ShippedLanguagesTest::textsHaveGlyphsInWindowFonts_data() {
    Files();
}

void ShippedLanguagesTest::textsHaveGlyphsInWindowFonts() {
    QFETCH(QString, file);
    SwitchTo(file);
    const QString text = FileText(kShippedDir + "/" + file);
    QVERIFY(!text.isEmpty());
    for (const auto& [where, font] : WindowFonts()) {
        const QStringList missing = MissingGlyphs(text, font);
        QVERIFY2(missing.isEmpty(),
                 qPrintable(where + ": drawn without a glyph: " + missing.join(", ")));
    }
}

// The check itself: a font that may not fall back to others lacks the Han characters.
void ShippedLanguagesTest::missingGlyphIsFound() {
    QFont latinOnly(QStringLiteral("DejaVu Sans"));
    latinOnly.setStyleStrategy(QFont::NoFontMerging);
    QCOMPARE(MissingGlyphs(QStringLiteral("Ab"), latinOnly), QStringList());
    QCOMPARE(MissingGlyphs(QStringLiteral("A語b"), latinOnly),
             QStringList({QStringLiteral("語 (DejaVu Sans)")}));
}

void ShippedLanguagesTest::hanDrawnInShapesOfLanguage_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("han");
    QTest::addColumn<int>("writingSystem");
    QTest::newRow("Japanese") << "ja_JP.lang"
                              << "語" << int(QFontDatabase::Japanese);
    QTest::newRow("Traditional Chinese") << "zh_TW.lang"
                                         << "體" << int(QFontDatabase::TraditionalChinese);
}

// Han characters look different in Chinese and Japanese: each language's are drawn with
// a font made for that language.
void ShippedLanguagesTest::hanDrawnInShapesOfLanguage() {
    QFETCH(QString, file);
    QFETCH(QString, han);
    QFETCH(int, writingSystem);
    SwitchTo(file);
    for (const auto& [where, font] : WindowFonts()) {
        const QString family = DrawingFamily(han, font);
        QVERIFY2(QFontDatabase::writingSystems(family).contains(
                     static_cast<QFontDatabase::WritingSystem>(writingSystem)),
                 qPrintable(where + ": " + han + " drawn with " + family));
    }
}

QTEST_MAIN(ShippedLanguagesTest)
#include "shipped_languages_test.moc"

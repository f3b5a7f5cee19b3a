/*
 * Keeps at most one QTranslator for Qt's own catalogue installed, matching the language last
 * followed. Follow removes the previous one before loading, and the destructor removes it too.
 */
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace APP_Quorvel {

QtTranslations::QtTranslations(QString directory)
    : directory(directory.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath)
                                    : std::move(directory)) {}

QtTranslations::~QtTranslations() {
    Remove();
}

bool QtTranslations::Follow(const QString& localeName) {
    Remove();
    const QLocale locale(localeName);
    if (localeName.isEmpty() || locale.language() == QLocale::C ||
        locale.language() == QLocale::English) {
        return false;  // Qt's texts are English already
    }
    // Looks in directory for a catalogue named "qt_" plus a form of the locale's name.
    if (translator.load(locale, QStringLiteral("qt"), QStringLiteral("_"), directory)) {
        // installed records whether installation succeeded, so Remove takes out only what was put
        // in.
        installed = QCoreApplication::installTranslator(&translator);
    }
    return installed;
}

void QtTranslations::Remove() {
    if (installed) {
        QCoreApplication::removeTranslator(&translator);
        installed = false;
    }
}

}  // namespace APP_Quorvel

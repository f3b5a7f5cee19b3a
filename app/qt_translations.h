#pragma once
// Qt's own texts (standard buttons, the text area's context menu, the file dialogs) in
// the language the windows show: Qt's translation catalogue "qt_<language>" is loaded
// from Qt's translations folder when the language changes, and removed again on a
// change back to English or to a language Qt has no translations for.
// GUI thread only; needs a QCoreApplication.

#include <QString>
#include <QTranslator>

namespace APP_Quorvel {

class QtTranslations {
  public:
    // `directory`: where the catalogues are; empty means Qt's own translations folder.
    explicit QtTranslations(QString directory = QString());
    ~QtTranslations();
    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;

    // Follows a language named by a locale name ("de_DE", "zh_TW", "ja_JP.EUC-JP").
    // Returns whether Qt's translations are now installed.
    bool Follow(const QString& localeName);
    bool IsInstalled() const { return installed; }

  private:
    void Remove();

    QString directory;
    QTranslator translator;
    bool installed = false;
};

}  // namespace APP_Quorvel

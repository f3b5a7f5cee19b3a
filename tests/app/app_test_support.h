#pragma once
// Helpers for the window tests: a temporary working directory with its own lang/,
// language files written as UTF-16LE with a byte-order mark, the locale the
// environment selects, and the two windows made the way the process entry makes them.
// GUI thread only.

#include <unistd.h>

#include <QDir>
#include <QListWidget>
#include <QTest>
#include <clocale>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/unit1.h"
#include "app/unit2.h"
#include "support/lang_files.h"
#include "support/temp_dir.h"

namespace quorvel_test {

// The texts of one language: tag -> text, written in this order.
using Entries = std::vector<std::pair<std::u16string, std::u16string>>;

// A language file in the conventional layout; an empty display name leaves out "(...)".
inline std::u16string LangFileText(const std::u16string& display, const std::u16string& locale,
                                   const Entries& entries, const std::u16string& extra = u"") {
    std::u16string body;
    for (const auto& [tag, value] : entries) {
        body += u"  [" + tag + u"]=\"" + value + u"\"\r\n";
    }
    return LangText(display, locale, body + extra);
}

// The ten tags of a language with texts "<prefix>: <tag>", so that each text says where
// it came from; accelerator marks are kept.
inline Entries AllTags(const std::u16string& prefix) {
    Entries entries;
    for (const char16_t* tag : {u"Form1->Caption", u"&File", u"&Open", u"E&xit", u"Memo1",
                                u"Form2->Caption", u"OK", u"Cancel"}) {
        entries.emplace_back(tag, prefix + u": " + tag);
    }
    return entries;
}

inline QString Expected(const std::u16string& prefix, const char16_t* tag) {
    return QString::fromStdU16String(prefix + u": " + tag);
}

// Runs a test in a fresh working directory; the previous one comes back afterwards.
class ScopedWorkDir {
  public:
    ScopedWorkDir() : previous(QDir::currentPath()) { QDir::setCurrent(path()); }
    ~ScopedWorkDir() { QDir::setCurrent(previous); }
    ScopedWorkDir(const ScopedWorkDir&) = delete;
    ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

    QString path() const { return QString::fromStdString(dir.path()); }
    bool MakeLangDir() const { return QDir(path()).mkpath(QStringLiteral("lang")); }
    bool WriteLang(const QString& fileName, const std::u16string& text) const {
        return MakeLangDir() &&
               WriteUtf16LE((path() + QStringLiteral("/lang/") + fileName).toStdString(), text);
    }
    // The working directory as the C runtime reports it (symbolic links resolved).
    static std::string Cwd() {
        char* raw = getcwd(nullptr, 0);
        std::string cwd = raw ? raw : "";
        std::free(raw);
        return cwd;
    }

  private:
    TempDir dir{"quorvel_app"};
    QString previous;
};

// Makes the environment select `name` for LC_CTYPE, as a user's settings would.
class ScopedEnvLocale {
  public:
    explicit ScopedEnvLocale(const char* name) : previousCtype(std::setlocale(LC_CTYPE, nullptr)) {
        const char* old = std::getenv("LC_ALL");
        hadAll = old != nullptr;
        if (hadAll) {
            previousAll = old;
        }
        setenv("LC_ALL", name, 1);
    }
    ~ScopedEnvLocale() {
        if (hadAll) {
            setenv("LC_ALL", previousAll.c_str(), 1);
        } else {
            unsetenv("LC_ALL");
        }
        std::setlocale(LC_CTYPE, previousCtype.c_str());
    }
    ScopedEnvLocale(const ScopedEnvLocale&) = delete;
    ScopedEnvLocale& operator=(const ScopedEnvLocale&) = delete;

  private:
    std::string previousCtype;
    std::string previousAll;
    bool hadAll = false;
};

inline std::string CurrentCtype() {
    return std::setlocale(LC_CTYPE, nullptr);
}

// Form1, then the hidden Form2, held in the globals as the process entry holds them;
// `langDir` as given by --lang-dir (empty: lang under the working directory).
class ScopedWindows {
  public:
    explicit ScopedWindows(const QString& langDir = QString()) {
        Form1 = new TForm1(langDir);
        Form2 = new TForm2;
    }
    ~ScopedWindows() {
        delete Form2;
        Form2 = nullptr;
        delete Form1;
        Form1 = nullptr;
    }
    ScopedWindows(const ScopedWindows&) = delete;
    ScopedWindows& operator=(const ScopedWindows&) = delete;
};

inline QStringList Rows(const QListWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) {
        rows << list->item(i)->text();
    }
    return rows;
}

}  // namespace quorvel_test

#pragma once
// Fonts that draw a language with its own letter shapes. Han characters are shared by
// Chinese and Japanese but drawn differently in each; Qt's fallback picks one font for
// all of them whatever the language. The windows therefore put the font that
// fontconfig prefers for the language in force right after the sans-serif face, so a
// Traditional Chinese text is drawn with a Traditional Chinese font and a Japanese one
// with a Japanese font. GUI thread only.

#include <QString>
#include <QStringList>

class QWidget;

namespace APP_Quorvel {

// The fontconfig language of a locale name: "zh_TW.UTF-8" -> "zh-tw", "ja_JP" -> "ja",
// "de_DE" -> "de"; empty for an empty name or "C"/"POSIX".
QString FontLanguage(const QString& localeName);

// "sans-serif" followed by the sans-serif family fontconfig chooses for the language of
// `localeName`, when that is another one.
QStringList FamiliesFor(const QString& localeName);

// Gives `widget`'s own font (its size and style kept) the families `families`.
void UseFamilies(QWidget* widget, const QStringList& families);

}  // namespace APP_Quorvel

/*
 * Picks font families so that each language is drawn with its own letter shapes. FontLanguage
 * reduces a locale name to fontconfig's language tag. FamiliesFor asks fontconfig for its
 * sans-serif match in that language, and appends it after "sans-serif" only when it differs from
 * the match made for no language. UseFamilies applies the result to a single widget.
 */
#include "app/language_fonts.h"

#include <fontconfig/fontconfig.h>

#include <QFont>
#include <QWidget>
#include <memory>

namespace APP_Quorvel {
namespace {

const QString kSansSerif = QStringLiteral("sans-serif");

struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// The family fontconfig matches first for sans-serif text in `language` (empty: in no
// particular language); empty if none.
QString MatchedFamily(const QString& language) {
    // If fontconfig cannot start, the result is empty, and FamiliesFor then keeps just
    // "sans-serif".
    if (FcInit() == FcFalse) {
        return {};
    }
    Pattern pattern(FcPatternCreate());
    const QByteArray lang = language.toLatin1();
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    if (!lang.isEmpty()) {
        FcPatternAddString(pattern.get(), FC_LANG,
                           reinterpret_cast<const FcChar8*>(lang.constData()));
    }
    // The configuration's rules and the defaults are applied before matching, as FcFontMatch
    // expects. Without them, user preferences and the language would not steer the choice.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
    FcChar8* family = nullptr;
    // A failed match, or a match without a family, gives an empty name.
    if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &family) != FcResultMatch) {
        return {};
    }
    // The family string belongs to match. It is copied into the QString before match is destroyed
    // on return.
    return QString::fromUtf8(reinterpret_cast<const char*>(family));
}

}  // namespace

QString FontLanguage(const QString& localeName) {
    // Encoding and modifier are cut off and the rest is lowercased. For example, "zh_TW.UTF-8"
    // becomes "zh_tw", and "de_DE@euro" becomes "de_de".
    QString name = localeName.section(u'.', 0, 0).section(u'@', 0, 0).toLower();
    if (name.isEmpty() || name == u"c" || name == u"posix") {
        return {};
    }
    name.replace(u'_', u'-');
    // Chinese is written differently by region; other languages need only the language.
    return name.startsWith(u"zh-") ? name : name.section(u'-', 0, 0);
}

QStringList FamiliesFor(const QString& localeName) {
    QStringList families{kSansSerif};
    const QString language = FontLanguage(localeName);
    if (language.isEmpty()) {
        return families;
    }
    const QString preferred = MatchedFamily(language);
    // If the language's match equals the language-neutral one, nothing is gained and the list
    // stays {"sans-serif"}.
    if (!preferred.isEmpty() && preferred != MatchedFamily(QString())) {
        families << preferred;
    }
    return families;
}

void UseFamilies(QWidget* widget, const QStringList& families) {
    // The widget's own font is the starting point, so its size and style are kept.
    QFont font = widget->font();
    font.setFamilies(families);
    widget->setFont(font);
}

}  // namespace APP_Quorvel

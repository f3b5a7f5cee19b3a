#pragma once
// Texts of a quorvel::Translator as QStrings, for Qt programs (header only; the program
// links Qt itself). Call it qualified, quorvel::tr(...): inside a QObject the name tr
// alone means QObject::tr.
//
//   setWindowTitle(quorvel::tr(translator, "MainWindow", "Title"));

#include <QString>

#include <initializer_list>
#include <string>
#include <string_view>

#include <quorvel/translator.h>

namespace quorvel {

// UTF-16 text as a QString.
inline QString to_qstring(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Translator::text16 as a QString: the text of `tag`, from the current language, the
// fallback language or the tag itself.
inline QString tr(const Translator& translator, std::string_view tag) {
    return to_qstring(translator.text16(tag));
}

// The text of `tag` inside a branch ("A/B": B inside A).
inline QString tr(const Translator& translator, std::string_view context, std::string_view tag) {
    return to_qstring(translator.text16(context, tag));
}

// The same with branch names taken whole.
inline QString tr(const Translator& translator, std::initializer_list<std::string_view> branches,
                  std::string_view tag) {
    return to_qstring(translator.text16(branches, tag));
}

}  // namespace quorvel

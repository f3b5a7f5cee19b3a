/*
 * Implements the benchmark subjects: each wraps one way of looking up the dataset's texts, such as
 * raw file bytes, a hand-parsed map, the library's MutiLang loaders on plain, compiled or scanned
 * files, the library's Translator, GNU gettext or Qt's QTranslator. Constructors load their source
 * and throw std::runtime_error when that fails, so a subject that exists has loaded something.
 * Check methods compare every looked-up text with the dataset's truth and return an empty string
 * on success, or a message for the first mismatch. OursFile checks also diff the report count of
 * the shared Reports() receiver around their lookups. The Qt subjects share one QCoreApplication
 * made on first use.
 */
#include "subjects.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace quorvel_bench {

namespace {

// Gives the message each Check returns on failure, e.g. Mismatch("wrong text", "A") is "wrong text
// for tag A".
std::string Mismatch(const char* what, const std::string& tag) {
    return std::string(what) + " for tag " + tag;
}

// Empty when exactly `expected` reports arrived since `before`; e.g. before 10, expected 3 and a
// count of 12 now gives "expected 3 error reports, got 2".
std::string ReportsDelta(uint64_t before, uint64_t expected) {
    uint64_t got = Reports().reports() - before;
    if (got == expected) {
        return {};
    }
    return "expected " + std::to_string(expected) + " error reports, got " + std::to_string(got);
}

// Every entry's formatted plural text, with the count written in, against the truth.
template <class X>
std::string CheckFormatted(const X& subject, const Dataset& data) {
    // Stops at the first entry whose formatted text differs, so the message names only that tag.
    for (size_t i = 0; i < data.n; ++i) {
        if (subject.Format(i) != data.PluralText(i)) {
            return Mismatch("wrong formatted plural", data.tags[i]);
        }
    }
    return {};
}

// The application object QCoreApplication::translate needs, made at the first use.
void EnsureApplication() {
    // Statics, because the application keeps using argc and argv for its whole life; the
    // function-local static builds it only once, however many subjects call this.
    static int argc = 1;
    static char name[] = "quorvel_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

// Lets a new QtPlural remove the translator installed before it, so only the newest one is
// installed.
QTranslator* installedPlural = nullptr;  // the translator QtPlural installed last

}  // namespace

SilentReceiver& Reports() {
    static SilentReceiver receiver;
    return receiver;
}

FloorBytes::FloorBytes(const Dataset& data) : data(data), file(ReadFileBytes(data.langFile)) {}

// Proves the whole file was read, by comparing the byte count with the size stat reports.
std::string FloorBytes::Check() const {
    struct stat status {};
    if (stat(data.langFile.c_str(), &status) != 0 ||
        static_cast<size_t>(status.st_size) != file.size) {
        return "read a different size than the file's";
    }
    // 0xFF 0xFE at the start is the UTF-16LE byte-order mark; fewer than two bytes fails too.
    if (file.size < 2 || file.bytes[0] != '\xFF' || file.bytes[1] != '\xFE') {
        return "no UTF-16LE byte-order mark";
    }
    return {};
}

PlainMap::PlainMap(const Dataset& data) : data(data) {
    FileBytes file = ReadFileBytes(data.langFile);
    // Little-endian decode: unit i is byte 2i plus byte 2i+1 shifted left by 8, so bytes 0x41 0x00
    // give u'A'; an odd last byte is dropped, and the mark stays as unit 0.
    std::u16string units(file.size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(file.bytes[2 * i]) |
                                         static_cast<unsigned char>(file.bytes[2 * i + 1]) << 8);
    }
    // Head "[locale]", then flat entries [tag]="text" up to the closing "}".
    size_t pos = units.find(u']');
    // Each pass starts after the previous ']' or closing quote: the next '[' opens an entry and a
    // '}' ends the list, so [a]="x" yields tag a with text x.
    while (pos != std::u16string::npos) {
        size_t open = units.find_first_of(u"[}", pos + 1);
        if (open == std::u16string::npos || units[open] == u'}') {
            break;
        }
        size_t close = units.find(u']', open + 1);
        size_t quote = close == std::u16string::npos ? close : units.find(u'"', close + 1);
        size_t end = quote == std::u16string::npos ? quote : units.find(u'"', quote + 1);
        // A missing ']' or quote yields npos, which is carried through close, quote and end, so a
        // cut-off entry ends parsing and keeps the entries read so far.
        if (end == std::u16string::npos) {
            break;
        }
        texts.emplace(units.substr(open + 1, close - open - 1),
                      units.substr(quote + 1, end - quote - 1));
        // The next search begins after the closing quote, so a '[' or '}' inside a text is never
        // taken for a delimiter.
        pos = end;
    }
}

std::string PlainMap::Check() const {
    for (size_t i = 0; i < data.n; ++i) {
        const std::u16string* text = Present(i);
        if (text == nullptr || *text != data.texts16[i]) {
            return Mismatch("wrong text", data.tags[i]);
        }
        if (Missing(i) != nullptr) {
            return Mismatch("a text", data.missingTags[i]);
        }
    }
    // Fails when the file held more or fewer parsed entries than the dataset's n.
    return texts.size() == data.n ? std::string() : "holds a different number of entries";
}

OursFile::OursFile(const Dataset& data) : OursFile(data, data.langFile) {}

OursFile::OursFile(const Dataset& data, const std::string& file)
    : data(data), lang(MUTILANG_Quorvel::CreateMutiLang()) {
    // Throws, so a constructed OursFile always has a loaded file behind it.
    if (!lang->LoadLangFile(file.c_str())) {
        throw std::runtime_error("LoadLangFile failed on " + file);
    }
}

// Loads the compiled copy through OursFile, then requires tag 0, so a compiled file that loads but
// lacks entries is refused.
OursCompiled::OursCompiled(const Dataset& data) : OursFile(data, CompiledLangFile(data)) {
    if (Present(0).isNull()) {
        throw std::runtime_error("the compiled file lacks the first tag");
    }
}

// The Scan overload loads through SetLangPath over the whole language folder instead of naming one
// file.
OursFile::OursFile(const Dataset& data, Scan)
    : data(data), lang(MUTILANG_Quorvel::CreateMutiLang()) {
    if (!lang->SetLangPath(data.langDir.c_str())) {
        throw std::runtime_error("SetLangPath loaded nothing from " + data.langDir);
    }
}

std::string OursFile::Check() const {
    // `before` is taken once: present lookups must add no reports, and after the missing lookups
    // the total since `before` must be exactly n, one per missing tag.
    uint64_t before = Reports().reports();
    for (size_t i = 0; i < data.n; ++i) {
        if (!SameUnits(Present(i).get(), data.texts16[i])) {
            return Mismatch("wrong text", data.tags[i]);
        }
    }
    if (std::string error = ReportsDelta(before, 0); !error.empty()) {
        return "present tags: " + error;
    }
    for (size_t i = 0; i < data.n; ++i) {
        if (!Missing(i).isNull()) {
            return Mismatch("a text", data.missingTags[i]);
        }
    }
    if (std::string error = ReportsDelta(before, data.n); !error.empty()) {
        return "missing tags: " + error;
    }
    return {};
}

std::string OursFile::CheckMB() const {
    uint64_t before = Reports().reports();
    for (size_t i = 0; i < data.n; ++i) {
        SMART_STRING_Quorvel::MBstring text = PresentMB(i);
        if (text.isNull() || data.texts[i] != text.get()) {
            return Mismatch("wrong multibyte text", data.tags[i]);
        }
    }
    return ReportsDelta(before, 0);
}

std::string OursScan::Check() const {
    // The "Bench->Locale" entry must equal the first five characters of kLocale, which proves
    // which file SetLangPath picked before the usual checks run.
    std::u16string locale = Utf8ToUtf16(std::string(kLocale).substr(0, 5));
    if (!SameUnits(lang->GetText(L"Bench->Locale").get(), locale)) {
        return "SetLangPath loaded another file than the de_DE one";
    }
    return OursFile::Check();
}

OursTranslator::OursTranslator(const Dataset& data) : OursTranslator(data, data.langDir) {}

OursTranslator::OursTranslator(const Dataset& data, const std::string& dir)
    : data(data), translator(quorvel::Translator::open(dir, {{"de_DE"}, "en"})) {
    // Throws unless the Translator settled on de_DE, so Check never runs against the fallback.
    if (translator.current() == nullptr || translator.current()->code != "de_DE") {
        throw std::runtime_error("Translator did not choose de_DE in " + dir);
    }
}

// Opens the folder that holds the compiled file: the part of CompiledLangFile before its last '/',
// i.e. data.dir + "/compiled".
OursCompiledOneTranslator::OursCompiledOneTranslator(const Dataset& data)
    : data(data),
      translator(quorvel::Translator::open(
          CompiledLangFile(data).substr(0, CompiledLangFile(data).rfind('/')), {{"en_US"}, ""})) {
    if (translator.current() == nullptr || Present(0) != data.texts[0]) {
        throw std::runtime_error("Translator did not give the first text of the compiled file");
    }
}

std::string OursCompiledOneTranslator::Check() const {
    for (size_t i = 0; i < data.n; ++i) {
        if (Present(i) != data.texts[i]) {
            return Mismatch("wrong text", data.tags[i]);
        }
    }
    return {};
}

std::string OursTranslator::Check() const {
    uint64_t before = Reports().reports();
    if (translator.text("Bench->Locale") != "de_DE") {
        return "the Translator reads another file than the de_DE one";
    }
    for (size_t i = 0; i < data.n; ++i) {
        if (Present(i) != data.texts[i]) {
            return Mismatch("wrong text", data.tags[i]);
        }
        // For a tag it lacks, the Translator must hand back the tag itself.
        if (Missing(i) != data.missingTags[i]) {
            return Mismatch("not the tag itself", data.missingTags[i]);
        }
    }
    return ReportsDelta(before, 0);
}

std::string OursTranslator::Check16() const {
    for (size_t i = 0; i < data.n; ++i) {
        if (Present16(i) != data.texts16[i]) {
            return Mismatch("wrong UTF-16 text", data.tags[i]);
        }
    }
    return {};
}

OursPlural::OursPlural(const Dataset& data)
    : data(data), translator(quorvel::Translator::open(data.pluralLangDir, {{"en_US"}, "en"})) {
    if (translator.current() == nullptr || translator.current()->code != "en_US") {
        throw std::runtime_error("Translator did not choose en_US in " + data.pluralLangDir);
    }
}

std::string OursPlural::Check() const {
    for (size_t i = 0; i < data.n; ++i) {
        // Count 1 expects the "one" form; every other count, zero included, expects the "other"
        // form.
        if (Plural(i) != (Dataset::CountOf(i) == 1 ? data.ones[i] : data.others[i])) {
            return Mismatch("wrong plural form", data.tags[i]);
        }
    }
    return {};
}

std::string OursPlural::CheckFormat() const {
    return CheckFormatted(*this, data);
}

GettextPlural::GettextPlural(const Dataset& data) : data(data) {
    if (bindtextdomain(data.pluralDomain.c_str(), data.localeDir.c_str()) == nullptr) {
        throw std::runtime_error("bindtextdomain failed");
    }
    // gettext returns the very msgid pointer it was given when it finds no translation, so
    // equality with the tag's or plural id's pointer means the catalog did not load.
    if (Plural(0) == data.tags[0].c_str() || Plural(0) == data.pluralIds[0].c_str()) {
        throw std::runtime_error("gettext did not load " + data.pluralDomain);
    }
}

std::string GettextPlural::Format(size_t i) const {
    char text[512];
    // The plural text is the printf format and takes the count through its %d. snprintf returns
    // the length it wanted, so 600 is clamped to the 511 characters kept, and a negative result
    // gives "".
    int length = std::snprintf(text, sizeof text, Plural(i), Dataset::CountOf(i));
    return std::string(
        text, length < 0 ? 0 : std::min<size_t>(static_cast<size_t>(length), sizeof text - 1));
}

std::string GettextPlural::Check() const {
    for (size_t i = 0; i < data.n; ++i) {
        std::string expected = Dataset::CountOf(i) == 1 ? data.ones[i] : data.others[i];
        // The truth writes the count as "{0}" while the gettext catalog holds "%d", e.g. "{0}
        // files" becomes "%d files".
        expected.replace(expected.find("{0}"), 3, "%d");
        if (expected != Plural(i)) {
            return Mismatch("wrong plural form", data.tags[i]);
        }
    }
    return {};
}

std::string GettextPlural::CheckFormat() const {
    return CheckFormatted(*this, data);
}

QtPlural::QtPlural(const Dataset& data) : data(data) {
    // QCoreApplication::translate needs the application, so it must exist before the translator is
    // installed.
    EnsureApplication();
    if (!translator.load(QString::fromStdString(data.pluralQmFile))) {
        throw std::runtime_error("QTranslator could not load " + data.pluralQmFile);
    }
    if (installedPlural != nullptr) {
        QCoreApplication::removeTranslator(installedPlural);
    }
    if (!QCoreApplication::installTranslator(&translator)) {
        throw std::runtime_error("QCoreApplication::installTranslator failed");
    }
    installedPlural = &translator;
}

// Removes only when this object is still the one installed, so destroying an older QtPlural after
// a newer one was made leaves the newer translator installed.
QtPlural::~QtPlural() {
    if (installedPlural == &translator) {
        QCoreApplication::removeTranslator(&translator);
        installedPlural = nullptr;
    }
}

QString QtPlural::Format(size_t i) const {
    // Passing the count as n lets Qt choose the plural form and write the count in for %n.
    return QCoreApplication::translate(data.contexts[i].c_str(), data.sources[i].c_str(), nullptr,
                                       Dataset::CountOf(i));
}

std::string QtPlural::Check() const {
    for (size_t i = 0; i < data.n; ++i) {
        if (Format(i) != QString::fromStdString(data.PluralText(i))) {
            return Mismatch("wrong formatted plural", data.tags[i]);
        }
    }
    return {};
}

Gettext::Gettext(const Dataset& data, std::string domainName)
    : data(data), domain(std::move(domainName)) {
    if (bindtextdomain(domain.c_str(), data.localeDir.c_str()) == nullptr ||
        textdomain(domain.c_str()) == nullptr) {
        throw std::runtime_error("bindtextdomain/textdomain failed");
    }
    const char* first = data.tags[0].c_str();
    // The same pointer coming back means domain has no translation for tag 0, i.e. nothing was
    // loaded from localeDir.
    if (dgettext(domain.c_str(), first) == first) {
        throw std::runtime_error("gettext did not load " + data.localeDir + " for " + domain);
    }
}

std::string Gettext::Check() const {
    for (size_t i = 0; i < data.n; ++i) {
        if (std::strcmp(Present(i), data.texts[i].c_str()) != 0) {
            return Mismatch("wrong text", data.tags[i]);
        }
        // Requires the exact pointer of the dataset's missing tag, which is what gettext returns
        // when it finds no translation.
        if (Missing(i) != data.missingTags[i].c_str()) {
            return Mismatch("a text", data.missingTags[i]);
        }
    }
    return {};
}

QtTranslator::QtTranslator(const Dataset& data) : data(data) {
    if (!translator.load(QString::fromStdString(data.qmFile))) {
        throw std::runtime_error("QTranslator could not load " + data.qmFile);
    }
}

// Requires tag 0, so a .qm file that loads but holds no entries is refused.
QtTranslatorFirst::QtTranslatorFirst(const Dataset& data) : QtTranslator(data) {
    if (Present(0).isNull()) {
        throw std::runtime_error("QTranslator lacks the first text");
    }
}

std::string QtTranslator::Check() const {
    for (size_t i = 0; i < data.n; ++i) {
        const std::u16string& expected = data.texts16[i];
        // Wraps the expected UTF-16 text in a QStringView, so the compare builds no QString.
        if (Present(i) != QStringView(expected.data(), static_cast<qsizetype>(expected.size()))) {
            return Mismatch("wrong text", data.tags[i]);
        }
        if (!Missing(i).isNull()) {
            return Mismatch("a text", data.missingTags[i]);
        }
    }
    return {};
}

}  // namespace quorvel_bench

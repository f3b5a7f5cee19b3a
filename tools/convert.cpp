/*
 * Picks a conversion from the two file extensions, checks the options against it, then takes one
 * of three paths. The paths are catalog to language file or source, language file or source to
 * catalog or template, and language file and source between each other with the text kept as
 * written. Each path reads and checks its input and prints findings through Report, merged in line
 * order. It writes only when no error stands, and returns 2 otherwise. A language file built from
 * a catalog is first read back by the library to make sure it gives the same language.
 */
#include "convert.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "check.h"
#include "language.h"
#include "locale_names.h"
#include "po.h"
#include "po_language.h"
#include "reading.h"

namespace LANGTOOL_Quorvel {

namespace {

// Lang is a .lang file, Source its .txt text, Po a gettext catalog and Pot its template; IsCatalog
// groups the last two.
enum class Format { Lang, Source, Po, Pot };

// Compares the extension as Extension returns it; any other extension, or none, gives nothing,
// which RunConvert reports as an unknown kind of file.
std::optional<Format> FormatOf(const std::string& path) {
    std::string extension = Extension(path);
    if (extension == "lang") {
        return Format::Lang;
    }
    if (extension == "txt") {
        return Format::Source;
    }
    if (extension == "po") {
        return Format::Po;
    }
    if (extension == "pot") {
        return Format::Pot;
    }
    return std::nullopt;
}

bool IsCatalog(Format format) {
    return format == Format::Po || format == Format::Pot;
}

// Why the options do not fit the conversion, or nothing when they do.
std::optional<std::string> OptionsMisfit(Format from, Format to, const ConvertOptions& options) {
    // The rules are tried in this order and only the first misfit is reported; for example, .po to
    // .pot with --keep-fuzzy gets the two-catalogs message.
    if (IsCatalog(from) && IsCatalog(to)) {
        return "convert turns a language file into a catalog or back; between two catalogs "
               "use gettext's msgcat or msgmerge";
    }
    if (from == Format::Pot) {
        return "a template holds no translations: make a .po of it with msginit first";
    }
    // --reference and --update only shape a .po being written, so a .pot, .lang or .txt as OUT
    // refuses them.
    if ((options.reference || options.update) && to != Format::Po) {
        return to == Format::Pot ? "a template is made from IN alone: --reference and --update "
                                   "go with a .po"
                                 : "--reference and --update go with a .po as OUT";
    }
    if (options.keepFuzzy && from != Format::Po) {
        return "--keep-fuzzy goes with a .po as IN";
    }
    // Only a catalog at one end has entries that can be left out, so .lang to .txt, or back,
    // refuses --skip-invalid.
    if (options.skipInvalid && !IsCatalog(from) && !IsCatalog(to)) {
        return "--skip-invalid goes with a .po or .pot as IN or OUT";
    }
    return std::nullopt;
}

// Prints the findings of a conversion of `file` in line order as "file:line: kind: text"
// (no line when there is none). False when the conversion cannot go on: an error, or an
// entry that cannot be converted while `skipInvalid` is off.
bool Report(std::ostream& messages, const std::string& file, const ConversionFindings& findings,
            bool skipInvalid) {
    // Pairs each finding's line with its already prefixed text, so the three lists can be merged
    // into one.
    struct Line {
        size_t line;
        std::string text;
    };
    std::vector<Line> lines;
    auto add = [&lines](const std::vector<Finding>& items, const std::string& kind) {
        for (const Finding& item : items) {
            lines.push_back({item.line, kind + item.text});
        }
    };
    add(findings.errors, "error: ");
    // Without --skip-invalid an entry that cannot be converted is an error; with it, it is a
    // warning that it was left out.
    add(findings.invalid, skipInvalid ? "warning: left out: " : "error: ");
    add(findings.warnings, "warning: ");
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line& a, const Line& b) { return a.line < b.line; });
    for (const Line& line : lines) {
        messages << file << (line.line != 0 ? ":" + std::to_string(line.line) : "") << ": "
                 << line.text << "\n";
    }
    bool refused = !findings.invalid.empty() && !skipInvalid;
    // The closing count is printed only when invalid entries alone stop the conversion. For
    // example, 2 invalid, no errors and --skip-invalid off prints two error lines, then "2 entries
    // cannot be converted", and gives false.
    if (refused && findings.errors.empty()) {
        messages << file << ": error: " << findings.invalid.size()
                 << (findings.invalid.size() == 1 ? " entry" : " entries")
                 << " cannot be converted, so nothing is written (--skip-invalid converts the "
                    "others)\n";
    }
    return findings.errors.empty() && !refused;
}

// The text of a language file or source exactly as written (layout and notes kept), for a
// conversion between the two; nothing after printing why when it cannot be carried.
std::optional<Units> FileText(const std::string& in, std::ostream& messages) {
    FileReport report(in);
    std::optional<std::string> bytes = LibraryBytes(in, report);
    // When the bytes cannot be had, empty units still give Print a text to place its messages in.
    Units units = bytes ? UnitsOfLittleEndian(*bytes) : Units();
    if (bytes) {
        // Only the first U+0000 is reported, since the library's text already ends there.
        size_t zero = units.find(L'\0');
        if (zero != Units::npos) {
            report.Error(zero, "U+0000 ends the file for the library; remove it before converting");
        }
        // Every lone surrogate is reported, because ToUtf8 has no form for any of them.
        for (size_t at : LoneSurrogates(units)) {
            report.Error(at, "a lone surrogate cannot be written in UTF-8");
        }
    }
    report.Print(messages, units);
    // Any error, including one LibraryBytes recorded, means nothing is returned; all diagnostics
    // were printed first.
    if (report.Errors() > 0) {
        return std::nullopt;
    }
    return units;
}

// The language the library reads from a language file or source.
std::optional<Language> LanguageFromFile(const std::string& in, std::ostream& messages) {
    FileReport report(in);
    std::optional<std::string> bytes = LibraryBytes(in, report);
    std::unique_ptr<Reading> reading;
    if (bytes) {
        std::string error;
        reading = ReadAsLibrary(std::move(*bytes), "source.lang", error);
        // The checks run in order and only the first that fails is reported: no reading, a reading
        // that disagrees with the library, no head, then a load that stopped early.
        if (!reading) {
            report.Error(kNowhere, error);
        } else if (reading->mismatch) {
            report.Error(kNowhere, "the tool's reading differs from the library's (" +
                                       *reading->mismatch + "); please report this");
        } else if (reading->trace.stop == Stop::NoHead) {
            report.Error(kNowhere, "the file has no complete locale head; see quorvel-lang check");
        } else if (reading->loadFailed) {
            report.Error(reading->trace.stopAt,
                         "the library stops reading at this branch given twice, so the file "
                         "cannot be converted whole; see quorvel-lang check");
        }
    }
    // Positions of the reading when there is one, so errors are placed in the file; otherwise
    // empty ones.
    report.Print(messages, reading ? reading->positions : Positions(Units()));
    if (report.Errors() > 0) {
        return std::nullopt;
    }
    // Reached only when no error was recorded.
    return LanguageOf(*reading);
}

// The catalog in a .po file; nothing after printing why it cannot be read.
std::optional<PoCatalog> CatalogFromFile(const std::string& path, std::ostream& messages) {
    std::string error;
    std::optional<std::string> text = ReadFileBytes(path, error);
    if (!text) {
        messages << path << ": error: cannot read the file: " << error << "\n";
        return std::nullopt;
    }
    ConversionFindings findings;
    PoCatalog catalog = ReadPoText(*text, findings.errors);
    // A .po being read has only parse errors, so skipInvalid is passed as false and any error
    // refuses the file.
    if (!Report(messages, path, findings, false)) {
        return std::nullopt;
    }
    return catalog;
}

// A .lang gets a BOM prepended unless its text already starts with one, then little-endian bytes.
// Every other format gets UTF-8 with a leading BOM removed, so writing never doubles a BOM and
// UTF-8 output never carries one.
std::string Encode(const Units& text, Format format) {
    if (format == Format::Lang) {
        return LittleEndianBytes(text.empty() || text[0] != 0xFEFF ? L"\uFEFF" + text : text);
    }
    return ToUtf8(!text.empty() && text[0] == 0xFEFF ? text.substr(1) : text);
}

// The language in a language file's layout, read back by the library to make sure it
// gives exactly this language; nothing after printing why not.
std::optional<Units> LangTextOf(const Language& language, const std::string& in,
                                std::ostream& messages) {
    std::string error;
    // The written text is read as the library would read it. It counts as the same only when it
    // loads whole, shows no mismatch, ReadsAs the language, and keeps the locale and display name.
    std::unique_ptr<Reading> back = ReadAsLibrary(WriteLangText(language), "back.lang", error);
    bool same = back && !back->loadFailed && !back->mismatch && ReadsAs(*back, language) &&
                back->locale == language.locale && back->displayName == language.displayName;
    if (!same) {
        // The library's error is added only when reading back gave one.
        messages << in << ": error: the written file would not read back as the same language"
                 << (error.empty() ? "" : ": " + error) << "; nothing written\n";
        return std::nullopt;
    }
    // The units the library read are returned, so the bytes written are exactly the text just
    // checked.
    return std::move(back->units);
}

bool Write(const std::string& out, const std::string& bytes, std::ostream& messages) {
    std::string error;
    if (!WriteFileBytes(out, bytes, error)) {
        messages << out << ": error: cannot write the file: " << error << "\n";
        return false;
    }
    return true;
}

// "de.po: 12 entries converted; left out: 3 fuzzy, 2 untranslated (...)".
std::string Summary(const std::string& in, const LanguageFromCatalog& read, bool keepFuzzy,
                    size_t skipped) {
    std::vector<std::string> leftOut;
    if (read.fuzzy > 0 && !keepFuzzy) {
        leftOut.push_back(std::to_string(read.fuzzy) + " fuzzy");
    }
    if (read.untranslated > 0) {
        leftOut.push_back(std::to_string(read.untranslated) + " untranslated");
    }
    if (skipped > 0) {
        leftOut.push_back(std::to_string(skipped) + " not convertible");
    }
    std::string summary = in + ": " + std::to_string(read.converted) +
                          (read.converted == 1 ? " entry" : " entries") + " converted";
    if (keepFuzzy && read.fuzzy > 0) {
        summary += ", " + std::to_string(read.fuzzy) + " of them fuzzy";
    }
    for (size_t i = 0; i < leftOut.size(); ++i) {
        summary += (i == 0 ? "; left out: " : ", ") + leftOut[i];
    }
    return summary + (leftOut.empty() ? "" : " (the program shows its fallback text for them)");
}

int CatalogToLanguage(const std::string& in, const std::string& out, Format to,
                      const ConvertOptions& options, std::ostream& messages) {
    std::optional<PoCatalog> catalog = CatalogFromFile(in, messages);
    if (!catalog) {
        return 2;
    }
    LanguageFromCatalog read = LanguageOfCatalog(*catalog, options.keepFuzzy);
    catalog.reset();  // its memory for the file's reading
    std::string head = ToUtf8(read.language.locale);
    // An unknown locale head is only a warning; an empty head is not checked here.
    if (!head.empty() && !HeadFitsKnownLocale(head)) {
        read.findings.warnings.push_back(
            {0, "the head [" + head + "] fits no locale installed here or known to glibc"});
    }
    // The head warning is added before Report so it is printed in line order with the catalog's
    // own findings.
    if (!Report(messages, in, read.findings, options.skipInvalid)) {
        return 2;
    }
    std::optional<Units> text = LangTextOf(read.language, in, messages);
    // Only the checked text is needed from here, so the language is emptied before the bytes are
    // built.
    read.language = Language();
    if (!text || !Write(out, Encode(*text, to), messages)) {
        return 2;
    }
    // Report let the conversion go on, so the invalid list is either empty or was left out under
    // --skip-invalid.
    messages << Summary(in, read, options.keepFuzzy, read.findings.invalid.size()) << "\n";
    return 0;
}

int LanguageToCatalog(const std::string& in, const std::string& out, Format to,
                      const ConvertOptions& options, std::ostream& messages) {
    std::optional<Language> translation = LanguageFromFile(in, messages);
    // The reference is read even when the translation failed, so the diagnostics of both files are
    // printed in one run.
    std::optional<Language> reference =
        options.reference ? LanguageFromFile(*options.reference, messages) : std::nullopt;
    if (!translation || (options.reference && !reference)) {
        return 2;
    }
    // A template is built from IN alone; a .po takes the reference's texts as msgids when one is
    // given.
    CatalogFromLanguage made =
        to == Format::Pot
            ? TemplateOfLanguage(*translation, BaseName(in))
            : CatalogOfLanguage(*translation, BaseName(in), reference ? &*reference : nullptr,
                                options.reference ? BaseName(*options.reference) : "");
    translation.reset();  // their memory for the catalog's text
    reference.reset();
    // The translator's catalog is read and merged with the newly made one; a catalog that cannot
    // be read stops the conversion.
    if (options.update) {
        std::optional<PoCatalog> existing = CatalogFromFile(*options.update, messages);
        if (!existing) {
            return 2;
        }
        made = UpdateCatalog(*existing, std::move(made));
    }
    // The msgfmt-check findings join the list as warnings only, so they are printed but never stop
    // the writing.
    std::vector<Finding> msgfmt = MsgfmtCheckWarnings(made.catalog);
    made.findings.warnings.insert(made.findings.warnings.end(), msgfmt.begin(), msgfmt.end());
    if (!Report(messages, in, made.findings, options.skipInvalid)) {
        return 2;
    }
    return Write(out, WritePoText(made.catalog), messages) ? 0 : 2;
}

}  // namespace

int RunConvert(const std::string& in, const std::string& out, std::ostream& messages,
               const ConvertOptions& options) {
    std::optional<Format> from = FormatOf(in);
    std::optional<Format> to = FormatOf(out);
    // When both names are unknown, only IN is named.
    if (!from || !to) {
        messages << "quorvel-lang: " << (!from ? in : out)
                 << ": unknown kind of file; the names must end in .lang, .txt, .po or .pot\n";
        return 2;
    }
    if (std::optional<std::string> misfit = OptionsMisfit(*from, *to, options)) {
        messages << "quorvel-lang: " << *misfit << "\n";
        return 2;
    }
    // OptionsMisfit has already refused catalog-to-catalog and a .pot as IN, so a catalog at
    // either end fixes the direction.
    if (IsCatalog(*from)) {
        return CatalogToLanguage(in, out, *to, options, messages);
    }
    if (IsCatalog(*to)) {
        return LanguageToCatalog(in, out, *to, options, messages);
    }
    // Both ends are .lang or .txt, the same kind included: the text is carried as written and only
    // its encoding changes.
    std::optional<Units> text = FileText(in, messages);
    return text && Write(out, Encode(*text, *to), messages) ? 0 : 2;
}

}  // namespace LANGTOOL_Quorvel

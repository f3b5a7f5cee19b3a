#include "convert.h"

#include <optional>
#include <vector>

#include "check.h"
#include "po.h"
#include "reading.h"

namespace LANGTOOL_Quorvel {

namespace {

enum class Format { Lang, Source, Po };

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
    return std::nullopt;
}

// Prints refusals as "file:line: error: text" (no line when it has none).
void PrintAll(std::ostream& messages, const std::string& file, const std::vector<Refusal>& items,
              const char* kind) {
    for (const Refusal& item : items) {
        messages << file << (item.line != 0 ? ":" + std::to_string(item.line) : "") << ": " << kind
                 << ": " << item.text << "\n";
    }
}

// The text of a language file or source exactly as written (layout and notes kept), for a
// conversion between the two; nothing after printing why when it cannot be carried.
std::optional<Units> FileText(const std::string& in, std::ostream& messages) {
    FileReport report(in);
    std::optional<std::string> bytes = LibraryBytes(in, report);
    Units units = bytes ? UnitsOfLittleEndian(*bytes) : Units();
    if (bytes) {
        size_t zero = units.find(L'\0');
        if (zero != Units::npos) {
            report.Error(zero, "U+0000 ends the file for the library; remove it before converting");
        }
        for (size_t at : LoneSurrogates(units)) {
            report.Error(at, "a lone surrogate cannot be written in UTF-8");
        }
    }
    report.Print(messages, units);
    if (report.Errors() > 0) {
        return std::nullopt;
    }
    return units;
}

// The language the library reads from a language file or source.
std::optional<Language> LanguageFromFile(const std::string& in, std::ostream& messages) {
    FileReport report(in);
    std::optional<std::string> bytes = LibraryBytes(in, report);
    std::optional<Reading> reading;
    if (bytes) {
        std::string error;
        reading = ReadAsLibrary(*bytes, "source.lang", error);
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
    report.Print(messages, reading ? reading->units : Units());
    if (report.Errors() > 0) {
        return std::nullopt;
    }
    return LanguageOf(*reading);
}

std::optional<Language> LanguageFromPo(const std::string& in, std::ostream& messages) {
    std::string error;
    std::optional<std::string> text = ReadFileBytes(in, error);
    if (!text) {
        messages << in << ": error: cannot read the file: " << error << "\n";
        return std::nullopt;
    }
    std::vector<Refusal> refusals;
    std::vector<Refusal> warnings;
    std::optional<Language> language = ReadPo(*text, refusals, warnings);
    PrintAll(messages, in, refusals, "error");
    PrintAll(messages, in, warnings, "warning");
    return language;
}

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
    std::vector<Refusal> refusals = LangCannotHold(language);
    if (!refusals.empty()) {
        PrintAll(messages, in, refusals, "error");
        return std::nullopt;
    }
    Units text = WriteLangText(language);
    std::string error;
    std::optional<Reading> back = ReadAsLibrary(LittleEndianBytes(text), "back.lang", error);
    bool same = back && !back->loadFailed && !back->mismatch && back->catalog == TreeOf(language) &&
                back->locale == language.locale && back->displayName == language.displayName;
    if (!same) {
        messages << in << ": error: the written file would not read back as the same language"
                 << (error.empty() ? "" : ": " + error) << "; nothing written\n";
        return std::nullopt;
    }
    return text;
}

bool Write(const std::string& out, const std::string& bytes, std::ostream& messages) {
    std::string error;
    if (!WriteFileBytes(out, bytes, error)) {
        messages << out << ": error: cannot write the file: " << error << "\n";
        return false;
    }
    return true;
}

}  // namespace

int RunConvert(const std::string& in, const std::string& out, std::ostream& messages) {
    std::optional<Format> from = FormatOf(in);
    std::optional<Format> to = FormatOf(out);
    if (!from || !to) {
        messages << "quorvel-lang: " << (!from ? in : out)
                 << ": unknown kind of file; the names must end in .lang, .txt or .po\n";
        return 2;
    }
    if (*from != Format::Po && *to != Format::Po) {
        std::optional<Units> text = FileText(in, messages);
        return text && Write(out, Encode(*text, *to), messages) ? 0 : 2;
    }
    std::optional<Language> language =
        *from == Format::Po ? LanguageFromPo(in, messages) : LanguageFromFile(in, messages);
    if (!language) {
        return 2;
    }
    if (*to == Format::Po) {
        std::vector<Refusal> refusals;
        std::vector<Refusal> warnings;
        std::optional<std::string> po = WritePo(*language, BaseName(in), refusals, warnings);
        PrintAll(messages, in, refusals, "error");
        PrintAll(messages, in, warnings, "warning");
        return po && Write(out, *po, messages) ? 0 : 2;
    }
    std::optional<Units> text = LangTextOf(*language, in, messages);
    return text && Write(out, Encode(*text, *to), messages) ? 0 : 2;
}

}  // namespace LANGTOOL_Quorvel

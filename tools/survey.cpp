/*
 * Shows a language directory as the library's language manager sees it, for two commands.
 * ScanDirectory lists the entries in the manager's order and joins in the manager's records by
 * path; RunStats and RunWhich both start from it and exit with 2 when it fails. RunStats reads
 * each .lang file's catalog through CatalogOf and, given a reference, compares the trees
 * recursively to count entries that are missing, extra and identical, then prints an aligned
 * table. RunWhich passes each recorded entry's locale to a LanguageChoice in listing order and
 * reports its verdicts and final pick.
 */
#include "survey.h"

#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <quorvel/mutilang/lang_choice.h>

#include "check.h"
#include "language.h"
#include "reading.h"

namespace LANGTOOL_Quorvel {

namespace {

// One entry of a language directory as the language manager sees it.
struct DirEntry {
    std::string name;
    std::string path;
    // Set by stat, which follows symbolic links, so a link to a regular file counts as regular; a
    // failing stat leaves it false.
    bool regular = false;
    bool langName = false;  // the name ends in ".lang"
    bool recorded = false;  // the manager's scan recorded it
    // locale and displayName stay empty for an entry the scan did not record.
    Units locale;           // as the scan read it
    Units displayName;
};

// Every entry of `dir` but "." and "..", in the order the manager lists them (name
// order), with the manager's records joined in; nothing when the directory cannot be read.
std::optional<std::vector<DirEntry>> ScanDirectory(const std::string& dir) {
    std::optional<std::vector<std::string>> names = MUTILANG_Quorvel::ListLangDir(dir.c_str());
    if (!names) {
        return std::nullopt;
    }
    std::vector<LanguageRecord> records = RecordedLanguages(dir);
    std::vector<DirEntry> entries;
    for (const std::string& name : *names) {
        DirEntry entry;
        entry.name = name;
        entry.path = dir + "/" + entry.name;
        struct stat status;
        entry.regular = stat(entry.path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        entry.langName = Extension(entry.name) == "lang";
        // A record is joined only when its path equals dir + "/" + name exactly. The loop does not
        // break, so when several records match, the last one's locale and display name remain.
        for (const LanguageRecord& record : records) {
            if (record.path == entry.path) {
                entry.recorded = true;
                entry.locale = record.locale;
                entry.displayName = record.displayName;
            }
        }
        entries.push_back(entry);
    }
    return entries;
}

// Why the manager did not record an entry.
std::string NotRecordedBecause(const DirEntry& entry) {
    // The reasons are tried in order. The last reason is given once the name, kind and bytes pass,
    // without this code checking the head itself.
    if (!entry.langName) {
        return "not a language file: the name does not end in \".lang\"";
    }
    if (!entry.regular) {
        return "not a language file: not a regular file";
    }
    std::string error;
    if (!ReadFileBytes(entry.path, error)) {
        return "language file, not recorded: it cannot be read (" + error + ")";
    }
    return "language file, not recorded: no complete \"[locale]\" head (see quorvel-lang check)";
}

// The locale the environment selects for LC_CTYPE, as the C runtime names it, and, when
// the environment asks for one that is not installed (so that the C runtime keeps "C"),
// why: the variable and the name it asks for.
struct EnvironmentLocale {
    std::string name;
    std::string unavailable;  // "LANG asks for \"xx_YY.UTF-8\"", or empty
};

EnvironmentLocale LocaleOfEnvironment() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    std::string previous = current != nullptr ? current : "C";
    // setlocale with "" reads the environment. Its result is copied into `locale` before the
    // restoring call, which may overwrite the string it points to, and that call puts the process
    // locale back as it was.
    const char* selected = std::setlocale(LC_CTYPE, "");
    EnvironmentLocale locale{selected != nullptr ? selected : previous, ""};
    std::setlocale(LC_CTYPE, previous.c_str());
    // A null result means the requested locale is not installed. The variables are tried in POSIX
    // order of precedence, and the first one that is set and non-empty is named.
    if (selected == nullptr) {
        for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(variable);
            if (value != nullptr && *value != '\0') {
                locale.unavailable = std::string(variable) + " asks for \"" + value + "\"";
                break;
            }
        }
    }
    return locale;
}

std::string Padded(const std::string& text, size_t width) {
    // Pads by DisplayWidth rather than by byte count; text already as wide as `width`, or wider,
    // is returned as it is.
    size_t shown = DisplayWidth(text);
    return text + std::string(width > shown ? width - shown : 0, ' ');
}

// Counts of one file's catalog against the reference's.
struct Comparison {
    size_t entries = 0;
    size_t missing = 0;
    size_t extra = 0;
    size_t same = 0;
};

void Compare(const CatalogTree& file, const CatalogTree* reference, Comparison& counts) {
    // Counts only the values at this level; the loop over file.branches below adds the inner
    // levels.
    counts.entries += file.values.size();
    for (const auto& [tag, text] : file.values) {
        // Without a reference, `found` is a placeholder that the null checks below never read, so
        // no value is counted as extra or identical.
        auto found = reference != nullptr ? reference->values.find(tag) : file.values.end();
        if (reference != nullptr && found == reference->values.end()) {
            ++counts.extra;
        } else if (reference != nullptr && found->second == text) {
            ++counts.same;
        }
    }
    if (reference != nullptr) {
        for (const auto& [tag, text] : reference->values) {
            counts.missing += file.values.count(tag) == 0 ? 1 : 0;
        }
        // A reference branch that the file lacks is compared as an empty tree, which adds no
        // entries and counts each of its values, at every depth, as missing.
        for (const auto& [name, branch] : reference->branches) {
            if (file.branches.count(name) == 0) {
                Compare(CatalogTree(), &branch, counts);
            }
        }
    }
    for (const auto& [name, branch] : file.branches) {
        const CatalogTree* inner = nullptr;
        if (reference != nullptr) {
            auto found = reference->branches.find(name);
            inner = found != reference->branches.end() ? &found->second : nullptr;
        }
        Comparison innerCounts;
        Compare(branch, inner, innerCounts);
        counts.entries += innerCounts.entries;
        counts.same += innerCounts.same;
        counts.missing += innerCounts.missing;
        // When the reference exists but has no such branch, inner is null and the recursion counts
        // no extras, so all of the branch's entries count as extra. Example: a file branch of
        // three values that the reference lacks adds 3.
        counts.extra +=
            reference != nullptr && inner == nullptr ? innerCounts.entries : innerCounts.extra;
    }
}

// The plural messages of a catalog, at every level.
size_t PluralMessages(const CatalogTree& tree) {
    size_t count = 0;
    for (const auto& [name, branch] : tree.branches) {
        // A plural message counts as one and is not searched inside; any other branch is searched
        // for plural messages within it.
        count += IsPluralMessage(branch) ? 1 : PluralMessages(branch);
    }
    return count;
}

std::optional<CatalogTree> CatalogOf(const std::string& path) {
    // The diagnostics of this read go to a report that is then dropped.
    FileReport ignored(path);
    std::optional<std::string> bytes = LibraryBytes(path, ignored);
    std::string error;
    std::unique_ptr<Reading> reading =
        bytes ? ReadAsLibrary(std::move(*bytes), "file.lang", error) : nullptr;
    // A file that cannot be read, one the library read fails on, and one without a head all give
    // nothing, so callers show "-" or stop.
    if (!reading || reading->trace.stop == Stop::NoHead) {
        return std::nullopt;
    }
    return reading->Catalog();
}

}  // namespace

int RunStats(const std::string& dir, const std::optional<std::string>& reference, std::ostream& out,
             std::ostream& err) {
    std::optional<std::vector<DirEntry>> entries = ScanDirectory(dir);
    if (!entries) {
        err << "quorvel-lang: cannot read the directory " << dir << "\n";
        return 2;
    }
    std::optional<CatalogTree> referenceCatalog;
    if (reference) {
        referenceCatalog = CatalogOf(*reference);
        if (!referenceCatalog) {
            err << "quorvel-lang: the reference " << *reference
                << " has no catalog the library can read (see quorvel-lang check)\n";
            return 2;
        }
    }
    std::vector<std::vector<std::string>> rows = {{"file", "display name", "locale", "entries",
                                                   "plurals", "missing", "extra", "identical",
                                                   "recorded"}};
    // Without a reference the comparison counts mean nothing, so they show as "-".
    auto counted = [&](size_t count) { return reference ? std::to_string(count) : "-"; };
    for (const DirEntry& entry : *entries) {
        if (!entry.langName) {
            continue;
        }
        // Only regular .lang files are read; any other entry, and a file with no catalog, keeps a
        // row with "-" in the counted columns.
        std::optional<CatalogTree> catalog = entry.regular ? CatalogOf(entry.path) : std::nullopt;
        Comparison counts;
        if (catalog) {
            Compare(*catalog, referenceCatalog ? &*referenceCatalog : nullptr, counts);
        }
        std::string recorded = entry.recorded ? "yes" : "no: " + NotRecordedBecause(entry);
        rows.push_back({entry.name, ToUtf8(entry.displayName), ToUtf8(entry.locale),
                        catalog ? std::to_string(counts.entries) : "-",
                        catalog ? std::to_string(PluralMessages(*catalog)) : "-",
                        catalog ? counted(counts.missing) : "-",
                        catalog ? counted(counts.extra) : "-", catalog ? counted(counts.same) : "-",
                        recorded});
    }
    // Each column is as wide as its widest cell, header included. Every column but the last is
    // padded two past that width, so rows line up and end without trailing blanks.
    std::vector<size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], DisplayWidth(row[i]));
        }
    }
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += i + 1 < row.size() ? Padded(row[i], widths[i] + 2) : row[i];
        }
        out << line << "\n";
    }
    return 0;
}

int RunWhich(const std::string& dir, const std::optional<std::string>& locale, std::ostream& out,
             std::ostream& err) {
    std::optional<std::vector<DirEntry>> entries = ScanDirectory(dir);
    if (!entries) {
        err << "quorvel-lang: cannot read the directory " << dir << "\n";
        return 2;
    }
    // A locale given on the command line is used as it is and never flagged as unavailable.
    EnvironmentLocale environment = locale ? EnvironmentLocale{*locale, ""} : LocaleOfEnvironment();
    const std::string& processLocale = environment.name;
    Units process = Widen(processLocale);
    out << "Process locale: " << processLocale;
    if (!environment.unavailable.empty()) {
        out << " (" << environment.unavailable
            << ", which is not installed here, so the C runtime keeps the locale " << processLocale
            << "; locale -a lists the installed ones)";
    }
    out << "\n"
        << "Entries of " << dir << " in name order, the order the manager lists them:\n";
    // The choice is fed entries in listing order, the order in which the manager considers files.
    MUTILANG_Quorvel::LanguageChoice choice(process.c_str());
    // recorded grows in step with the Consider calls, so the indexes that Fitting and English
    // return point into it.
    std::vector<const DirEntry*> recorded;  // in the order the choice considered them
    size_t number = 0;
    for (const DirEntry& entry : *entries) {
        out << "  " << ++number << ". " << entry.name << ": ";
        if (!entry.recorded) {
            out << NotRecordedBecause(entry) << "\n";
            continue;
        }
        MUTILANG_Quorvel::LanguageChoice::Verdict verdict = choice.Consider(entry.locale.c_str());
        recorded.push_back(&entry);
        out << "language file, recorded; locale \"" << ToUtf8(entry.locale) << "\", display name \""
            << ToUtf8(entry.displayName) << "\"; " << (verdict.fits ? "fits" : "does not fit")
            << "; " << (verdict.english ? "English" : "not English") << "\n";
    }
    // A fitting file wins over an English one; when neither exists the exit status is 1.
    if (choice.Fitting() != MUTILANG_Quorvel::LanguageChoice::kNone) {
        const DirEntry& fitting = *recorded[choice.Fitting()];
        out << "Chosen: " << fitting.name << ", the last recorded file whose locale name \""
            << ToUtf8(fitting.locale) << "\" fits \"" << processLocale << "\" ("
            << (fitting.locale.empty()
                    ? "an empty locale name fits every locale"
                    : "the same name, or a leading part of it ending just before \"_\", \".\" "
                      "or \"@\"")
            << ").\n";
        return 0;
    }
    if (choice.English() != MUTILANG_Quorvel::LanguageChoice::kNone) {
        out << "Chosen: " << recorded[choice.English()]->name << ". No file fits \""
            << processLocale
            << "\", so the manager takes the last English file (a locale name containing "
               "en_US, en_GB or English_United).\n";
        return 0;
    }
    out << "Chosen: none. No file fits \"" << processLocale
        << "\" and none is English: the manager loads nothing.\n";
    return 1;
}

}  // namespace LANGTOOL_Quorvel

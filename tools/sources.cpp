/*
 * Finds the tags a C or C++ program asks for and checks them against a reference reading.
 * ScanSources first gathers the source files of the given paths, then ScanFile takes each call
 * FindCalls reports, picks the best keyword with MatchOf, and turns its literal tag and context
 * into a UsedTag, or into a warning when either cannot be read. CheckSources then runs each
 * UsedTag through Lack against the reference trace. Lack records which values and plural bodies
 * were found, so the reference's texts left unrecorded are reported as unused in a second pass.
 */
#include "sources.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "language.h"

namespace LANGTOOL_Quorvel {

namespace {

// The lookup is exact, so case matters: "C" and "H" are listed apart, and "CPP" or "Cc" are not
// sources.
bool IsSourceFile(const std::string& path) {
    static const std::set<std::string> kExtensions = {
        "c",   "cc",  "cp", "cpp", "cxx", "c++", "C",   "h",   "hh",   "hp", "hpp",
        "hxx", "h++", "H",  "ipp", "inl", "tcc", "txx", "ixx", "cppm", "mm"};
    return kExtensions.count(Extension(path)) != 0;
}

// ASCII letters, digits and "_" only, not starting with a digit, so "ngettext" passes while "2f"
// and "my-func" do not.
bool IsIdentifier(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

// The files the paths name, each once, in the order described by ScanSources.
std::vector<std::string> SourceFiles(const std::vector<std::string>& paths,
                                     std::vector<SourceFinding>& problems) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::set<std::string> seen;
    // Keys on the weakly canonical path, so a file named twice or through two spellings is added
    // once, under the spelling seen first; when canonicalizing yields nothing, the spelling itself
    // is the key.
    auto add = [&](const fs::path& file) {
        std::error_code ignored;
        fs::path same = fs::weakly_canonical(file, ignored);
        if (seen.insert(same.empty() ? file.string() : same.string()).second) {
            files.push_back(file.string());
        }
    };
    for (const std::string& path : paths) {
        std::error_code error;
        fs::file_status status = fs::status(path, error);
        // A missing path is an error finding, but the other paths are still scanned.
        if (error || !fs::exists(status)) {
            problems.push_back({path,
                                {},
                                Severity::Error,
                                "cannot read the sources: " +
                                    (error ? error.message() : std::string("no such file"))});
            continue;
        }
        // A file named directly is still skipped, without a finding, when its extension is no
        // source extension.
        if (!fs::is_directory(status)) {
            if (IsSourceFile(path)) {
                add(path);
            }
            continue;
        }
        std::vector<fs::path> found;
        fs::recursive_directory_iterator walk(path, fs::directory_options::skip_permission_denied,
                                              error);
        for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
            std::string name = walk->path().filename().string();
            // Only dot-folders are pruned: the name must be longer than one unit, so a folder
            // named "." itself is not, and dot-files that are sources are still read.
            if (walk->is_directory(error) && name.size() > 1 && name[0] == '.') {
                walk.disable_recursion_pending();
            } else if (walk->is_regular_file(error) && IsSourceFile(name)) {
                found.push_back(walk->path());
            }
        }
        // Files found before the walk failed are still added below, after the error is recorded.
        if (error) {
            problems.push_back(
                {path, {}, Severity::Error, "cannot read the sources: " + error.message()});
        }
        // Sorted per named folder, so files keep the order of the paths first and sorted order
        // only within each folder.
        std::sort(found.begin(), found.end());
        for (const fs::path& file : found) {
            add(file);
        }
    }
    return files;
}

// The context's branch names: "A/B" split at each "/" as the Translator splits it, or
// the names of a braced list each whole.
BranchPath PathOf(const CallArgument& context) {
    BranchPath path;
    if (context.kind == CallArgument::Kind::LiteralList) {
        for (const std::string& name : context.strings) {
            path.push_back(Widen(name));
        }
        return path;
    }
    // A lone string is split at every "/": "A/B" gives {A, B}, "A//B" gives {A, "", B}, and ""
    // gives one empty name.
    const std::string& joined = context.strings[0];
    for (size_t start = 0;;) {
        size_t slash = joined.find('/', start);
        // When no slash is left, slash - start is huge and substr simply takes the rest.
        path.push_back(Widen(joined.substr(start, slash - start)));
        if (slash == std::string::npos) {
            return path;
        }
        start = slash + 1;
    }
}

// The keyword a call matches best: one of its own number of arguments before one of any,
// one with a context before one without; its tag must be a literal, its context a
// literal or a braced list of literals.
const Keyword* MatchOf(const SourceCall& call, const std::vector<Keyword>& keywords) {
    const Keyword* best = nullptr;
    int bestScore = -1;
    size_t count = call.arguments.size();
    for (const Keyword& keyword : keywords) {
        // A keyword is dropped when its argument numbers exceed the call's count, checked before
        // indexing, or when its tag is no plain literal, or its context is neither a literal nor a
        // braced list.
        if (keyword.name != call.name || (keyword.total != 0 && keyword.total != count) ||
            keyword.tag > count || keyword.context > count ||
            call.arguments[keyword.tag - 1].kind != CallArgument::Kind::Literal ||
            (keyword.context != 0 &&
             call.arguments[keyword.context - 1].kind == CallArgument::Kind::Other)) {
            continue;
        }
        // A fixed argument count is worth 2 and a context 1. For format_plural("A/B", "Files", n)
        // the {2,1,3} overload scores 3 and beats {1,0,3} with 2; if "Files" were a variable, only
        // {1,0,3} would match. On a tie the earlier keyword wins, since the comparison is strict.
        int score = (keyword.total != 0 ? 2 : 0) + (keyword.context != 0 ? 1 : 0);
        if (score > bestScore) {
            best = &keyword;
            bestScore = score;
        }
    }
    return best;
}

void ScanFile(const std::string& file, const std::vector<Keyword>& keywords,
              const std::set<std::string>& names, SourceScan& scan) {
    std::string error;
    std::optional<std::string> text = ReadFileBytes(file, error);
    // An unreadable file is an error and is not counted in scan.files.
    if (!text) {
        scan.problems.push_back({file, {}, Severity::Error, "cannot read the file: " + error});
        return;
    }
    ++scan.files;
    for (const SourceCall& call : FindCalls(*text, names)) {
        const Keyword* keyword = MatchOf(call, keywords);
        if (keyword == nullptr) {
            continue;
        }
        const CallArgument& tag = call.arguments[keyword->tag - 1];
        const CallArgument* context =
            keyword->context != 0 ? &call.arguments[keyword->context - 1] : nullptr;
        // The tag's problem is reported in preference to the context's; either way the call is
        // skipped rather than checked.
        std::string problem = !tag.problem.empty() ? tag.problem
                              : context != nullptr ? context->problem
                                                   : "";
        if (!problem.empty()) {
            scan.problems.push_back({file, tag.place, Severity::Warning,
                                     "the tag given to " + call.name +
                                         " cannot be read, so it is not checked: " + problem});
            continue;
        }
        scan.used.push_back({context != nullptr ? PathOf(*context) : BranchPath(),
                             Widen(tag.strings[0]), keyword->plural, keyword->lookup, file,
                             tag.place});
    }
}

std::string Shown(const UsedTag& used) {
    return (used.plural ? "the plural message " : "") + Tag(used.tag) +
           (used.path.empty() ? "" : " " + PlaceName(used.path));
}

// Own wrappers fall through to the generic outcome after the switch, since what they show is not
// known.
std::string MissingOutcome(Lookup lookup, const Units& tag) {
    switch (lookup) {
        case Lookup::Manager:
            return "GetText shows the #ERR_0001 message there, \"Can't find the tag: " +
                   Quote(tag) + "\"";
        case Lookup::Translator:
            return "the program shows the tag itself there";
        case Lookup::Own:
            break;
    }
    return "the lookup finds no text";
}

// What the reference makes of a tag a source uses: nothing when it has it as used.
std::optional<std::string> Lack(const UsedTag& used, const Trace& reference,
                                std::set<size_t>& usedValues, std::set<size_t>& usedBodies) {
    // An unknown path leaves both value and branch empty, so the use is reported as lacking.
    size_t body = reference.BodyAt(used.path);
    const TracedValue* value = body == kNowhere ? nullptr : reference.Value(body, used.tag);
    size_t branch = body == kNowhere ? kNowhere : reference.Branch(body, used.tag);
    // A plural use needs a branch and a plain use a text; a match is recorded by index so the
    // unused pass can skip it. A plural use is accepted for any branch of that name, whatever it
    // holds.
    if (used.plural && branch != kNowhere) {
        usedBodies.insert(branch);
        return std::nullopt;
    }
    if (!used.plural && value != nullptr) {
        // The pointer's distance from the start of values is the value's index in Trace::values.
        usedValues.insert(static_cast<size_t>(value - reference.values.data()));
        return std::nullopt;
    }
    if (used.plural && value != nullptr) {
        return "the reference's " + Tag(used.tag) +
               " is a text, not a plural message (a branch of forms such as [one] and [other])";
    }
    if (!used.plural && branch != kNowhere) {
        return "the reference's " + Tag(used.tag) + " is a branch, not a text";
    }
    return "the reference lacks it: " + MissingOutcome(used.lookup, used.tag);
}

}  // namespace

std::vector<Keyword> DefaultKeywords() {
    const Lookup manager = Lookup::Manager;
    const Lookup translator = Lookup::Translator;
    // Fields are name, tag, context, total, plural and lookup: text("Title") meets {1,0,1}, and
    // text("A/B", "Title") meets {2,1,2} with argument 1 as context.
    return {
        {"GetText", 1, 0, 0, false, manager},         {"text", 1, 0, 1, false, translator},
        {"text", 2, 1, 2, false, translator},         {"text16", 1, 0, 1, false, translator},
        {"text16", 2, 1, 2, false, translator},       {"plural", 1, 0, 2, true, translator},
        {"plural", 2, 1, 3, true, translator},        {"format", 1, 0, 2, false, translator},
        {"format", 2, 1, 3, false, translator},       {"format_plural", 1, 0, 2, true, translator},
        {"format_plural", 1, 0, 3, true, translator}, {"format_plural", 2, 1, 3, true, translator},
        {"format_plural", 2, 1, 4, true, translator},
    };
}

std::optional<Keyword> ParseKeyword(const std::string& text, std::string& error) {
    Keyword keyword;
    size_t colon = text.find(':');
    keyword.name = text.substr(0, colon);
    if (!IsIdentifier(keyword.name)) {
        error = "\"" + keyword.name + "\" is no function name";
        return std::nullopt;
    }
    if (colon == std::string::npos) {
        return keyword;
    }
    std::vector<size_t> plain;
    // The loop runs to text.size() inclusive, so a trailing comma yields an empty part and an
    // error, and the last part ends where the text ends.
    for (size_t start = colon + 1; start <= text.size();) {
        size_t comma = std::min(text.find(',', start), text.size());
        std::string part = text.substr(start, comma - start);
        start = comma + 1;
        char kind = !part.empty() && (part.back() == 'c' || part.back() == 't') ? part.back() : 0;
        std::string digits = kind != 0 ? part.substr(0, part.size() - 1) : part;
        // At most three digits, so stoul cannot overflow, and zero is refused because arguments
        // count from 1.
        if (digits.empty() || digits.size() > 3 ||
            digits.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(digits) == 0) {
            error = "\"" + part + "\" in \"" + text +
                    "\" is no argument number (N, Nc for the context, Nt for the number of "
                    "arguments)";
            return std::nullopt;
        }
        size_t number = std::stoul(digits);
        // A repeated "c" or "t" part overwrites the earlier one; only plain numbers accumulate.
        if (kind == 'c') {
            keyword.context = number;
        } else if (kind == 't') {
            keyword.total = number;
        } else {
            plain.push_back(number);
        }
    }
    if (plain.empty() || plain.size() > 2) {
        error = "\"" + text +
                "\" must name the argument of the tag, and at most one more for a "
                "plural message";
        return std::nullopt;
    }
    keyword.tag = plain[0];
    // Two plain numbers, as in "ngettext:1,2", make the first the tag and mark a plural message;
    // the second is not kept.
    keyword.plural = plain.size() == 2;
    size_t highest = std::max(keyword.tag, keyword.context);
    // The total must cover the tag and the context; the plural's second number is not checked
    // against it.
    if (keyword.context == keyword.tag || (keyword.total != 0 && keyword.total < highest)) {
        error = "\"" + text + "\" names arguments that cannot be";
        return std::nullopt;
    }
    return keyword;
}

SourceScan ScanSources(const std::vector<std::string>& paths,
                       const std::vector<Keyword>& keywords) {
    SourceScan scan;
    // FindCalls is given the distinct function names, however many overloads each has.
    std::set<std::string> names;
    for (const Keyword& keyword : keywords) {
        names.insert(keyword.name);
    }
    for (const std::string& file : SourceFiles(paths, scan.problems)) {
        ScanFile(file, keywords, names, scan);
    }
    return scan;
}

bool IsPluralBody(const Trace& trace, size_t body) {
    const TracedBody& traced = trace.bodies[body];
    // The top level never counts, nor does a body with branches or without values; each kept
    // value's tag must name a plural category.
    return body != 0 && !traced.values.empty() && traced.branches.empty() &&
           std::all_of(traced.values.begin(), traced.values.end(), [&](size_t value) {
               return CategoryOfTag(Units(trace.values[value].tag)).has_value();
           });
}

void CheckSources(const SourceScan& scan, const Reading& reference,
                  const std::string& referenceFile, size_t shown, std::ostream& out, size_t& errors,
                  size_t& warnings) {
    const Trace& trace = reference.trace;
    std::set<size_t> usedValues;
    std::set<size_t> usedBodies;
    std::map<std::string, FileReport> reports;  // by source file, in name order
    auto reportOf = [&](const std::string& file) -> FileReport& {
        // Each source file's report is made once, on first use, and the map prints them sorted by
        // file name.
        return reports.try_emplace(file, file, shown).first->second;
    };
    for (const SourceFinding& problem : scan.problems) {
        reportOf(problem.file)
            .At(problem.severity, problem.place.line, problem.place.column, problem.text);
    }
    for (const UsedTag& used : scan.used) {
        if (std::optional<std::string> lack = Lack(used, trace, usedValues, usedBodies)) {
            reportOf(used.file).At(Severity::Error, used.place.line, used.place.column,
                                   "the program asks for " + Shown(used) + " here, and " + *lack);
        }
    }
    FileReport unused(referenceFile, shown);
    for (size_t body = 0; body < trace.bodies.size(); ++body) {
        // A plural branch is warned about once, at its name, and its forms are skipped, instead of
        // one warning per form.
        if (IsPluralBody(trace, body)) {
            if (usedBodies.count(body) == 0) {
                const TracedBranch& branch = trace.branches[trace.bodies[body].branch];
                unused.Warning(branch.nameAt, "no source asks for the plural message " +
                                                  Tag(branch.name) + " " +
                                                  PlaceName(trace.PathOf(branch.body)));
            }
            continue;
        }
        // Only kept values are listed per body, so a duplicate tag is never reported as unused.
        for (size_t index : trace.bodies[body].values) {
            const TracedValue& value = trace.values[index];
            if (usedValues.count(index) == 0 && value.tag.rfind(L"#ERR_", 0) != 0) {
                unused.Warning(value.tagAt, "no source asks for " + Tag(value.tag) + " " +
                                                PlaceName(trace.PathOf(body)));
            }
        }
    }
    for (auto& [file, report] : reports) {
        errors += report.Errors();
        warnings += report.Warnings();
        // Source findings carry their own line and column, so no positions are passed; the unused
        // report holds offsets into the reference and is printed with its positions, after every
        // source file.
        report.Print(out, Units());
    }
    errors += unused.Errors();
    warnings += unused.Warnings();
    unused.Print(out, reference.positions);
}

}  // namespace LANGTOOL_Quorvel

#include "po.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace LANGTOOL_Quorvel {

namespace {

// ---- writing ----

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char octal[8];
                    std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
                    out += octal;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// `keyword "text"`, or for a text of several lines `keyword ""` and one string per line.
std::string PoString(const char* keyword, const Units& units) {
    std::string text = ToUtf8(units);
    size_t lineEnd = text.find('\n');
    if (lineEnd == std::string::npos || lineEnd + 1 == text.size()) {
        return std::string(keyword) + " \"" + Escaped(text) + "\"\n";
    }
    std::string out = std::string(keyword) + " \"\"\n";
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        out += "\"" + Escaped(text.substr(start, end - start)) + "\"\n";
        start = end;
    }
    return out;
}

std::string Context(const BranchPath& path) {
    std::string context;
    for (const Units& name : path) {
        context += "[" + ToUtf8(name) + "]";
    }
    return context;
}

std::string Now() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M+0000", &utc);
    return text;
}

std::string Header(const Language& language, const std::string& source) {
    std::string locale = ToUtf8(language.locale);
    std::string fields = "Project-Id-Version: " + source + "\\n\"\n" +
                         "\"PO-Revision-Date: " + Now() + "\\n\"\n" +
                         "\"Last-Translator: \\n\"\n"
                         "\"Language-Team: \\n\"\n"
                         "\"Language: " +
                         Escaped(locale) + "\\n\"\n" +
                         "\"MIME-Version: 1.0\\n\"\n"
                         "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                         "\"Content-Transfer-Encoding: 8bit\\n\"\n"
                         "\"X-Quorvel-Locale: " +
                         Escaped(locale) + "\\n\"\n";
    if (!language.displayName.empty()) {
        fields += "\"X-Quorvel-Display-Name: " + Escaped(ToUtf8(language.displayName)) + "\\n\"\n";
    }
    return "# " + source + ", converted by quorvel-lang.\n" + "msgid \"\"\nmsgstr \"\"\n\"" +
           fields;
}

bool EndsInLineEnd(const Units& text) {
    return !text.empty() && text.back() == L'\n';
}

bool StartsWithLineEnd(const Units& text) {
    return !text.empty() && text.front() == L'\n';
}

// ---- reading ----

struct PoEntry {
    size_t line = 0;
    std::optional<std::string> context;
    std::string id;
    std::string text;
    bool plural = false;
    bool fuzzy = false;
};

class PoReader {
  public:
    PoReader(const std::string& text, std::vector<Refusal>& refusals)
        : input(text), refusals(refusals) {}

    std::vector<PoEntry> Entries() {
        std::string line;
        while (std::getline(input, line)) {
            ++lineNumber;
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            ReadLine(line);
        }
        Finish();
        return entries;
    }

  private:
    void ReadLine(const std::string& line) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) {
            return;
        }
        if (line.compare(start, 2, "#,") == 0 && line.find("fuzzy") != std::string::npos) {
            fuzzyPending = true;  // a flag of the entry that follows
            return;
        }
        if (line[start] == '#') {  // comments, references and obsolete entries
            return;
        }
        if (line[start] == '"') {
            if (target == nullptr) {
                Refuse("a string outside any msgid, msgstr or msgctxt");
            } else {
                *target += Unquote(line.substr(start));
            }
            return;
        }
        size_t space = line.find_first_of(" \t", start);
        std::string keyword = line.substr(start, space - start);
        std::string rest = space == std::string::npos ? "" : line.substr(space);
        rest.erase(0, rest.find_first_not_of(" \t"));
        Keyword(keyword, rest);
    }

    void Keyword(const std::string& keyword, const std::string& rest) {
        if (keyword == "msgctxt" || keyword == "msgid") {
            if (afterText) {
                Finish();  // a new entry begins
            }
            Begin();
        }
        if (keyword == "msgctxt") {
            current.context = std::string();
            target = &*current.context;
        } else if (keyword == "msgid") {
            target = &current.id;
        } else if (keyword == "msgid_plural") {
            current.plural = true;
            target = &scratch;
        } else if (keyword == "msgstr" || keyword == "msgstr[0]") {
            target = &current.text;
            afterText = true;
        } else if (keyword.rfind("msgstr[", 0) == 0) {
            target = &scratch;
        } else {
            Refuse("unknown keyword \"" + keyword + "\"");
            target = nullptr;
            return;
        }
        *target += Unquote(rest);
    }

    void Begin() {
        if (!started) {
            current = PoEntry();
            current.line = lineNumber;
            current.fuzzy = fuzzyPending;
            fuzzyPending = false;
            started = true;
        }
    }

    void Finish() {
        if (started && afterText) {
            entries.push_back(current);
        }
        started = false;
        afterText = false;
        target = nullptr;
    }

    std::string Unquote(const std::string& quoted) {
        size_t end = quoted.find_last_not_of(" \t");
        if (quoted.empty() || quoted[0] != '"' || end == 0 || quoted[end] != '"') {
            Refuse("a string must stand in quotation marks");
            return "";
        }
        std::string out;
        for (size_t i = 1; i < end; ++i) {
            if (quoted[i] != '\\') {
                out += quoted[i];
                continue;
            }
            if (++i >= end) {
                Refuse("a string ends in a backslash");
                break;
            }
            i = Escape(quoted, i, end, out);
        }
        return out;
    }

    // Appends the character the escape at `i` stands for; returns the escape's last index.
    size_t Escape(const std::string& quoted, size_t i, size_t end, std::string& out) {
        static const std::map<char, char> kSimple = {{'n', '\n'},  {'t', '\t'}, {'r', '\r'},
                                                     {'\\', '\\'}, {'"', '"'},  {'a', '\a'},
                                                     {'b', '\b'},  {'f', '\f'}, {'v', '\v'}};
        auto simple = kSimple.find(quoted[i]);
        if (simple != kSimple.end()) {
            out += simple->second;
            return i;
        }
        bool hex = quoted[i] == 'x';
        size_t first = hex ? i + 1 : i;
        size_t last = first;
        unsigned value = 0;
        while (last < end && last - first < (hex ? 2u : 3u) &&
               (hex ? std::isxdigit(static_cast<unsigned char>(quoted[last])) != 0
                    : quoted[last] >= '0' && quoted[last] <= '7')) {
            value = value * (hex ? 16 : 8) +
                    static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(quoted[last]))
                                              ? quoted[last] - '0'
                                              : std::tolower(quoted[last]) - 'a' + 10);
            ++last;
        }
        if (last == first) {
            Refuse(std::string("unknown escape \\") + quoted[i]);
            return i;
        }
        out += static_cast<char>(value);
        return last - 1;
    }

    void Refuse(const std::string& text) { refusals.push_back({lineNumber, text}); }

    std::istringstream input;
    std::vector<Refusal>& refusals;
    std::vector<PoEntry> entries;
    PoEntry current;
    std::string scratch;  // plural strings, not kept
    std::string* target = nullptr;
    size_t lineNumber = 0;
    bool started = false;
    bool afterText = false;
    bool fuzzyPending = false;
};

// "[a][b]" as a path; nothing when the text is not one.
std::optional<BranchPath> PathOf(const Units& context) {
    BranchPath path;
    for (size_t at = 0; at < context.size();) {
        size_t close = context.find(L']', at);
        if (context[at] != L'[' || close == Units::npos) {
            return std::nullopt;
        }
        path.push_back(context.substr(at + 1, close - at - 1));
        at = close + 1;
    }
    if (path.empty()) {
        return std::nullopt;
    }
    return path;
}

// The header's fields by name.
std::map<std::string, std::string> HeaderFields(const std::string& header) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(header);
    std::string line;
    while (std::getline(lines, line)) {
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            // "Name: value": one space follows the colon; the rest is the value.
            size_t value =
                colon + 1 < line.size() && line[colon + 1] == ' ' ? colon + 2 : colon + 1;
            fields[line.substr(0, colon)] = line.substr(value);
        }
    }
    return fields;
}

bool Utf8Charset(const std::map<std::string, std::string>& fields) {
    auto type = fields.find("Content-Type");
    if (type == fields.end()) {
        return true;
    }
    std::string value = type->second;
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    size_t charset = value.find("charset=");
    if (charset == std::string::npos) {
        return true;
    }
    std::string name = value.substr(charset + 8);
    return name == "utf-8" || name == "utf8" || name == "ascii" || name == "us-ascii" ||
           name == "charset";
}

// ---- layout of a language file ----

struct LayoutBranch {
    Units name;
    std::vector<const LangEntry*> entries;
    std::vector<std::unique_ptr<LayoutBranch>> branches;
    std::vector<bool> order;  // true: the next entry, false: the next branch
};

LayoutBranch* ChildBranch(LayoutBranch& parent, const Units& name) {
    for (auto& branch : parent.branches) {
        if (branch->name == name) {
            return branch.get();
        }
    }
    parent.branches.push_back(std::make_unique<LayoutBranch>());
    parent.branches.back()->name = name;
    parent.order.push_back(false);
    return parent.branches.back().get();
}

void WriteBranch(const LayoutBranch& branch, const Units& indent, Units& out) {
    size_t entry = 0;
    size_t child = 0;
    for (bool isEntry : branch.order) {
        if (isEntry) {
            const LangEntry* value = branch.entries[entry++];
            out += indent + L"[" + value->tag + L"]=\"" + value->text + L"\"\n";
        } else {
            const LayoutBranch& inner = *branch.branches[child++];
            out += indent + L"[" + inner.name + L"]\n" + indent + L"{\n";
            WriteBranch(inner, indent + L"  ", out);
            out += indent + L"}\n";
        }
    }
}

}  // namespace

Language LanguageOf(const Reading& reading) {
    Language language;
    language.displayName = reading.displayName;
    language.locale = reading.trace.headText;
    Positions positions(reading.units);
    for (const TracedValue* value : KeptValues(reading.trace)) {
        language.entries.push_back(
            {value->path, value->tag, value->text, positions.Line(value->tagAt)});
    }
    for (const TracedBranch& branch : reading.trace.branches) {
        if (branch.firstAt == branch.nameAt) {
            BranchPath path = branch.path;
            path.push_back(branch.name);
            language.branches.push_back(path);
        }
    }
    return language;
}

CatalogTree TreeOf(const Language& language) {
    CatalogTree root;
    auto at = [&root](const BranchPath& path) {
        CatalogTree* tree = &root;
        for (const Units& name : path) {
            tree = &tree->branches[name];
        }
        return tree;
    };
    for (const BranchPath& path : language.branches) {
        at(path);
    }
    for (const LangEntry& entry : language.entries) {
        at(entry.path)->values.emplace(entry.tag, entry.text);
    }
    return root;
}

std::optional<std::string> WritePo(const Language& language, const std::string& source,
                                   std::vector<Refusal>& refusals, std::vector<Refusal>& warnings) {
    if (language.locale.find_first_of(L"\r\n") != Units::npos ||
        language.displayName.find_first_of(L"\r\n") != Units::npos) {
        refusals.push_back({0,
                            "a line end in the locale or display name cannot stand in a "
                            ".po header"});
    }
    std::set<BranchPath> filled;
    for (const LangEntry& entry : language.entries) {
        for (size_t depth = 1; depth <= entry.path.size(); ++depth) {
            filled.insert(BranchPath(entry.path.begin(), entry.path.begin() + depth));
        }
    }
    for (const BranchPath& branch : language.branches) {
        if (filled.count(branch) == 0) {
            refusals.push_back({0, "the branch " + Context(branch) +
                                       " holds no text, and a .po file cannot hold an empty "
                                       "branch; remove it or give it a text"});
        }
    }
    std::string out = Header(language, source);
    for (const LangEntry& entry : language.entries) {
        if (entry.path.empty() && entry.tag.empty()) {
            refusals.push_back({entry.line,
                                "the empty tag [] cannot be a msgid at the top level "
                                "of a .po file (that is its header)"});
        }
        if (StartsWithLineEnd(entry.tag) != StartsWithLineEnd(entry.text) ||
            EndsInLineEnd(entry.tag) != EndsInLineEnd(entry.text)) {
            warnings.push_back({entry.line, "the text of [" + ToUtf8(entry.tag) +
                                                "] begins or ends with a line end and its tag "
                                                "does not: msgfmt --check rejects such an entry"});
        }
        out += "\n#: " + source + ":" + std::to_string(entry.line) + "\n";
        if (!entry.path.empty()) {
            out += PoString("msgctxt", Widen(Context(entry.path)));
        }
        out += PoString("msgid", entry.tag) + PoString("msgstr", entry.text);
    }
    if (!refusals.empty()) {
        return std::nullopt;
    }
    return out;
}

std::optional<Language> ReadPo(const std::string& text, std::vector<Refusal>& refusals,
                               std::vector<Refusal>& warnings) {
    std::vector<PoEntry> entries = PoReader(text, refusals).Entries();
    Language language;
    std::set<std::pair<std::optional<std::string>, std::string>> seen;
    bool headerSeen = false;
    for (const PoEntry& entry : entries) {
        if (!entry.context && entry.id.empty()) {
            auto fields = HeaderFields(entry.text);
            if (!Utf8Charset(fields)) {
                refusals.push_back({entry.line,
                                    "the .po is not in UTF-8; convert it first with "
                                    "msgconv --to-code=UTF-8"});
            }
            std::string locale = fields.count("X-Quorvel-Locale") != 0 ? fields["X-Quorvel-Locale"]
                                                                       : fields["Language"];
            language.locale = Widen(locale);
            language.displayName = Widen(fields["X-Quorvel-Display-Name"]);
            headerSeen = true;
            continue;
        }
        if (entry.fuzzy) {
            warnings.push_back({entry.line, "the fuzzy translation of \"" + entry.id +
                                                "\" is left out, as msgfmt leaves it out; "
                                                "review it and clear the fuzzy flag"});
            continue;
        }
        if (entry.text.empty()) {
            warnings.push_back({entry.line, "\"" + entry.id +
                                                "\" has no translation: it "
                                                "becomes an empty text"});
        }
        if (entry.plural) {
            refusals.push_back({entry.line,
                                "plural forms (msgid_plural) have no place in a "
                                "language file"});
            continue;
        }
        if (!seen.insert({entry.context, entry.id}).second) {
            refusals.push_back({entry.line, "the msgid \"" + entry.id + "\" is given twice"});
            continue;
        }
        size_t bad = 0;
        std::optional<Units> id = FromUtf8(entry.id, &bad);
        std::optional<Units> value = FromUtf8(entry.text, &bad);
        std::optional<Units> context = FromUtf8(entry.context.value_or(""), &bad);
        if (!id || !value || !context) {
            refusals.push_back({entry.line, "the entry is not valid UTF-8"});
            continue;
        }
        std::optional<BranchPath> path = entry.context ? PathOf(*context) : BranchPath();
        if (!path) {
            refusals.push_back({entry.line, "the msgctxt \"" + *entry.context +
                                                "\" is not a branch path such as [Form2] or "
                                                "[Form2][Buttons]"});
            continue;
        }
        language.entries.push_back({*path, *id, *value, entry.line});
    }
    if (!headerSeen || language.locale.empty()) {
        refusals.push_back({0,
                            "the .po has no locale name: give it a header with a Language "
                            "(or X-Quorvel-Locale) field"});
    }
    for (const LangEntry& entry : language.entries) {
        for (size_t depth = 1; depth <= entry.path.size(); ++depth) {
            BranchPath branch(entry.path.begin(), entry.path.begin() + depth);
            if (std::find(language.branches.begin(), language.branches.end(), branch) ==
                language.branches.end()) {
                language.branches.push_back(branch);
            }
        }
    }
    if (!refusals.empty()) {
        return std::nullopt;
    }
    return language;
}

std::vector<Refusal> LangCannotHold(const Language& language) {
    std::vector<Refusal> refusals;
    auto refuse = [&refusals](size_t line, const std::string& text) {
        refusals.push_back({line, text});
    };
    if (language.locale.empty()) {
        refuse(0, "an empty locale name would fit every locale");
    }
    if (language.locale.find_first_of(Units(L"]\0", 2)) != Units::npos) {
        refuse(0, "the locale name holds \"]\" or U+0000, which a language file cannot hold");
    }
    if (language.displayName.find_first_of(Units(L")[\0", 3)) != Units::npos) {
        refuse(0,
               "the display name holds \")\", \"[\" or U+0000, which a language file "
               "cannot hold");
    }
    for (const LangEntry& entry : language.entries) {
        std::string tag = "[" + ToUtf8(entry.tag) + "]";
        for (const Units& name : entry.path) {
            if (name.find_first_of(Units(L"]\0", 2)) != Units::npos) {
                refuse(entry.line, "the branch name \"" + ToUtf8(name) +
                                       "\" holds \"]\" or U+0000, which a name cannot hold");
            }
        }
        if (entry.tag.find_first_of(Units(L"]\0", 2)) != Units::npos) {
            refuse(entry.line, "the tag \"" + ToUtf8(entry.tag) +
                                   "\" holds \"]\" or U+0000, which a tag cannot hold");
        }
        if (entry.text.find(L'"') != Units::npos) {
            refuse(entry.line, "the text of " + tag +
                                   " holds a quotation mark, which would end it early in a "
                                   "language file (use typographic quotes such as «…» or “…”)");
        }
        if (entry.text.find(L'\0') != Units::npos) {
            refuse(entry.line, "the text of " + tag + " holds U+0000, which ends a language file");
        }
    }
    return refusals;
}

Units WriteLangText(const Language& language) {
    LayoutBranch root;
    for (const LangEntry& entry : language.entries) {
        LayoutBranch* branch = &root;
        for (const Units& name : entry.path) {
            branch = ChildBranch(*branch, name);
        }
        branch->entries.push_back(&entry);
        branch->order.push_back(true);
    }
    for (const BranchPath& path : language.branches) {
        LayoutBranch* branch = &root;
        for (const Units& name : path) {
            branch = ChildBranch(*branch, name);
        }
    }
    Units out = L"\uFEFF";
    if (!language.displayName.empty()) {
        out += L"(" + language.displayName + L")\n";
    }
    out += L"[" + language.locale + L"]\n{\n";
    WriteBranch(root, L"  ", out);
    return out + L"}\n";
}

}  // namespace LANGTOOL_Quorvel

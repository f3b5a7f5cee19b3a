/*
 * Reads and writes gettext PO text as a PoCatalog. Writing goes entry by entry: MessageText emits
 * the comment lines, then the #| previous strings, then msgctxt, msgid, msgid_plural and msgstr,
 * each through PoString and Escaped, and WritePoText separates entries with a blank line. Reading
 * turns each line into a PoLine with Classify, and PoReader feeds those lines through a small
 * state machine (Stage). The machine builds the current PoMessage and stores it when the next
 * entry begins or the input ends. Errors go, with their line numbers, into a vector the caller
 * owns. Header fields are found by the FieldLines offsets over the header's first msgstr.
 */
#include "po.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>

namespace LANGTOOL_Quorvel {

namespace {

// ---- writing ----

std::string Escaped(const std::string& text) {
    // Backslash, quotation mark, newline, carriage return and tab get their two-character escapes.
    // Every other byte below 0x20 becomes a three-digit octal escape, so byte 1 is written \001
    // and Unquote's octal branch reads it back. Bytes from 0x20 up, including UTF-8 multi-byte
    // sequences, pass through unchanged.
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

// `prefix keyword "text"`, or for a text of several lines `prefix keyword ""` and one
// quoted string per line, each after `prefix`.
std::string PoString(const std::string& prefix, const std::string& keyword,
                     const std::string& text) {
    size_t lineEnd = text.find('\n');
    // A text is split only when it has a line end before its last character: "a\n" stays one
    // quoted string, while "a\nb" is written as an empty first string followed by "a\n" and "b".
    if (lineEnd == std::string::npos || lineEnd + 1 == text.size()) {
        return prefix + keyword + " \"" + Escaped(text) + "\"\n";
    }
    std::string out = prefix + keyword + " \"\"\n";
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // Each piece ends just after its '\n', so the line end stays inside the quoted string and
        // reading the pieces back concatenates them into the original text.
        end = end == std::string::npos ? text.size() : end + 1;
        out += prefix + "\"" + Escaped(text.substr(start, end - start)) + "\"\n";
        start = end;
    }
    return out;
}

// Comment lines are written as the mark plus the stored text with no blank added, because Classify
// keeps everything after the mark, leading blank included; "# note" therefore reads back as "
// note" and is written again unchanged.
std::string MessageText(const PoMessage& message) {
    std::string out;
    for (const std::string& line : message.comments) {
        out += "#" + line + "\n";
    }
    for (const std::string& line : message.extracted) {
        out += "#." + line + "\n";
    }
    for (const std::string& line : message.references) {
        out += "#:" + line + "\n";
    }
    if (!message.flags.empty()) {
        out += "#, ";
        for (size_t i = 0; i < message.flags.size(); ++i) {
            out += (i > 0 ? ", " : "") + message.flags[i];
        }
        out += "\n";
    }
    // Obsolete entries put "#~ " before every keyword and continuation line and "#~| " before
    // their previous strings; Classify strips both prefixes back off and records them.
    std::string previous = message.obsolete ? "#~| " : "#| ";
    std::string prefix = message.obsolete ? "#~ " : "";
    if (message.previousContext) {
        out += PoString(previous, "msgctxt", *message.previousContext);
    }
    if (message.previousId) {
        out += PoString(previous, "msgid", *message.previousId);
    }
    if (message.previousIdPlural) {
        out += PoString(previous, "msgid_plural", *message.previousIdPlural);
    }
    if (message.context) {
        out += PoString(prefix, "msgctxt", *message.context);
    }
    out += PoString(prefix, "msgid", message.id);
    if (message.idPlural) {
        out += PoString(prefix, "msgid_plural", *message.idPlural);
        for (size_t i = 0; i < message.texts.size(); ++i) {
            out += PoString(prefix, "msgstr[" + std::to_string(i) + "]", message.texts[i]);
        }
    } else {
        // A singular entry with no texts still gets msgstr "", so reading it back does not report
        // a missing msgstr.
        out += PoString(prefix, "msgstr", message.texts.empty() ? "" : message.texts[0]);
    }
    return out;
}

// ---- reading ----

// One line of PO text, by what it holds.
struct PoLine {
    // Classify picks kind. The obsolete and previous flags are set alongside any kind, so a single
    // Keyword line can carry both of them.
    enum Kind { Blank, Comment, Extracted, Reference, Flags, Keyword, String } kind = Blank;
    bool obsolete = false;  // "#~"
    bool previous = false;  // "#|" or "#~|"
    std::string keyword;    // for Keyword
    std::string rest;       // the comment's text, or the quoted string
};

// Classifies one line that has no line end. Leading blanks are removed, then a "#~", "#|" or "#~|"
// prefix is recorded and the rest is classified as if it stood alone. For example, "#~| msgid
// \"x\"" gives a Keyword with obsolete and previous set, keyword "msgid" and rest "\"x\"".
PoLine Classify(const std::string& line) {
    PoLine out;
    // On an all-blank line find_first_not_of gives npos; min clamps it to the size, so substr
    // yields an empty text that is classified Blank.
    std::string text = line.substr(std::min(line.size(), line.find_first_not_of(" \t")));
    if (text.rfind("#~", 0) == 0) {
        out.obsolete = true;
        text.erase(0, 2);
        // The '|' is looked for before trimming, so "#~ |" is not read as a previous line.
        if (!text.empty() && text[0] == '|') {
            out.previous = true;
            text.erase(0, 1);
        }
        text = Trimmed(text);
    } else if (text.rfind("#|", 0) == 0) {
        out.previous = true;
        text = Trimmed(text.substr(2));
    } else if (!text.empty() && text[0] == '#') {
        static const std::map<char, PoLine::Kind> kMarks = {
            {'.', PoLine::Extracted}, {':', PoLine::Reference}, {',', PoLine::Flags}};
        // A lone "#" has no second character and becomes an empty Comment. A mark missing from the
        // map, as in "# x", keeps everything after the "#" untrimmed, so blanks in comment text
        // survive a round trip.
        auto mark = text.size() > 1 ? kMarks.find(text[1]) : kMarks.end();
        out.kind = mark == kMarks.end() ? PoLine::Comment : mark->second;
        out.rest = text.substr(mark == kMarks.end() ? 1 : 2);
        return out;
    }
    text = Trimmed(text);
    if (text.empty()) {
        return out;
    }
    if (text[0] == '"') {
        out.kind = PoLine::String;
        out.rest = text;
        return out;
    }
    // Everything up to the first blank or tab is the keyword, such as "msgstr[1]". A keyword with
    // no string leaves rest empty, and Unquote reports that.
    size_t space = text.find_first_of(" \t");
    out.kind = PoLine::Keyword;
    out.keyword = text.substr(0, space);
    out.rest = space == std::string::npos ? "" : Trimmed(text.substr(space));
    return out;
}

// Keeps one entry under construction (current) and a pointer (target) into it: the string that the
// next quoted continuation line extends. stage is Comments until a msgctxt or msgid begins the
// entry, then it moves through Context, Id, IdPlural and Text. A comment line, a #| line or a new
// beginning keyword ends a started entry through EndIfStarted and Finish.
class PoReader {
  public:
    PoReader(const std::string& text, std::vector<Finding>& errors) : input(text), errors(errors) {}

    // Meant for a single call: it drains the stream and moves the catalog out. The closing Finish
    // stores the last entry, which no later keyword or comment would end.
    PoCatalog Catalog() {
        std::string line;
        while (std::getline(input, line)) {
            ++lineNumber;
            if (lineNumber == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) {
                line.erase(0, 3);  // a byte-order mark some editors write
            }
            // Only carriage returns at the end of the line are removed; one inside a line is kept.
            while (!line.empty() && line.back() == '\r') {
                line.pop_back();  // line ends of DOS files
            }
            Read(Classify(line));
        }
        Finish();
        return std::move(catalog);
    }

  private:
    enum class Stage { Comments, Context, Id, IdPlural, Text };

    // Blank lines never end an entry; only comments and beginning keywords do. An entry may
    // therefore have blank lines between its keywords.
    void Read(const PoLine& line) {
        switch (line.kind) {
            case PoLine::Blank:
                return;
            case PoLine::Comment:
            case PoLine::Extracted:
            case PoLine::Reference:
            case PoLine::Flags:
                EndIfStarted();
                Comment(line);
                return;
            case PoLine::String:
                if (target == nullptr) {
                    Error("a string outside any msgctxt, msgid or msgstr");
                } else if (line.previous != targetIsPrevious || line.obsolete != targetIsObsolete) {
                    Error(
                        "this string continues no keyword of its kind (#| or #~ as the line "
                        "before)");
                } else {
                    *target += Unquote(line.rest);
                }
                return;
            case PoLine::Keyword:
                // A #| line ends any started entry and, like a comment, is stored on the entry
                // that follows it. Previous never changes stage, so the next msgctxt or msgid
                // still begins that entry.
                if (line.previous) {
                    Previous(line);
                } else {
                    Keyword(line);
                }
                return;
        }
    }

    void Comment(const PoLine& line) {
        if (line.kind == PoLine::Comment) {
            current.comments.push_back(line.rest);
        } else if (line.kind == PoLine::Extracted) {
            current.extracted.push_back(line.rest);
        } else if (line.kind == PoLine::Reference) {
            current.references.push_back(line.rest);
        } else {
            // The flags are split at commas and trimmed, and empty pieces such as those in "#,
            // fuzzy,," are dropped. The writer's ", " join therefore reads back as the same list.
            std::istringstream flags(line.rest);
            for (std::string flag; std::getline(flags, flag, ',');) {
                if (!Trimmed(flag).empty()) {
                    current.flags.push_back(Trimmed(flag));
                }
            }
        }
    }

    void Previous(const PoLine& line) {
        EndIfStarted();
        std::optional<std::string>* field = line.keyword == "msgctxt" ? &current.previousContext
                                            : line.keyword == "msgid" ? &current.previousId
                                            : line.keyword == "msgid_plural"
                                                ? &current.previousIdPlural
                                                : nullptr;
        if (field == nullptr) {
            Error("unknown keyword \"" + line.keyword + "\" in a previous entry (#|)");
            // Clearing target makes the unknown keyword's continuation lines be reported instead
            // of being appended to an earlier string.
            target = nullptr;
            return;
        }
        *field = Unquote(line.rest);
        // target points inside the optional that was just assigned. It stays valid until Finish
        // replaces current.
        target = &**field;
        targetIsPrevious = true;
        targetIsObsolete = line.obsolete;
    }

    void Keyword(const PoLine& line) {
        const std::string& keyword = line.keyword;
        // msgctxt always begins an entry. msgid begins one unless it directly follows this entry's
        // msgctxt, so "msgctxt a" then "msgid b" form one entry, while a msgid after a msgstr
        // starts the next entry.
        bool begins = keyword == "msgctxt" || (keyword == "msgid" && stage != Stage::Context);
        if (begins) {
            EndIfStarted();
            current.obsolete = line.obsolete;
            current.line = lineNumber;
        } else if (stage == Stage::Comments) {
            Error("\"" + keyword + "\" before any msgid");
            target = nullptr;
            return;
        } else if (line.obsolete != current.obsolete) {
            Error("an entry mixes obsolete (#~) and active lines");
        }
        // Target checks the keyword's place and advances stage. A null result leaves continuation
        // lines without a target, so they are reported as strings outside any keyword.
        target = Target(keyword);
        targetIsPrevious = false;
        targetIsObsolete = line.obsolete;
        if (target != nullptr) {
            *target += Unquote(line.rest);
        }
    }

    // The string the keyword starts, after the checks of its place; null after an error.
    std::string* Target(const std::string& keyword) {
        if (keyword == "msgctxt") {
            stage = Stage::Context;
            // Assigning an empty string engages the optional, so an entry with msgctxt "" keeps a
            // context and IsHeader does not take it for the header.
            current.context = std::string();
            return &*current.context;
        }
        if (keyword == "msgid") {
            stage = Stage::Id;
            return &current.id;
        }
        if (keyword == "msgid_plural") {
            if (stage != Stage::Id) {
                Error("msgid_plural must follow the msgid");
                return nullptr;
            }
            stage = Stage::IdPlural;
            current.idPlural = std::string();
            return &*current.idPlural;
        }
        if (keyword == "msgstr") {
            // A plain msgstr is taken only right after the msgid. A second msgstr finds stage
            // Text. After msgid_plural, stage IdPlural and the set idPlural select the message
            // about indexed forms.
            if (stage != Stage::Id) {
                Error(current.idPlural ? "a plural entry (msgid_plural) takes msgstr[0], "
                                         "msgstr[1], ..., not msgstr"
                                       : "msgstr must follow the msgid");
                return nullptr;
            }
            stage = Stage::Text;
            current.texts.emplace_back();
            return &current.texts.back();
        }
        // Indexed forms go to IndexedText at any stage; IndexedText checks for a plural entry and
        // for the order of the forms.
        if (keyword.rfind("msgstr[", 0) == 0 && keyword.back() == ']') {
            return IndexedText(keyword);
        }
        Error("unknown keyword \"" + keyword + "\"");
        return nullptr;
    }

    std::string* IndexedText(const std::string& keyword) {
        if (!current.idPlural) {
            Error(keyword + " without msgid_plural: only a plural entry has indexed msgstr");
            return nullptr;
        }
        // The index is the text between "msgstr[" (7 characters) and the final "]". It must equal,
        // as decimal text, the number of forms read so far: msgstr[0] then msgstr[1] pass, while
        // msgstr[2] after msgstr[0], or "msgstr[01]", is refused.
        std::string index = keyword.substr(7, keyword.size() - 8);
        if (index != std::to_string(current.texts.size())) {
            Error(keyword + " out of order: msgstr[" + std::to_string(current.texts.size()) +
                  "] comes next");
            return nullptr;
        }
        stage = Stage::Text;
        current.texts.emplace_back();
        return &current.texts.back();
    }

    // Ends the entry being read, if its msgctxt or msgid has begun.
    void EndIfStarted() {
        if (stage != Stage::Comments) {
            Finish();
        }
    }

    // An entry that has begun but has no msgstr and no earlier error is reported and dropped.
    // Every other begun entry is stored, including one that already has errors, so such an entry
    // gets only its first message. Resetting target here keeps it from pointing into the replaced
    // current.
    void Finish() {
        if (stage != Stage::Comments) {
            if (current.texts.empty() && !broken) {
                errors.push_back({current.line, "the entry has no msgstr"});
            } else {
                catalog.messages.push_back(std::move(current));
            }
        }
        current = PoMessage();
        stage = Stage::Comments;
        target = nullptr;
        broken = false;
    }

    std::string Unquote(const std::string& quoted) {
        size_t end = quoted.size() - 1;
        // The size test comes first in the condition, so quoted[end] is read only when the string
        // has at least two characters. An unescaped quotation mark inside the string stops
        // decoding and returns what was read so far.
        if (quoted.size() < 2 || quoted[0] != '"' || quoted[end] != '"') {
            Error("a string must stand in quotation marks");
            return "";
        }
        std::string out;
        for (size_t i = 1; i < end; ++i) {
            if (quoted[i] == '"') {
                Error("a quotation mark inside a string must be written \\\"");
                return out;
            }
            if (quoted[i] != '\\') {
                out += quoted[i];
                continue;
            }
            if (++i >= end) {
                Error("a string ends in a backslash");
                break;
            }
            // Escape returns the index of the escape's last character, and the loop's ++i then
            // moves past it.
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
        // A numeric escape: \x takes up to two hex digits, while an octal escape counts up to
        // three digits from the escape character itself. So \101 reads three digits, giving 65,
        // and in \1019 decoding stops before the 9, which stays an ordinary character.
        bool hex = quoted[i] == 'x';
        size_t first = hex ? i + 1 : i;
        size_t last = first;
        unsigned value = 0;
        while (last < end && last - first < (hex ? 2u : 3u) &&
               (hex ? std::isxdigit(static_cast<unsigned char>(quoted[last])) != 0
                    : quoted[last] >= '0' && quoted[last] <= '7')) {
            // isdigit handles '0' to '9'; a hex letter of either case counts from 10, so 'F' and
            // 'f' both add 15. Octal digits never reach the letter branch.
            value = value * (hex ? 16 : 8) +
                    static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(quoted[last]))
                                              ? quoted[last] - '0'
                                              : std::tolower(quoted[last]) - 'a' + 10);
            ++last;
        }
        // When no digit was read, as in \x with no hex digit or an unlisted letter such as \q, the
        // escape is reported and its character is skipped.
        if (last == first) {
            Error(std::string("unknown escape \\") + quoted[i]);
            return i;
        }
        out += static_cast<char>(value);
        return last - 1;
    }

    void Error(const std::string& text) {
        errors.push_back({lineNumber, text});
        broken = true;
    }

    std::istringstream input;
    std::vector<Finding>& errors;
    PoCatalog catalog;
    PoMessage current;
    Stage stage = Stage::Comments;
    std::string* target = nullptr;  // the string a continuation line adds to
    bool targetIsPrevious = false;  // `target` is a previous msgid's (#|)
    bool targetIsObsolete = false;  // `target` is on an obsolete line (#~)
    size_t lineNumber = 0;
    bool broken = false;  // the entry being read has an error already
};

// Offsets of each "Name: value" line of a header: the name and where the line starts.
struct FieldLine {
    std::string name;
    size_t start;
    size_t end;  // after its line end
};

// Keeps each header line that contains a colon. The name is the trimmed text before the line's
// first colon, so later colons inside the value do not matter. A colon found on a later line lies
// beyond end, and npos compares greater still, so neither one counts.
std::vector<FieldLine> FieldLines(const std::string& header) {
    std::vector<FieldLine> lines;
    for (size_t start = 0; start < header.size();) {
        size_t end = header.find('\n', start);
        end = end == std::string::npos ? header.size() : end + 1;
        size_t colon = header.find(':', start);
        if (colon < end) {
            lines.push_back({Trimmed(header.substr(start, colon - start)), start, end});
        }
        start = end;
    }
    return lines;
}

}  // namespace

bool PoMessage::HasFlag(std::string_view flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// Adding puts the flag first, so "fuzzy" added to an entry with "c-format" is written "#, fuzzy,
// c-format". An existing flag is not added twice, and removing a flag takes out every copy of it.
void PoMessage::SetFlag(const std::string& flag, bool on) {
    if (on && !HasFlag(flag)) {
        flags.insert(flags.begin(), flag);
    } else if (!on) {
        flags.erase(std::remove(flags.begin(), flags.end(), flag), flags.end());
    }
}

// A plural entry with any one empty form counts as untranslated.
bool PoMessage::Untranslated() const {
    return texts.empty() ||
           std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return t.empty(); });
}

// Only the first entry can be the header; a later entry with an empty msgid is never returned
// here.
const PoMessage* PoCatalog::Header() const {
    return !messages.empty() && messages[0].IsHeader() ? &messages[0] : nullptr;
}

PoMessage* PoCatalog::Header() {
    return !messages.empty() && messages[0].IsHeader() ? &messages[0] : nullptr;
}

PoCatalog ReadPoText(const std::string& text, std::vector<Finding>& errors) {
    return PoReader(text, errors).Catalog();
}

// One blank line separates entries, and an empty catalog gives an empty text.
std::string WritePoText(const PoCatalog& catalog) {
    std::string out;
    for (size_t i = 0; i < catalog.messages.size(); ++i) {
        out += (i > 0 ? "\n" : "") + MessageText(catalog.messages[i]);
    }
    return out;
}

// The first line whose name matches wins. The value starts after the colon and at most one blank,
// so "Language:  de\n" gives " de" with its second blank kept; the last character is dropped only
// when it is a line end.
std::optional<std::string> HeaderField(const PoMessage& header, std::string_view name) {
    const std::string& text = header.texts.empty() ? std::string() : header.texts[0];
    for (const FieldLine& line : FieldLines(text)) {
        if (line.name == name) {
            size_t value = text.find(':', line.start) + 1;
            value += value < line.end && text[value] == ' ' ? 1 : 0;
            return text.substr(value, line.end - value - (text[line.end - 1] == '\n'));
        }
    }
    return std::nullopt;
}

// Creates the msgstr if it is missing, then replaces the first line of that name, line end
// included, with "Name: value\n", or with nothing to remove it. A new field is appended after a
// line end is added where the text lacks one.
void SetHeaderField(PoMessage& header, const std::string& name,
                    const std::optional<std::string>& value) {
    if (header.texts.empty()) {
        header.texts.emplace_back();
    }
    std::string& text = header.texts[0];
    std::string line = value ? name + ": " + *value + "\n" : "";
    for (const FieldLine& field : FieldLines(text)) {
        if (field.name == name) {
            text.replace(field.start, field.end - field.start, line);
            return;
        }
    }
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    text += line;
}

// Only blanks and tabs count, so "a\n" keeps its line end.
std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The stream splits at any whitespace, tabs and line ends included, and runs of whitespace give no
// empty words.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// Joins the words of every reference line in order, so "#: a.c:1 b.c:2" and "#: c.c:3" give three
// words.
std::vector<std::string> ReferenceWords(const PoMessage& message) {
    std::vector<std::string> words;
    for (const std::string& line : message.references) {
        std::vector<std::string> more = Words(line);
        words.insert(words.end(), more.begin(), more.end());
    }
    return words;
}

}  // namespace LANGTOOL_Quorvel

/*
 * Checks language files the way the library reads them and reports errors and warnings per file.
 * LibraryBytes turns a file into the library's UTF-16 little-endian bytes; a .txt source is first
 * converted from UTF-8. ReadForCheck then parses those bytes into a Reading whose trace records
 * heads, entries, branches, ignored text and where reading stopped. FileCheck walks that trace,
 * optionally compares it with a reference Reading and with a locale's character set, and writes
 * into one FileReport. RunCheck loads the reference once, checks each file in order with one
 * shared HeadNames, optionally scans sources, and turns the totals into the exit code.
 */
#include "check.h"

#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cwctype>

#include <quorvel/catalog/catalog.h>
#include <quorvel/catalog/compiled.h>
#include <quorvel/catalog/grammar.h>
#include <quorvel/strtok/locale_convert.h>

#include "check_patterns.h"
#include "language.h"
#include "locale_names.h"
#include "structure.h"
#include "text_checks.h"

namespace LANGTOOL_Quorvel {

namespace {

// "%04X" pads to at least four hex digits: 0x41 gives "U+0041" and 0x1F600 gives "U+1F600". The
// 16-byte buffer holds any 32-bit value ("U+", eight digits and the terminating NUL).
std::string Hex(uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", code);
    return text;
}

// Only these four ASCII units count as blanks, so a no-break space or other Unicode space counts
// as meaningful text in every check below.
bool IsBlank(wchar_t unit) {
    return unit == L' ' || unit == L'\t' || unit == L'\r' || unit == L'\n';
}

// The text without blanks and the characters in `allowed`; where its first other character is.
Units Meaningful(UnitsView text, const wchar_t* allowed, size_t* first = nullptr) {
    // Example: text "  = x" with allowed "=" returns "x" and sets *first to 4. *first is written
    // only when something is kept, so callers set it to 0 first.
    Units kept;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!IsBlank(text[i]) && UnitsView(allowed).find(text[i]) == UnitsView::npos) {
            if (kept.empty() && first != nullptr) {
                *first = i;
            }
            kept += text[i];
        }
    }
    return kept;
}

// The text without its trailing blanks, quoted for a message.
std::string QuoteTrimmed(UnitsView text) {
    // If the text is all blanks, the result is the quote of an empty view.
    size_t end = text.find_last_not_of(L" \t\r\n");
    return Quote(end == UnitsView::npos ? UnitsView() : text.substr(0, end + 1));
}

// Matches any single character of `any`, not `any` as a substring.
bool Contains(UnitsView text, const wchar_t* any) {
    return text.find_first_of(any) != UnitsView::npos;
}

// The note on the last line of ignored text, from its first character; nothing when that
// line holds only blanks and "=".
std::optional<UnitsView> NoteOnLastLine(UnitsView text) {
    // Without a line break the whole text is its last line. Example: a last line "  = see below"
    // returns "see below".
    size_t lineEnd = text.rfind(L'\n');
    UnitsView lastLine = text.substr(lineEnd == UnitsView::npos ? 0 : lineEnd + 1);
    size_t first = 0;
    if (Meaningful(lastLine, L"=", &first).empty()) {
        return std::nullopt;
    }
    return lastLine.substr(first);
}

// The last line of a text that ran on past its line: "  [B]=" means the closing quote was
// missing and the text swallowed the next entry's head.
bool EndsInSwallowedTag(UnitsView text) {
    // A text on one line cannot have swallowed a later line, so a text without '\n' never
    // qualifies.
    size_t lineEnd = text.rfind(L'\n');
    if (lineEnd == UnitsView::npos) {
        return false;
    }
    UnitsView last = text.substr(lineEnd + 1);
    // The last line must start with '[' after spaces and tabs, have a ']', and hold only blanks
    // and '=' after it. Example: "  [B]=" gives open 2, close 4 and rest "=", so the result is
    // true.
    size_t open = last.find_first_not_of(L" \t");
    size_t close = last.find(L']');
    return open != UnitsView::npos && last[open] == L'[' && close != UnitsView::npos &&
           Meaningful(last.substr(close + 1), L"=").empty();
}

// Runs the per-file checks on one Reading and adds its findings to one FileReport. The checks
// share state through strayBraces, which StrayBrace fills and CheckAfterRoot reads, and through
// hints, which InnerQuote feeds before hints.Check runs. For that reason All keeps its order.
class FileCheck {
  public:
    FileCheck(FileReport& report, const Reading& reading, bool utf8Source)
        : report(report),
          reading(reading),
          trace(reading.trace),
          utf8Source(utf8Source),
          hints(reading, report) {}

    // CheckIgnoredText runs before CheckEnd, so a "}" already reported as part of a note is in
    // strayBraces when CheckAfterRoot looks for it. hints.Check comes last, after every Swallowed
    // call.
    void All() {
        CheckUnits();
        // Without a closed head the library reads no text, so the checks that follow would only
        // report noise about a file it ignores.
        if (!CheckHead()) {
            return;
        }
        CheckIgnoredText();
        CheckEscapes();
        CheckDuplicateValues();
        CheckEnd();
        CheckUnclosedBranches();
        CheckCarriageReturns();
        hints.Check();
    }

    // The reference's file name and positions are stored first, because CompareText builds its
    // notes from them. The walk starts at body 0 of both files, which is the top level.
    void AgainstReference(const std::string& file, const Reading& reference) {
        referenceFile = file;
        referencePositions = &reference.positions;
        CompareBodies(file, reference, 0, 0);
    }

    // Every kept text (and the display name) converted as the library converts it under
    // the current LC_CTYPE locale named `locale`.
    void AgainstLocale(const std::string& locale) {
        // nl_langinfo reports the code set of the current LC_CTYPE, so the caller must already
        // have switched to `locale` (CheckOne does this with CtypeLocale).
        std::string code = nl_langinfo(CODESET);
        for (const TracedValue* value : KeptValues(trace)) {
            CheckConvertible(value->text, value->openQuoteAt + 1, "the text of " + Tag(value->tag),
                             locale, code, trace.Escapes());
        }
        if (!reading.displayName.empty()) {
            // The display name's position is the first place its text appears in the file's units.
            size_t at = reading.units.find(reading.displayName);
            CheckConvertible(reading.displayName, at, "the display name", locale, code, false);
        }
    }

  private:
    // ---- units: byte-order mark, U+0000, lone surrogates ----
    void CheckUnits() {
        const Units& units = reading.units;
        // UTF-8 sources are converted in memory and need no mark; an empty file is reported
        // elsewhere.
        if (!utf8Source && !units.empty() && units[0] != 0xFEFF) {
            report.Warning(0,
                           "no byte-order mark: editors may not recognise the file as "
                           "UTF-16 little-endian; save it as \"UTF-16 LE with BOM\"");
        }
        // readEnd falls short of the size only when the reader stopped at a U+0000.
        if (reading.readEnd < units.size()) {
            // Real content after the NUL is lost text (an error); nothing but further NULs is only
            // a warning.
            bool moreFollows = units.find_first_not_of(L'\0', reading.readEnd) != Units::npos;
            if (moreFollows) {
                // The count leaves out the NUL itself. Example: 10 units with readEnd 6 report 3
                // units after it.
                report.Error(reading.readEnd,
                             "the character U+0000 ends the file here for the library: the " +
                                 std::to_string(units.size() - reading.readEnd - 1) +
                                 " code units after it are never read");
            } else {
                report.Warning(reading.readEnd,
                               "the file ends in U+0000 characters, "
                               "where the library stops reading; remove them");
            }
        }
        // Only the part the library reads is scanned.
        for (size_t at : LoneSurrogates(units, reading.readEnd)) {
            report.Error(at, "lone surrogate " + Hex(static_cast<uint32_t>(units[at])) +
                                 ": half of a character, which no locale's code can write, so "
                                 "a text holding it always fails to convert");
        }
    }

    // ---- head ----
    bool CheckHead() {
        // kNowhere marks a position that does not exist. Returning false makes All stop.
        if (trace.headOpenAt == kNowhere) {
            report.Error(kNowhere,
                         "no locale head: the file has no \"[\", so the library does "
                         "not record it as a language file and reads no text from it "
                         "(write the locale name in brackets, such as [de_DE])");
            return false;
        }
        if (trace.headCloseAt == kNowhere) {
            report.Error(trace.headOpenAt,
                         "the locale head opened here is never closed by \"]\": the library "
                         "does not record the file as a language file and reads no text from it");
            return false;
        }
        const Units& locale = trace.headText;
        if (locale.empty()) {
            report.Error(trace.headOpenAt,
                         "no locale name: the head \"[]\" fits every locale, so this file is "
                         "chosen for every user (unless a file listed after it also fits)");
        } else if (IsBlank(locale.front()) || IsBlank(locale.back())) {
            report.Warning(trace.headOpenAt + 1,
                           "the locale name \"" + Quote(locale) +
                               "\" starts or ends with blanks, which are part of the name: it "
                               "then fits no usual locale name");
        }
        // Applies only to files the reading recorded as language files.
        if (reading.recorded && reading.displayName.empty()) {
            report.Warning(trace.headOpenAt,
                           "no display name: a language menu shows an empty name for this "
                           "file (write the name in parentheses before the head, such as "
                           "(Deutsch))");
        }
        return true;
    }

    // ---- text the reader passes over ----
    void CheckIgnoredText() {
        // The mode says where the reader was when it passed over the text, and that decides what
        // the text most likely meant.
        for (const IgnoredText& ignored : trace.ignored) {
            switch (ignored.mode) {
                case Mode::BeforeHead:
                    CheckBeforeHead(ignored);
                    break;
                case Mode::Body:
                    CheckBetweenEntries(ignored);
                    break;
                case Mode::AfterName:
                    CheckAfterName(ignored);
                    break;
            }
        }
    }

    void CheckBeforeHead(const IgnoredText& ignored) {
        Units text(ignored.text);
        // Only the first "(...)" pair is the display name. It is overwritten with the same number
        // of spaces, so offsets still match the file. Example: "(Deutsch) x" becomes ten spaces
        // followed by "x", and first is 10.
        size_t open = text.find(L'(');
        size_t close = open == Units::npos ? Units::npos : text.find(L')', open);
        if (close != Units::npos) {
            text.replace(open, close - open + 1, close - open + 1, L' ');
        }
        size_t first = 0;
        // A byte-order mark before the head is allowed.
        if (!Meaningful(text, L"\uFEFF", &first).empty()) {
            report.Warning(ignored.at + first, "text before the locale head is ignored: \"" +
                                                   QuoteTrimmed(text.substr(first)) + "\"");
        }
    }

    bool FollowsValue(const IgnoredText& ignored) const {
        // True when the ignored text begins right after a value's closing quote, so it sits on
        // that value's line.
        return ignored.entry != kNowhere &&
               trace.values[ignored.entry].closeQuoteAt + 1 == ignored.at;
    }

    // Text between entries with a line that declares escapes blanked out: the declaration
    // itself is no mistake, and one that declares nothing is reported on its own.
    static Units WithoutDeclaration(UnitsView text) {
        // The declaration is blanked rather than erased, so `ignored.at + offset` still points
        // into the file.
        Units rest(text);
        size_t found = CATALOG_Quorvel::FindEscapesDeclaration(rest);
        if (found != Units::npos) {
            rest.replace(found, CATALOG_Quorvel::kEscapesDeclaration.size(),
                         CATALOG_Quorvel::kEscapesDeclaration.size(), L' ');
        }
        return rest;
    }

    void CheckBetweenEntries(const IgnoredText& text) {
        const Units blanked = WithoutDeclaration(text.text);
        IgnoredText ignored = text;
        ignored.text = blanked;
        // Before the top level's first entry and branch, a "{" is tolerated as well as "=".
        bool beforeFirstEntry = ignored.body == 0 && ignored.entry == kNowhere &&
                                (trace.branches.empty() || ignored.at < trace.branches[0].nameAt);
        size_t first = 0;
        if (Meaningful(ignored.text, beforeFirstEntry ? L"={" : L"=", &first).empty()) {
            return;
        }
        // A quotation mark on the rest of a text's line: the text ended early.
        bool quoteAfterText = FollowsValue(ignored) &&
                              Contains(ignored.text.substr(0, ignored.text.find(L'\n')), L"\"");
        if (quoteAfterText) {
            InnerQuote(trace.values[ignored.entry], ignored);
        }
        // A note on the delimiter's own line: a "}" or "[" there was meant as text.
        std::optional<UnitsView> lineNote = NoteOnLastLine(ignored.text);
        bool noteOnLine = lineNote.has_value();
        // The delimiter is the character that ended the ignored stretch. The "[" case and the
        // generic warning are skipped when InnerQuote has already explained the text.
        if (ignored.delimiter == L'}' && noteOnLine) {
            StrayBrace(ignored, *lineNote);
        } else if (ignored.delimiter == L'[' && noteOnLine && !quoteAfterText) {
            report.Warning(ignored.delimiterAt,
                           "this \"[\" in the note \"" + QuoteTrimmed(*lineNote) +
                               "\" starts a tag: the next quoted text is read as its text");
        } else if (!quoteAfterText) {
            // The text also holds a quotation mark when it follows a value on another line.
            bool quotes = Contains(ignored.text, L"\"");
            report.Warning(ignored.at + first,
                           "text outside brackets and quotes is ignored: \"" +
                               QuoteTrimmed(ignored.text.substr(first)) + "\"" +
                               (quotes ? " (a quotation mark here starts no text)" : ""));
        }
    }

    // A text cut short by a quotation mark inside it, or one whose closing quote is missing
    // so that it ran on and swallowed the next entry.
    void InnerQuote(const TracedValue& value, const IgnoredText& ignored) {
        // Example: a text "Hallo\r\n  [B]=" means the closing quote was missing and the text ran
        // to B's opening quote, so B is the lost tag. A line break is known to exist here because
        // EndsInSwallowedTag requires one.
        if (EndsInSwallowedTag(value.text)) {
            size_t lastLine = value.text.rfind(L'\n') + 1;
            size_t open = value.text.find(L'[', lastLine);
            UnitsView lost = value.text.substr(open + 1, value.text.find(L']', open) - open - 1);
            // The error points at the first line break inside the text, where its closing quote
            // should have stood.
            size_t at = InText(value.openQuoteAt + 1, value.text.find(L'\n'));
            report.Error(at, "the text of " + Tag(value.tag) +
                                 " has no closing quotation mark on its line: it runs on to the " +
                                 "opening quotation mark of " + Tag(lost) + " on line " +
                                 std::to_string(Line(value.closeQuoteAt)) + ", and " + Tag(lost) +
                                 " is lost");
            // The return skips the inner-quote message, because the missing quote is the mistake
            // here.
            hints.Swallowed(lost, at);
            return;
        }
        size_t rest = ignored.text.find_first_not_of(L" \t");
        // A text ending in a backslash while escapes are undeclared shows that a \" was meant; the
        // hint is chosen from escapes declared, meant escape, or neither.
        bool meantEscape = !trace.Escapes() && !value.text.empty() &&
                           value.text.back() == CATALOG_Quorvel::kEscape;
        std::string hint =
            trace.Escapes() ? "write \\\" for a quotation mark inside a text"
            : meantEscape
                ? "this file declares no escapes, so the backslash before it is an ordinary "
                  "character: declare them with a line #escapes between the head and the first "
                  "entry, or use typographic quotes such as «…» or “…”"
                : "use typographic quotes such as «…» or “…”, or declare escapes (a line "
                  "#escapes after the head) and write \\\"";
        report.Error(value.closeQuoteAt, "the text of " + Tag(value.tag) +
                                             " ends at this inner quotation mark; the rest, \"" +
                                             QuoteTrimmed(ignored.text.substr(rest)) +
                                             "\", is ignored (" + hint + ")");
    }

    void StrayBrace(const IgnoredText& ignored, UnitsView note) {
        // An empty path means the top level, where a "}" ends all reading. The position is
        // recorded so CheckAfterRoot does not report the same brace again.
        const BranchPath& path = trace.PathOf(ignored.body);
        std::string what = path.empty() ? "ends the file's texts: nothing after it is read"
                                        : "closes the branch " + Tag(path.back()) +
                                              " early: the entries after it land one level up";
        report.Error(ignored.delimiterAt,
                     "this \"}\" in the note \"" + QuoteTrimmed(note) + "\" " + what);
        strayBraces.push_back(ignored.delimiterAt);
    }

    void CheckAfterName(const IgnoredText& ignored) {
        size_t first = 0;
        // This is text between a tag's "]" and its opening quote. Blanks and "=" there are normal.
        Units note = Meaningful(ignored.text, L"=", &first);
        if (note.empty()) {
            return;
        }
        UnitsView rest = ignored.text.substr(first);
        // A tag name ending in a backslash, in a file without escapes, shows that "\]" was meant
        // to be part of the name.
        bool meantEscape = !trace.Escapes() && !ignored.pendingName.empty() &&
                           ignored.pendingName.back() == CATALOG_Quorvel::kEscape;
        // Brackets or braces swallowed here change the structure, so this case is an error rather
        // than a warning.
        if (Contains(note, L"[]}")) {
            report.Error(ignored.at + first,
                         "\"" + QuoteTrimmed(rest) + "\" between the tag " +
                             Tag(ignored.pendingName) +
                             " and its text is ignored, brackets and braces included: " +
                             Tag(ignored.pendingName) + " takes the next quoted text" +
                             (meantEscape ? " (this file declares no escapes, so \"\\]\" ends "
                                            "the tag: declare them with a line #escapes between "
                                            "the head and the first entry)"
                                          : ""));
        } else {
            report.Warning(ignored.at + first, "text between the tag " + Tag(ignored.pendingName) +
                                                   " and its text is ignored: \"" +
                                                   QuoteTrimmed(rest) + "\"");
        }
    }

    // ---- escapes ----
    // True when `at` ends a line and the next one starts like an entry or a brace: a \" at
    // the end of such a line more likely meant to end the text than to carry it on.
    bool NextLineLooksLikeEntry(size_t at) const {
        const Units& units = reading.units;
        // `at` must be on a CR or LF. Every following line break is then skipped, so blank lines
        // in between do not matter, and then the indentation.
        if (at >= reading.readEnd || (units[at] != L'\r' && units[at] != L'\n')) {
            return false;
        }
        while (at < reading.readEnd && (units[at] == L'\r' || units[at] == L'\n')) {
            ++at;
        }
        while (at < reading.readEnd && (units[at] == L' ' || units[at] == L'\t')) {
            ++at;
        }
        return at < reading.readEnd &&
               (units[at] == L'[' || units[at] == L'{' || units[at] == L'}');
    }

    void CheckEscapes() {
        const Units& units = reading.units;
        for (const TracedEscape& escape : trace.escapes) {
            // `next` is the unit after the backslash.
            size_t next = escape.at + 1;
            if (next >= reading.readEnd) {
                continue;  // the end of the input: reported with the entry it cuts off
            }
            if (!escape.known) {
                report.Warning(escape.at, "\"\\" + Quote(units.substr(next, 1)) +
                                              "\" is no escape (the escapes are \\], \\\" and "
                                              "\\\\): the backslash stays as it is; write \\\\ "
                                              "for a backslash");
                continue;
            }
            // `next + 1` is the unit after the escaped quote.
            if (units[next] == CATALOG_Quorvel::kQuote && NextLineLooksLikeEntry(next + 1)) {
                report.Warning(escape.at,
                               "this \\\" is a quotation mark inside the text, which goes on "
                               "past the end of the line; a text that ends in a backslash ends "
                               "in \\\\\"");
            }
        }
        // In a second pass, any #escapes in body text other than the one the reading honoured
        // (escapesAt) is reported as declaring nothing.
        for (const IgnoredText& ignored : trace.ignored) {
            size_t found = ignored.mode == Mode::Body
                               ? CATALOG_Quorvel::FindEscapesDeclaration(ignored.text)
                               : Units::npos;
            if (found != Units::npos && ignored.at + found != trace.escapesAt) {
                report.Warning(ignored.at + found,
                               "this #escapes declares nothing: escapes are declared only "
                               "between the head and the first entry");
            }
        }
    }

    // ---- entries given twice ----
    void CheckDuplicateValues() {
        for (const TracedValue& value : trace.values) {
            // A kept entry has keptAt equal to its own tagAt. A later duplicate points back to the
            // kept one.
            if (value.keptAt == value.tagAt) {
                continue;
            }
            Diagnostic& error = report.Error(
                value.tagAt, "the tag " + Tag(value.tag) + " is given a second time " +
                                 PlaceName(trace.PathOf(value.body)) +
                                 ": the library keeps the first text and " + "drops this one");
            error.notes.push_back(Note(value.keptAt, "the text kept is here"));
        }
    }

    // ---- a text that spans lines in a file saved with CRLF line ends ----
    void CheckCarriageReturns() {
        for (const TracedValue* value : KeptValues(trace)) {
            // Only the first CR is reported, so each text gives one warning at most.
            size_t cr = value->text.find(L'\r');
            if (cr != UnitsView::npos) {
                report.Warning(InText(value->openQuoteAt + 1, cr),
                               "the text of " + Tag(value->tag) +
                                   " holds a carriage return (U+000D): the file has CRLF line "
                                   "ends, and a text that spans lines keeps them, so the program "
                                   "gets \"\\r\\n\" in it; save the file with LF line ends");
            }
        }
    }

    // ---- where the reading stops ----
    void CheckEnd() {
        // The reason reading stopped decides the message. CheckUnfinished runs for every reason.
        switch (trace.stop) {
            case Stop::RootClosed:
                CheckAfterRoot();
                break;
            case Stop::DuplicateBranch:
                DuplicateBranch(trace.branches.back());
                break;
            case Stop::NestingBound:
                report.Error(trace.stopAt,
                             "this \"{\" would open level " +
                                 std::to_string(CATALOG_Quorvel::CTLG_MAX_NESTING + 1) +
                                 " of branches, deeper than the library reads: it reads this "
                                 "as the end of the file");
                break;
            case Stop::EndOfInput:
            case Stop::NoHead:
                break;
        }
        CheckUnfinished();
    }

    void CheckAfterRoot() {
        // The rest runs from just after the top level's "}" to where the library stops reading.
        size_t from = trace.stopAt + 1;
        Units rest = reading.units.substr(from, reading.readEnd - from);
        size_t first = 0;
        // Nothing but blanks, or a brace already reported by StrayBrace, gives no second report.
        if (Meaningful(rest, L"", &first).empty() ||
            std::find(strayBraces.begin(), strayBraces.end(), trace.stopAt) != strayBraces.end()) {
            return;
        }
        // A "[" in the rest means entries are lost, which is an error. Other text only gets a
        // warning.
        if (Contains(rest, L"[")) {
            report.Error(trace.stopAt,
                         "this \"}\" closes the top level and ends the file's "
                         "texts: the entries after it, from line " +
                             std::to_string(Line(from + first)) + " on, are never read");
        } else {
            report.Warning(from + first, "text after the closing \"}\" is never read: \"" +
                                             QuoteTrimmed(rest.substr(first)) + "\"");
        }
    }

    // The duplicate is the last branch recorded, because reading stopped when it was found.
    void DuplicateBranch(const TracedBranch& branch) {
        Diagnostic& error = report.Error(
            branch.nameAt, "the branch " + Tag(branch.name) + " is given a second time " +
                               PlaceName(trace.PathOf(branch.body)) +
                               ": the library stops reading here, loses everything after it "
                               "and reports that the file could not be read");
        error.notes.push_back(Note(branch.firstAt, "the first branch of that name is here"));
    }

    void CheckUnfinished() {
        const Units& name = trace.unfinishedName;
        switch (trace.unfinished) {
            case Unfinished::Tag:
                report.Error(trace.unfinishedAt,
                             "the tag opened here is never closed by \"]\": the file ends "
                             "inside it");
                break;
            case Unfinished::TagWithoutText:
                report.Error(trace.unfinishedAt, "the tag " + Tag(name) +
                                                     " has no text: the file ends before its "
                                                     "opening quotation mark");
                break;
            case Unfinished::Text:
                report.Error(trace.unfinishedAt,
                             "the text of " + Tag(name) +
                                 " has no closing quotation mark: it runs to the end of the "
                                 "file and is dropped");
                break;
            case Unfinished::None:
                break;
        }
    }

    void CheckUnclosedBranches() {
        // Other stop reasons leave branches open for causes that CheckEnd has already reported.
        if (trace.stop != Stop::EndOfInput) {
            return;
        }
        for (const TracedBranch& branch : trace.branches) {
            if (branch.closeAt == kNowhere) {
                report.Warning(branch.nameAt, "the branch " + Tag(branch.name) +
                                                  " is never closed by \"}\": the end of the "
                                                  "file closes it");
            }
        }
    }

    // ---- reference ----
    // The body `own` of this file against the body `expected` of the reference.
    void CompareBodies(const std::string& referenceFile, const Reading& reference, size_t expected,
                       size_t own) {
        // Pairs body `own` with the reference's body `expected` by branch name and recurses. It
        // runs four passes: the reference's tags, this file's extra tags, the reference's
        // branches, and this file's extra branches.
        const Trace& theirs = reference.trace;
        const BranchPath& path = trace.PathOf(own);
        size_t here = trace.bodies[own].at;
        // Plural messages: each language has its own categories, which the pattern checks
        // compare with the language's rules; their arguments are compared as one message.
        const bool plurals = IsPluralMessage(theirs, expected) && IsPluralMessage(trace, own);
        for (size_t index : theirs.bodies[expected].values) {
            const TracedValue& wanted = theirs.values[index];
            const TracedValue* found = trace.Value(own, wanted.tag);
            if (plurals) {
                if (found != nullptr) {
                    CompareText(wanted, *found, false);
                }
                continue;
            }
            // An untranslated empty text gets only this warning, and CompareText is skipped for
            // it.
            if (found != nullptr && found->text.empty() && !wanted.text.empty()) {
                report.Warning(found->tagAt, "the text of " + Tag(found->tag) +
                                                 " is empty, and the reference's is not: not "
                                                 "translated yet?");
            } else if (found != nullptr) {
                CompareText(wanted, *found);
            }
            if (found != nullptr) {
                continue;
            }
            // At the top level the program looks it up: its users get the #ERR_0001 message.
            std::string message =
                "the tag " + Tag(wanted.tag) + " of the reference is missing " + PlaceName(path);
            // rfind from position 0 is a starts-with test for "#ERR_". A tag missing inside a
            // branch is a warning; at the top level it is an error whose message depends on the
            // prefix.
            bool ownMessage = wanted.tag.rfind(L"#ERR_", 0) == 0;
            Diagnostic& missing =
                !path.empty() ? report.Warning(here, message)
                : ownMessage  ? report.Error(here, message +
                                                       ": the library shows its built-in "
                                                        "English message instead")
                              : report.Error(here, message +
                                                       ": looking it up shows the #ERR_0001 "
                                                        "message");
            AddReferenceNote(missing, referenceFile, reference, wanted.tagAt);
            // StructureHints may know where the tag went, for example into a text that swallowed
            // it.
            if (std::optional<std::string> went = hints.WhereWent(wanted.tag, own)) {
                missing.notes.push_back(*went);
            }
        }
        for (size_t index : trace.bodies[own].values) {
            const TracedValue& value = trace.values[index];
            // Extra plural categories are not reported, because each language has its own
            // categories.
            if (!plurals && theirs.Value(expected, value.tag) == nullptr) {
                report.Warning(value.tagAt,
                               "the tag " + Tag(value.tag) + " is not in the reference");
            }
        }
        for (size_t inner : theirs.bodies[expected].branches) {
            UnitsView name = theirs.branches[theirs.bodies[inner].branch].name;
            // A branch found in this file is compared recursively. A missing one is reported once,
            // without checking its contents.
            size_t found = trace.Branch(own, name);
            if (found != kNowhere) {
                CompareBodies(referenceFile, reference, inner, found);
                continue;
            }
            Diagnostic& warning =
                report.Warning(here, "the branch " + Tag(name) + " of the reference is missing " +
                                         PlaceName(path));
            AddReferenceNote(warning, referenceFile, reference, theirs.bodies[inner].at);
        }
        for (size_t inner : trace.bodies[own].branches) {
            UnitsView name = trace.branches[trace.bodies[inner].branch].name;
            if (theirs.Branch(expected, name) == kNowhere) {
                report.Warning(trace.bodies[inner].at,
                               "the branch " + Tag(name) + " is not in the reference");
            }
        }
    }

    // A translated text against the reference's text of its tag, as msgfmt --check does.
    void CompareText(const TracedValue& wanted, const TracedValue& value,
                     bool patternArguments = true) {
        for (const TextMismatch& mismatch :
             CompareWithReference(wanted.text, value.text, patternArguments)) {
            // A mismatch without a position is placed at the text's opening quote.
            size_t at = mismatch.at == std::wstring_view::npos
                            ? value.openQuoteAt
                            : InText(value.openQuoteAt + 1, mismatch.at);
            Diagnostic& found =
                mismatch.severity == Severity::Error
                    ? report.Error(at, "the text of " + Tag(value.tag) + " " + mismatch.text)
                    : report.Warning(at, "the text of " + Tag(value.tag) + " " + mismatch.text);
            // This relies on referencePositions, which AgainstReference sets before any
            // comparison.
            found.notes.push_back(
                FileReport::Note(referenceFile, *referencePositions, wanted.openQuoteAt,
                                 "the reference's text: \"" + Quote(wanted.text) + "\""));
        }
    }

    void AddReferenceNote(Diagnostic& warning, const std::string& referenceFile,
                          const Reading& reference, size_t at) {
        warning.notes.push_back(
            FileReport::Note(referenceFile, reference.positions, at, "the reference has it here"));
    }

    // ---- locale ----
    void CheckConvertible(UnitsView view, size_t at, const std::string& what,
                          const std::string& locale, const std::string& code, bool escapes) {
        // The copy gives a NUL-terminated buffer for ConvertToMB.
        const Units text(view);
        bool convertible =
            text.empty() || ConvertToMB(text.c_str()).state != STRTOK_Quorvel::STRTOK_CONVERT_FAIL;
        // A text that converts, or one already reported for a lone surrogate, needs no search for
        // the failing character.
        if (convertible || !LoneSurrogates(text).empty()) {  // a lone surrogate is reported already
            return;
        }
        // Converts one character at a time to name the first one that fails. A surrogate pair is
        // converted as one character; a high surrogate at the very end is taken alone.
        for (size_t i = 0; i < text.size(); ++i) {
            size_t length =
                IsHighSurrogate(static_cast<uint32_t>(text[i])) && i + 1 < text.size() ? 2 : 1;
            Units character = text.substr(i, length);
            if (ConvertToMB(character.c_str()).state == STRTOK_Quorvel::STRTOK_CONVERT_FAIL) {
                uint32_t codePoint = static_cast<uint32_t>(character[0]);
                if (length == 2) {
                    // Joins a pair into one code point. Example: D83D DE00 gives 0x10000 + (0x3D
                    // << 10) + 0x200 = 0x1F600.
                    codePoint = 0x10000 + ((codePoint - 0xD800) << 10) +
                                (static_cast<uint32_t>(character[1]) - 0xDC00);
                }
                report.Error(
                    at == kNowhere ? kNowhere : OffsetInText(reading.units, at, i, escapes),
                    what + " cannot be written in the locale " + locale + " (code " + code +
                        "): \"" + Quote(character) + "\" (" + Hex(codePoint) +
                        ") has no form there, so its users get the #ERR_0002 message "
                        "instead");
                // Only the first failing character of each text is reported.
                return;
            }
            // Skips the low half of a pair that was just handled.
            i += length - 1;
        }
    }

    std::string Note(size_t at, const std::string& text) const {
        return FileReport::Note(report.file, reading.positions, at, text);
    }
    size_t Line(size_t at) const { return reading.positions.Line(at); }
    // Where the character `index` of the name or text starting at `start` stands.
    size_t InText(size_t start, size_t index) const {
        // Passes whether escapes are declared, because the file offset of a character in a text
        // depends on it.
        return OffsetInText(reading.units, start, index, trace.Escapes());
    }

    FileReport& report;
    const Reading& reading;
    const Trace& trace;
    const bool utf8Source;            // a UTF-8 source text: no byte-order mark wanted
    // Filled by StrayBrace during CheckIgnoredText and read by CheckAfterRoot.
    std::vector<size_t> strayBraces;  // "}" already reported as part of a note
    StructureHints hints;
    std::string referenceFile;  // set by AgainstReference
    // Null until AgainstReference sets it; only CompareText reads it.
    const Positions* referencePositions = nullptr;
};

// Sets LC_CTYPE for the life of the object; restores the previous one afterwards.
class CtypeLocale {
  public:
    explicit CtypeLocale(const std::string& name) {
        // The previous name is copied into a string, because the pointer setlocale returns may be
        // overwritten by the next setlocale call.
        const char* current = std::setlocale(LC_CTYPE, nullptr);
        previous = current != nullptr ? current : "C";
        // If the locale cannot be set, `ok` is false; the destructor restores the previous locale
        // either way.
        ok = std::setlocale(LC_CTYPE, name.c_str()) != nullptr;
    }
    ~CtypeLocale() { std::setlocale(LC_CTYPE, previous.c_str()); }
    CtypeLocale(const CtypeLocale&) = delete;
    CtypeLocale& operator=(const CtypeLocale&) = delete;

    bool ok;

  private:
    std::string previous;
};

std::unique_ptr<Reading> ReadForCheck(const std::string& path, FileReport& report) {
    std::optional<std::string> bytes = LibraryBytes(path, report);
    if (!bytes) {
        return nullptr;
    }
    std::string error;
    // A .txt source is read under the name "source.lang". Any other file is read under its own
    // base name.
    std::string name = Extension(path) == "txt" ? "source.lang" : BaseName(path);
    std::unique_ptr<Reading> reading = ReadAsLibrary(std::move(*bytes), name, error);
    if (!reading) {
        report.Error(kNowhere, error);
        return nullptr;
    }
    // A difference between the tool's own parse and the library's reading would make every later
    // message unreliable, so the file is not checked further.
    if (reading->mismatch) {
        report.Error(kNowhere, "the tool's reading differs from the library's (" +
                                   *reading->mismatch + "); please report this with the file");
        return nullptr;
    }
    return reading;
}

// A compiled form beside a language file that a load would pass over, or that was made
// from another state of the file, is named: the program reads the slower text, or the
// compiled file holds texts the language file no longer has.
void CheckCompiledForm(FileReport& report, const std::string& path) {
    using CATALOG_Quorvel::CompiledCatalog;
    std::string compiled = CATALOG_Quorvel::CompiledPathOf(path.c_str());
    // A fresh or missing compiled file needs no message; stale and invalid ones mean the library
    // falls back to the text.
    switch (CompiledCatalog::Inspect(path.c_str())) {
        case CompiledCatalog::State::kFresh:
        case CompiledCatalog::State::kMissing:
            break;
        case CompiledCatalog::State::kStale:
            report.Warning(kNowhere, "the compiled file " + compiled +
                                         " was made from another state of this file (or a copy "
                                         "lost its times): the library reads the text instead; "
                                         "run quorvel-lang compile " +
                                         path);
            break;
        case CompiledCatalog::State::kInvalid:
            report.Warning(kNowhere, "the compiled file " + compiled +
                                         " is damaged or of another format version: the library "
                                         "reads the text instead; run quorvel-lang compile " +
                                         path);
            break;
    }
}

// The checks of one file; its diagnostics are printed to `out`.
FileReport CheckOne(const std::string& path, const CheckOptions& options, const Reading* reference,
                    HeadNames& heads, std::ostream& out) {
    FileReport report(path, options.maxErrors);
    std::unique_ptr<Reading> reading = ReadForCheck(path, report);
    if (reading) {
        // Only .txt files are UTF-8 sources, and they are exempt from the byte-order-mark warning.
        FileCheck check(report, *reading, Extension(path) == "txt");
        check.All();
        // heads is shared by every file of the run, so it can compare the heads of different
        // files.
        heads.Check(report, *reading, path);
        if (Extension(path) != "lang" && Extension(path) != "txt") {
            report.Warning(kNowhere,
                           "the library records only files whose name ends in "
                           "\".lang\", in small letters");
        }
        CheckCompiledForm(report, path);
        if (reference) {
            check.AgainstReference(*options.reference, *reference);
        }
        // The patterns are checked whether or not there is a reference; the reference's file name
        // is empty without one.
        CheckPatterns(report, *reading, reference ? &*reference : nullptr,
                      options.reference.value_or(""));
        std::string locale =
            options.ownLocale ? ToUtf8(reading->trace.headText) : options.locale.value_or("");
        if (!locale.empty() || options.locale) {
            // LC_CTYPE is switched only for the AgainstLocale call and restored when ctype goes
            // out of scope.
            CtypeLocale ctype(locale);
            if (ctype.ok) {
                check.AgainstLocale(locale);
            } else {
                report.Warning(kNowhere, "the locale \"" + locale +
                                             "\" is not installed here, so the texts were not "
                                             "checked against its code");
            }
        }
    }
    // An unreadable file still prints its report, with empty positions.
    report.Print(out, reading ? reading->positions : Positions(Units()));
    return report;
}

}  // namespace

std::optional<std::string> LibraryBytes(const std::string& path, FileReport& report) {
    std::string error;
    std::optional<std::string> bytes = ReadFileBytes(path, error);
    if (!bytes) {
        report.Error(kNowhere, "cannot read the file: " + error);
        return std::nullopt;
    }
    // A UTF-8 source is turned into the library's UTF-16 little-endian bytes, so every later step
    // reads the same form as a .lang file.
    if (Extension(path) == "txt") {
        size_t bad = 0;
        std::optional<Units> units = FromUtf8(*bytes, &bad);
        if (!units) {
            // `bad` is zero-based, so the message adds 1 to give a one-based byte number.
            report.Error(kNowhere, "the file is not valid UTF-8 (byte " + std::to_string(bad + 1) +
                                       "); a source text must be UTF-8");
            return std::nullopt;
        }
        return LittleEndianBytes(*units);
    }
    Encoding encoding = DetectEncoding(*bytes);
    // UTF-8 and UTF-16 big-endian .lang files are rejected outright; other detected encodings are
    // read on.
    if (encoding == Encoding::Utf8 || encoding == Encoding::Utf16BE) {
        report.Error(0, std::string("the file is ") + EncodingName(encoding) +
                            ", not UTF-16 little-endian: the library finds no text in it; "
                            "save it as \"UTF-16 LE with BOM\" (or convert a UTF-8 file with "
                            "quorvel-lang convert FILE.txt FILE.lang)");
        return std::nullopt;
    }
    if (bytes->size() % 2 != 0) {
        // The position is a code-unit index. Example: an 11-byte file drops byte 11, which is
        // reported at unit 5.
        report.Warning(bytes->size() / 2,
                       "the file ends in a single byte, half a code unit: the library drops it");
    }
    return bytes;
}

// Returns 2 for bad options or when any file has errors, 1 for warnings with werror set, and 0
// otherwise.
int RunCheck(const std::vector<std::string>& files, const CheckOptions& options, std::ostream& out,
             std::ostream& err) {
    std::unique_ptr<Reading> reference;
    if (options.reference) {
        FileReport referenceReport(*options.reference, options.maxErrors);
        // The reference is read once and shared by every file; a reference that cannot be read
        // ends the run.
        reference = ReadForCheck(*options.reference, referenceReport);
        if (!reference) {
            referenceReport.Print(err, Units());
            err << "quorvel-lang: the reference file cannot be used\n";
            return 2;
        }
    }
    // The temporary CtypeLocale only probes whether the locale can be set; it restores LC_CTYPE at
    // once.
    if (options.locale && !CtypeLocale(*options.locale).ok) {
        err << "quorvel-lang: the locale \"" << *options.locale
            << "\" is not installed here (see locale -a)\n";
        return 2;
    }
    if (!options.sources.empty() && !reference) {
        err << "quorvel-lang: --sources needs --reference, the file the program's tags are "
               "checked against\n";
        return 2;
    }
    size_t errors = 0;
    size_t warnings = 0;
    HeadNames heads;
    // Counts add up over all files. One file's failure does not stop the others.
    for (const std::string& file : files) {
        FileReport report = CheckOne(file, options, reference.get(), heads, out);
        errors += report.Errors();
        warnings += report.Warnings();
    }
    // The sources are checked against the reference, and their errors and warnings go into the
    // same totals.
    if (!options.sources.empty()) {
        SourceScan scan = ScanSources(options.sources, options.keywords);
        CheckSources(scan, *reference, *options.reference, options.maxErrors, out, errors,
                     warnings);
    }
    if (errors > 0) {
        return 2;
    }
    return warnings > 0 && options.werror ? 1 : 0;
}

}  // namespace LANGTOOL_Quorvel

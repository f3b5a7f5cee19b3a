/*
 * Checks the message patterns in a language file and reports each place a text would not be read
 * as the translator meant. CheckPatterns runs three passes over one PatternsOfFile: Syntax parses
 * every kept value that contains pattern syntax and maps a parse error's code-point offset to a
 * place in the file; Plurals checks each plural message's entries against the plural rules of the
 * locale named in the file's head; Arguments, only given a reference, compares the argument names
 * of plural messages found at the same path in both files. The plural rules are built once per
 * file, on first use, and shared by every plural message.
 */
#include "check_patterns.h"

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <quorvel/messages/message_check.h>
#include <quorvel/messages/plural.h>

#include "language.h"
#include "text_checks.h"

namespace LANGTOOL_Quorvel {

namespace {

using quorvel::PluralCategory;
using quorvel::PluralRules;
using Names = std::set<std::string>;

std::string Tag(UnitsView name) {
    return "[" + ToUtf8(name) + "]";
}

std::string CategoryTag(PluralCategory category) {
    return "[" + std::string(to_string(category)) + "]";
}

// The units of `text` before its code point `count` (a surrogate pair is one).
size_t UnitsBefore(UnitsView text, size_t count) {
    // Walks code points from the start, stepping two units over a surrogate pair; for units a,
    // high, low, b and count 2 it returns 3. A count past the text's end stops at the text's size.
    size_t at = 0;
    for (size_t seen = 0; seen < count && at < text.size(); ++seen) {
        bool pair = IsHighSurrogate(static_cast<uint32_t>(text[at])) && at + 1 < text.size() &&
                    IsLowSurrogate(static_cast<uint32_t>(text[at + 1]));
        at += pair ? 2 : 1;
    }
    return at;
}

// ICU's reason without its byte offset: the diagnostic gives the line and column.
std::string Reason(const quorvel::MessageError& error) {
    std::string reason = error.what();
    // The last " at offset " is cut, so "unmatched brace at offset 7" becomes "unmatched brace",
    // the exact text the hint in Syntax compares against.
    size_t offset = reason.rfind(" at offset ");
    return offset == std::string::npos ? reason : reason.substr(0, offset);
}

// The argument names of every entry of a plural message together.
std::optional<Names> ArgumentNames(const Trace& trace, size_t body) {
    Names names;
    for (size_t value : trace.bodies[body].values) {
        // One entry whose arguments cannot be read makes the whole message unknown, so Differences
        // skips it rather than compare a partial set.
        std::optional<Names> own = PatternArguments(trace.values[value].text);
        if (!own) {
            return std::nullopt;
        }
        names.insert(own->begin(), own->end());
    }
    return names;
}

class PatternsOfFile {
  public:
    PatternsOfFile(FileReport& report, const Reading& reading)
        : report(report), reading(reading), trace(reading.trace) {}

    void Syntax() {
        for (const TracedValue* value : KeptValues(reading.trace)) {
            std::string text = ToUtf8(value->text);
            // Values with no pattern syntax are plain text and are not parsed at all.
            if (!quorvel::contains_pattern(text)) {
                continue;
            }
            quorvel::PatternCheck check = quorvel::check_pattern(text);
            if (check.ok()) {
                continue;
            }
            // The checker's offset counts code points; it is turned into UTF-16 units of the
            // value's text, and a missing offset puts the error at the text's start.
            size_t place = check.error->char_offset() == quorvel::MessageError::npos
                               ? 0
                               : UnitsBefore(value->text, check.error->char_offset());
            std::string reason = Reason(*check.error);
            if (reason == "unmatched brace") {
                reason += " (write '{' for a brace meant as text)";
            }
            // The text begins one unit after its opening quote; OffsetInText turns the place
            // inside the text into a position in the file, given the trace's escapes.
            report.Error(
                OffsetInText(reading.units, value->openQuoteAt + 1, place, reading.trace.Escapes()),
                "the text of " + Tag(value->tag) + " is not a valid message pattern: " + reason);
        }
    }

    void Plurals() {
        for (size_t body = 0; body < trace.bodies.size(); ++body) {
            if (IsPluralMessage(trace, body)) {
                CheckPlural(body);
            }
        }
    }

    void Arguments(const Reading& reference, const std::string& referenceFile) {
        const Trace& expected = reference.trace;
        for (size_t body = 0; body < trace.bodies.size(); ++body) {
            // The reference's message is found by the same path; messages missing there, or plural
            // on only one side, are not compared.
            size_t other = expected.BodyAt(trace.PathOf(body));
            if (other == kNowhere || !IsPluralMessage(trace, body) ||
                !IsPluralMessage(expected, other)) {
                continue;
            }
            Differences(
                "the plural message " + Tag(trace.PathOf(body).back()),
                ArgumentNames(expected, other), ArgumentNames(trace, body), trace.bodies[body].at,
                FileReport::Note(referenceFile, reference.positions, expected.bodies[other].at,
                                 "the reference's message is here"));
        }
    }

  private:
    void CheckPlural(size_t body) {
        const PluralRules* rules = Rules();
        // Without readable rules no plural message of this file is checked.
        if (rules == nullptr) {
            return;
        }
        std::set<PluralCategory> present;
        for (size_t value : trace.bodies[body].values) {
            present.insert(*CategoryOfTag(Units(trace.values[value].tag)));
        }
        const std::vector<PluralCategory> integers = rules->integer_categories();
        const std::vector<PluralCategory> all = rules->categories();
        const std::string name = "the plural message " + Tag(trace.PathOf(body).back());
        const size_t at = trace.bodies[body].at;
        // A missing [other] is an error when integers use it and only a warning when it covers
        // decimals alone (see MissingOther).
        if (present.count(PluralCategory::other) == 0) {
            MissingOther(name, at, Contains(integers, PluralCategory::other));
        }
        // Which consequence the warnings below state depends on whether [other] is present to
        // stand in for a missing category.
        const std::string instead =
            present.count(PluralCategory::other) != 0
                ? "they get " + CategoryTag(PluralCategory::other) + " instead"
                : "their text comes from the fallback language";
        // Each integer category the language uses but the message lacks gets one warning, naming
        // an example number found by FirstInteger.
        for (PluralCategory category : integers) {
            if (category != PluralCategory::other && present.count(category) == 0) {
                report.Warning(at, name + " lacks " + CategoryTag(category) + ", which " +
                                       Language() + " gives integers such as " +
                                       std::to_string(FirstInteger(category)) + ": " + instead);
            }
        }
        // Entries whose category the language never selects, for any number, can never be shown.
        for (PluralCategory category : present) {
            if (!Contains(all, category)) {
                // The entry is looked up by its category's name so the warning points at that
                // entry's tag.
                size_t entryAt = trace.Value(body, Widen(std::string(to_string(category))))->tagAt;
                report.Warning(entryAt, CategoryTag(category) + " of " + name +
                                            " is never shown: " + Language() +
                                            " gives no number this category");
            }
        }
    }

    void MissingOther(const std::string& name, size_t at, bool integersUseIt) {
        const std::string what = name + " lacks " + CategoryTag(PluralCategory::other);
        if (integersUseIt) {
            report.Error(at, what + ", which " + Language() + " gives integers such as " +
                                 std::to_string(FirstInteger(PluralCategory::other)) +
                                 ": for them and for any category missing here the text comes "
                                 "from the fallback language");
            return;
        }
        report.Warning(at, what + ", which " + Language() +
                               " gives only numbers with decimals (such as 1.5): for them the "
                               "text comes from the fallback language (a catalog converted from "
                               "gettext, which has no form for them, lacks it)");
    }

    // The rules of the head's language; null (after one warning) when ICU cannot read its
    // locale name.
    const PluralRules* Rules() {
        // rulesTried keeps a failed construction from being retried, so the warning appears once
        // per file even with many plural messages.
        if (!rulesTried) {
            rulesTried = true;
            try {
                // The rules are built from the head's locale name; an unreadable name throws
                // std::invalid_argument and leaves `rules` empty.
                rules.emplace(Language());
            } catch (const std::invalid_argument&) {
                report.Warning(reading.trace.headOpenAt,
                               "the plural messages are not checked: ICU reads no language from "
                               "the locale name \"" +
                                   Language() + "\"");
            }
        }
        return rules ? &*rules : nullptr;
    }

    std::string Language() const { return ToUtf8(reading.trace.headText); }

    // An integer the rules give `category` (one of its integer categories): the least
    // below 1000, else the least power of ten (French "many": 1000000).
    uint64_t FirstInteger(PluralCategory category) const {
        // Only called once Rules returned non-null. The search tries 0 to 999 in order, so a
        // category that 1 selects yields 1.
        for (uint64_t n = 0; n < 1000; ++n) {
            if (rules->select(n) == category) {
                return n;
            }
        }
        uint64_t power = 1000;
        // Powers of ten stop at 10^18, which is returned untested when no smaller power matches;
        // the bound keeps `power` from overflowing.
        for (; power < 1'000'000'000'000'000'000ULL && rules->select(power) != category;
             power *= 10) {
        }
        return power;
    }

    static bool Contains(const std::vector<PluralCategory>& list, PluralCategory category) {
        return std::find(list.begin(), list.end(), category) != list.end();
    }

    void Differences(const std::string& what, const std::optional<Names>& expected,
                     const std::optional<Names>& actual, size_t at, const std::string& note) {
        // When either side's names could not be read, nothing is reported.
        if (!expected || !actual) {
            return;
        }
        ArgumentsCompared compared = CompareArguments(*expected, *actual, "message");
        // Missing and extra names are reported as separate warnings, each with a note pointing at
        // the reference's message.
        for (const std::string* words : {&compared.lacks, &compared.adds}) {
            if (!words->empty()) {
                report.Warning(at, what + " " + *words).notes.push_back(note);
            }
        }
    }

    FileReport& report;
    const Reading& reading;
    const Trace& trace;
    // Set on the first call of Rules, whether or not `rules` could be built.
    bool rulesTried = false;
    std::optional<PluralRules> rules;
};

}  // namespace

// The passes run in a fixed order: syntax, then plurals, then arguments, and the last only when a
// reference reading is given.
void CheckPatterns(FileReport& report, const Reading& reading, const Reading* reference,
                   const std::string& referenceFile) {
    PatternsOfFile patterns(report, reading);
    patterns.Syntax();
    patterns.Plurals();
    if (reference != nullptr) {
        patterns.Arguments(*reference, referenceFile);
    }
}

}  // namespace LANGTOOL_Quorvel

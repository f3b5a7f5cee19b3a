/*
 * Compares a translated text with its reference's text for what a program relies on: the keyboard
 * accelerator "&", printf directives and the types they read, message-pattern argument names, and
 * a leading or trailing line end. CompareWithReference runs these checks and collects TextMismatch
 * values, each with a severity and an offset into the translated text, npos when no single place
 * applies. PrintfDirectives parses a text with one DirectiveReader, which numbers unnumbered
 * arguments in turn. ArgumentTypes folds the result into a map from argument number to type, and
 * texts are compared by these maps, so the order of arguments and repeats of a same-typed argument
 * do not matter.
 */
#include "text_checks.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <string_view>

#include <quorvel/messages/message_check.h>

namespace LANGTOOL_Quorvel {

namespace {

// Takes ASCII digits only; any other digit character is plain text here.
bool IsDigit(wchar_t unit) {
    return unit >= L'0' && unit <= L'9';
}

// The index of every accelerator "&" of a text.
std::vector<size_t> AcceleratorsAt(std::wstring_view text) {
    std::vector<size_t> found;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'&') {
            continue;
        }
        // "&&" is skipped as a pair, so a lone "&" after it still counts. Example: "Save && &Quit"
        // gives [8], and a "&" as the last unit counts too.
        if (i + 1 < text.size() && text[i + 1] == L'&') {
            ++i;  // "&&": a literal ampersand
        } else {
            found.push_back(i);
        }
    }
    return found;
}

// ---- printf directives ----

// Reads the printf directives of one text, numbering the unnumbered ones in order.
class DirectiveReader {
  public:
    DirectiveReader(std::wstring_view text, std::vector<PrintfDirective>& out)
        : text(text), out(out) {}

    // The directive whose "%" is at `start`; `i` goes past it. False when it is none.
    bool Read(size_t start, size_t& i) {
        // Reads %[N$][flags][width][.precision][length]conversion, where width and precision may
        // each be "*" with its own N$, and the flags are any of - + # 0 ' I. The result is false
        // when the text ends first or the conversion letter is unknown; a "*" read before that
        // point has already been pushed.
        at = start;
        i = start + 1;
        size_t number = Numbered(i);
        while (i < text.size() && std::wstring_view(L"-+#0'I").find(text[i]) != npos) {
            ++i;
        }
        Star(i);
        Digits(i);
        if (i < text.size() && text[i] == L'.') {
            ++i;
            Star(i);
            Digits(i);
        }
        std::string length = Length(i);
        if (i >= text.size()) {
            return false;
        }
        std::optional<std::string> type = TypeOf(text[i++], length);
        if (!type) {
            return false;
        }
        // %m pushes nothing, and it is accepted only when unnumbered: "%1$m" returns false and
        // makes the whole text unparsable.
        if (type->empty()) {
            return number == 0;  // "%m" reads nothing, so it numbers nothing
        }
        // Example: "%5.2f" as the first directive is recorded at its "%" with the written form
        // "%5.2f", argument 1 and type double.
        out.push_back({start, Units(text.substr(start, i - start)), Argument(number), *type});
        return true;
    }

    // Whether numbered and unnumbered directives were both met.
    bool Mixed() const { return numbered && unnumbered; }

  private:
    static constexpr size_t npos = std::wstring_view::npos;

    // The number of "N$" at `i`, read; 0 when there is none.
    size_t Numbered(size_t& i) {
        size_t j = i;
        size_t value = 0;
        // Digits stop being taken once the value reaches 100000, so a long run cannot overflow;
        // the next unit is then a digit, not "$", and no number is read. Example: "%5d" reads 5,
        // finds "d", returns 0 and leaves i unchanged, so Digits later takes 5 as a width.
        while (j < text.size() && IsDigit(text[j]) && value < 100000) {
            value = value * 10 + static_cast<size_t>(text[j] - L'0');
            ++j;
        }
        // "0$" is not a number either; `i` moves only past a valid "N$".
        if (j == i || j >= text.size() || text[j] != L'$' || value == 0) {
            return 0;
        }
        i = j + 1;
        numbered = true;
        return value;
    }

    // `number`, or the next argument in order when it is 0.
    size_t Argument(size_t number) {
        if (number != 0) {
            return number;
        }
        unnumbered = true;
        // Example: in "%s %d" the arguments are 1 and 2; in "%*d" the star takes 1 and the d takes
        // 2.
        return ++sequence;
    }

    // A "*" width or precision at `i`, which reads an int argument of its own.
    void Star(size_t& i) {
        if (i < text.size() && text[i] == L'*') {
            ++i;
            size_t number = Numbered(i);
            // A star is pushed at its directive's "%" with the written form "*", which Written
            // leaves out.
            out.push_back({at, L"*", Argument(number), "int"});
        }
    }

    void Digits(size_t& i) const {
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
        }
    }

    std::string Length(size_t& i) const {
        // Two-letter lengths come before their one-letter prefixes, so "%lld" reads "ll" rather
        // than "l" followed by the unknown conversion "l".
        static const std::wstring_view kLengths[] = {L"hh", L"ll", L"h", L"l", L"q",
                                                     L"L",  L"j",  L"z", L"Z", L"t"};
        for (std::wstring_view length : kLengths) {
            if (text.substr(i, length.size()) == length) {
                i += length.size();
                return ToUtf8(length);
            }
        }
        return "";
    }

    // The type the conversion reads with the length; "" for none, nothing for no conversion.
    static std::optional<std::string> TypeOf(wchar_t conversion, const std::string& length) {
        // The map has a key for every length that Length can return, "" included, so at() never
        // throws here. "L" with an integer conversion reads long long.
        static const std::map<std::string, std::string> kIntegers = {
            {"", "int"},         {"hh", "char"},     {"h", "short"},    {"l", "long"},
            {"ll", "long long"}, {"q", "long long"}, {"j", "intmax_t"}, {"z", "size_t"},
            {"Z", "size_t"},     {"t", "ptrdiff_t"}, {"L", "long long"}};
        switch (conversion) {
            case L'd':
            case L'i':
                return kIntegers.at(length);
            case L'o':
            case L'u':
            case L'x':
            case L'X':
                return "unsigned " + kIntegers.at(length);
            case L'e':
            case L'E':
            case L'f':
            case L'F':
            case L'g':
            case L'G':
            case L'a':
            case L'A':
                return std::string(length == "L" ? "long double" : "double");
            case L'c':
                return std::string(length == "l" ? "wide character" : "character");
            case L'C':
                return std::string("wide character");
            case L's':
                return std::string(length == "l" ? "wide string" : "string");
            case L'S':
                return std::string("wide string");
            case L'p':
                return std::string("pointer");
            case L'n':
                return "pointer to " + kIntegers.at(length);
            case L'm':
                return std::string();
            default:
                return std::nullopt;
        }
    }

    std::wstring_view text;
    std::vector<PrintfDirective>& out;
    size_t at = 0;        // the "%" of the directive being read
    size_t sequence = 0;  // unnumbered arguments so far
    bool numbered = false;
    bool unnumbered = false;
};

// Argument number -> type; nothing when one number is read as two types.
std::optional<std::map<size_t, std::string>> ArgumentTypes(
    const std::vector<PrintfDirective>& directives) {
    // An argument read twice with the same type is fine; read with two types, the text has no
    // single reading. Example: "%1$d %1$s" gives nothing.
    std::map<size_t, std::string> types;
    for (const PrintfDirective& directive : directives) {
        auto [found, added] = types.emplace(directive.argument, directive.type);
        if (!added && found->second != directive.type) {
            return std::nullopt;
        }
    }
    return types;
}

std::string Written(const std::vector<PrintfDirective>& directives) {
    std::string text;
    for (const PrintfDirective& directive : directives) {
        // Star entries are skipped, since their directive's written form already holds the "*".
        if (directive.written != L"*") {
            text += (text.empty() ? "" : " ") + ToUtf8(directive.written);
        }
    }
    return text.empty() ? "none" : text;
}

std::optional<TextMismatch> ComparePrintf(std::wstring_view reference,
                                          std::wstring_view translated) {
    std::optional<std::vector<PrintfDirective>> expected = PrintfDirectives(reference);
    std::optional<std::vector<PrintfDirective>> actual = PrintfDirectives(translated);
    // A reference with no directives, or one that does not parse, is not treated as a format; then
    // only a translation that has directives is warned of, at its first directive.
    bool referenceIsFormat = expected && !expected->empty();
    if (!referenceIsFormat) {
        if (actual && !actual->empty()) {
            return TextMismatch{Severity::Warning, actual->front().at,
                                "has the printf directives " + Written(*actual) +
                                    ", and the reference's text has none: a program that "
                                    "formats it reads arguments it is not given (write %% for "
                                    "a percent sign)"};
        }
        return std::nullopt;
    }
    // A translation whose directives do not parse is an error, placed at its first "%".
    if (!actual) {
        return TextMismatch{Severity::Error, translated.find(L'%'),
                            "has a \"%\" that starts no printf directive, and the reference's "
                            "text is a format (" +
                                Written(*expected) + "): write %% for a percent sign"};
    }
    std::optional<std::map<size_t, std::string>> expectedTypes = ArgumentTypes(*expected);
    std::optional<std::map<size_t, std::string>> actualTypes = ArgumentTypes(*actual);
    if (expectedTypes && actualTypes && *expectedTypes == *actualTypes) {
        return std::nullopt;
    }
    // Points at the first directive of the translation whose argument the reference lacks or reads
    // with another type. It stays npos when every one matches, as when the translation drops an
    // argument. Example: reference "%s %d" and translation "%d %s" swap the types of 1 and 2, so
    // "%d" at 0 is marked.
    size_t at = std::wstring_view::npos;
    for (const PrintfDirective& directive : *actual) {
        // The default iterator is never read: when expectedTypes is empty, the test below stops at
        // its first clause.
        auto wanted = expectedTypes ? expectedTypes->find(directive.argument)
                                    : std::map<size_t, std::string>::const_iterator();
        if (!expectedTypes || wanted == expectedTypes->end() || wanted->second != directive.type) {
            at = directive.at;
            break;
        }
    }
    return TextMismatch{Severity::Error, at,
                        "has the printf directives " + Written(*actual) + ", the reference's " +
                            Written(*expected) +
                            ": each argument must be read with the reference's type, once "
                            "(%1$s, %2$d number them to change their order)"};
}

// ---- message-pattern arguments ----

std::string Braced(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "{" : ", {") + name + "}";
    }
    return text;
}

void ComparePatterns(std::wstring_view reference, std::wstring_view translated,
                     std::vector<TextMismatch>& found) {
    std::optional<std::set<std::string>> expected = PatternArguments(reference);
    std::optional<std::set<std::string>> actual = PatternArguments(translated);
    if (!expected || !actual) {
        return;  // a pattern that does not parse is reported on its own
    }
    ArgumentsCompared compared = CompareArguments(*expected, *actual, "text");
    if (!compared.lacks.empty()) {
        // A lost argument has no place in the translation, hence npos.
        found.push_back({Severity::Warning, std::wstring_view::npos, compared.lacks});
    }
    if (!compared.adds.empty()) {
        found.push_back(
            {Severity::Warning, translated.find(L'{' + Widen(compared.firstAdded)), compared.adds});
    }
}

// ---- line ends ----

void CompareLineEnds(std::wstring_view reference, std::wstring_view translated,
                     std::vector<TextMismatch>& found) {
    // Only "\n" counts at either end; an empty text neither begins nor ends with one.
    auto starts = [](std::wstring_view text) { return !text.empty() && text.front() == L'\n'; };
    auto ends = [](std::wstring_view text) { return !text.empty() && text.back() == L'\n'; };
    if (starts(reference) != starts(translated)) {
        found.push_back({Severity::Error, 0,
                         starts(reference)
                             ? "does not begin with a line end, and the reference's text does"
                             : "begins with a line end, and the reference's text does not"});
    }
    if (ends(reference) != ends(translated)) {
        // The end mismatch is placed at the last unit, or at 0 for an empty translation.
        found.push_back({Severity::Error, translated.empty() ? 0 : translated.size() - 1,
                         ends(reference)
                             ? "does not end with a line end, and the reference's text does"
                             : "ends with a line end, and the reference's text does not"});
    }
}

void CompareAccelerators(std::wstring_view reference, std::wstring_view translated,
                         std::vector<TextMismatch>& found) {
    size_t expected = Accelerators(reference);
    std::vector<size_t> actual = AcceleratorsAt(translated);
    // Only a reference with no "&" or with exactly one is checked; with two or more, nothing is
    // reported. Losing or multiplying the key is an error, and adding one is a warning.
    if (expected == 1 && actual.empty()) {
        found.push_back({Severity::Error, std::wstring_view::npos,
                         "has no keyboard accelerator \"&\", and the reference's text has one: "
                         "the item loses its key (write & before the letter that takes it)"});
    } else if (expected == 1 && actual.size() > 1) {
        // Points at the second accelerator, the first one too many.
        found.push_back({Severity::Error, actual[1],
                         "has " + std::to_string(actual.size()) +
                             " keyboard accelerators \"&\", and the reference's text has one: "
                             "write && for an ampersand"});
    } else if (expected == 0 && !actual.empty()) {
        found.push_back({Severity::Warning, actual[0],
                         "has a keyboard accelerator \"&\", and the reference's text has none: "
                         "write && for an ampersand"});
    }
}

}  // namespace

size_t Accelerators(std::wstring_view text) {
    return AcceleratorsAt(text).size();
}

std::optional<std::vector<PrintfDirective>> PrintfDirectives(std::wstring_view text) {
    std::vector<PrintfDirective> directives;
    DirectiveReader reader(text, directives);
    for (size_t i = 0; i < text.size();) {
        if (text[i] != L'%') {
            ++i;
        } else if (i + 1 < text.size() && text[i + 1] == L'%') {
            i += 2;
        } else if (!reader.Read(i, i)) {
            return std::nullopt;
        }
    }
    // A text that mixes numbered and unnumbered directives counts as unparsable.
    if (reader.Mixed()) {
        return std::nullopt;
    }
    return directives;
}

ArgumentsCompared CompareArguments(const std::set<std::string>& expected,
                                   const std::set<std::string>& actual, const std::string& whose) {
    std::set<std::string> dropped;
    std::set<std::string> added;
    // std::set keeps its elements sorted, as set_difference needs. dropped holds the names only
    // the reference has, and added the names only the translation has.
    std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(),
                        std::inserter(dropped, dropped.end()));
    std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(),
                        std::inserter(added, added.end()));
    ArgumentsCompared compared;
    if (!dropped.empty()) {
        compared.lacks = "lacks the argument" + std::string(dropped.size() > 1 ? "s " : " ") +
                         Braced(dropped) + " of the reference's " + whose +
                         ": the value the program gives never shows";
    }
    if (!added.empty()) {
        compared.adds = "has the argument" + std::string(added.size() > 1 ? "s " : " ") +
                        Braced(added) + ", which the reference's " + whose +
                        " does not: the program gives no value for it";
        // The smallest added name, which ComparePatterns uses to place its warning.
        compared.firstAdded = *added.begin();
    }
    return compared;
}

std::optional<std::set<std::string>> PatternArguments(std::wstring_view text) {
    std::string utf8 = ToUtf8(text);
    // A text with no pattern gives an empty set, not nothing, so it compares as a pattern without
    // arguments.
    if (!quorvel::contains_pattern(utf8)) {
        return std::set<std::string>();
    }
    quorvel::PatternCheck check = quorvel::check_pattern(utf8);
    // A pattern that fails the check gives nothing, and ComparePatterns then reports no argument
    // mismatch for it.
    if (!check.ok()) {
        return std::nullopt;
    }
    std::set<std::string> names;
    for (const quorvel::PatternArgument& argument : check.arguments) {
        names.insert(argument.name);
    }
    return names;
}

std::vector<TextMismatch> CompareWithReference(std::wstring_view reference,
                                               std::wstring_view translated,
                                               bool patternArguments) {
    std::vector<TextMismatch> found;
    // Mismatches come in this order: accelerators, printf, pattern arguments when asked for, then
    // line ends.
    CompareAccelerators(reference, translated, found);
    if (std::optional<TextMismatch> printf = ComparePrintf(reference, translated)) {
        found.push_back(*printf);
    }
    if (patternArguments) {
        ComparePatterns(reference, translated, found);
    }
    CompareLineEnds(reference, translated, found);
    return found;
}

}  // namespace LANGTOOL_Quorvel

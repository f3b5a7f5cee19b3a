/*
 * Validates ICU MessageFormat patterns in stages: MessagePattern parses the text, each simple
 * argument's type and style are then checked on their own, and finally a MessageFormat is built
 * from the whole pattern under the root locale. Errors get a byte and code-point place derived
 * from ICU's UTF-16 offset; for an unmatched brace or a missing 'other', a scan of the text itself
 * finds the brace to point at. A pattern passing every stage yields its distinct arguments with
 * their types, and the same parse tells contains_pattern whether a text opens any argument.
 */
#include <quorvel/messages/message_check.h>

#include <quorvel/messages/internal/icu_support.h>
#include <quorvel/messages/internal/message_check_impl.h>

#include <unicode/messagepattern.h>
#include <unicode/msgfmt.h>
#include <unicode/parseerr.h>

#include <algorithm>
#include <array>
#include <string>

namespace quorvel {
namespace {

using icu::MessagePattern;

// The only simple argument types accepted; any other word in the type position is reported before
// ICU builds a format.
constexpr std::array<std::string_view, 6> kSimpleTypes{"number",   "date",    "time",
                                                       "spellout", "ordinal", "duration"};

std::string describe(UErrorCode status) {
    switch (status) {
        case U_UNMATCHED_BRACES:
            return "unmatched brace";
        case U_DEFAULT_KEYWORD_MISSING:
            return "a plural or select argument lacks its 'other' branch";
        case U_DUPLICATE_KEYWORD:
            return "a plural or select argument has a branch twice";
        case U_INDEX_OUTOFBOUNDS_ERROR:
            return "an argument number is too large";
        case U_ARGUMENT_TYPE_MISMATCH:
            return "an argument is used both as a number and as text";
        default:
            return std::string("syntax error (") + u_errorName(status) + ")";
    }
}

// The message quotes the byte offset: in "é{", UTF-16 offset 1 is byte 2, code point 1, so it
// reads "at offset 2".
MessageError error_at(std::string_view pattern, std::size_t utf16_offset, const std::string& what) {
    auto place = icu_support::position_of_utf16_offset(pattern, utf16_offset);
    return MessageError(MessageError::Kind::syntax,
                        what + " at offset " + std::to_string(place.byte), place.byte,
                        place.code_point);
}

// True when ICU constructs a MessageFormat for the text under the root locale; the format itself
// is discarded.
bool builds(const icu::UnicodeString& pattern16) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    icu::MessageFormat format(pattern16, icu::Locale::getRoot(), parseError, status);
    return U_SUCCESS(status);
}

// The first simple argument whose type ICU does not know or whose style it cannot read.
std::optional<MessageError> check_simple_arguments(std::string_view pattern,
                                                   const icu::UnicodeString& pattern16,
                                                   const MessagePattern& parsed) {
    const int32_t count = parsed.countParts();
    // A simple argument's parts are ARG_START, its name or number, ARG_TYPE and an optional
    // ARG_STYLE, hence k + 2 for the type and k + 3 for the style; k + 2 < count keeps the type
    // read in range.
    for (int32_t k = 0; k + 2 < count; ++k) {
        if (parsed.getPartType(k) != UMSGPAT_PART_TYPE_ARG_START ||
            parsed.getPart(k).getArgType() != UMSGPAT_ARG_TYPE_SIMPLE) {
            continue;
        }
        const MessagePattern::Part& type = parsed.getPart(k + 2);
        std::string typeName = icu_support::to_utf8(parsed.getSubstring(type));
        if (std::find(kSimpleTypes.begin(), kSimpleTypes.end(), typeName) == kSimpleTypes.end()) {
            return error_at(pattern, static_cast<std::size_t>(type.getIndex()),
                            "unknown argument type '" + typeName + "'");
        }
        if (k + 3 < count && parsed.getPartType(k + 3) == UMSGPAT_PART_TYPE_ARG_STYLE) {
            const MessagePattern::Part& style = parsed.getPart(k + 3);
            // The style is tried in a one-argument pattern of its own, so a failure is pinned on
            // this argument rather than on the whole pattern.
            icu::UnicodeString alone =
                u"{0," + parsed.getSubstring(type) + u"," + parsed.getSubstring(style) + u"}";
            if (!builds(alone)) {
                icu::UnicodeString styleText = parsed.getSubstring(style);
                // The place is shifted by the blanks trim removes; for the style "  foo" in "{n,
                // number,  foo}" that is 2, landing on 'f'.
                int32_t blanks = styleText.length() - styleText.trim().length();
                return error_at(
                    pattern, static_cast<std::size_t>(style.getIndex() + blanks),
                    "invalid " + typeName + " style '" + icu_support::to_utf8(styleText) + "'");
            }
        }
    }
    // Arguments that pass one by one may still be refused together by MessageFormat; that error
    // carries no place.
    if (!builds(pattern16)) {
        return MessageError(MessageError::Kind::syntax, "ICU cannot build the pattern");
    }
    return std::nullopt;
}

std::vector<PatternArgument> arguments_of(const MessagePattern& parsed) {
    std::vector<PatternArgument> arguments;
    const int32_t count = parsed.countParts();
    // ICU's part list is flat, so arguments nested inside plural and select branches are visited
    // too; each ARG_START is followed by its name or number, hence k + 1 < count.
    for (int32_t k = 0; k + 1 < count; ++k) {
        if (parsed.getPartType(k) != UMSGPAT_PART_TYPE_ARG_START) {
            continue;
        }
        PatternArgument argument;
        argument.name = icu_support::to_utf8(parsed.getSubstring(parsed.getPart(k + 1)));
        switch (parsed.getPart(k).getArgType()) {
            case UMSGPAT_ARG_TYPE_SIMPLE:
                argument.type = icu_support::to_utf8(parsed.getSubstring(parsed.getPart(k + 2)));
                break;
            case UMSGPAT_ARG_TYPE_CHOICE:
                argument.type = "choice";
                break;
            case UMSGPAT_ARG_TYPE_PLURAL:
                argument.type = "plural";
                break;
            case UMSGPAT_ARG_TYPE_SELECT:
                argument.type = "select";
                break;
            case UMSGPAT_ARG_TYPE_SELECTORDINAL:
                argument.type = "selectordinal";
                break;
            case UMSGPAT_ARG_TYPE_NONE:
                break;
        }
        // Only the first appearance of a name is kept: "{n} {n, number}" lists n once with type
        // "".
        bool seen = std::any_of(arguments.begin(), arguments.end(),
                                [&](const PatternArgument& a) { return a.name == argument.name; });
        if (!seen) {
            arguments.push_back(std::move(argument));
        }
    }
    return arguments;
}

// ICU places an unmatched brace and a missing 'other' at offset 0; this finds them: the
// innermost '{' still open at the end, and the '{' of the first plural or select argument
// without an 'other' branch. Apostrophes quote as in ICU's default mode: "''" is one, and
// one before '{', '}', '#' or '|' quotes up to the next single one.
std::optional<std::size_t> find_misplaced_brace(const icu::UnicodeString& text, UErrorCode status) {
    // One frame per open '{': commas counts the commas read in its header, and complex is set when
    // the word before the second comma is plural, select or selectordinal.
    struct Open {
        int32_t at;
        bool message = false;  // a branch's message inside a plural/select argument
        bool complex = false;  // a plural/select argument: its selectors are read
        bool has_other = false;
        int32_t commas = 0;
    };
    std::vector<Open> open;
    icu::UnicodeString word;
    // A word counts as 'other' only in a complex argument's selector list, after its second comma.
    auto ends_word = [&](Open& frame) {
        if (frame.complex && frame.commas >= 2 && word == u"other") {
            frame.has_other = true;
        }
        word.remove();
    };
    for (int32_t k = 0; k < text.length(); ++k) {
        char16_t c = text[k];
        if (c == u'\'') {
            char16_t next = k + 1 < text.length() ? text[k + 1] : 0;
            if (next == u'\'') {
                ++k;
            } else if (next == u'{' || next == u'}' || next == u'#' || next == u'|') {
                // Jumps to the closing apostrophe so quoted braces are not counted; a quote never
                // closed runs to the end, and the scan stops.
                k = text.indexOf(u'\'', k + 1);
                if (k < 0) {
                    break;
                }
            }
            continue;
        }
        // Inside an argument's header ("{n, plural,") or a complex argument's selector list.
        bool reading = !open.empty() && !open.back().message &&
                       (open.back().commas < 2 || open.back().complex);
        if (c == u'{') {
            // A '{' in a selector list opens a branch message: in "{n, plural, one {# file}}" the
            // '{' after "one" pushes a message frame whose text is not read for words.
            bool branch = reading && open.back().complex && open.back().commas >= 2;
            if (reading) {
                ends_word(open.back());
            }
            open.push_back(Open{k, branch});
        } else if (c == u'}') {
            if (reading) {
                ends_word(open.back());
            }
            if (!open.empty()) {
                // Inner arguments close first, so the innermost complex argument lacking 'other'
                // is the one reported.
                if (status == U_DEFAULT_KEYWORD_MISSING && open.back().complex &&
                    !open.back().has_other) {
                    return static_cast<std::size_t>(open.back().at);
                }
                open.pop_back();
            }
        } else if (reading && c == u',') {
            Open& frame = open.back();
            if (++frame.commas == 2) {
                frame.complex = word == u"plural" || word == u"select" || word == u"selectordinal";
            }
            word.remove();
        } else if (reading && (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r')) {
            ends_word(open.back());
        } else if (reading) {
            word.append(c);
        }
    }
    // Frames still open at the end were never closed; the innermost is taken, so "{a {b" points at
    // index 3.
    if (status == U_UNMATCHED_BRACES && !open.empty()) {
        return static_cast<std::size_t>(open.back().at);
    }
    return std::nullopt;
}

// The parse alone, with its error located; nullopt when it succeeds.
std::optional<MessageError> parse(std::string_view pattern, const icu::UnicodeString& pattern16,
                                  MessagePattern& parsed) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    parsed.parse(pattern16, &parseError, status);
    if (U_SUCCESS(status)) {
        return std::nullopt;
    }
    std::size_t offset = parseError.offset >= 0 ? static_cast<std::size_t>(parseError.offset)
                                                : static_cast<std::size_t>(pattern16.length());
    if (status == U_UNMATCHED_BRACES || status == U_DEFAULT_KEYWORD_MISSING) {
        // The scan's place replaces ICU's when it finds one; otherwise ICU's offset stands.
        offset = find_misplaced_brace(pattern16, status).value_or(offset);
    }
    return error_at(pattern, offset, describe(status));
}

}  // namespace

PatternCheck check_pattern(std::string_view pattern) {
    // The UTF-8 text is kept alongside its UTF-16 form so that errors can be placed in bytes and
    // code points.
    icu::UnicodeString pattern16 = icu_support::from_utf8(pattern);
    UErrorCode made = U_ZERO_ERROR;
    MessagePattern parsed(made);
    icu_support::check(made, "a message pattern");
    PatternCheck check;
    check.error = parse(pattern, pattern16, parsed);
    // Stages stop at the first error, so arguments are listed only for a pattern passing all of
    // them.
    if (!check.error) {
        check.error = check_simple_arguments(pattern, pattern16, parsed);
    }
    if (!check.error) {
        check.arguments = arguments_of(parsed);
    }
    return check;
}

bool contains_pattern(std::string_view text) {
    // Without any '{' no argument can exist, so ICU is not consulted.
    if (text.find('{') == std::string_view::npos) {
        return false;
    }
    icu::UnicodeString text16 = icu_support::from_utf8(text);
    UErrorCode made = U_ZERO_ERROR;
    MessagePattern parsed(made);
    icu_support::check(made, "a message pattern");
    if (parse(text, text16, parsed)) {
        return true;  // a broken pattern is still meant as one
    }
    // Only an unquoted '{' that opens an argument produces an ARG_START part; literal braces leave
    // none.
    for (int32_t k = 0; k < parsed.countParts(); ++k) {
        if (parsed.getPartType(k) == UMSGPAT_PART_TYPE_ARG_START) {
            return true;
        }
    }
    return false;
}

// Reruns the same stages as check_pattern to find a placed error; ICU's status is reported only
// when none of them fails.
MessageError locate_pattern_error(std::string_view pattern, const icu::UnicodeString& pattern16,
                                  UErrorCode status) {
    UErrorCode made = U_ZERO_ERROR;
    MessagePattern parsed(made);
    icu_support::check(made, "a message pattern");
    std::optional<MessageError> error = parse(pattern, pattern16, parsed);
    if (!error) {
        error = check_simple_arguments(pattern, pattern16, parsed);
    }
    if (!error) {
        error = MessageError(MessageError::Kind::syntax,
                             std::string("ICU refuses the pattern (") + u_errorName(status) + ")");
    }
    return *error;
}

}  // namespace quorvel

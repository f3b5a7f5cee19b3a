#include <quorvel/messages/message_check.h>

#include <quorvel/messages/icu_support.h>
#include <quorvel/messages/message_check_impl.h>

#include <unicode/messagepattern.h>
#include <unicode/msgfmt.h>
#include <unicode/parseerr.h>

#include <algorithm>
#include <array>
#include <string>

namespace quorvel {
namespace {

using icu::MessagePattern;

constexpr std::array<std::string_view, 6> kSimpleTypes{"number",  "date",    "time",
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

MessageError error_at(std::string_view pattern, std::size_t utf16_offset, const std::string& what) {
    auto place = icu_support::position_of_utf16_offset(pattern, utf16_offset);
    return MessageError(MessageError::Kind::syntax,
                        what + " at offset " + std::to_string(place.byte), place.byte,
                        place.code_point);
}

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
            icu::UnicodeString alone = u"{0," + parsed.getSubstring(type) + u"," +
                                       parsed.getSubstring(style) + u"}";
            if (!builds(alone)) {
                return error_at(pattern, static_cast<std::size_t>(style.getIndex()),
                                "invalid " + typeName + " style '" +
                                    icu_support::to_utf8(parsed.getSubstring(style)) + "'");
            }
        }
    }
    if (!builds(pattern16)) {
        return MessageError(MessageError::Kind::syntax, "ICU cannot build the pattern");
    }
    return std::nullopt;
}

std::vector<PatternArgument> arguments_of(const MessagePattern& parsed) {
    std::vector<PatternArgument> arguments;
    const int32_t count = parsed.countParts();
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
        bool seen = std::any_of(arguments.begin(), arguments.end(),
                                [&](const PatternArgument& a) { return a.name == argument.name; });
        if (!seen) {
            arguments.push_back(std::move(argument));
        }
    }
    return arguments;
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
    return error_at(pattern, offset, describe(status));
}

}  // namespace

PatternCheck check_pattern(std::string_view pattern) {
    icu::UnicodeString pattern16 = icu_support::from_utf8(pattern);
    UErrorCode made = U_ZERO_ERROR;
    MessagePattern parsed(made);
    icu_support::check(made, "a message pattern");
    PatternCheck check;
    check.error = parse(pattern, pattern16, parsed);
    if (!check.error) {
        check.error = check_simple_arguments(pattern, pattern16, parsed);
    }
    if (!check.error) {
        check.arguments = arguments_of(parsed);
    }
    return check;
}

bool contains_pattern(std::string_view text) {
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
    for (int32_t k = 0; k < parsed.countParts(); ++k) {
        if (parsed.getPartType(k) == UMSGPAT_PART_TYPE_ARG_START) {
            return true;
        }
    }
    return false;
}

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

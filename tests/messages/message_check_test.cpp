/*
 * Checks two functions: check_pattern, which parses a message pattern and returns either a syntax
 * error with byte and code-point offsets or the arguments it names, and contains_pattern, which
 * tells whether a text has an unquoted opening brace.
 */
#include <quorvel/messages/message_check.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quorvel::check_pattern;
using quorvel::contains_pattern;
using quorvel::MessageError;
using quorvel::PatternArgument;
using quorvel::PatternCheck;

TEST(PatternCheck, ErrorsAtTheirPlace) {
    struct Case {
        const char* pattern;
        std::size_t byte;       // UTF-8 byte offset
        std::size_t character;  // code points before it
        const char* says;       // part of the message
    };
    // Offsets count from the start of the whole pattern, nested parts included. In "Größe: {n,
    // bogus}" the type name starts after 13 bytes but 11 code points, since ö and ß take two bytes
    // each. "𝄞" adds four bytes but one code point, so its byte and character offsets differ by 3.
    const Case cases[] = {
        {"a {b", 2, 2, "unmatched brace"},
        {"{0} {1", 4, 4, "unmatched brace"},
        {"ü {n, plural, one {x}}", 3, 2, "'other'"},
        {"{g, select, f {a {n, plural, one {x}}} other {b}}", 17, 17, "'other'"},
        {"{n, foo}", 4, 4, "unknown argument type 'foo'"},
        {"Größe: {n, bogus}", 13, 11, "unknown argument type 'bogus'"},
        {"{n, number, ::currency/XYZQ}", 12, 12, "invalid number style"},
        {"{n, number, #,##0.##.#}", 12, 12, "invalid number style"},
        {"{}", 1, 1, "syntax error"},
        {"𝄞 {n, plural, one {# file}", 16, 13, "syntax error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        PatternCheck check = check_pattern(c.pattern);
        ASSERT_FALSE(check.ok());
        // Every case here is a syntax error, whatever its message says.
        EXPECT_EQ(check.error->kind(), MessageError::Kind::syntax);
        EXPECT_EQ(check.error->byte_offset(), c.byte);
        EXPECT_EQ(check.error->char_offset(), c.character);
        EXPECT_NE(std::string(check.error->what()).find(c.says), std::string::npos)
            << check.error->what();
        EXPECT_TRUE(check.arguments.empty());
    }
}

TEST(PatternCheck, ListsArgumentsTopLevelAndNested) {
    PatternCheck check = check_pattern(
        "{who} saved {n, plural, one {# file in {folder}} other {# files in {folder}}} on "
        "{d, date, short}; {g, select, f {{0}} other {{1, number}}} '{quoted}' {who}");
    ASSERT_TRUE(check.ok()) << check.error->what();
    // Arguments come in order of first appearance, nested ones included, and each name appears
    // once: the second folder and the last who add nothing. The quoted '{quoted}' is plain text,
    // and a simple argument has an empty type.
    const std::vector<PatternArgument> expected = {
        {"who", ""},     {"n", "plural"}, {"folder", ""},  {"d", "date"},
        {"g", "select"}, {"0", ""},       {"1", "number"},
    };
    EXPECT_EQ(check.arguments, expected);
    // A doubled apostrophe is a literal quote, so this text has no argument; an empty pattern is
    // valid.
    EXPECT_TRUE(check_pattern("plain text, it''s fine").arguments.empty());
    EXPECT_TRUE(check_pattern("").ok());
}

TEST(ContainsPattern, UnquotedBraceDecides) {
    struct Case {
        const char* text;
        bool expected;
    };
    // Only a brace outside quotes counts. Quoted braces and a lone closing brace do not, while a
    // broken or empty argument still does.
    const Case cases[] = {
        {"plain", false},       {"it's", false},       {"it''s", false}, {"a } b", false},
        {"'{literal}'", false}, {"'{'n'}'", false},    {"{name}", true}, {"{0} of {1}", true},
        {"a {b", true},  // broken, still meant as a pattern
        {"{}", true},           {"x '{y}' {z}", true}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(contains_pattern(c.text), c.expected);
    }
}

}  // namespace

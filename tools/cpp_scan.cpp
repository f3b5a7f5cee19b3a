/*
 * Finds calls to the given function names in C++ source and collects their string-literal
 * arguments. A Lexer cuts the source into tokens. It passes over blanks, comments and preprocessor
 * lines, undoes escapes in string literals and records why a literal cannot be read. SetPlaces
 * then gives every token its line and column in one pass. FindCalls takes each listed name
 * followed by "(", and ArgumentsOf splits the call at top-level commas. ArgumentOf marks each
 * argument as one literal (adjacent literals joined), a braced list of literals, or something
 * else. A call whose ")" never comes is dropped.
 */
#include "cpp_scan.h"

#include <cstdint>
#include <optional>

#include "lang_text.h"

namespace LANGTOOL_Quorvel {

namespace {

// Other stands for numbers and character literals, whose contents are not kept.
enum class TokenKind { Identifier, String, Punctuation, Other };

struct Token {
    TokenKind kind;
    std::string text;     // the name, the literal's UTF-8 text, or the punctuation
    size_t at;            // offset of its first byte
    std::string problem;  // a literal that cannot be read: why
    // The Lexer leaves this empty; SetPlaces fills it once all tokens are known.
    SourcePlace place;    // line and column of its first byte
};

bool IsIdentifierStart(unsigned char c) {
    // Every byte at or above 0x80 counts, so a name written in UTF-8 stays one identifier; '$' is
    // accepted too.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
}
bool IsIdentifierPart(unsigned char c) {
    return IsIdentifierStart(c) || (c >= '0' && c <= '9');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
int HexValue(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// Splits a source into tokens, passing over blanks, comments and preprocessor lines.
class Lexer {
  public:
    // Only a view is kept, so the source text must outlive the Lexer.
    explicit Lexer(std::string_view source) : s(source) {}

    // The next token; false at the end of the source.
    bool Next(Token& token) {
        // Skips repeat until none applies, since blanks, comments and directives can follow each
        // other in any order.
        while (SkipSpaceAndComments()) {
        }
        if (i >= s.size()) {
            return false;
        }
        size_t start = i;
        auto c = static_cast<unsigned char>(s[i]);
        if (IsIdentifierStart(c)) {
            while (i < s.size() && IsIdentifierPart(static_cast<unsigned char>(s[i]))) {
                ++i;
            }
            std::string name(s.substr(start, i - start));
            // A name is read as a literal's prefix only when it is a known encoding prefix and a
            // quote follows at once. For example, u8"x" and LR"(y)" are literals, while foo"x" is
            // an identifier and then a literal.
            if (i < s.size() && (s[i] == '"' || s[i] == '\'') && IsEncodingPrefix(name)) {
                return Literal(token, start, name);
            }
            token = {TokenKind::Identifier, name, start, "", {}};
            return true;
        }
        // A number starts with a digit, or with a dot and a digit, as in ".5"; a lone "." is
        // punctuation.
        if (IsDigit(s[i]) || (s[i] == '.' && i + 1 < s.size() && IsDigit(s[i + 1]))) {
            Number();
            token = {TokenKind::Other, "", start, "", {}};
            return true;
        }
        if (s[i] == '"' || s[i] == '\'') {
            return Literal(token, start, "");
        }
        // Only "::" and "->" are kept whole; every other operator comes out one character at a
        // time.
        bool twoCharacters = s.substr(i, 2) == "::" || s.substr(i, 2) == "->";
        i += twoCharacters ? 2 : 1;
        token = {TokenKind::Punctuation, std::string(s.substr(start, i - start)), start, "", {}};
        return true;
    }

  private:
    static bool IsEncodingPrefix(const std::string& name) {
        for (const char* prefix : {"L", "u", "U", "u8", "R", "LR", "uR", "UR", "u8R"}) {
            if (name == prefix) {
                return true;
            }
        }
        return false;
    }

    // Passes one run of blanks, a comment or a preprocessor line; false when none is here.
    bool SkipSpaceAndComments() {
        if (i >= s.size()) {
            return false;
        }
        char c = s[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            return true;
        }
        // Only the backslash is passed here; the line break after it is passed as a blank on the
        // next round, "\r" and "\n" one at a time.
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\n' || s[i + 1] == '\r')) {
            ++i;  // a line continuation between tokens
            return true;
        }
        if (s.substr(i, 2) == "//") {
            SkipLine(false);
            return true;
        }
        if (s.substr(i, 2) == "/*") {
            size_t end = s.find("*/", i + 2);
            // A block comment that never closes runs to the end of the source.
            i = end == std::string_view::npos ? s.size() : end + 2;
            return true;
        }
        // "#" starts a directive only when AtLineStart holds, so a "#" inside a line, as in a
        // macro's body, is plain punctuation.
        if (c == '#' && AtLineStart()) {
            SkipLine(true);
            return true;
        }
        return false;
    }

    // Whether only blanks and block comments stand before `i` on its line (a comment that
    // began on an earlier line counts as a blank: the compiler reads it as one).
    bool AtLineStart() const {
        // Scans backward from the "#". Reaching the start of the source also counts as the start
        // of a line.
        for (size_t j = i; j > 0; --j) {
            char before = s[j - 1];
            if (before == '*' && j >= 2 && s[j - 2] == '/') {
                return false;  // "/*/" is no comment's end
            }
            if (before == '/' && j >= 2 && s[j - 2] == '*') {
                size_t open = j >= 3 ? s.rfind("/*", j - 3) : std::string_view::npos;
                if (open == std::string_view::npos) {
                    return false;
                }
                j = open + 1;
                continue;
            }
            if (before == '\n') {
                return true;
            }
            if (before != ' ' && before != '\t') {
                return false;
            }
        }
        return true;
    }

    // To the end of the line, continued lines included; in a preprocessor line, comments
    // are passed over whole (a block comment may run over lines).
    void SkipLine(bool directive) {
        while (i < s.size() && s[i] != '\n') {
            // A backslash before "\n" or "\r\n" joins the next line to this one, as the compiler
            // does.
            if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\n') {
                i += 2;
            } else if (s[i] == '\\' && s.substr(i + 1, 2) == "\r\n") {
                i += 3;
            } else if (directive && s.substr(i, 2) == "/*") {
                size_t end = s.find("*/", i + 2);
                i = end == std::string_view::npos ? s.size() : end + 2;
            } else if (directive && s.substr(i, 2) == "//") {
                directive = false;
            } else {
                ++i;
            }
        }
    }

    // A pp-number: digits, letters, dots, digit separators and exponent signs.
    void Number() {
        while (i < s.size()) {
            char c = s[i];
            // A sign is part of a number only after an exponent letter, as in 1e+5 or 0x1p-3. A
            // quote followed by an identifier character is a digit separator, as in 1'000.
            bool sign = (c == '+' || c == '-') && i > 0 &&
                        (s[i - 1] == 'e' || s[i - 1] == 'E' || s[i - 1] == 'p' || s[i - 1] == 'P');
            bool separator = c == '\'' && i + 1 < s.size() &&
                             IsIdentifierPart(static_cast<unsigned char>(s[i + 1]));
            if (!IsIdentifierPart(static_cast<unsigned char>(c)) && c != '.' && !sign &&
                !separator) {
                return;
            }
            ++i;
        }
    }

    // A string or character literal whose quote is at `i`, after `prefix`.
    bool Literal(Token& token, size_t start, const std::string& prefix) {
        // A prefix ending in R marks a raw literal; the encoding is what stands before it, so
        // "u8R" gives "u8".
        bool raw = !prefix.empty() && prefix.back() == 'R';
        std::string encoding = raw ? prefix.substr(0, prefix.size() - 1) : prefix;
        char quote = s[i];
        std::string text;
        std::string problem;
        if (quote == '"' && raw) {
            RawBody(text, problem);
        } else {
            QuotedBody(quote, encoding, text, problem);
        }
        // Only a string literal takes a suffix here.
        if (i < s.size() && IsIdentifierStart(static_cast<unsigned char>(s[i])) && quote == '"') {
            while (i < s.size() && IsIdentifierPart(static_cast<unsigned char>(s[i]))) {
                ++i;  // a user-defined suffix: "Hello"sv
            }
        }
        // A character literal is read only to find where it ends; nothing of it is kept.
        if (quote == '\'') {
            token = {TokenKind::Other, "", start, "", {}};
            return true;
        }
        // Only narrow and u8 literals are checked for UTF-8, since their \x and octal escapes can
        // put in any byte. Wide literals were built from checked code points.
        if (problem.empty() && (encoding.empty() || encoding == "u8") && !FromUtf8(text)) {
            problem = "the literal is not UTF-8";
        }
        token = {TokenKind::String, text, start, problem, {}};
        return true;
    }

    // R"delim( ... )delim": the text as written.
    void RawBody(std::string& text, std::string& problem) {
        size_t open = s.find('(', i + 1);
        // A delimiter longer than 16 characters, the standard's limit, or a missing "(" is a
        // problem; reading then ends at the end of the source.
        if (open == std::string_view::npos || open - i - 1 > 16) {
            problem = "a raw string without its \"(\"";
            i = s.size();
            return;
        }
        // For the delimiter "xy" the closing sequence is )xy followed by a quote.
        std::string close = ")" + std::string(s.substr(i + 1, open - i - 1)) + "\"";
        size_t end = s.find(close, open + 1);
        if (end == std::string_view::npos) {
            problem = "a raw string that never ends";
            i = s.size();
            return;
        }
        // Between the parentheses, nothing is unescaped and line breaks stay.
        text = std::string(s.substr(open + 1, end - open - 1));
        i = end + close.size();
    }

    // "..." or '...' with escapes undone: bytes for a narrow or u8 literal, characters for
    // u, U and L ones.
    void QuotedBody(char quote, const std::string& encoding, std::string& text,
                    std::string& problem) {
        bool wide = !encoding.empty() && encoding != "u8";
        ++i;
        while (i < s.size() && s[i] != quote) {
            // The literal stops at the line break with `i` left on it, so the next line is read as
            // new tokens.
            if (s[i] == '\n') {
                problem = "a literal that runs past its line";
                return;
            }
            if (s[i] != '\\') {
                text += s[i++];
                continue;
            }
            ++i;
            if (i >= s.size()) {
                break;
            }
            // A backslash-newline inside a literal joins the lines and adds nothing to the text.
            if (s[i] == '\n' || s.substr(i, 2) == "\r\n") {
                i += s[i] == '\n' ? 1 : 2;  // a line continuation
                continue;
            }
            bool numeric = false;
            std::optional<uint32_t> code = Escape(problem, numeric);
            // An escape that could not be read was given its problem by Escape and adds nothing.
            if (!code) {
                continue;
            }
            // Each escape gives one byte; for example, "\x41" adds the byte 0x41. A value past
            // 0xFF, such as "\x141", sets a problem and adds only its low byte, 0x41.
            if (numeric && !wide) {  // \x and octal escapes give bytes in a narrow literal
                if (*code > 0xFF) {
                    problem = "an escape past a byte in a narrow literal";
                }
                text += static_cast<char>(*code & 0xFF);
            } else if (*code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) {
                problem = "an escape that is no character";
            } else {
                text += ToUtf8(UnitsOfCodePoint(*code));
            }
        }
        // Running out of source without a closing quote is a problem only when no earlier problem
        // was found.
        if (i < s.size()) {
            ++i;  // the closing quote
        } else if (problem.empty()) {
            problem = "a literal that never ends";
        }
    }

    // The value of the escape after a backslash, at `i`; `i` goes past it. `numeric` is
    // set for \x and octal escapes, which give code units rather than characters.
    std::optional<uint32_t> Escape(std::string& problem, bool& numeric) {
        char c = s[i++];
        switch (c) {
            case 'n':
                return '\n';
            case 't':
                return '\t';
            case 'r':
                return '\r';
            case 'a':
                return '\a';
            case 'b':
                return '\b';
            case 'f':
                return '\f';
            case 'v':
                return '\v';
            case 'x': {
                uint32_t value = 0;
                size_t digits = 0;
                // At most 8 hex digits are taken, so the value fits in 32 bits; for example, \x41
                // gives 0x41.
                for (; i < s.size() && HexValue(s[i]) >= 0 && digits < 8; ++i, ++digits) {
                    value = value * 16 + static_cast<uint32_t>(HexValue(s[i]));
                }
                numeric = true;
                return value;
            }
            case 'u':
            case 'U': {
                size_t digits = c == 'u' ? 4 : 8;
                uint32_t value = 0;
                for (size_t n = 0; n < digits; ++n, ++i) {
                    if (i >= s.size() || HexValue(s[i]) < 0) {
                        problem = "a \\u or \\U escape with too few digits";
                        return std::nullopt;
                    }
                    value = value * 16 + static_cast<uint32_t>(HexValue(s[i]));
                }
                return value;
            }
            default:
                // An octal escape takes at most three digits: \101 gives 65, and \0 gives 0.
                if (c >= '0' && c <= '7') {
                    uint32_t value = static_cast<uint32_t>(c - '0');
                    for (size_t n = 1; n < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++n) {
                        value = value * 8 + static_cast<uint32_t>(s[i++] - '0');
                    }
                    numeric = true;
                    return value;
                }
                // An unknown escape such as \q gives its own character, 'q'.
                return static_cast<unsigned char>(c);  // \\ \" \' \? and the rest as they are
        }
    }

    std::string_view s;
    size_t i = 0;
};

// Sets the line and column of every token, in one pass over the source.
void SetPlaces(std::string_view source, std::vector<Token>& tokens) {
    // Lines and columns start at 1. The column counts characters, not bytes, by skipping UTF-8
    // continuation bytes, whose top bits are 10. Tokens come in source order, so `at` only moves
    // forward.
    SourcePlace place{1, 1};
    size_t at = 0;
    for (Token& token : tokens) {
        for (; at < token.at; ++at) {
            auto c = static_cast<unsigned char>(source[at]);
            if (c == '\n') {
                ++place.line;
                place.column = 1;
            } else if ((c & 0xC0) != 0x80) {
                ++place.column;
            }
        }
        token.place = place;
    }
}

bool IsOpening(const Token& token) {
    return token.kind == TokenKind::Punctuation &&
           (token.text == "(" || token.text == "[" || token.text == "{");
}
bool IsClosing(const Token& token) {
    return token.kind == TokenKind::Punctuation &&
           (token.text == ")" || token.text == "]" || token.text == "}");
}
bool Is(const Token& token, const char* punctuation) {
    return token.kind == TokenKind::Punctuation && token.text == punctuation;
}

// An argument made of the tokens [from, to).
CallArgument ArgumentOf(const std::vector<Token>& tokens, size_t from, size_t to) {
    CallArgument argument;
    // An empty argument, as in f(a,), takes the place of the "(" or "," before it.
    argument.place = from < to ? tokens[from].place : tokens[from - 1].place;
    // Gives true only for a non-empty run made only of string literals, joined as the compiler
    // joins them ("a" "b" gives "ab"); the first problem among them is kept.
    auto literals = [&](size_t a, size_t b, std::string& joined) {
        for (size_t k = a; k < b; ++k) {
            if (tokens[k].kind != TokenKind::String) {
                return false;
            }
            if (!tokens[k].problem.empty() && argument.problem.empty()) {
                argument.problem = tokens[k].problem;
            }
            joined += tokens[k].text;
        }
        return a < b;
    };
    std::string joined;
    if (literals(from, to, joined)) {
        argument.kind = CallArgument::Kind::Literal;
        argument.strings.push_back(joined);
        return argument;
    }
    // Anything else not wrapped in braces stays an argument of the default kind, with no strings.
    if (to - from < 2 || !Is(tokens[from], "{") || !Is(tokens[to - 1], "}")) {
        return argument;
    }
    // {"A", "B"}: literals between commas, a last comma allowed.
    std::vector<std::string> strings;
    size_t start = from + 1;
    // Each comma, and the closing brace, ends an element. For example, {"A", "B",} gives A and B,
    // while {"A",,"B"} or a nested {{"A"}} is not a list. {} gives a list with no strings.
    for (size_t k = from + 1; k <= to - 1; ++k) {
        if (k < to - 1 && !Is(tokens[k], ",")) {
            continue;
        }
        std::string element;
        if (literals(start, k, element)) {
            strings.push_back(element);
        } else if (!(k == to - 1 && start == k)) {
            return argument;
        }
        start = k + 1;
    }
    argument.kind = CallArgument::Kind::LiteralList;
    argument.strings = strings;
    return argument;
}

// The arguments of the call whose "(" is tokens[open]; nothing when its ")" is missing.
std::optional<std::vector<CallArgument>> ArgumentsOf(const std::vector<Token>& tokens,
                                                     size_t open) {
    std::vector<CallArgument> arguments;
    // Brackets of all three kinds share one depth, so commas inside any of them do not split
    // arguments.
    int depth = 0;
    size_t start = open + 1;
    for (size_t k = open + 1; k < tokens.size(); ++k) {
        if (IsOpening(tokens[k])) {
            ++depth;
        } else if (IsClosing(tokens[k]) && depth > 0) {
            --depth;
        } else if (IsClosing(tokens[k]) || (depth == 0 && Is(tokens[k], ","))) {
            // An empty call f() gives no arguments, while f(x,) gives x and an empty one.
            if (k > start || !arguments.empty() || Is(tokens[k], ",")) {
                arguments.push_back(ArgumentOf(tokens, start, k));
            }
            if (!Is(tokens[k], ",")) {
                return arguments;
            }
            start = k + 1;
        }
    }
    // The tokens ran out before the call's ")".
    return std::nullopt;
}

}  // namespace

std::vector<SourceCall> FindCalls(std::string_view source, const std::set<std::string>& names) {
    std::vector<Token> tokens;
    Lexer lexer(source);
    for (Token token; lexer.Next(token);) {
        tokens.push_back(std::move(token));
    }
    SetPlaces(source, tokens);
    std::vector<SourceCall> calls;
    // Each listed name followed by "(" is taken, including calls inside another call's arguments,
    // member calls such as a.f(...) and declarations. Names on preprocessor lines are never seen.
    for (size_t k = 0; k + 1 < tokens.size(); ++k) {
        if (tokens[k].kind != TokenKind::Identifier || !Is(tokens[k + 1], "(") ||
            names.count(tokens[k].text) == 0) {
            continue;
        }
        std::optional<std::vector<CallArgument>> arguments = ArgumentsOf(tokens, k + 1);
        if (arguments) {
            calls.push_back({tokens[k].text, tokens[k].place, std::move(*arguments)});
        }
    }
    return calls;
}

}  // namespace LANGTOOL_Quorvel

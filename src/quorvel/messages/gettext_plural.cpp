/*
 * Parses a gettext Plural-Forms header into a flat vector of expression nodes and evaluates that
 * vector for a given n. It also writes a gettext expression from CLDR's integer rules, and checks
 * a parsed expression against CLDR category by category. PluralForms::parse splits the header on
 * ';', checks nplurals, and hands the untrimmed plural text with its header offset to
 * ExpressionParser. The parser builds nodes children first, and evaluate walks them from the root
 * through evaluate_node. gettext_plurals assembles a right-nested ?: chain from CExpr pieces.
 * compare_plural_forms runs evaluate and PluralRules::select side by side over 0..last.
 */
#include <quorvel/messages/gettext_plural.h>

#include <quorvel/messages/internal/cldr_rules.h>
#include <quorvel/messages/internal/plural_impl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

namespace quorvel {

// Node kinds. n and constant are leaves, logical_not reads child[0], conditional reads all three
// children, and every other kind reads child[0] and child[1].
enum class Op : std::uint8_t {
    n,
    constant,
    logical_not,
    mul,
    div,
    mod,
    add,
    sub,
    less,
    greater,
    less_equal,
    greater_equal,
    equal,
    not_equal,
    logical_and,
    logical_or,
    conditional
};

// Children are indices of earlier nodes of the same vector, so no node owns another and
// neither destruction nor copying recurses.
struct PluralForms::Node {
    Op op = Op::n;
    // Read only for Op::constant.
    std::uint64_t value = 0;
    // Indices into the same vector; slots a kind does not use stay 0.
    std::array<std::uint32_t, 3> child{};
};

namespace {

// One parenthesis passes conditional, six binary levels and unary before the next conditional,
// which is 8 depth levels, so 500 allows about 62.
constexpr int kDeepest = 500;  // parser levels: about 60 nested parentheses
// Checked against the untrimmed plural text, spaces included, before any recursion starts.
constexpr std::size_t kLongestExpression = 10'000;
// The bound on nplurals; the error text states the range 1 to 100 literally.
constexpr unsigned kMostPlurals = 100;

// Recursive descent over gettext's grammar, C's precedence, from a text with an offset
// for messages; each node's depth is counted and bounded.
class ExpressionParser {
  public:
    // base is where text starts in the header, so every error offset is reported in header bytes.
    ExpressionParser(std::string_view text, std::size_t base) : text_(text), base_(base) {}

    // The nodes and the root's index.
    std::pair<std::vector<PluralForms::Node>, std::uint32_t> parse() {
        if (text_.size() > kLongestExpression) {
            fail("longer than " + std::to_string(kLongestExpression) + " bytes");
        }
        // The whole text must be consumed; "n 1" stops after n, and the check below fails at '1'.
        std::uint32_t root = conditional(0);
        skip_space();
        if (pos_ != text_.size()) {
            fail("unexpected '" + std::string(1, text_[pos_]) + "'");
        }
        return {std::move(nodes_), root};
    }

  private:
    // The offset is where scanning stopped: with base 20 and pos_ 3 the error names offset 23.
    [[noreturn]] void fail(const std::string& what) const {
        throw PluralFormsError(
            "plural expression: " + what + " at offset " + std::to_string(base_ + pos_),
            base_ + pos_);
    }
    void skip_space() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
            ++pos_;
        }
    }
    // Whitespace is skipped even when the token does not match, so pos_ may advance on a false
    // result.
    bool accept(std::string_view token) {
        skip_space();
        if (text_.substr(pos_, token.size()) != token) {
            return false;
        }
        // "<" must not take the first character of "<=", "!" that of "!=".
        if (token.size() == 1 && pos_ + 1 < text_.size() && text_[pos_ + 1] == '=' &&
            (token == "<" || token == ">" || token == "!" || token == "=")) {
            return false;
        }
        pos_ += token.size();
        return true;
    }
    void enter(int depth) const {
        if (depth > kDeepest) {
            fail("nested deeper than " + std::to_string(kDeepest) + " levels");
        }
    }
    // Children are always made before their parent, so each child index is below its parent's
    // index.
    std::uint32_t make(Op op, std::array<std::uint32_t, 3> child = {}, std::uint64_t value = 0) {
        nodes_.push_back(PluralForms::Node{op, value, child});
        return static_cast<std::uint32_t>(nodes_.size() - 1);
    }

    // Both branches recurse into conditional, so "a ? b : c ? d : e" groups as a ? b : (c ? d :
    // e), and a branch may hold an unbracketed ?:.
    std::uint32_t conditional(int depth) {
        enter(depth);
        std::uint32_t test = binary(0, depth + 1);
        if (!accept("?")) {
            return test;
        }
        std::uint32_t yes = conditional(depth + 1);
        if (!accept(":")) {
            fail("':' expected");
        }
        std::uint32_t no = conditional(depth + 1);
        return make(Op::conditional, {test, yes, no});
    }

    // Binary operators by level, loosest first; each level is left-associative. A chain
    // deepens the tree by one level per operator, counted in `depth`.
    struct Level {
        // Levels with fewer than four operators pad with empty tokens, which binary skips; "<="
        // and ">=" are tried before "<" and ">".
        std::array<std::pair<std::string_view, Op>, 4> ops;
    };
    static constexpr std::array<Level, 6> kLevels{{
        {{{{"||", Op::logical_or}}}},
        {{{{"&&", Op::logical_and}}}},
        {{{{"==", Op::equal}, {"!=", Op::not_equal}}}},
        {{{{"<=", Op::less_equal},
           {">=", Op::greater_equal},
           {"<", Op::less},
           {">", Op::greater}}}},
        {{{{"+", Op::add}, {"-", Op::sub}}}},
        {{{{"*", Op::mul}, {"/", Op::div}, {"%", Op::mod}}}},
    }};

    // Past the tightest level, operands come from unary. The loop makes the tree left-nested:
    // "n-1-2" builds sub(sub(n,1),2), evaluated as (n-1)-2.
    std::uint32_t binary(std::size_t level, int depth) {
        if (level == kLevels.size()) {
            return unary(depth);
        }
        enter(depth);
        std::uint32_t left = binary(level + 1, depth + 1);
        for (;;) {
            std::optional<Op> op;
            for (const auto& [token, candidate] : kLevels[level].ops) {
                if (!token.empty() && accept(token)) {
                    op = candidate;
                    break;
                }
            }
            if (!op) {
                return left;
            }
            // Each operator adds a tree level, and evaluate_node recurses once per level. Bounding
            // depth here therefore also bounds recursion at evaluation time.
            enter(++depth);
            std::uint32_t right = binary(level + 1, depth + 1);
            left = make(*op, {left, right});
        }
    }

    // "!" recurses into unary, so "!!n" parses, and a parenthesis restarts at conditional, so
    // "(n?1:2)" may stand wherever an operand can.
    std::uint32_t unary(int depth) {
        enter(depth);
        if (accept("!")) {
            return make(Op::logical_not, {unary(depth + 1)});
        }
        if (accept("(")) {
            std::uint32_t inner = conditional(depth + 1);
            if (!accept(")")) {
                fail("')' expected");
            }
            return inner;
        }
        skip_space();
        // n counts only when no letter or digit follows: "n1" fails here and then as "operand
        // expected".
        if (pos_ < text_.size() && text_[pos_] == 'n' &&
            (pos_ + 1 == text_.size() ||
             !std::isalnum(static_cast<unsigned char>(text_[pos_ + 1])))) {
            ++pos_;
            return make(Op::n);
        }
        // Digits are read as decimal, so "010" is ten.
        if (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            std::uint64_t value = 0;
            const std::size_t start = pos_;
            while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
                auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
                // value*10+digit fits only if value <= (max-digit)/10. With value
                // 1844674407370955161, digit 5 gives exactly 2^64-1, but digit 6 fails, since
                // (max-6)/10 is 1844674407370955160.
                if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                    // Reset so the error offset names the first digit of the constant.
                    pos_ = start;
                    fail("constant too large");
                }
                value = value * 10 + digit;
                ++pos_;
            }
            return make(Op::constant, {}, value);
        }
        fail(pos_ == text_.size() ? "unexpected end" : "operand expected");
    }

    std::string_view text_;
    std::size_t base_;
    // Index of the next unread byte of text_.
    std::size_t pos_ = 0;
    // Moved out by parse along with the root's index.
    std::vector<PluralForms::Node> nodes_;
};

// Recurses from node at down its children, and any nullopt from a division or remainder by zero
// propagates upward. The second operand of && and || and the untaken branch of ?: are not
// evaluated, so "n!=0 && 10/n>1" gives 0 at n=0 without dividing.
std::optional<std::uint64_t> evaluate_node(const std::vector<PluralForms::Node>& nodes,
                                           std::uint32_t at, std::uint64_t n) {
    const PluralForms::Node& node = nodes[at];
    auto operand = [&](int k) { return evaluate_node(nodes, node.child[k], n); };
    switch (node.op) {
        case Op::n:
            return n;
        case Op::constant:
            return node.value;
        case Op::conditional: {
            auto test = operand(0);
            if (!test) {
                return std::nullopt;
            }
            return operand(*test != 0 ? 1 : 2);
        }
        case Op::logical_and:
        case Op::logical_or: {
            auto left = operand(0);
            if (!left) {
                return std::nullopt;
            }
            // || is decided by a nonzero left operand and && by a zero one; either way the result
            // is 0 or 1.
            if ((*left != 0) == (node.op == Op::logical_or)) {
                return std::uint64_t{node.op == Op::logical_or};
            }
            auto right = operand(1);
            if (!right) {
                return std::nullopt;
            }
            return std::uint64_t{*right != 0};
        }
        case Op::logical_not: {
            auto inner = operand(0);
            if (!inner) {
                return std::nullopt;
            }
            return std::uint64_t{*inner == 0};
        }
        default:
            break;
    }
    auto left = operand(0);
    // The right operand is evaluated only when the left one succeeded.
    auto right = left ? operand(1) : std::nullopt;
    if (!right) {
        return std::nullopt;
    }
    std::uint64_t a = *left;
    std::uint64_t b = *right;
    switch (node.op) {
        case Op::mul:
            // Unsigned 64-bit arithmetic wraps: 0-1 gives 2^64-1, and a product past 2^64 keeps
            // its low 64 bits.
            return a * b;
        case Op::div:
            return b == 0 ? std::nullopt : std::optional<std::uint64_t>(a / b);
        case Op::mod:
            return b == 0 ? std::nullopt : std::optional<std::uint64_t>(a % b);
        case Op::add:
            return a + b;
        case Op::sub:
            return a - b;
        case Op::less:
            return std::uint64_t{a < b};
        case Op::greater:
            return std::uint64_t{a > b};
        case Op::less_equal:
            return std::uint64_t{a <= b};
        case Op::greater_equal:
            return std::uint64_t{a >= b};
        case Op::equal:
            return std::uint64_t{a == b};
        case Op::not_equal:
            return std::uint64_t{a != b};
        default:
            return std::nullopt;
    }
}

std::string_view trim(std::string_view s) {
    // The cast keeps negative char values out of std::isspace.
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace

// Walks ';'-separated fields. Looping while start <= size also visits the empty field after a
// final ';', which passes because its name is empty; ";;" passes the same way. A repeated field
// overwrites the earlier one.
PluralForms PluralForms::parse(std::string_view header) {
    PluralForms forms;
    std::optional<std::string_view> plural;
    std::size_t pluralAt = 0;
    std::size_t start = 0;
    while (start <= header.size()) {
        // find gives npos when no ';' remains; min clamps that to the end of the header.
        std::size_t end = std::min(header.find(';', start), header.size());
        std::string_view field = header.substr(start, end - start);
        std::size_t equals = field.find('=');
        std::string_view name = trim(field.substr(0, equals));
        if (equals == std::string_view::npos) {
            if (!name.empty()) {
                throw PluralFormsError(
                    "Plural-Forms: \"name=value\" expected at offset " + std::to_string(start),
                    start);
            }
        } else if (name == "nplurals") {
            std::string_view value = trim(field.substr(equals + 1));
            unsigned count = 0;
            // At most three digits, so count cannot overflow; "+2" or "2a" is refused, while "007"
            // gives 7.
            bool digits = !value.empty() && value.size() <= 3 &&
                          value.find_first_not_of("0123456789") == std::string_view::npos;
            for (char c : digits ? value : std::string_view()) {
                count = count * 10 + static_cast<unsigned>(c - '0');
            }
            if (!digits || count < 1 || count > kMostPlurals) {
                throw PluralFormsError("Plural-Forms: nplurals must be 1 to 100 at offset " +
                                           std::to_string(start + equals + 1),
                                       start + equals + 1);
            }
            forms.nplurals_ = count;
        } else if (name == "plural") {
            // Kept untrimmed so that offsets counted from pluralAt match header bytes.
            plural = field.substr(equals + 1);
            pluralAt = start + equals + 1;
        } else {
            throw PluralFormsError("Plural-Forms: unknown field \"" + std::string(name) +
                                       "\" at offset " + std::to_string(start),
                                   start);
        }
        start = end + 1;
    }
    // nplurals_ stays 0 only when the field is absent, since 0 is refused above.
    if (forms.nplurals_ == 0 || !plural) {
        throw PluralFormsError("Plural-Forms: both nplurals= and plural= are needed", 0);
    }
    forms.expression_ = std::string(trim(*plural));
    auto [nodes, root] = ExpressionParser(*plural, pluralAt).parse();
    // Copies of a PluralForms share one immutable node vector.
    forms.nodes_ = std::make_shared<const std::vector<Node>>(std::move(nodes));
    forms.root_ = root;
    return forms;
}

// parse sets nodes_ before returning, and the default constructor is private.
std::optional<std::uint64_t> PluralForms::evaluate(std::uint64_t n) const noexcept {
    return evaluate_node(*nodes_, root_, n);
}

// The CLDR rules of integers as C: n and i are n; v, w, f, t, c and e are 0 for an integer,
// which decides the relations on them at once.
namespace {

// A C expression and how loosely it binds, to place parentheses where they are needed.
struct CExpr {
    // The order is compared numerically by in_parentheses_if. Constants rank lowest and are never
    // bracketed; callers drop them or write their text themselves.
    enum Binding { constant_false, constant_true, atom, conjunction, disjunction };
    Binding binding = constant_false;
    std::string text;
};

// Brackets only a part that binds looser than allowed: "n<2 || n>4" inside a conjunction becomes
// "(n<2 || n>4)".
std::string in_parentheses_if(const CExpr& e, CExpr::Binding loosest_allowed) {
    return e.binding > loosest_allowed ? "(" + e.text + ")" : e.text;
}

// Parts of a conjunction keep their own conjunctions bare; parts of a disjunction are
// bracketed when they are conjunctions too (not needed in C, but read as gettext's usual
// expressions are written).
CExpr join(std::vector<CExpr> parts, CExpr::Binding binding, const char* op) {
    CExpr joined{binding, ""};
    // In a conjunction, atoms and conjunctions stay bare; in a disjunction, only atoms do. For
    // example, "n==1" joined with "n>=2 && n<=4" gives "n==1 || (n>=2 && n<=4)".
    CExpr::Binding bare = binding == CExpr::conjunction ? CExpr::conjunction : CExpr::atom;
    for (const CExpr& part : parts) {
        joined.text += (joined.text.empty() ? "" : op) + in_parentheses_if(part, bare);
    }
    // A single part comes back with its own binding, so the caller still brackets it when it is a
    // disjunction.
    if (parts.size() == 1) {
        return parts.front();
    }
    return joined;
}

// One range tested on x, or its negation.
CExpr range_test(const std::string& x, cldr::Range range, bool negated) {
    // A single value becomes == or !=. A range from 0 needs one bound, since n is unsigned: 0..1
    // gives "n<=1", negated "n>1". Range 2..4 on "n%10" gives "n%10>=2 && n%10<=4", negated
    // "n%10<2 || n%10>4".
    auto v = [](std::uint64_t k) { return std::to_string(k); };
    if (range.low == range.high) {
        return {CExpr::atom, x + (negated ? "!=" : "==") + v(range.low)};
    }
    if (range.low == 0) {
        return {CExpr::atom, x + (negated ? ">" : "<=") + v(range.high)};
    }
    if (negated) {
        return {CExpr::disjunction, x + "<" + v(range.low) + " || " + x + ">" + v(range.high)};
    }
    return {CExpr::conjunction, x + ">=" + v(range.low) + " && " + x + "<=" + v(range.high)};
}

CExpr relation_for_integers(const cldr::Relation& relation) {
    if (relation.operand != cldr::Operand::n && relation.operand != cldr::Operand::i) {
        // The operand is 0 for every integer: the relation is decided here.
        bool match = std::any_of(relation.ranges.begin(), relation.ranges.end(),
                                 [](cldr::Range r) { return r.low == 0; });
        return {match != relation.negated ? CExpr::constant_true : CExpr::constant_false, ""};
    }
    // A modulus of 0 means none; modulus 10 gives "n%10".
    std::string x = relation.modulus == 0 ? "n" : "n%" + std::to_string(relation.modulus);
    std::vector<CExpr> tests;
    for (cldr::Range range : relation.ranges) {
        tests.push_back(range_test(x, range, relation.negated));
    }
    // not in a, b: neither a nor b.
    return relation.negated ? join(tests, CExpr::conjunction, " && ")
                            : join(tests, CExpr::disjunction, " || ");
}

// An empty disjunction is a rule with no condition and holds for every n. A conjunction with a
// false term is dropped, and true terms are left out. A conjunction left empty makes the whole
// condition true; with no alternatives left, it is false.
CExpr condition_for_integers(const std::vector<cldr::Conjunction>& disjunction) {
    if (disjunction.empty()) {
        return {CExpr::constant_true, ""};
    }
    std::vector<CExpr> alternatives;
    for (const cldr::Conjunction& conjunction : disjunction) {
        std::vector<CExpr> terms;
        bool never = false;
        for (const cldr::Relation& relation : conjunction) {
            CExpr term = relation_for_integers(relation);
            never = never || term.binding == CExpr::constant_false;
            if (term.binding != CExpr::constant_true) {
                terms.push_back(std::move(term));
            }
        }
        if (never) {
            continue;
        }
        if (terms.empty()) {
            return {CExpr::constant_true, ""};
        }
        alternatives.push_back(join(std::move(terms), CExpr::conjunction, " && "));
    }
    if (alternatives.empty()) {
        return {CExpr::constant_false, ""};
    }
    return join(std::move(alternatives), CExpr::disjunction, " || ");
}

}  // namespace

std::optional<unsigned> GettextPlurals::index_of(PluralCategory category) const {
    for (std::size_t k = 0; k < categories.size(); ++k) {
        if (categories[k] == category) {
            return static_cast<unsigned>(k);
        }
    }
    return std::nullopt;
}

GettextPlurals gettext_plurals(const PluralRules& rules) {
    // The CLDR rules of one language must have parsed; otherwise nothing here can be built.
    const PluralRules::Impl& impl = rules.impl();
    if (!impl.parsed) {
        throw std::runtime_error("the plural rules of " + impl.tag +
                                 " cannot be read: " + rules.rules_text());
    }
    GettextPlurals made;
    made.categories = rules.integer_categories();
    // Categories no integer takes are already left out of categories, so nplurals counts only
    // integer categories.
    made.nplurals = static_cast<unsigned>(made.categories.size());
    // The last index takes what the others leave: "other" when integers take it, else the
    // last category (CLDR's conditions are disjoint and cover every integer).
    std::string chain;
    std::size_t open = 0;
    for (std::size_t k = 0; k + 1 < made.categories.size(); ++k) {
        // A category with no rule stays false and is written as "0".
        CExpr condition{CExpr::constant_false, ""};
        for (const cldr::Rule& rule : impl.parsed->rules()) {
            if (rule.category == made.categories[k]) {
                condition = condition_for_integers(rule.disjunction);
                break;
            }
        }
        // One character by count: GCC 12 at -O3 warns (-Wrestrict) of an overlap that
        // cannot be when a string literal is assigned here.
        if (condition.binding == CExpr::constant_true) {
            condition.text.assign(1, '1');
        } else if (condition.binding == CExpr::constant_false) {
            condition.text.assign(1, '0');
        }
        // Conditions are tested in index order and the first true one picks k. For {one, other},
        // "i = 1 and v = 0" drops v and gives "(n==1 ? 0 : 1)".
        chain += condition.text + " ? " + std::to_string(k) + " : ";
        ++open;
    }
    chain += std::to_string(made.categories.empty() ? 0 : made.categories.size() - 1);
    // With one category the loop never runs and the expression is the bare "0".
    made.expression = open == 0 ? chain : "(" + chain + ")";
    made.header = "nplurals=" + std::to_string(made.nplurals) + "; plural=" + made.expression + ";";
    return made;
}

PluralFormsComparison compare_plural_forms(const PluralForms& forms, const PluralRules& rules,
                                           std::uint64_t last) {
    PluralFormsComparison result;
    result.categories.resize(forms.nplurals());
    // Category -> the index it was first given, indexed by the category's enum value.
    std::array<std::optional<std::uint64_t>, kPluralCategoryCount> indexOf{};
    // Returns a copy, so categories shows the mapping only up to n-1; the assignments below come
    // after every check.
    auto disagree = [&](std::uint64_t n, std::string reason) {
        result.first_disagreement = n;
        result.reason = "n = " + std::to_string(n) + ": " + std::move(reason);
        return result;
    };
    for (std::uint64_t n = 0; n <= last; ++n) {
        std::optional<std::uint64_t> index = forms.evaluate(n);
        if (!index) {
            return disagree(n, "the expression divides by zero");
        }
        // An index at or past nplurals would point past the msgstr entries.
        if (*index >= forms.nplurals()) {
            return disagree(n, "the expression gives " + std::to_string(*index) +
                                   ", not below nplurals=" + std::to_string(forms.nplurals()));
        }
        PluralCategory category = rules.select(n);
        auto& standsFor = result.categories[*index];
        auto& hasIndex = indexOf[static_cast<std::size_t>(category)];
        // An index must keep one category. With the header's "n != 1" and Polish, index 1 is
        // "many" at n=0 and then "few" at n=2, which fails here.
        if (standsFor && *standsFor != category) {
            return disagree(n, "index " + std::to_string(*index) + " stands for \"" +
                                   std::string(to_string(*standsFor)) + "\" before, CLDR says \"" +
                                   std::string(to_string(category)) + "\"");
        }
        // A category must keep one index, for example when "one" gets index 0 at one n and index 2
        // at a later one.
        if (hasIndex && *hasIndex != *index) {
            return disagree(n, "CLDR's \"" + std::string(to_string(category)) + "\" has index " +
                                   std::to_string(*hasIndex) + " before, the expression gives " +
                                   std::to_string(*index));
        }
        standsFor = category;
        hasIndex = *index;
    }
    return result;
}

}  // namespace quorvel

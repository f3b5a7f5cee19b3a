/*
 * Parses CLDR plural rule text into ordered rules, picks the plural category for a number's
 * operands, and works out which categories integers and short decimals can reach. Lexer reads
 * tokens, and parse_relation, parse_ranges and parse_condition build each rule's or-of-ands;
 * RuleSet::parse collects the rules in text order. select tries them in that order through holds.
 * integer_reduction and residue_classes shrink the unbounded integers to a finite sample, which
 * integer_category_bits and decimal_category_bits feed through select, collecting one bit per
 * category.
 */
#include <quorvel/messages/internal/cldr_rules.h>

#include <algorithm>
#include <cctype>
#include <numeric>
#include <string>

namespace quorvel::cldr {
namespace {

// 2^53: every integer up to it is exact in a double; integer_reduction keeps the modulus and base
// + each residue within it.
constexpr std::uint64_t kExactInDouble = std::uint64_t{1} << 53;

// Words, numbers and the punctuation of CLDR's rule syntax, read one at a time.
class Lexer {
  public:
    // Every read skips whitespace first. A failed read may leave the position moved, but each
    // caller then fails the whole parse.
    explicit Lexer(std::string_view text) : text_(text) {}

    bool at_end() {
        skip_space();
        return pos_ == text_.size();
    }
    // Consumes `token` (a word must end there) when it comes next.
    bool accept(std::string_view token) {
        skip_space();
        if (text_.substr(pos_, token.size()) != token) {
            return false;
        }
        std::size_t end = pos_ + token.size();
        // Only a token ending in a letter needs this check: "in" followed by "t" fails, while
        // "..", "%" or "=" may touch the following number.
        if (std::isalpha(static_cast<unsigned char>(token.back())) && end < text_.size() &&
            std::isalnum(static_cast<unsigned char>(text_[end]))) {
            return false;
        }
        pos_ = end;
        return true;
    }
    std::optional<std::string_view> word() {
        skip_space();
        std::size_t start = pos_;
        while (pos_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[pos_]))) {
            ++pos_;
        }
        if (start == pos_) {
            return std::nullopt;
        }
        return text_.substr(start, pos_ - start);
    }
    std::optional<std::uint64_t> number() {
        skip_space();
        std::size_t start = pos_;
        std::uint64_t value = 0;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
            // The check keeps value * 10 + digit within UINT64_MAX, so a longer number fails
            // instead of wrapping.
            if (value > (UINT64_MAX - digit) / 10) {
                return std::nullopt;
            }
            value = value * 10 + digit;
            ++pos_;
        }
        if (start == pos_) {
            return std::nullopt;
        }
        return value;
    }
    // Skips samples ("@integer 1, 21~101, …"): up to the next ';' or the end.
    void skip_to_rule_end() {
        std::size_t end = text_.find(';', pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end;
    }
    bool at(char c) {
        skip_space();
        return pos_ < text_.size() && text_[pos_] == c;
    }

  private:
    void skip_space() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
            ++pos_;
        }
    }
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::optional<Operand> operand_named(std::string_view name) {
    static constexpr std::string_view kNames = "nivwftce";
    if (name.size() != 1 || kNames.find(name[0]) == std::string_view::npos) {
        return std::nullopt;
    }
    // The letter's position in kNames becomes the Operand value, so Operand must list n, i, v, w,
    // f, t, c, e in this order.
    return static_cast<Operand>(kNames.find(name[0]));
}

std::optional<std::vector<Range>> parse_ranges(Lexer& lexer) {
    std::vector<Range> ranges;
    do {
        auto low = lexer.number();
        if (!low) {
            return std::nullopt;
        }
        Range range{*low, *low};
        if (lexer.accept("..")) {
            auto high = lexer.number();
            // A reversed range such as 5..2 fails the parse.
            if (!high || *high < *low) {
                return std::nullopt;
            }
            range.high = *high;
        }
        ranges.push_back(range);
    } while (lexer.accept(","));
    return ranges;
}

std::optional<Relation> parse_relation(Lexer& lexer) {
    auto name = lexer.word();
    std::optional<Operand> operand = name ? operand_named(*name) : std::nullopt;
    if (!operand) {
        return std::nullopt;
    }
    Relation relation;
    relation.operand = *operand;
    if (lexer.accept("mod") || lexer.accept("%")) {
        auto modulus = lexer.number();
        // Modulus 0 is refused because holds and integer_reduction read a modulus of 0 as "no
        // mod".
        if (!modulus || *modulus == 0) {
            return std::nullopt;
        }
        relation.modulus = *modulus;
    }
    if (lexer.accept("!=")) {
        relation.negated = true;
    } else if (lexer.accept("=")) {
    } else if (lexer.accept("is")) {
        // "is" takes exactly one value, with no list or range: "n is not 1" becomes the single
        // range 1..1, negated.
        relation.negated = lexer.accept("not");
        auto value = lexer.number();
        if (!value) {
            return std::nullopt;
        }
        relation.ranges.push_back({*value, *value});
        return relation;
    } else {
        // "=" leaves negated false and, like "in", goes on to a range list.
        relation.negated = lexer.accept("not");
        if (lexer.accept("within")) {
            relation.within = true;
        } else if (!lexer.accept("in")) {
            return std::nullopt;
        }
    }
    auto ranges = parse_ranges(lexer);
    if (!ranges) {
        return std::nullopt;
    }
    relation.ranges = std::move(*ranges);
    return relation;
}

std::optional<std::vector<Conjunction>> parse_condition(Lexer& lexer) {
    std::vector<Conjunction> disjunction;
    // A rule with no condition, such as "other: @integer …", gets an empty disjunction, which
    // holds for every number.
    if (lexer.at_end() || lexer.at(';') || lexer.at('@')) {
        return disjunction;
    }
    do {
        Conjunction conjunction;
        // "and" binds tighter than "or": "a and b or c" becomes [[a, b], [c]].
        do {
            auto relation = parse_relation(lexer);
            if (!relation) {
                return std::nullopt;
            }
            conjunction.push_back(std::move(*relation));
        } while (lexer.accept("and"));
        disjunction.push_back(std::move(conjunction));
    } while (lexer.accept("or"));
    return disjunction;
}

struct Value {
    std::uint64_t whole = 0;
    bool fraction = false;
};

// Only n carries the fraction flag, so 1.5 never matches "n in 1..2" while i is tested on 1. The
// operands c and e always read as 0.
Value operand_value(Operand operand, const Operands& x) {
    switch (operand) {
        case Operand::n:
            return {x.i, x.has_fraction};
        case Operand::i:
            return {x.i, false};
        case Operand::v:
            return {x.v, false};
        case Operand::w:
            return {x.w, false};
        case Operand::f:
            return {x.f, false};
        case Operand::t:
            return {x.t, false};
        case Operand::c:
        case Operand::e:
            break;
    }
    return {0, false};
}

bool holds(const Relation& relation, const Operands& x) {
    Value value = operand_value(relation.operand, x);
    if (relation.modulus != 0) {
        value.whole %= relation.modulus;  // (i + fraction) mod m = (i mod m) + fraction
    }
    bool match = false;
    for (const Range& range : relation.ranges) {
        // "within" is the continuous range: 1.5 within 1..2 has whole 1 with a fraction and 1 < 2,
        // so it matches. 2.5 has whole 2, equal to high with a fraction, so it does not.
        if (relation.within) {
            match = value.whole >= range.low &&
                    (value.whole < range.high || (value.whole == range.high && !value.fraction));
        } else {
            // "in" accepts only whole values, so 1.5 in 1..2 fails.
            match = !value.fraction && value.whole >= range.low && value.whole <= range.high;
        }
        if (match) {
            break;
        }
    }
    // The comparison with negated flips the result for "not" and "!=".
    return match != relation.negated;
}

bool holds(const std::vector<Conjunction>& disjunction, const Operands& x) {
    if (disjunction.empty()) {
        return true;
    }
    return std::any_of(disjunction.begin(), disjunction.end(), [&](const Conjunction& c) {
        return std::all_of(c.begin(), c.end(), [&](const Relation& r) { return holds(r, x); });
    });
}

unsigned bit(PluralCategory category) {
    // The category value is the bit index, so every category value must stay below the bit width
    // of unsigned.
    return 1u << static_cast<unsigned>(category);
}

}  // namespace

// digits are the fraction's digits as written. For "120": v = 3, the significant part is "12", so
// w = 2, f = 120, t = 12.
Operands Operands::decimal(std::uint64_t i, std::string_view digits) {
    Operands x;
    x.i = i;
    x.v = digits.size();
    std::string_view significant = digits.substr(0, digits.find_last_not_of('0') + 1);
    // All-zero digits such as "00" keep no significant part, giving w = 0 and t = 0.
    if (digits.find_last_not_of('0') == std::string_view::npos) {
        significant = {};
    }
    x.w = significant.size();
    for (char c : digits) {
        x.f = x.f * 10 + static_cast<std::uint64_t>(c - '0');
    }
    for (char c : significant) {
        x.t = x.t * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // "1.00" has f = 0, so n treats it as a whole number while v stays 2.
    x.has_fraction = x.f != 0;
    return x;
}

std::optional<RuleSet> RuleSet::parse(std::string_view text) {
    RuleSet set;
    Lexer lexer(text);
    // Rules keep their text order, and select returns the first one that holds.
    while (!lexer.at_end()) {
        auto name = lexer.word();
        auto category = name ? plural_category_from_name(*name) : std::nullopt;
        if (!category || !lexer.accept(":")) {
            return std::nullopt;
        }
        auto condition = parse_condition(lexer);
        if (!condition) {
            return std::nullopt;
        }
        // Samples after '@' are skipped, not checked.
        if (lexer.at('@')) {
            lexer.skip_to_rule_end();
        }
        set.rules_.push_back(Rule{*category, std::move(*condition)});
        // A rule must end in ';' or at the end of the text; any other text after it fails the
        // parse.
        if (!lexer.accept(";") && !lexer.at_end()) {
            return std::nullopt;
        }
    }
    return set;
}

PluralCategory RuleSet::select(const Operands& operands) const {
    for (const Rule& rule : rules_) {
        if (holds(rule.disjunction, operands)) {
            return rule.category;
        }
    }
    return PluralCategory::other;
}

std::optional<IntegerReduction> RuleSet::integer_reduction() const {
    // modulus becomes the lcm of every mod used on n or i.
    std::uint64_t modulus = 1;
    std::uint64_t bound = 0;
    for (const Rule& rule : rules_) {
        for (const Conjunction& conjunction : rule.disjunction) {
            for (const Relation& relation : conjunction) {
                if (relation.operand != Operand::n && relation.operand != Operand::i) {
                    continue;
                }
                if (relation.modulus != 0) {
                    std::uint64_t g = std::gcd(modulus, relation.modulus);
                    // This refuses the step when the new lcm, modulus / g * m, would exceed 2^53.
                    if (modulus / g > kExactInDouble / relation.modulus) {
                        return std::nullopt;
                    }
                    modulus = modulus / g * relation.modulus;
                    continue;
                }
                // bound is the highest range end among n and i relations without a mod. Above it,
                // each such relation gives the same answer for every integer.
                for (const Range& range : relation.ranges) {
                    bound = std::max(bound, range.high);
                }
            }
        }
    }
    if (bound >= kExactInDouble) {
        return std::nullopt;
    }
    // The smallest multiple of modulus above bound: with modulus 100 and bound 4, base is 100.
    std::uint64_t base = (bound / modulus + 1) * modulus;
    // This keeps base + r within 2^53 for every residue r < modulus.
    if (base > kExactInDouble - modulus) {
        return std::nullopt;
    }
    return IntegerReduction{modulus, base, bound};
}

// With the largest modulus M equal to the lcm L of all, the relations reducing by M are
// constant between their ranges' ends; those reducing by smaller moduli depend on r
// modulo the lcm S of these, which any S consecutive residues cover. So each stretch
// between two ends needs at most S residues. Other moduli: every residue (up to 10^7).
std::vector<std::uint64_t> RuleSet::residue_classes(const IntegerReduction& reduction) const {
    const std::uint64_t whole = reduction.modulus;
    std::uint64_t smaller = 1;
    // Seeding 0 and whole makes the stretches cover all of [0, whole).
    std::vector<std::uint64_t> ends{0, whole};
    for (const Rule& rule : rules_) {
        for (const Conjunction& conjunction : rule.disjunction) {
            for (const Relation& relation : conjunction) {
                bool integerOperand =
                    relation.operand == Operand::n || relation.operand == Operand::i;
                if (!integerOperand || relation.modulus == 0) {
                    continue;
                }
                // Moduli below the lcm are folded into smaller. Relations that use them depend on
                // r mod smaller.
                if (relation.modulus != whole) {
                    smaller = std::lcm(smaller, relation.modulus);
                    continue;
                }
                for (const Range& range : relation.ranges) {
                    // Within one range, a relation's answer can change only at low and at high +
                    // 1. Each point is clipped to whole.
                    for (std::uint64_t end : {range.low, range.high, range.high + 1}) {
                        ends.push_back(std::min(end, whole));
                    }
                }
            }
        }
    }
    std::vector<std::uint64_t> residues;
    // Here whole is not a multiple of the rules' moduli, as with a fallback reduction, so every
    // residue below 10^7 is tried.
    if (whole % smaller != 0) {
        constexpr std::uint64_t kLongestSweep = 10'000'000;
        for (std::uint64_t r = 0; r < std::min(whole, kLongestSweep); ++r) {
            residues.push_back(r);
        }
        return residues;
    }
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    // With whole 100, "n % 100 in 11..14" and "n % 10 in 2..4", smaller is 10 and the ends are 0,
    // 11, 14, 15, 100. That gives the residues 0–9, 11–13, 14 and 15–24.
    for (std::size_t k = 0; k + 1 < ends.size(); ++k) {
        for (std::uint64_t r = ends[k]; r < ends[k + 1] && r < ends[k] + smaller; ++r) {
            residues.push_back(r);
        }
    }
    return residues;
}

// Every integer is either at most the bound or in the class of base + r for some residue.
unsigned RuleSet::integer_category_bits() const {
    // If the reduction fails, this tests 0 and then 1 + r for r below 10^7.
    IntegerReduction reduction = integer_reduction().value_or(IntegerReduction{10'000'000, 1, 0});
    unsigned bits = 0;
    for (std::uint64_t n = 0; n <= reduction.bound; ++n) {
        bits |= bit(select(Operands::integer(n)));
    }
    for (std::uint64_t r : residue_classes(reduction)) {
        bits |= bit(select(Operands::integer(reduction.base + r)));
    }
    return bits;
}

// The same integer parts with every fraction of one to three digits.
unsigned RuleSet::decimal_category_bits() const {
    // If the reduction fails, the integer parts are just 0 and 1. Bound 0 gives 0, and modulus 1
    // leaves only the residue 0.
    IntegerReduction reduction = integer_reduction().value_or(IntegerReduction{1, 1, 0});
    std::vector<std::uint64_t> integers;
    for (std::uint64_t n = 0; n <= reduction.bound; ++n) {
        integers.push_back(n);
    }
    for (std::uint64_t r : residue_classes(reduction)) {
        integers.push_back(reduction.base + r);
    }
    unsigned bits = 0;
    std::string digits;
    for (std::size_t places = 1; places <= 3; ++places) {
        std::uint64_t count = places == 1 ? 10 : places == 2 ? 100 : 1000;
        for (std::uint64_t fraction = 0; fraction < count; ++fraction) {
            digits = std::to_string(fraction);
            // Leading zeros restore the width: fraction 5 with three places becomes "005", so v =
            // 3, f = 5, t = 5.
            digits.insert(0, places - digits.size(), '0');
            // v, w, f, t and the fraction flag are computed once per digit string; only i changes
            // for each integer part.
            Operands x = Operands::decimal(0, digits);
            for (std::uint64_t i : integers) {
                x.i = i;
                bits |= bit(select(x));
            }
        }
    }
    return bits;
}

}  // namespace quorvel::cldr

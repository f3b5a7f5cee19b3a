#pragma once
// gettext's plural forms beside CLDR's categories: the Plural-Forms header of a language
// made from its CLDR rules, an evaluator of any Plural-Forms expression, and the
// comparison of one with CLDR.
//
//   quorvel::PluralRules polish("pl");
//   quorvel::GettextPlurals made = quorvel::gettext_plurals(polish);
//   made.header;      // "nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && ... ? 1 : 2);"
//   made.categories;  // {one, few, many}: msgstr[0] is "one", msgstr[1] "few", ...
//
//   auto forms = quorvel::PluralForms::parse("nplurals=2; plural=(n != 1);");
//   forms.evaluate(5);                                  // 1
//   quorvel::compare_plural_forms(forms, polish).first_disagreement;  // 2 (one index, two
//   categories)
//
// Thread-safety: PluralForms is an immutable value; everything here may run on any thread.

#include <quorvel/messages/plural.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// A Plural-Forms header or expression gettext would not accept, and where (a byte offset
// into the text given to parse).
class PluralFormsError : public std::invalid_argument {
  public:
    PluralFormsError(const std::string& what, std::size_t offset)
        : std::invalid_argument(what), offset_(offset) {}
    std::size_t offset() const { return offset_; }

  private:
    std::size_t offset_;
};

// A parsed Plural-Forms value: nplurals and the expression of n in gettext's C subset
// (?:, ||, &&, ==, !=, <, >, <=, >=, +, -, *, /, %, !, parentheses, n, decimal constants).
// Arithmetic is gettext's: unsigned 64-bit, wrapping. Parsing is linear and bounded: an
// expression longer than 10,000 bytes or nested too deeply (some 60 parentheses, or a
// chain of some 500 operators), a constant past 2^64 - 1 or an nplurals outside 1..100
// is refused, so a hostile header costs little and cannot exhaust the stack.
class PluralForms {
  public:
    // "nplurals=N; plural=EXPR;" (spaces anywhere, the last ';' optional, either order).
    // Throws PluralFormsError.
    static PluralForms parse(std::string_view header);

    unsigned nplurals() const { return nplurals_; }
    const std::string& expression() const { return expression_; }

    // The expression's value for n; nullopt on a division or remainder by zero. The value
    // may be nplurals or more (gettext's msgfmt --check reports that; so does
    // compare_plural_forms).
    std::optional<std::uint64_t> evaluate(std::uint64_t n) const noexcept;

    struct Node;

  private:
    PluralForms() = default;

    unsigned nplurals_ = 0;
    std::string expression_;
    std::shared_ptr<const std::vector<Node>> nodes_;
    std::uint32_t root_ = 0;
};

// The Plural-Forms of a language made mechanically from its CLDR rules for integers (the
// operands n and i with v = 0; categories no integer takes are left out), with the index
// of each category.
struct GettextPlurals {
    unsigned nplurals = 0;
    std::string expression;                  // "(n==1 ? 0 : ...)", or "0"
    std::string header;                      // "nplurals=N; plural=EXPR;"
    std::vector<PluralCategory> categories;  // index -> category, in CLDR's order

    // The index of a category; nullopt for one no integer takes.
    std::optional<unsigned> index_of(PluralCategory category) const;
};

// Throws std::runtime_error if ICU's rule text for the language cannot be read (no rule
// of ICU 72's CLDR data is such).
GettextPlurals gettext_plurals(const PluralRules& rules);

// Whether a Plural-Forms value and CLDR sort the integers 0..last alike: they agree while
// every index stands for one category and every category has one index.
struct PluralFormsComparison {
    // The first n where they stop agreeing (also: a division by zero, or an index not
    // below nplurals); nullopt when they agree over the whole range.
    std::optional<std::uint64_t> first_disagreement;
    std::string reason;  // what happened at first_disagreement, in English
    // Index -> the category it stood for (before any disagreement); nullopt: not reached.
    std::vector<std::optional<PluralCategory>> categories;

    bool agrees() const { return !first_disagreement.has_value(); }
};

PluralFormsComparison compare_plural_forms(const PluralForms& forms, const PluralRules& rules,
                                           std::uint64_t last = 10'000);

}  // namespace quorvel

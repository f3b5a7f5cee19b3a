#pragma once
// Internal: what a quorvel::PluralRules holds. Immutable after construction but for the
// category sets, each computed once on first use (std::call_once).

#include <quorvel/messages/internal/cldr_rules.h>
#include <quorvel/messages/plural.h>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorvel {

struct PluralRules::Impl {
    explicit Impl(std::string_view name);

    // ICU's category of an integer below 2^53 (held exactly in a double).
    PluralCategory select_exact(std::uint64_t n) const;
    unsigned integer_bits() const;
    unsigned decimal_bits() const;
    unsigned all_bits() const;

    icu::Locale locale;
    std::string tag;
    // Const use from several threads at once is safe: selection reads the rules only.
    std::unique_ptr<icu::PluralRules> rules;
    std::optional<cldr::RuleSet> parsed;              // nullopt: ICU's text is unreadable
    std::optional<cldr::IntegerReduction> reduction;  // how integers past 2^53 are reduced
    std::array<PluralCategory, 1024> small{};         // ICU's categories of 0..1023
    // Formatters keeping k fraction digits visible (index k), which gives a decimal
    // text's operands to ICU. ICU's number formatters are immutable and thread-safe.
    std::array<icu::number::LocalizedNumberFormatter, 16> decimals;

  private:
    mutable std::once_flag integer_once_;
    mutable std::once_flag decimal_once_;
    mutable unsigned integer_bits_ = 0;
    mutable unsigned decimal_bits_ = 0;
};

}  // namespace quorvel

/*
 * Wraps ICU's own PluralRules so tests can compare the module's plural answers with ICU's. A
 * locale name is turned into a language tag by quorvel::to_bcp47 and handed to ICU. select takes a
 * double, while select_decimal formats the text first so its fraction digits count, and both map
 * ICU's keyword back to a quorvel::PluralCategory.
 */
#pragma once
// ICU itself, called directly: the reference the module's answers are compared with.

#include <quorvel/messages/plural.h>

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>

#include <memory>
#include <string>
#include <string_view>

namespace quorvel_test {

class IcuPlurals {
  public:
    explicit IcuPlurals(const char* locale)
        : locale_(icu::Locale::forLanguageTag(quorvel::to_bcp47(locale), status_)),
          rules_(icu::PluralRules::forLocale(locale_, status_)) {
        EXPECT_TRUE(U_SUCCESS(status_)) << u_errorName(status_);
    }
    explicit IcuPlurals(const icu::Locale& locale)
        : locale_(locale), rules_(icu::PluralRules::forLocale(locale_, status_)) {}

    quorvel::PluralCategory select(double x) const { return category(rules_->select(x)); }

    // A decimal with every fraction digit visible, as ICU reads a formatted number.
    quorvel::PluralCategory select_decimal(std::string_view text) const {
        UErrorCode status = U_ZERO_ERROR;
        auto dot = text.find('.');
        // Counts the digits after the dot, so "1.50" gives 2 and "3" gives 0; minFraction keeps
        // the trailing zeros, which plural rules read as visible fraction digits.
        int32_t places =
            dot == std::string_view::npos ? 0 : static_cast<int32_t>(text.size() - dot - 1);
        auto formatted =
            icu::number::NumberFormatter::withLocale(locale_)
                .precision(icu::number::Precision::minFraction(places))
                .formatDecimal(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                               status);
        auto keyword = rules_->select(formatted, status);
        EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
        return category(keyword);
    }

    std::string rules_text() const {
        std::string text;
        rules_->getRules().toUTF8String(text);
        return text;
    }

  private:
    static quorvel::PluralCategory category(const icu::UnicodeString& keyword) {
        std::string name;
        keyword.toUTF8String(name);
        auto category = quorvel::plural_category_from_name(name);
        // A keyword the module cannot name fails the test and is reported as other.
        EXPECT_TRUE(category.has_value()) << name;
        return category.value_or(quorvel::PluralCategory::other);
    }

    // Declared before locale_, so it already holds U_ZERO_ERROR when the constructor's
    // initializers pass it to ICU; both ICU calls share it, and a failure from either stays in it.
    UErrorCode status_ = U_ZERO_ERROR;
    icu::Locale locale_;
    std::unique_ptr<icu::PluralRules> rules_;
};

}  // namespace quorvel_test

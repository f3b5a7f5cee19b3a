#include "internal/language_state.h"

#include <array>
#include <cstdio>
#include <stdexcept>

namespace quorvel::detail {

namespace {

// The entry names of a plural message, by PluralCategory.
constexpr std::array<const wchar_t*, kPluralCategoryCount> kCategoryNames{
    L"zero", L"one", L"two", L"few", L"many", L"other"};

// CLDR's root locale: its rules give every number "other", its conventions are neutral.
constexpr std::string_view kRoot = "und";

// The locale name ICU reads for `code`; root's for an empty or malformed one.
std::string ConventionsOf(const std::string& code) {
    if (code.empty()) {
        return std::string(kRoot);
    }
    try {
        to_bcp47(code);
        return code;
    } catch (const std::invalid_argument&) {
        return std::string(kRoot);
    }
}

}  // namespace

bool CanOpen(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

bool Key::Fill(const std::string_view* branches, size_t depth, std::string_view last) {
    names.clear();
    tagUnits = nullptr;
    std::vector<size_t> starts;
    starts.reserve(depth);
    for (size_t level = 0; level < depth; ++level) {
        starts.push_back(level == 0 ? 0 : units.size() + 1);
        if (!(level == 0 ? units.Assign(branches[level]) : units.Append(branches[level]))) {
            return false;
        }
    }
    lastStart = depth == 0 ? 0 : units.size() + 1;
    if (!(depth == 0 ? units.Assign(last) : units.Append(last))) {
        return false;
    }
    // The units are in place now: the names' addresses no longer move.
    for (size_t start : starts) {
        names.push_back(units.at(start));
    }
    return true;
}

bool Key::Set(const std::string_view* branches, size_t depth, std::string_view tag) {
    if (!Fill(branches, depth, tag)) {
        return false;
    }
    tagUnits = units.at(lastStart);
    return true;
}

bool Key::SetMessage(const std::string_view* branches, size_t depth, std::string_view message) {
    if (!Fill(branches, depth, message)) {
        return false;
    }
    names.push_back(units.at(lastStart));
    return true;
}

void Key::SetCategory(PluralCategory category) {
    tagUnits = kCategoryNames[static_cast<size_t>(category)];
}

bool FirstTimes::First(std::string key) const {
    std::lock_guard<std::mutex> hold(lock);
    return seen.insert(std::move(key)).second;
}

LanguageState::LanguageState(const Language& language)
    : lang(language), rules(ConventionsOf(language.code)), conventions(ConventionsOf(language.code)) {}

std::unique_ptr<LanguageState> LanguageState::Load(const Language& language) {
    if (!CanOpen(language.path)) {
        return nullptr;
    }
    std::unique_ptr<LanguageState> state(new LanguageState(language));
    state->manager = std::make_unique<MUTILANG_Quorvel::MutiLang>();
    state->manager->LoadLangFile(language.path.c_str());
    return state;
}

std::unique_ptr<LanguageState> LanguageState::WithoutFile(const Language& language) {
    return std::unique_ptr<LanguageState>(new LanguageState(language));
}

bool LanguageState::Find(const Key& key, MUTILANG_Quorvel::MutiLang::TextReceiver receive,
                         void* context) const {
    if (manager == nullptr) {
        return false;
    }
    if (key.depth() == 0) {
        return manager->FindTextQuietly(key.tag(), receive, context);
    }
    return manager->FindTextInBranch(key.branches(), key.depth(), key.tag(), receive, context);
}

PluralCategory LanguageState::Category(const Count& n) const {
    switch (n.kind()) {
        case Count::Kind::signed_integer:
            return rules.select(n.signed_value());
        case Count::Kind::unsigned_integer:
            return rules.select(n.unsigned_value());
        case Count::Kind::floating:
            break;
    }
    return rules.select(n.floating_value());
}

FormatResult LanguageState::Format(std::string_view pattern, const MessageArgs& args) const {
    return patterns.try_format(conventions, pattern, args);
}

}  // namespace quorvel::detail

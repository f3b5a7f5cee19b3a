#include "internal/language_state.h"

#include <cstdio>

namespace quorvel::detail {

bool CanOpen(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

bool Key::Set(const std::string_view* branches, size_t depth, std::string_view tag) {
    names.clear();
    if (depth == 0) {
        tagStart = 0;
        return units.Assign(tag);
    }
    std::vector<size_t> starts;
    starts.reserve(depth);
    starts.push_back(0);
    if (!units.Assign(branches[0])) {
        return false;
    }
    for (size_t level = 1; level < depth; ++level) {
        starts.push_back(units.size() + 1);
        if (!units.Append(branches[level])) {
            return false;
        }
    }
    tagStart = units.size() + 1;
    if (!units.Append(tag)) {
        return false;
    }
    // The units are in place now: the names' addresses no longer move.
    for (size_t start : starts) {
        names.push_back(units.at(start));
    }
    return true;
}

LanguageState::LanguageState(const Language& language)
    : lang(language), manager(new MUTILANG_Quorvel::MutiLang) {}

std::unique_ptr<LanguageState> LanguageState::Load(const Language& language) {
    if (!CanOpen(language.path)) {
        return nullptr;
    }
    std::unique_ptr<LanguageState> state(new LanguageState(language));
    state->manager->LoadLangFile(language.path.c_str());
    return state;
}

bool LanguageState::Find(const Key& key, MUTILANG_Quorvel::MutiLang::TextReceiver receive,
                         void* context) const {
    if (key.depth() == 0) {
        return manager->FindTextQuietly(key.tag(), receive, context);
    }
    return manager->FindTextInBranch(key.branches(), key.depth(), key.tag(), receive, context);
}

bool LanguageState::FirstMiss(std::string missing) const {
    std::lock_guard<std::mutex> hold(missedLock);
    return missed.insert(std::move(missing)).second;
}

}  // namespace quorvel::detail

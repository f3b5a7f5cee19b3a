#include <quorvel/translator.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "internal/language_state.h"
#include "internal/preferences.h"
#include "internal/utf.h"

namespace quorvel {

using detail::Key;
using detail::LanguageState;

namespace {

// The language files of `dir` with a complete head, in file name order. Throws
// std::filesystem::filesystem_error when the folder cannot be read.
std::vector<Language> ListLanguages(const std::string& dir) {
    std::vector<std::filesystem::path> files;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(dir)) {
        std::error_code error;
        if (entry.path().extension() == ".lang" && entry.is_regular_file(error)) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return a.filename().native() < b.filename().native();
    });
    std::vector<Language> languages;
    for (const std::filesystem::path& file : files) {
        MUTILANG_Quorvel::LangFileInf head;
        if (detail::CanOpen(file.string()) &&
            MUTILANG_Quorvel::MutiLang::ReadLangFileHead(file.c_str(), head)) {
            languages.push_back({detail::WideToUtf8(head.locale.get()),
                                 detail::WideToUtf8(head.name.get()), file.string()});
        }
    }
    return languages;
}

// A unique spelling of a tag and its branch names, for the record of missing tags.
std::string MissKey(const std::string_view* branches, size_t depth, std::string_view tag) {
    std::string key;
    for (size_t level = 0; level < depth; ++level) {
        key += std::to_string(branches[level].size()) + ":";
        key += branches[level];
    }
    return key + "|" + std::string(tag);
}

// The receivers of a lookup's text.
void ToUtf8(const wchar_t* text, void* out) {
    detail::AppendUtf8(text, *static_cast<std::string*>(out));
}
void ToUtf16(const wchar_t* text, void* out) {
    detail::AppendUtf16(text, *static_cast<std::u16string*>(out));
}

template <class Out>
constexpr MUTILANG_Quorvel::MutiLang::TextReceiver kReceiver =
    std::is_same_v<Out, std::string> ? &ToUtf8 : &ToUtf16;

// The tag itself, when no language has its text.
template <class Out>
Out TagAsText(std::string_view tag) {
    if constexpr (std::is_same_v<Out, std::string>) {
        return std::string(tag);
    } else {
        return detail::Utf8ToUtf16(tag);
    }
}

// Splits a context at each "/".
std::vector<std::string_view> SplitContext(std::string_view context) {
    std::vector<std::string_view> names;
    for (size_t start = 0;;) {
        size_t slash = context.find('/', start);
        names.push_back(context.substr(start, slash - start));
        if (slash == std::string_view::npos) {
            return names;
        }
        start = slash + 1;
    }
}

}  // namespace

class Translator::Impl {
  public:
    explicit Impl(std::vector<Language> found) : all(std::move(found)), states(all.size()) {}

    // Chooses and loads as open does.
    void Start(const Options& options);

    template <class Out>
    Out Lookup(const std::string_view* branches, size_t depth, std::string_view tag) const;
    // Lookup, or the tag itself without an Impl (a default or moved-from Translator).
    template <class Out>
    static Out Text(const Impl* impl, const std::string_view* branches, size_t depth,
                    std::string_view tag) {
        return impl != nullptr ? impl->Lookup<Out>(branches, depth, tag) : TagAsText<Out>(tag);
    }
    // The same with the branch names of a context "A/B".
    template <class Out>
    static Out TextIn(const Impl* impl, std::string_view context, std::string_view tag) {
        if (impl == nullptr) {
            return TagAsText<Out>(tag);
        }
        std::vector<std::string_view> names = SplitContext(context);
        return impl->Lookup<Out>(names.data(), names.size(), tag);
    }

    bool Use(std::string_view code);
    const Language* Current() const {
        const LanguageState* state = current.load(std::memory_order_acquire);
        return state != nullptr ? &state->language() : nullptr;
    }

    void OnMissing(std::function<void(const Missing&)> told);
    void OnChange(std::function<void(const Language&)> told);

    const std::vector<Language> all;

  private:
    // The state of languages[index], loaded now if it was not; null when its file cannot
    // be opened. Under `switching`.
    const LanguageState* Loaded(size_t index);
    // The state for a preference, loaded; null when none fits or it cannot be opened.
    // Under `switching`.
    const LanguageState* LoadedFor(std::string_view wanted);
    void TellMissing(const LanguageState& state, const std::string_view* branches, size_t depth,
                     std::string_view tag) const;

    std::mutex switching;  // held by Start and Use
    // The loaded languages, by index into `all`. A state stays until the Translator goes,
    // so that a reader never has to keep it alive: a switch back costs nothing either.
    std::vector<std::unique_ptr<LanguageState>> states;
    std::atomic<const LanguageState*> current{nullptr};
    const LanguageState* fallback = nullptr;  // set by Start, then fixed

    mutable std::mutex handlers;  // guards the two functions
    std::shared_ptr<const std::function<void(const Missing&)>> missingTold;
    std::shared_ptr<const std::function<void(const Language&)>> changeTold;
    std::atomic<bool> missingWatched{false};
};

const LanguageState* Translator::Impl::Loaded(size_t index) {
    if (states[index] == nullptr) {
        states[index] = LanguageState::Load(all[index]);
    }
    return states[index].get();
}

const LanguageState* Translator::Impl::LoadedFor(std::string_view wanted) {
    std::optional<size_t> chosen = detail::ChooseLanguage(all, wanted);
    return chosen ? Loaded(*chosen) : nullptr;
}

void Translator::Impl::Start(const Options& options) {
    std::lock_guard<std::mutex> hold(switching);
    if (!options.fallback.empty()) {
        fallback = LoadedFor(options.fallback);
    }
    std::vector<std::string> wanted =
        options.preferred.empty() ? detail::PreferencesFromEnvironment() : options.preferred;
    const LanguageState* chosen = nullptr;
    for (const std::string& entry : wanted) {
        if ((chosen = LoadedFor(entry)) != nullptr) {
            break;
        }
    }
    current.store(chosen != nullptr ? chosen : fallback, std::memory_order_release);
}

bool Translator::Impl::Use(std::string_view code) {
    const LanguageState* chosen = nullptr;
    {
        std::lock_guard<std::mutex> hold(switching);
        chosen = LoadedFor(code);
        if (chosen == nullptr) {
            return false;
        }
        current.store(chosen, std::memory_order_release);
    }
    std::shared_ptr<const std::function<void(const Language&)>> told;
    {
        std::lock_guard<std::mutex> hold(handlers);
        told = changeTold;
    }
    if (told != nullptr) {
        (*told)(chosen->language());
    }
    return true;
}

template <class Out>
Out Translator::Impl::Lookup(const std::string_view* branches, size_t depth,
                             std::string_view tag) const {
    const LanguageState* state = current.load(std::memory_order_acquire);
    Out out;
    Key key;
    if (state == nullptr || !key.Set(branches, depth, tag)) {
        return TagAsText<Out>(tag);
    }
    if (state->Find(key, kReceiver<Out>, &out)) {
        return out;
    }
    TellMissing(*state, branches, depth, tag);
    if (fallback != nullptr && fallback != state) {
        if (fallback->Find(key, kReceiver<Out>, &out)) {
            return out;
        }
        TellMissing(*fallback, branches, depth, tag);
    }
    return TagAsText<Out>(tag);
}

void Translator::Impl::TellMissing(const LanguageState& state, const std::string_view* branches,
                                   size_t depth, std::string_view tag) const {
    if (!missingWatched.load(std::memory_order_acquire) ||
        !state.FirstMiss(MissKey(branches, depth, tag))) {
        return;
    }
    std::shared_ptr<const std::function<void(const Missing&)>> told;
    {
        std::lock_guard<std::mutex> hold(handlers);
        told = missingTold;
    }
    if (told != nullptr) {
        Missing missing{std::string(tag), {branches, branches + depth}, state.language().code};
        (*told)(missing);
    }
}

void Translator::Impl::OnMissing(std::function<void(const Missing&)> told) {
    std::lock_guard<std::mutex> hold(handlers);
    bool watched = static_cast<bool>(told);
    missingTold = watched ? std::make_shared<const std::function<void(const Missing&)>>(
                                std::move(told))
                          : nullptr;
    missingWatched.store(watched, std::memory_order_release);
}

void Translator::Impl::OnChange(std::function<void(const Language&)> told) {
    std::lock_guard<std::mutex> hold(handlers);
    changeTold = told ? std::make_shared<const std::function<void(const Language&)>>(
                            std::move(told))
                      : nullptr;
}

// ---- Translator ---------------------------------------------------------------------

Translator Translator::open(const std::string& dir) {
    return open(dir, Options{});
}

Translator Translator::open(const std::string& dir, Options options) {
    auto made = std::make_unique<Impl>(ListLanguages(dir));
    made->Start(options);
    return Translator(made.release());
}

Translator::Translator(Translator&& other) noexcept : impl(std::exchange(other.impl, nullptr)) {}

Translator& Translator::operator=(Translator&& other) noexcept {
    if (this != &other) {
        delete impl;
        impl = std::exchange(other.impl, nullptr);
    }
    return *this;
}

Translator::~Translator() {
    delete impl;
}

const std::vector<Language>& Translator::languages() const {
    static const std::vector<Language> none;
    return impl != nullptr ? impl->all : none;
}

const Language* Translator::current() const {
    return impl != nullptr ? impl->Current() : nullptr;
}

bool Translator::use(std::string_view code) {
    return impl != nullptr && impl->Use(code);
}

std::string Translator::text(std::string_view tag) const {
    return Impl::Text<std::string>(impl, nullptr, 0, tag);
}

std::string Translator::text(std::string_view context, std::string_view tag) const {
    return Impl::TextIn<std::string>(impl, context, tag);
}

std::string Translator::text(std::initializer_list<std::string_view> branches,
                             std::string_view tag) const {
    return Impl::Text<std::string>(impl, branches.begin(), branches.size(), tag);
}

std::u16string Translator::text16(std::string_view tag) const {
    return Impl::Text<std::u16string>(impl, nullptr, 0, tag);
}

std::u16string Translator::text16(std::string_view context, std::string_view tag) const {
    return Impl::TextIn<std::u16string>(impl, context, tag);
}

std::u16string Translator::text16(std::initializer_list<std::string_view> branches,
                                  std::string_view tag) const {
    return Impl::Text<std::u16string>(impl, branches.begin(), branches.size(), tag);
}

void Translator::on_missing(std::function<void(const Missing&)> told) {
    if (impl != nullptr) {
        impl->OnMissing(std::move(told));
    }
}

void Translator::on_change(std::function<void(const Language&)> told) {
    if (impl != nullptr) {
        impl->OnChange(std::move(told));
    }
}

}  // namespace quorvel

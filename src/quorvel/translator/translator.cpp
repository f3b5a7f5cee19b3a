/*
 * Lists the ".lang" files of a folder as languages, picks a current language and an optional
 * fallback from preferences, and answers text, plural and format requests by tag and branch names.
 * Each request reads the current language through an atomic pointer without a lock, tries it and
 * then the fallback, and falls back to the tag itself. Language states load lazily under the
 * `switching` mutex and stay until the Translator is destroyed, so a pointer read from `current`
 * never dangles. Misses, formatting failures and language changes are reported to handlers that
 * run with no lock held.
 */
#include <quorvel/translator.h>

#include <quorvel/messages/message_args.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/language_state.h"
#include "internal/preferences.h"
#include "internal/probe.h"
#include "internal/utf.h"

namespace quorvel {

using detail::Key;
using detail::LanguageState;
using detail::PreparedMessage;
using detail::PreparedText;

namespace {

// The language files of `dir` with a complete head, in file name order. Throws
// std::filesystem::filesystem_error when the folder cannot be read.
std::vector<Language> ListLanguages(const std::string& dir) {
    // Paths are gathered first and sorted afterwards, because directory_iterator gives no order.
    // The error_code overload of is_regular_file returns false instead of throwing, so an entry
    // whose status cannot be read is skipped.
    std::vector<std::filesystem::path> files;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(dir)) {
        std::error_code error;
        if (entry.path().extension() == ".lang" && entry.is_regular_file(error)) {
            files.push_back(entry.path());
        }
    }
    // Comparing the native file name strings keeps the order independent of locale and of the
    // directory's order.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return a.filename().native() < b.filename().native();
    });
    std::vector<Language> languages;
    for (const std::filesystem::path& file : files) {
        MUTILANG_Quorvel::LangFileInf head;
        // A file that cannot be opened or whose head cannot be read is left out, so `all` holds
        // only languages with a readable head. The wide locale and name are stored as UTF-8 along
        // with the file path.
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
    // Each branch is prefixed with its length, which keeps keys apart when names contain ":" or
    // "/". For example {"a/b"} gives "3:a/b|t", while {"a","b"} gives "1:a1:b|t".
    std::string key;
    for (size_t level = 0; level < depth; ++level) {
        key += std::to_string(branches[level].size()) + ":";
        key += branches[level];
    }
    return key + "|" + std::string(tag);
}

// The tag itself, when no language has its text.
template <class Out>
Out TagAsText(std::string_view tag) {
    // The branch is chosen at compile time. For std::u16string, Utf8ToUtf16 turns each invalid
    // byte of the tag into U+FFFD.
    if constexpr (std::is_same_v<Out, std::string>) {
        return std::string(tag);
    } else {
        return detail::Utf8ToUtf16(tag);
    }
}

MessageValue ValueOf(const Count& n) {
    // Integer counts keep their signedness. A floating count, or any kind not listed, leaves the
    // switch and is returned as floating_value().
    switch (n.kind()) {
        case Count::Kind::signed_integer:
            return n.signed_value();
        case Count::Kind::unsigned_integer:
            return n.unsigned_value();
        case Count::Kind::floating:
            break;
    }
    return n.floating_value();
}

// Calls `use` with the arguments of a plural message's pattern: `args` and the count as
// {0} and {count}, unless `args` names an argument so.
template <class Use>
std::string WithCount(const Count& n, const MessageArgs& args, Use use) {
    const MessageValue count = ValueOf(n);
    std::span<const MessageArg> given = args.items();
    // With no arguments given, the pair lives on the stack and nothing is allocated. The span
    // stays valid only during `use`.
    if (given.empty()) {
        const MessageArg both[] = {{"0", count}, {"count", count}};
        return use(MessageArgs(std::span<const MessageArg>(both)));
    }
    // The caller's arguments are copied, and "0" and "count" are added only when no argument
    // already has that name, so a caller's own {count} wins. For example, {name} with n = 3
    // becomes {name, 0:3, count:3}.
    std::vector<MessageArg> all(given.begin(), given.end());
    for (const char* name : {"0", "count"}) {
        bool named = std::any_of(given.begin(), given.end(),
                                 [name](const MessageArg& arg) { return arg.name == name; });
        if (!named) {
            all.push_back({name, count});
        }
    }
    return use(MessageArgs(all));
}

// A function the Translator tells something, set and replaced from any thread. It is
// called without any lock held, so that it may call the Translator again.
template <class What>
class Handler {
  public:
    void Set(std::function<void(const What&)> function) {
        // The test is made before taking the lock, so an empty function clears `told` instead of
        // being stored.
        bool given = static_cast<bool>(function);
        std::lock_guard<std::mutex> hold(lock);
        // Keeping the function in a shared_ptr lets Tell copy it under the lock and call it
        // afterwards. A Set that runs during the call then cannot destroy the function while it
        // runs.
        told = given ? std::make_shared<const std::function<void(const What&)>>(std::move(function))
                     : nullptr;
        // Watched reads this flag without the lock. Tell still reads `told` under the lock, so a
        // stale flag only costs building a report or skipping one.
        watched.store(given, std::memory_order_release);
    }
    // Whether a function is given: a caller skips making the report otherwise.
    bool Watched() const { return watched.load(std::memory_order_acquire); }
    void Tell(const What& what) const {
        std::shared_ptr<const std::function<void(const What&)>> function;
        {
            std::lock_guard<std::mutex> hold(lock);
            // Only the pointer is copied under the lock. Calling after release lets the handler
            // call Set or the Translator without deadlocking.
            function = told;
        }
        if (function != nullptr) {
            (*function)(what);
        }
    }

  private:
    mutable std::mutex lock;  // guards told
    std::shared_ptr<const std::function<void(const What&)>> told;
    std::atomic<bool> watched{false};
};

// Splits a context at each "/".
std::vector<std::string_view> SplitContext(std::string_view context) {
    std::vector<std::string_view> names;
    // There is always at least one name. "" gives {""}, "A//B" gives {"A","","B"}, and a trailing
    // "/" adds an empty last name. When no slash is found, `slash - start` is huge, so substr
    // takes the rest.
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
    // `states` starts with one null slot per language. `none` is built from `noFile`, which must
    // stay declared before `none` so that it is constructed before it is read here.
    explicit Impl(std::vector<Language> found)
        : all(std::move(found)), states(all.size()), none(LanguageState::WithoutFile(noFile)) {}

    // Chooses and loads as open does.
    void Start(const Options& options);

    template <class Out>
    Out Lookup(const std::string_view* branches, size_t depth, std::string_view tag) const;
    // Lookup, or the tag itself without an Impl (a default or moved-from Translator).
    template <class Out>
    static Out Text(const Impl* impl, const std::string_view* branches, size_t depth,
                    std::string_view tag) {
        // A Translator without an Impl never fails: each text is its tag.
        return impl != nullptr ? impl->Lookup<Out>(branches, depth, tag) : TagAsText<Out>(tag);
    }
    // The same with the branch names of a context "A/B".
    template <class Out>
    static Out TextIn(const Impl* impl, std::string_view context, std::string_view tag) {
        if (impl == nullptr) {
            return TagAsText<Out>(tag);
        }
        // The views point into `context`, which outlives the Lookup call.
        std::vector<std::string_view> names = SplitContext(context);
        return impl->Lookup<Out>(names.data(), names.size(), tag);
    }

    // A plural message's text (formatted with `args` and the count when `args` is given),
    // or the tag when no language has it.
    std::string Plural(const std::string_view* branches, size_t depth, std::string_view tag,
                       const Count& n, const MessageArgs* args) const;
    // The text formatted with `args`.
    std::string Format(const std::string_view* branches, size_t depth, std::string_view tag,
                       const MessageArgs& args) const;
    // Plural or Format, or the tag itself without an Impl.
    static std::string PluralOf(const Impl* impl, std::string_view context, bool inContext,
                                std::string_view tag, const Count& n, const MessageArgs* args);
    static std::string FormatOf(const Impl* impl, std::string_view context, bool inContext,
                                std::string_view tag, const MessageArgs& args);

    // The state of the language `code` when it is loaded; null otherwise.
    const LanguageState* LoadedState(std::string_view code) const;

    bool Use(std::string_view code);
    const Language* Current() const {
        // No lock is taken here. The state, and the Language inside it, live as long as the Impl,
        // because `states` never frees an entry.
        const LanguageState* state = current.load(std::memory_order_acquire);
        return state != nullptr ? &state->language() : nullptr;
    }

    void OnMissing(std::function<void(const Missing&)> told);
    void OnError(std::function<void(const FormatError&)> told);
    void OnChange(std::function<void(const Language&)> told);

    // This list is fixed after construction, so languages() reads it without a lock.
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
    void TellError(const LanguageState& state, const std::string_view* branches, size_t depth,
                   std::string_view tag, std::string reason, size_t offset) const;
    // `text` of `state` formatted with `args` under `hold` (a hold on `state`'s messages);
    // on a failure the text itself, told after the hold is released.
    std::string Formatted(const LanguageState& state, LanguageState::Hold& hold,
                          const std::string_view* branches, size_t depth, std::string_view tag,
                          const PreparedText& text, const MessageArgs& args) const;
    // The languages a text is looked for in, in turn: the current one, then the fallback.
    std::array<const LanguageState*, 2> Asked(const LanguageState* state) const {
        // When the fallback is the current language, the second slot is null, so one language is
        // never searched or reported twice.
        return {state, fallback != state ? fallback : nullptr};
    }
    // The state whose conventions format the tag standing in for a text: the fallback
    // language, else `state` (the current one), else root's.
    const LanguageState& TagState(const LanguageState* state) const {
        // If neither language is open, `none` supplies root's conventions.
        return fallback != nullptr ? *fallback : state != nullptr ? *state : *none;
    }

    // Guards `states` and the writes of `fallback` and `current`.
    mutable std::mutex switching;  // held by Start, Use and LoadedState
    // The loaded languages, by index into `all`. A state stays until the Translator goes,
    // so that a reader never has to keep it alive: a switch back costs nothing either.
    std::vector<std::unique_ptr<LanguageState>> states;
    std::atomic<const LanguageState*> current{nullptr};
    const LanguageState* fallback = nullptr;    // set by Start, then fixed
    const Language noFile;                      // no code: root's conventions
    const std::unique_ptr<LanguageState> none;  // formats the tag when no file is open

    Handler<Missing> missingTold;
    Handler<FormatError> errorTold;
    Handler<Language> changeTold;
};

// The caller holds `switching`. A load that fails leaves the slot null, so a later call tries the
// file again.
const LanguageState* Translator::Impl::Loaded(size_t index) {
    if (states[index] == nullptr) {
        states[index] = LanguageState::Load(all[index]);
    }
    return states[index].get();
}

const LanguageState* Translator::Impl::LoadedFor(std::string_view wanted) {
    // Returns null when ChooseLanguage finds no listed language for `wanted`.
    std::optional<size_t> chosen = detail::ChooseLanguage(all, wanted);
    return chosen ? Loaded(*chosen) : nullptr;
}

void Translator::Impl::Start(const Options& options) {
    std::lock_guard<std::mutex> hold(switching);
    // The fallback is loaded first, so it can stand in when no preference loads.
    if (!options.fallback.empty()) {
        fallback = LoadedFor(options.fallback);
    }
    // An empty `preferred` list means the environment's preferences are used.
    std::vector<std::string> wanted =
        options.preferred.empty() ? detail::PreferencesFromEnvironment() : options.preferred;
    const LanguageState* chosen = nullptr;
    // The first entry that matches a listed language and loads wins. Entries that do not match, or
    // whose file fails, are skipped.
    for (const std::string& entry : wanted) {
        if ((chosen = LoadedFor(entry)) != nullptr) {
            break;
        }
    }
    // If nothing loaded and there is no fallback, this stores null, and every lookup then returns
    // its tag.
    current.store(chosen != nullptr ? chosen : fallback, std::memory_order_release);
}

bool Translator::Impl::Use(std::string_view code) {
    const LanguageState* chosen = nullptr;
    {
        std::lock_guard<std::mutex> hold(switching);
        // This may open and load the file while holding the lock.
        chosen = LoadedFor(code);
        if (chosen == nullptr) {
            // A code that matches nothing, or a file that fails, leaves the current language
            // unchanged.
            return false;
        }
        const LanguageState* previous = current.exchange(chosen, std::memory_order_acq_rel);
        if (previous != nullptr && previous != chosen) {
            previous->DropPatterns();  // after the readers holding its messages
        }
    }
    // The change is told after `switching` is released, so the handler may call use. It is told
    // even when `code` chose the language already current.
    changeTold.Tell(chosen->language());
    return true;
}

template <class Out>
Out Translator::Impl::Lookup(const std::string_view* branches, size_t depth,
                             std::string_view tag) const {
    const LanguageState* state = current.load(std::memory_order_acquire);
    Out out;
    Key key;
    // Without a current language, or when Key::Set rejects the branches and tag, the tag is
    // returned and no miss is told.
    if (state == nullptr || !key.Set(branches, depth, tag)) {
        return TagAsText<Out>(tag);
    }
    if (state->Find(key, out)) {
        return out;
    }
    // The miss is told for the current language before the fallback is asked, so a text found only
    // in the fallback is still reported as missing.
    TellMissing(*state, branches, depth, tag);
    if (fallback != nullptr && fallback != state) {
        if (fallback->Find(key, out)) {
            return out;
        }
        TellMissing(*fallback, branches, depth, tag);
    }
    return TagAsText<Out>(tag);
}

void Translator::Impl::TellMissing(const LanguageState& state, const std::string_view* branches,
                                   size_t depth, std::string_view tag) const {
    // Watched is checked first, so the key string is built only when someone listens. FirstMiss on
    // the state decides, per MissKey, whether this miss is told.
    if (missingTold.Watched() && state.FirstMiss(MissKey(branches, depth, tag))) {
        missingTold.Tell({std::string(tag), {branches, branches + depth}, state.language().code});
    }
}

std::string Translator::Impl::Plural(const std::string_view* branches, size_t depth,
                                     std::string_view tag, const Count& n,
                                     const MessageArgs* args) const {
    const LanguageState* state = current.load(std::memory_order_acquire);
    for (const LanguageState* language : Asked(state)) {
        if (language == nullptr) {
            continue;
        }
        // PluralMessage fills `hold`. The returned message and its forms stay usable only while
        // the hold is kept.
        LanguageState::Hold hold;
        const PreparedMessage& message = language->PluralMessage(hold, branches, depth, tag);
        // Choose returns null when the language lacks the form for the count's category, and the
        // next language is then tried.
        if (const PreparedText* form = message.Choose(language->Category(n))) {
            // plural() passes no arguments, so the chosen form is returned as written, with no
            // formatting.
            if (args == nullptr) {
                return form->text();
            }
            return WithCount(n, *args, [&](const MessageArgs& all) {
                return Formatted(*language, hold, branches, depth, tag, *form, all);
            });
        }
        // The hold is released before telling, because handlers must run with no lock.
        hold.unlock();
        TellMissing(*language, branches, depth, tag);
    }
    // When no language has the message, the tag is returned raw without arguments. With arguments,
    // the tag itself is formatted as the text, using the same count arguments.
    if (args == nullptr) {
        return std::string(tag);
    }
    const LanguageState& conventions = TagState(state);
    // Formatted needs a hold it can release before reporting a failure.
    LanguageState::Hold hold = conventions.HoldMessages();
    return WithCount(n, *args, [&](const MessageArgs& all) {
        return Formatted(conventions, hold, branches, depth, tag, PreparedText(std::string(tag)),
                         all);
    });
}

std::string Translator::Impl::Format(const std::string_view* branches, size_t depth,
                                     std::string_view tag, const MessageArgs& args) const {
    const LanguageState* state = current.load(std::memory_order_acquire);
    for (const LanguageState* language : Asked(state)) {
        if (language == nullptr) {
            continue;
        }
        LanguageState::Hold hold;
        const PreparedMessage& message = language->TextMessage(hold, branches, depth, tag);
        // Text() is null when this language has no plain text for the tag.
        if (const PreparedText* text = message.Text()) {
            return Formatted(*language, hold, branches, depth, tag, *text, args);
        }
        hold.unlock();
        TellMissing(*language, branches, depth, tag);
    }
    const LanguageState& conventions = TagState(state);
    LanguageState::Hold hold = conventions.HoldMessages();
    return Formatted(conventions, hold, branches, depth, tag, PreparedText(std::string(tag)), args);
}

std::string Translator::Impl::Formatted(const LanguageState& state, LanguageState::Hold& hold,
                                        const std::string_view* branches, size_t depth,
                                        std::string_view tag, const PreparedText& text,
                                        const MessageArgs& args) const {
    // A text without a pattern is returned as is, and `args` is ignored.
    if (!text.IsPattern()) {
        return text.text();
    }
    FormatResult result = state.Format(text, args);
    if (!result.error) {
        return std::move(result.text);
    }
    // The reason and offset are copied out of the error before it is reset.
    std::string reason = result.error->what();
    size_t offset = result.error->char_offset();
    result.error.reset();  // while the hold keeps the pattern it came from
    // The text is copied while the hold still keeps it alive, because it is returned after the
    // unlock.
    std::string unformatted = text.text();
    hold.unlock();  // the handler runs without a lock; `text` may go with a switch
    TellError(state, branches, depth, tag, std::move(reason), offset);
    // A pattern that fails to format is returned unformatted rather than dropped.
    return unformatted;
}

std::string Translator::Impl::PluralOf(const Impl* impl, std::string_view context, bool inContext,
                                       std::string_view tag, const Count& n,
                                       const MessageArgs* args) {
    if (impl == nullptr) {
        return std::string(tag);
    }
    // `inContext` separates plural(tag) from plural("", tag). The empty context splits into one
    // empty branch name, which is a different key from having no branches.
    if (!inContext) {
        return impl->Plural(nullptr, 0, tag, n, args);
    }
    std::vector<std::string_view> names = SplitContext(context);
    return impl->Plural(names.data(), names.size(), tag, n, args);
}

std::string Translator::Impl::FormatOf(const Impl* impl, std::string_view context, bool inContext,
                                       std::string_view tag, const MessageArgs& args) {
    if (impl == nullptr) {
        return std::string(tag);
    }
    if (!inContext) {
        return impl->Format(nullptr, 0, tag, args);
    }
    std::vector<std::string_view> names = SplitContext(context);
    return impl->Format(names.data(), names.size(), tag, args);
}

const LanguageState* Translator::Impl::LoadedState(std::string_view code) const {
    // The lock is needed because Loaded may be filling `states` at the same time. This only
    // reports states already loaded and never loads one; with duplicate codes, the first loaded
    // match is returned.
    std::lock_guard<std::mutex> hold(switching);
    for (size_t index = 0; index < all.size(); ++index) {
        if (all[index].code == code && states[index] != nullptr) {
            return states[index].get();
        }
    }
    return nullptr;
}

void Translator::Impl::TellError(const LanguageState& state, const std::string_view* branches,
                                 size_t depth, std::string_view tag, std::string reason,
                                 size_t offset) const {
    // This follows the same rule as TellMissing: FirstError on the state decides, per MissKey,
    // whether the failure is told.
    if (errorTold.Watched() && state.FirstError(MissKey(branches, depth, tag))) {
        errorTold.Tell({std::string(tag),
                        {branches, branches + depth},
                        state.language().code,
                        std::move(reason),
                        offset});
    }
}

void Translator::Impl::OnError(std::function<void(const FormatError&)> told) {
    // Setters can run from any thread while lookups go on, since Handler guards its function.
    errorTold.Set(std::move(told));
}

void Translator::Impl::OnMissing(std::function<void(const Missing&)> told) {
    missingTold.Set(std::move(told));
}

void Translator::Impl::OnChange(std::function<void(const Language&)> told) {
    changeTold.Set(std::move(told));
}

// ---- Translator ---------------------------------------------------------------------

Translator Translator::open(const std::string& dir) {
    return open(dir, Options{});
}

Translator Translator::open(const std::string& dir, Options options) {
    // ListLanguages may throw filesystem_error. The unique_ptr frees the Impl if Start throws, and
    // release then hands it to the Translator.
    auto made = std::make_unique<Impl>(ListLanguages(dir));
    made->Start(options);
    return Translator(made.release());
}

// The moved-from Translator has no Impl, so its texts are its tags and use returns false.
Translator::Translator(Translator&& other) noexcept : impl(std::exchange(other.impl, nullptr)) {}

Translator& Translator::operator=(Translator&& other) noexcept {
    // Without this check, a self-move would delete the Impl it then keeps.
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
    // A static empty list lets a reference be returned when there is no Impl.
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
    // The initializer_list's array serves as the branch names for the length of the call.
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

std::string Translator::plural(std::string_view tag, Count n) const {
    // A null argument pointer means the chosen form is returned without formatting.
    return Impl::PluralOf(impl, {}, false, tag, n, nullptr);
}

std::string Translator::plural(std::string_view context, std::string_view tag, Count n) const {
    return Impl::PluralOf(impl, context, true, tag, n, nullptr);
}

std::string Translator::format(std::string_view tag, const MessageArgs& args) const {
    return Impl::FormatOf(impl, {}, false, tag, args);
}

std::string Translator::format(std::string_view context, std::string_view tag,
                               const MessageArgs& args) const {
    return Impl::FormatOf(impl, context, true, tag, args);
}

std::string Translator::format_plural(std::string_view tag, Count n) const {
    // An empty argument list still routes through WithCount, so format_plural("files", 3) fills
    // {0} and {count} with 3.
    const MessageArgs none;
    return Impl::PluralOf(impl, {}, false, tag, n, &none);
}

std::string Translator::format_plural(std::string_view tag, Count n,
                                      const MessageArgs& args) const {
    return Impl::PluralOf(impl, {}, false, tag, n, &args);
}

std::string Translator::format_plural(std::string_view context, std::string_view tag,
                                      Count n) const {
    const MessageArgs none;
    return Impl::PluralOf(impl, context, true, tag, n, &none);
}

std::string Translator::format_plural(std::string_view context, std::string_view tag, Count n,
                                      const MessageArgs& args) const {
    return Impl::PluralOf(impl, context, true, tag, n, &args);
}

void Translator::on_error(std::function<void(const FormatError&)> told) {
    // Without an Impl, the function is dropped and never called.
    if (impl != nullptr) {
        impl->OnError(std::move(told));
    }
}

size_t detail::TranslatorProbe::MessagesKept(const Translator& tr, std::string_view code) {
    // Reports 0 for a language that is not loaded, or when there is no Impl.
    const LanguageState* state = tr.impl != nullptr ? tr.impl->LoadedState(code) : nullptr;
    return state != nullptr ? state->MessagesKept() : 0;
}

size_t detail::TranslatorProbe::PatternsKept(const Translator& tr, std::string_view code) {
    const LanguageState* state = tr.impl != nullptr ? tr.impl->LoadedState(code) : nullptr;
    return state != nullptr ? state->PatternsKept() : 0;
}

bool detail::TranslatorProbe::ServedCompiled(const Translator& tr, std::string_view code) {
    const LanguageState* state = tr.impl != nullptr ? tr.impl->LoadedState(code) : nullptr;
    // Reports false for a language that is not loaded, or when there is no Impl.
    return state != nullptr && state->ServedCompiled();
}

void Translator::on_missing(std::function<void(const Missing&)> told) {
    // Without an Impl, the function is dropped and never called.
    if (impl != nullptr) {
        impl->OnMissing(std::move(told));
    }
}

void Translator::on_change(std::function<void(const Language&)> told) {
    // Without an Impl, the function is dropped and never called.
    if (impl != nullptr) {
        impl->OnChange(std::move(told));
    }
}

}  // namespace quorvel

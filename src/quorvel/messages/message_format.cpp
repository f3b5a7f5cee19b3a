/*
 * Formats ICU message patterns in a locale's conventions and keeps one parse per (locale, pattern)
 * pair in a table guarded by a shared mutex. try_format gets the parse through find_or_compile,
 * which parses outside the lock and keeps whichever result reaches the table first. A parse that
 * failed is cached as well, and each later call returns its error with the pattern as text. Each
 * thread formats with its own clone of the shared master, held in thread-local storage and keyed
 * by the Compiled object's address. A weak_ptr check stops a thread from using a clone made for an
 * earlier object that had the same address.
 */
#include <quorvel/messages/message_format.h>

#include <quorvel/messages/internal/icu_support.h>
#include <quorvel/messages/internal/message_check_impl.h>

#include <unicode/fmtable.h>
#include <unicode/msgfmt.h>
#include <unicode/parseerr.h>

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace quorvel {
namespace {

// A pattern parsed for one locale, or why it could not be. Immutable once made: `master`
// is only ever copied (ICU's copy reads it), never used to format.
struct Compiled {
    // Null exactly when `error` is set, because compile fills one or the other.
    std::unique_ptr<const icu::MessageFormat> master;
    std::optional<MessageError> error;
};

// Always returns a non-null object. A malformed locale becomes a locale error, and a pattern ICU
// rejects becomes the error locate_pattern_error builds from the status and both encodings of the
// pattern.
std::shared_ptr<const Compiled> compile(std::string_view locale, std::string_view pattern) {
    auto compiled = std::make_shared<Compiled>();
    icu::Locale icuLocale;
    try {
        icuLocale = icu_support::to_icu_locale(locale);
    } catch (const std::invalid_argument& e) {
        compiled->error.emplace(MessageError::Kind::locale, e.what());
        return compiled;
    }
    icu::UnicodeString pattern16 = icu_support::from_utf8(pattern);
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    auto format = std::make_unique<icu::MessageFormat>(pattern16, icuLocale, parseError, status);
    if (U_FAILURE(status)) {
        compiled->error = locate_pattern_error(pattern, pattern16, status);
    } else {
        compiled->master = std::move(format);
    }
    return compiled;
}

// This thread's copies of the masters it has formatted with. An entry whose master is
// gone is dropped by the sweep that runs whenever the table has doubled.
struct ThreadCopy {
    // Weak, so this thread's table never keeps a cleared or replaced Compiled alive, and expired()
    // tells whether the copy's source still exists.
    std::weak_ptr<const Compiled> owner;
    std::unique_ptr<icu::MessageFormat> format;
};

struct ThreadCopies {
    std::unordered_map<const Compiled*, ThreadCopy> table;
    // A sweep runs when the table reaches this size, and the size is then reset to twice the
    // surviving count, with a floor of 64: 100 live entries put the next sweep at 200, so the scan
    // cost is spread over the insertions.
    std::size_t sweep_at = 64;

    void sweep() {
        std::erase_if(table, [](const auto& entry) { return entry.second.owner.expired(); });
        sweep_at = std::max<std::size_t>(64, 2 * table.size());
    }
};

thread_local ThreadCopies t_copies;

const icu::MessageFormat& copy_for_this_thread(const std::shared_ptr<const Compiled>& compiled) {
    if (t_copies.table.size() >= t_copies.sweep_at) {
        t_copies.sweep();
    }
    // On first use, operator[] default-constructs an empty slot, which the check below then fills.
    ThreadCopy& slot = t_copies.table[compiled.get()];
    // A live owner at this address is this very object; an expired one belongs to an earlier
    // object at the same address, whose copy must not be used.
    if (!slot.format || slot.owner.expired()) {
        slot.owner = compiled;
        slot.format.reset(compiled->master->clone());
        if (!slot.format) {
            throw std::bad_alloc();
        }
    }
    return *slot.format;
}

icu::Formattable to_formattable(const MessageValue& value, UErrorCode& status) {
    struct Convert {
        UErrorCode& status;
        icu::Formattable operator()(std::int64_t n) const { return icu::Formattable(n); }
        icu::Formattable operator()(std::uint64_t n) const {
            // Every uint64 takes this path, not only values above INT64_MAX, so all 20 digits of
            // 18446744073709551615 reach ICU intact; a failure is reported through `status`.
            std::string digits = std::to_string(n);  // beyond int64: ICU's decimal number
            return icu::Formattable(
                icu::StringPiece(digits.data(), static_cast<int32_t>(digits.size())), status);
        }
        icu::Formattable operator()(double x) const { return icu::Formattable(x); }
        icu::Formattable operator()(const std::string& text) const {
            return icu::Formattable(icu_support::from_utf8(text));
        }
        icu::Formattable operator()(MessageValue::Time time) const {
            using Milliseconds = std::chrono::duration<double, std::milli>;
            // UDate is milliseconds since the epoch as a double, and the double duration keeps
            // sub-millisecond parts instead of truncating them.
            UDate date = std::chrono::duration_cast<Milliseconds>(time.time_since_epoch()).count();
            return icu::Formattable(date, icu::Formattable::kIsDate);
        }
    };
    // Only the uint64 overload can set `status`, and try_format checks it once, after all
    // arguments are converted.
    return std::visit(Convert{status}, value.get());
}

// The table's key, and the view of one for lookups without copying the strings.
struct Key {
    std::string locale;
    std::string pattern;
};
struct KeyView {
    std::string_view locale;
    std::string_view pattern;
};

// is_transparent lets find() take a KeyView, so a lookup builds no std::string; building strings
// is left to insertion.
struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(KeyView key) const {
        // Both parts feed the hash, with the locale's hash shifted and mixed in, so the same
        // pattern under two locales usually lands in different buckets.
        std::size_t h = std::hash<std::string_view>{}(key.locale);
        return h ^ (std::hash<std::string_view>{}(key.pattern) + 0x9e3779b97f4a7c15ULL + (h << 6) +
                    (h >> 2));
    }
    std::size_t operator()(const Key& key) const {
        return (*this)(KeyView{key.locale, key.pattern});
    }
};

struct KeyEqual {
    using is_transparent = void;
    static KeyView view(const Key& key) { return {key.locale, key.pattern}; }
    static KeyView view(KeyView key) { return key; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
        // Going through view() lets any mix of Key and KeyView compare field by field.
        return view(a).locale == view(b).locale && view(a).pattern == view(b).pattern;
    }
};

}  // namespace

struct MessageCache::Impl {
    mutable std::shared_mutex mutex;
    std::unordered_map<Key, std::shared_ptr<const Compiled>, KeyHash, KeyEqual>
        entries;  // by mutex

    // A hit costs only a shared lock. On a miss the parse runs with no lock held, so a slow
    // pattern blocks no other reader, and two threads may parse the same pair at once.
    std::shared_ptr<const Compiled> find_or_compile(std::string_view locale,
                                                    std::string_view pattern) {
        {
            std::shared_lock lock(mutex);
            auto found = entries.find(KeyView{locale, pattern});
            if (found != entries.end()) {
                return found->second;
            }
        }
        std::shared_ptr<const Compiled> compiled = compile(locale, pattern);  // unlocked
        std::unique_lock lock(mutex);
        // try_emplace leaves an existing entry as it is, so a losing thread returns the winner's
        // object and its own `compiled` is freed.
        auto [entry, added] =
            entries.try_emplace(Key{std::string(locale), std::string(pattern)}, compiled);
        return entry->second;  // a thread that added it first wins; both parses are equal
    }
};

MessageCache::MessageCache() : impl_(std::make_unique<Impl>()) {}
MessageCache::~MessageCache() = default;
MessageCache::MessageCache(MessageCache&&) noexcept = default;
MessageCache& MessageCache::operator=(MessageCache&&) noexcept = default;

FormatResult MessageCache::try_format(std::string_view locale, std::string_view pattern,
                                      MessageArgs args) const {
    std::shared_ptr<const Compiled> compiled = impl_->find_or_compile(locale, pattern);
    FormatResult result;
    // Each call copies the cached error, so callers never share a MessageError object.
    if (compiled->error) {
        result.text = pattern;
        result.error = compiled->error;
        return result;
    }
    // The arguments in ICU's form; on the stack for the usual few.
    constexpr std::size_t kOnStack = 4;
    std::span<const MessageArg> items = args.items();
    std::array<icu::UnicodeString, kOnStack> namesHere;
    std::array<icu::Formattable, kOnStack> valuesHere;
    std::vector<icu::UnicodeString> namesHeap;
    std::vector<icu::Formattable> valuesHeap;
    icu::UnicodeString* names = namesHere.data();
    icu::Formattable* values = valuesHere.data();
    // Up to four arguments use the stack arrays, and more use the vectors; the default-constructed
    // elements are overwritten in the loop.
    if (items.size() > kOnStack) {
        namesHeap.resize(items.size());
        valuesHeap.resize(items.size());
        names = namesHeap.data();
        values = valuesHeap.data();
    }
    UErrorCode status = U_ZERO_ERROR;
    for (std::size_t k = 0; k < items.size(); ++k) {
        names[k] = icu_support::from_utf8(items[k].name);
        values[k] = to_formattable(items[k].value, status);
    }
    icu::UnicodeString formatted;
    if (U_SUCCESS(status)) {
        // The thread's clone may be made here on first use, and because it is thread-local this
        // format call needs no lock.
        copy_for_this_thread(compiled).format(names, values, static_cast<int32_t>(items.size()),
                                              formatted, status);
    }
    // A failed argument conversion and a failed ICU format are both reported as argument errors
    // naming ICU's status.
    if (U_FAILURE(status)) {
        result.text = pattern;
        result.error.emplace(
            MessageError::Kind::argument,
            std::string("an argument does not fit its format (") + u_errorName(status) + ")");
        return result;
    }
    result.text = icu_support::to_utf8(formatted);
    return result;
}

std::string MessageCache::format(std::string_view locale, std::string_view pattern,
                                 MessageArgs args) const {
    FormatResult result = try_format(locale, pattern, args);
    if (result.error) {
        throw *result.error;
    }
    return std::move(result.text);
}

void MessageCache::clear() {
    // The entries are swapped out under the lock and destroyed after it is released, when
    // `dropped` goes out of scope. A try_format still running keeps its Compiled through its own
    // shared_ptr, and each thread's clone is discarded once its owner expires.
    decltype(impl_->entries) dropped;
    {
        std::unique_lock lock(impl_->mutex);
        dropped.swap(impl_->entries);
    }
    // The parsed patterns go here, outside the lock (or later, with their last user).
}

// Failed parses are counted too, since each is cached as an entry.
std::size_t MessageCache::size() const {
    std::shared_lock lock(impl_->mutex);
    return impl_->entries.size();
}

}  // namespace quorvel

#pragma once
// One loaded language of a Translator: its file (a fresh compiled form served from its
// mapping, else the language manager holding the file's catalog), its plural
// rules, the messages it was asked for made ready to format, and the tags already told
// missing or failing in it. A state is made by Load and not changed after, apart from
// the kept messages and the records of told tags, each of which has a lock of its own.
// Thread-safety: every const function may run on any number of threads at once.

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>  // std::shared_lock
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <quorvel/catalog/compiled.h>
#include <quorvel/messages/message_format.h>
#include <quorvel/messages/plural.h>
#include <quorvel/mutilang/muti_lang.h>
#include <quorvel/translator.h>

#include "prepared_text.h"
#include "utf.h"

namespace quorvel::detail {

// Whether the file at `path` can be opened for reading. The manager reports a file it
// cannot open; the translator asks first and passes such a file over without a word.
bool CanOpen(const std::string& path);

// A tag and the branch names around it as the manager takes them: UTF-16 units, each
// name and the tag ended by a 0 unit. Made once per lookup, used for every language tried.
class Key {
  public:
    // False when a name or the tag is no valid UTF-8 or holds a 0 (no file can have it).
    bool Set(const std::string_view* branches, size_t depth, std::string_view tag);
    // The entries of the plural message `message` (a branch inside the branches): every
    // name a branch; SetCategory then names the entry. False as Set.
    bool SetMessage(const std::string_view* branches, size_t depth, std::string_view message);
    // After SetMessage: the entry named by the category ([one], [other], ...).
    void SetCategory(PluralCategory category);

    const wchar_t* tag() const { return tagUnits; }
    const wchar_t* const* branches() const { return names.data(); }
    size_t depth() const { return names.size(); }

  private:
    // The units of the branch names and `last`, the names' addresses in `names`; the
    // offset of `last`'s units in `lastStart`.
    bool Fill(const std::string_view* branches, size_t depth, std::string_view last);

    WideText units;
    size_t lastStart = 0;
    std::vector<const wchar_t*> names;
    const wchar_t* tagUnits = nullptr;
};

// A reader-writer lock under which a waiting writer goes first: new readers wait for it,
// so that a switch of language is not kept waiting by readers that never pause. A thread
// holding it shared must not take it shared again. Usable with std::shared_lock and
// std::unique_lock.
class WriterFirstLock {
  public:
    WriterFirstLock();
    ~WriterFirstLock();
    WriterFirstLock(const WriterFirstLock&) = delete;
    WriterFirstLock& operator=(const WriterFirstLock&) = delete;

    void lock();
    void unlock();
    void lock_shared();
    void unlock_shared();

  private:
    pthread_rwlock_t rwlock;
};

// Records what was told once: true the first time it is given a key, false after.
class FirstTimes {
  public:
    bool First(std::string key) const;

  private:
    mutable std::mutex lock;
    mutable std::unordered_set<std::string> seen;  // guarded by lock
};

// The texts of one tag in a language, each made ready to format: a plural message's
// entries by category, or a text (held as the entry [other]); none when the language
// lacks the tag.
class PreparedMessage {
  public:
    void Add(PluralCategory category, std::string text);
    // The entry of `category`, else [other]; null when there is neither.
    const PreparedText* Choose(PluralCategory category) const;
    const PreparedText* Text() const { return Choose(PluralCategory::other); }

  private:
    // In place, not behind a pointer: a lookup reads one entry less far from the table.
    std::array<std::optional<PreparedText>, kPluralCategoryCount> forms;
};

class LanguageState {
  public:
    // The language's file read by a manager of its own; null when the file cannot be
    // opened. A file read in part (a branch given twice) keeps what was read.
    static std::unique_ptr<LanguageState> Load(const Language& language);
    // A state without a file, for `language` (whose code may be empty): it has no text,
    // and formats in the conventions of its code (CLDR's root ones for an empty code).
    static std::unique_ptr<LanguageState> WithoutFile(const Language& language);

    const Language& language() const { return lang; }

    // Appends the text of `key` to `out` and returns true; false (nothing appended) when
    // the file lacks it.
    bool Find(const Key& key, std::string& out) const;
    bool Find(const Key& key, std::u16string& out) const;
    // The category the language's plural rules give `n`. A code ICU cannot read gets
    // the rules of CLDR's root (every number "other").
    PluralCategory Category(const Count& n) const;
    // A reader's hold on the kept messages: a message stays while the hold that gave it
    // lasts. Release it before calling out (a handler may switch the language).
    using Hold = std::shared_lock<WriterFirstLock>;
    // A hold taken now, under which the language's patterns may be formatted (Format
    // asks for one: a switch drops the patterns only when no hold is left).
    Hold HoldMessages() const;
    // The plural message `tag` inside the branches, every entry read, or a message without
    // entries when the file lacks it; read at the first call and kept until DropPatterns.
    // `hold` is taken here.
    const PreparedMessage& PluralMessage(Hold& hold, const std::string_view* branches, size_t depth,
                                         std::string_view tag) const;
    // The text `tag` inside the branches, likewise.
    const PreparedMessage& TextMessage(Hold& hold, const std::string_view* branches, size_t depth,
                                       std::string_view tag) const;
    // The text formatted in the language's conventions: a pattern of plain arguments here,
    // any other by ICU's MessageFormat (parsed once and kept). Call it under a hold, and
    // let go of the result's error before the hold ends.
    FormatResult Format(const PreparedText& text, const MessageArgs& args) const;
    // Drops the kept messages and patterns: the language is no longer the one in use.
    // Waits for the holds on messages to end (and new holds wait for it); readers
    // formatting with ICU's MessageFormat finish unharmed.
    void DropPatterns() const;
    // Whether the texts come from a compiled file's mapping.
    bool ServedCompiled() const {
        return compiled != nullptr && !compiledCorrupt.load(std::memory_order_acquire);
    }
    // The messages and the MessageFormat patterns kept.
    size_t MessagesKept() const;
    size_t PatternsKept() const { return patterns.size(); }

    // True the first time each is asked about a key: a unique spelling of a tag and its
    // branch names.
    bool FirstMiss(std::string missing) const { return missed.First(std::move(missing)); }
    bool FirstError(std::string failed) const { return failedPatterns.First(std::move(failed)); }

  private:
    // Kept messages by the spelling of their tag: the tag itself at the top level,
    // otherwise the branch names and the tag each followed by a 0 (which no name holds).
    struct SpellingHash {
        using is_transparent = void;
        size_t operator()(std::string_view spelling) const {
            return std::hash<std::string_view>{}(spelling);
        }
    };
    // Messages in the table's own nodes: their places stay while the table holds them.
    using Table = std::unordered_map<std::string, PreparedMessage, SpellingHash, std::equal_to<>>;

    explicit LanguageState(const Language& language);
    // What formatting a number or a pattern needs, made at the first call.
    struct Conventions {
        explicit Conventions(const std::string& code);
        std::string conventions;  // the locale name formatting uses: the code, or root's "und"
        NumberFormats numbers;
    };
    const Conventions& Formatting() const;
    // The language's plural rules, made at the first call; also fills `categories`.
    const PluralRules& Rules() const;
    // Loads the language file into a manager of its own.
    void ReadText() const;
    // The text of `key` from the compiled file, or through the manager to `receive`.
    template <class Out>
    bool FindAs(const Key& key, MUTILANG_Quorvel::MutiLang::TextReceiver receive, Out& out) const;
    // The message of `tag` from `table`, read from the file at the first call; `hold` is
    // taken here.
    const PreparedMessage& Kept(Hold& hold, Table& table, const std::string_view* branches,
                                size_t depth, std::string_view tag, bool plural) const;
    // The entries of the message as the file holds them.
    PreparedMessage Read(const std::string_view* branches, size_t depth, std::string_view tag,
                         bool plural) const;

    const Language& lang;
    // The language's fresh compiled file, whose texts are served from its mapping; when
    // there is none, or once a block of it proved corrupt, the manager holding the file's
    // catalog. Both null without a file.
    std::unique_ptr<const CATALOG_Quorvel::CompiledCatalog> compiled;
    mutable std::atomic<bool> compiledCorrupt{false};
    mutable std::once_flag textRead;
    mutable std::unique_ptr<MUTILANG_Quorvel::MutiLang> manager;
    // Made at the first plural: ICU's first rules cost a fresh process about a millisecond.
    mutable std::once_flag rulesMade;
    mutable std::optional<PluralRules> rules;
    mutable std::vector<PluralCategory> categories;  // those the rules give some number
    // Made at the first format, for the same reason.
    mutable std::once_flag formattingMade;
    mutable std::optional<Conventions> formatting;
    mutable MessageCache patterns;  // thread-safe itself, cleared from a const state
    mutable WriterFirstLock tablesLock;
    mutable Table plurals;  // guarded by tablesLock
    mutable Table texts;    // guarded by tablesLock
    FirstTimes missed;
    FirstTimes failedPatterns;
};

}  // namespace quorvel::detail

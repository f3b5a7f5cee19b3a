#pragma once
// One loaded language of a Translator: the language manager holding its file, its plural
// rules, its parsed message patterns, and the tags already told missing or failing in it.
// A state is made by Load and not changed after, apart from the kept patterns and the
// records of told tags, each of which has a lock of its own.
// Thread-safety: every const function may run on any number of threads at once.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <quorvel/messages/message_format.h>
#include <quorvel/messages/plural.h>
#include <quorvel/mutilang/muti_lang.h>
#include <quorvel/translator.h>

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

// Records what was told once: true the first time it is given a key, false after.
class FirstTimes {
  public:
    bool First(std::string key) const;

  private:
    mutable std::mutex lock;
    mutable std::unordered_set<std::string> seen;  // guarded by lock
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

    // Calls `receive(text, context)` with the text of `key` and returns true; false when
    // the file lacks it. The receiver runs as MutiLang::TextReceiver allows.
    bool Find(const Key& key, MUTILANG_Quorvel::MutiLang::TextReceiver receive,
              void* context) const;
    // The category the language's plural rules give `n`. A code ICU cannot read gets
    // the rules of CLDR's root (every number "other").
    PluralCategory Category(const Count& n) const;
    // The pattern formatted in the language's conventions, parsed once and kept.
    FormatResult Format(std::string_view pattern, const MessageArgs& args) const;
    // Drops the kept patterns: the language is no longer the one in use.
    void DropPatterns() const { patterns.clear(); }
    size_t PatternsKept() const { return patterns.size(); }

    // True the first time each is asked about a key: a unique spelling of a tag and its
    // branch names.
    bool FirstMiss(std::string missing) const { return missed.First(std::move(missing)); }
    bool FirstError(std::string failed) const { return failedPatterns.First(std::move(failed)); }

  private:
    explicit LanguageState(const Language& language);

    const Language& lang;
    std::unique_ptr<MUTILANG_Quorvel::MutiLang> manager;  // null without a file
    PluralRules rules;
    std::string conventions;  // the locale name formatting uses: the code, or root's "und"
    mutable MessageCache patterns;  // thread-safe itself, cleared from a const state
    FirstTimes missed;
    FirstTimes failedPatterns;
};

}  // namespace quorvel::detail

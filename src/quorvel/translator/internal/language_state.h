#pragma once
// One loaded language of a Translator: the language manager holding its file, and the
// tags already told missing in it. A state is made by Load and not changed after, apart
// from the record of missing tags, which has a lock of its own.
// Thread-safety: Find and FirstMiss may run on any number of threads at once.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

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

    const wchar_t* tag() const { return units.at(tagStart); }
    const wchar_t* const* branches() const { return names.data(); }
    size_t depth() const { return names.size(); }

  private:
    WideText units;
    size_t tagStart = 0;
    std::vector<const wchar_t*> names;
};

class LanguageState {
  public:
    // The language's file read by a manager of its own; null when the file cannot be
    // opened. A file read in part (a branch given twice) keeps what was read.
    static std::unique_ptr<LanguageState> Load(const Language& language);

    const Language& language() const { return lang; }

    // Calls `receive(text, context)` with the text of `key` and returns true; false when
    // the file lacks it. The receiver runs as MutiLang::TextReceiver allows.
    bool Find(const Key& key, MUTILANG_Quorvel::MutiLang::TextReceiver receive,
              void* context) const;
    // True the first time it is asked about `missing`, a unique spelling of a tag and its
    // branch names.
    bool FirstMiss(std::string missing) const;

  private:
    explicit LanguageState(const Language& language);

    const Language& lang;
    std::unique_ptr<MUTILANG_Quorvel::MutiLang> manager;
    mutable std::mutex missedLock;
    mutable std::unordered_set<std::string> missed;  // guarded by missedLock
};

}  // namespace quorvel::detail

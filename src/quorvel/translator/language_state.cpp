/*
 * Holds one loaded language and serves its texts from a compiled catalog when the file opens as
 * one, else from the manager reading the text file; a corrupt block in the compiled file switches
 * every later lookup to the text file. Key lays out the UTF-16 branch names and tag that both
 * lookups take. PluralMessage and TextMessage read a message once through Find, keep it in a table
 * under a writer-preferring lock and hand out references that stay valid while the caller's hold
 * is kept. DropPatterns empties those tables and the parsed patterns. Plural rules and number
 * conventions are each built once, at their first use.
 */
#include "internal/language_state.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <type_traits>
#include <utility>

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
    // to_bcp47 serves only as a check: its result is discarded and the code itself is returned;
    // exceptions other than invalid_argument still propagate.
    try {
        to_bcp47(code);
        return code;
    } catch (const std::invalid_argument&) {
        return std::string(kRoot);
    }
}

}  // namespace

// The file is opened only to learn that it can be read, and closed at once, so Load can refuse a
// missing or unreadable file before building any state.
bool CanOpen(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

// Decodes every branch and then `last` into one WideText, each followed by a 0 unit. Example:
// branches {"menu","file"} and last "open" give "menu\0file\0open\0", starts {0,5} and lastStart
// 10. It returns false when any name is refused, with names left empty.
bool Key::Fill(const std::string_view* branches, size_t depth, std::string_view last) {
    names.clear();
    tagUnits = nullptr;
    // Offsets are kept rather than pointers, since a later Append can move the whole content from
    // the stack to the heap.
    std::vector<size_t> starts;
    starts.reserve(depth);
    for (size_t level = 0; level < depth; ++level) {
        // The start is taken before Append, which puts its units after the 0 unit ending size().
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

// The tag is the last name; names holds only the branches.
bool Key::Set(const std::string_view* branches, size_t depth, std::string_view tag) {
    if (!Fill(branches, depth, tag)) {
        return false;
    }
    tagUnits = units.at(lastStart);
    return true;
}

// The message name becomes one more branch and tagUnits stays null, so a plural message is a
// branch whose entries are named by category and SetCategory must pick one before a lookup.
bool Key::SetMessage(const std::string_view* branches, size_t depth, std::string_view message) {
    if (!Fill(branches, depth, message)) {
        return false;
    }
    names.push_back(units.at(lastStart));
    return true;
}

// Points the tag at a static name; the branch names decoded by SetMessage stay as they are.
void Key::SetCategory(PluralCategory category) {
    tagUnits = kCategoryNames[static_cast<size_t>(category)];
}

// Writer-preferring, so a steady flow of readers in Kept cannot hold off DropPatterns or a thread
// adding a message. Being nonrecursive, a reader that asks again while a writer waits can block
// forever.
WriterFirstLock::WriterFirstLock() {
    pthread_rwlockattr_t attributes;
    pthread_rwlockattr_init(&attributes);
    pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    // The attributes are destroyed on both paths; throwing from the constructor means the
    // destructor never runs on a lock that was not made.
    if (int failed = pthread_rwlock_init(&rwlock, &attributes); failed != 0) {
        pthread_rwlockattr_destroy(&attributes);
        throw std::system_error(failed, std::system_category(), "pthread_rwlock_init");
    }
    pthread_rwlockattr_destroy(&attributes);
}

WriterFirstLock::~WriterFirstLock() {
    pthread_rwlock_destroy(&rwlock);
}

void WriterFirstLock::lock() {
    if (int failed = pthread_rwlock_wrlock(&rwlock); failed != 0) {
        throw std::system_error(failed, std::system_category(), "pthread_rwlock_wrlock");
    }
}

void WriterFirstLock::unlock() {
    pthread_rwlock_unlock(&rwlock);
}

void WriterFirstLock::lock_shared() {
    // EAGAIN: the most readers the lock counts; wait for one to leave.
    for (int failed; (failed = pthread_rwlock_rdlock(&rwlock)) != 0;) {
        if (failed != EAGAIN) {
            throw std::system_error(failed, std::system_category(), "pthread_rwlock_rdlock");
        }
    }
}

void WriterFirstLock::unlock_shared() {
    pthread_rwlock_unlock(&rwlock);
}

// True only the first time `key` is seen across all threads; the mutex makes concurrent callers
// agree on a single first.
bool FirstTimes::First(std::string key) const {
    std::lock_guard<std::mutex> hold(lock);
    return seen.insert(std::move(key)).second;
}

// emplace replaces any text kept earlier for the same category.
void PreparedMessage::Add(PluralCategory category, std::string text) {
    forms[static_cast<size_t>(category)].emplace(std::move(text));
}

// Example: with no "few" form but an "other" form, "few" gets the other text; with neither, null.
const PreparedText* PreparedMessage::Choose(PluralCategory category) const {
    const std::optional<PreparedText>& form = forms[static_cast<size_t>(category)];
    if (form) {
        return &*form;
    }
    const std::optional<PreparedText>& other = forms[static_cast<size_t>(PluralCategory::other)];
    return other ? &*other : nullptr;
}

LanguageState::LanguageState(const Language& language) : lang(language) {}

// Null only when the file cannot be opened; a file that is not a compiled catalog is read as text
// by the manager.
std::unique_ptr<LanguageState> LanguageState::Load(const Language& language) {
    if (!CanOpen(language.path)) {
        return nullptr;
    }
    std::unique_ptr<LanguageState> state(new LanguageState(language));
    // A compiled file holds exactly the catalog the manager would read from the file.
    state->compiled = CATALOG_Quorvel::CompiledCatalog::Open(language.path.c_str());
    if (state->compiled == nullptr) {
        state->ReadText();
    }
    return state;
}

void LanguageState::ReadText() const {
    manager = std::make_unique<MUTILANG_Quorvel::MutiLang>();
    manager->LoadLangFile(lang.path.c_str());
}

// With neither a compiled catalog nor a manager, every Find of this state returns false.
std::unique_ptr<LanguageState> LanguageState::WithoutFile(const Language& language) {
    return std::unique_ptr<LanguageState>(new LanguageState(language));
}

// kNone from the compiled catalog is final, with no look into the text file, since both hold the
// same catalog; only kCorrupt falls through to the manager.
template <class Out>
bool LanguageState::FindAs(const Key& key, MUTILANG_Quorvel::MutiLang::TextReceiver receive,
                           Out& out) const {
    if (compiled != nullptr && !compiledCorrupt.load(std::memory_order_acquire)) {
        std::string_view text;
        switch (compiled->FindText(key.branches(), key.depth(), key.tag(), text)) {
            case CATALOG_Quorvel::CompiledCatalog::Found::kText:
                if constexpr (std::is_same_v<Out, std::string>) {
                    CATALOG_Quorvel::CompiledCatalog::AppendUtf8(text, out);
                } else {
                    CATALOG_Quorvel::CompiledCatalog::AppendUtf16(text, out);
                }
                return true;
            case CATALOG_Quorvel::CompiledCatalog::Found::kNone:
                return false;
            case CATALOG_Quorvel::CompiledCatalog::Found::kCorrupt:
                compiledCorrupt.store(true, std::memory_order_release);
                break;
        }
    }
    if (compiled != nullptr) {
        // A block of the compiled file did not match its sum: the text file serves from
        // now on, read once by whichever reader gets here first.
        std::call_once(textRead, [this] { ReadText(); });
    }
    // Null for a state made by WithoutFile.
    if (manager == nullptr) {
        return false;
    }
    if (key.depth() == 0) {
        return manager->FindTextQuietly(key.tag(), receive, &out);
    }
    return manager->FindTextInBranch(key.branches(), key.depth(), key.tag(), receive, &out);
}

bool LanguageState::Find(const Key& key, std::string& out) const {
    return FindAs(key, &ReceiveUtf8, out);
}

bool LanguageState::Find(const Key& key, std::u16string& out) const {
    return FindAs(key, &ReceiveUtf16, out);
}

// The categories are filled inside the same call_once, so calling Rules first is what makes them
// readable.
const PluralRules& LanguageState::Rules() const {
    std::call_once(rulesMade, [this] {
        rules.emplace(ConventionsOf(lang.code));
        categories = rules->categories();
    });
    return *rules;
}

LanguageState::Conventions::Conventions(const std::string& code)
    : conventions(ConventionsOf(code)), numbers(conventions) {}

const LanguageState::Conventions& LanguageState::Formatting() const {
    std::call_once(formattingMade, [this] { formatting.emplace(lang.code); });
    return *formatting;
}

// Floating values are selected after the switch, so a kind the switch does not list also lands
// there.
PluralCategory LanguageState::Category(const Count& n) const {
    switch (n.kind()) {
        case Count::Kind::signed_integer:
            return Rules().select(n.signed_value());
        case Count::Kind::unsigned_integer:
            return Rules().select(n.unsigned_value());
        case Count::Kind::floating:
            break;
    }
    return Rules().select(n.floating_value());
}

const PreparedMessage& LanguageState::PluralMessage(Hold& hold, const std::string_view* branches,
                                                    size_t depth, std::string_view tag) const {
    return Kept(hold, plurals, branches, depth, tag, true);
}

const PreparedMessage& LanguageState::TextMessage(Hold& hold, const std::string_view* branches,
                                                  size_t depth, std::string_view tag) const {
    return Kept(hold, texts, branches, depth, tag, false);
}

// Returns a reference into `table`, valid while `hold` keeps its shared lock, which is left held
// on return. The spelling is the tag alone at depth 0, else every name with a 0 byte after each.
// Example: branches {"menu"} and tag "open" give "menu\0open\0"; a depth-0 tag has no trailing 0
// byte, so the two cannot collide.
const PreparedMessage& LanguageState::Kept(Hold& hold, Table& table,
                                           const std::string_view* branches, size_t depth,
                                           std::string_view tag, bool plural) const {
    std::string joined;
    if (depth > 0) {
        for (size_t level = 0; level < depth; ++level) {
            joined.append(branches[level]).push_back('\0');
        }
        joined.append(tag).push_back('\0');
    }
    std::string_view spelling = depth > 0 ? std::string_view(joined) : tag;
    if (hold.owns_lock()) {
        hold.unlock();  // the lock is not taken twice by one reader
    }
    // Read runs outside any lock and at most once per call, since Find may read the text file.
    std::optional<PreparedMessage> read;
    for (;;) {
        // A fresh shared lock each turn; the message is looked up again, because a switch may have
        // dropped it meanwhile.
        hold = Hold(tablesLock);
        auto found = table.find(spelling);
        if (found != table.end()) {
            return found->second;
        }
        hold.unlock();
        if (!read) {
            read = Read(branches, depth, tag, plural);
        }
        // Added, or added by another thread meanwhile; found at the next turn unless a
        // switch dropped it just then.
        std::unique_lock<WriterFirstLock> adding(tablesLock);
        // When another thread added it first, `read` is kept, so a later turn after a drop can add
        // it without reading again.
        if (table.try_emplace(std::string(spelling), std::move(*read)).second) {
            read.reset();
        }
    }
}

// A name that is refused yields an empty message; a plain text fills only the "other" form.
PreparedMessage LanguageState::Read(const std::string_view* branches, size_t depth,
                                    std::string_view tag, bool plural) const {
    PreparedMessage message;
    Key key;
    if (plural ? !key.SetMessage(branches, depth, tag) : !key.Set(branches, depth, tag)) {
        return message;
    }
    // Entries of categories the language never gives a number are never chosen.
    const std::vector<PluralCategory> onlyText{PluralCategory::other};
    if (plural) {
        Rules();  // fills `categories`
    }
    // Example: for a language whose rules give only "one" and "other", two entries are looked up
    // under the message branch, and missing ones are left out.
    for (PluralCategory category : plural ? categories : onlyText) {
        if (plural) {
            key.SetCategory(category);
        }
        std::string text;
        if (Find(key, text)) {
            message.Add(category, std::move(text));
        }
    }
    return message;
}

// A text that is no pattern is copied as is; a split pattern goes through FormatPlain, and when
// that declines (an argument missing or a value it cannot write), or for any other pattern, the
// parsed patterns format it with the language's conventions and report any error.
FormatResult LanguageState::Format(const PreparedText& text, const MessageArgs& args) const {
    FormatResult result;
    if (!text.IsPattern()) {
        result.text = text.text();
    } else if (!text.FormatPlain(args, Formatting().numbers, result.text)) {
        result = patterns.try_format(Formatting().conventions, text.text(), args);
    }
    return result;
}

// The write lock waits until every reader that holds a reference from Kept has let go, so no kept
// message is destroyed while in use.
void LanguageState::DropPatterns() const {
    Table droppedPlurals;
    Table droppedTexts;
    {
        std::unique_lock<WriterFirstLock> hold(tablesLock);
        droppedPlurals.swap(plurals);
        droppedTexts.swap(texts);
        // Under the lock too: every reader that used a parsed pattern (or an error
        // copied from one, whose text the standard library shares and counts out of a
        // sanitizer's sight) let go of it before it released its hold.
        patterns.clear();
    }
    // The messages go here, outside the lock.
}

// The shared lock a caller passes to PluralMessage or TextMessage and keeps while using what they
// return.
LanguageState::Hold LanguageState::HoldMessages() const {
    return Hold(tablesLock);
}

size_t LanguageState::MessagesKept() const {
    std::shared_lock<WriterFirstLock> hold(tablesLock);
    return plurals.size() + texts.size();
}

}  // namespace quorvel::detail

// The reading of a language file: one engine that follows the format of grammar.h, over
// two media that deliver its text, the tokenizer (ReadHead, ReadBody) and the scan of the
// file's units in place (the bulk reader, and Load's body).

#include <quorvel/catalog/readers.h>

#include <bit>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <quorvel/smart/smart_string.h>
#include <quorvel/strtok/strtok.h>
#include <quorvel/strtok/strtok_source.h>

namespace CATALOG_Quorvel {

namespace {

using STRTOK_Quorvel::Strtok;
using STRTOK_Quorvel::Strtok_Unicode;
using Text = UNICODE_Catalog::Text;
using NodePtr = UNICODE_Catalog::NodePtr;
using Tokenizer = UNICODE_Catalog::Tokenizer;
using Place = ICatalogReadObserver::Place;
using Unfinished = ICatalogReadObserver::Unfinished;

// Where the text that a medium reads goes: nowhere, the run of ignored text shown to an
// observer, the head's text, the name or the text being read.
enum class Slot : uint8_t { Skip, Ignored, Head, Name, Value };

// What followed a backslash: a character it escapes, another one, or the end of the input.
enum class EscapeRead : uint8_t { Known, Unknown, Ended };

Text EmptyText() {
    return SMART_STRING_Quorvel::UNICODEstring(L"");
}

// ---- the branches being read ----

// The locks of the branches whose bodies are being read, held from the root down and left
// in the opposite order; and, between them, the lock of the children tree that values are
// being attached to, kept from one value to the next (each attachment takes it again,
// inside). It is left before a child's lock is taken or a branch's lock left: the tree's
// lock always comes after the branch locks.
class HeldLocks {
  public:
    HeldLocks() = default;
    HeldLocks(const HeldLocks&) = delete;
    HeldLocks& operator=(const HeldLocks&) = delete;
    ~HeldLocks() {
        LeaveTree();
        while (!locks.empty()) {
            Pop();
        }
    }
    void Push(CRITICAL_SEC_Quorvel::ICriticalSec* lock) {
        LeaveTree();
        locks.reserve(locks.size() + 1);
        lock->Enter();
        locks.push_back(lock);
    }
    void Pop() {
        LeaveTree();
        locks.back()->Leave();
        locks.pop_back();
    }
    void HoldTree(CRITICAL_SEC_Quorvel::ICriticalSec* lock) {
        if (tree != lock) {
            LeaveTree();
            lock->Enter();
            tree = lock;
        }
    }
    void LeaveTree() {
        if (tree != nullptr) {
            tree->Leave();
            tree = nullptr;
        }
    }

  private:
    std::vector<CRITICAL_SEC_Quorvel::ICriticalSec*> locks;
    CRITICAL_SEC_Quorvel::ICriticalSec* tree = nullptr;
};

// The branches whose bodies are open, the root's (level 0) first, each under its lock
// while its body is read and each but the root held by a handle of its own.
class OpenBranches {
  public:
    explicit OpenBranches(UNICODE_Catalog& root) : root(root) {}

    UNICODE_Catalog& Current() { return *branches.back(); }
    void EnterRoot() {
        locks.Push(root.lock);
        branches.push_back(&root);
    }
    void LeaveRoot() {
        locks.Pop();
        branches.pop_back();
    }
    // Adds the branch `name` to the current one and makes it current; false (nothing
    // added) when the current branch has a branch of that name.
    bool Open(Text name) {
        locks.LeaveTree();
        NodePtr child = Current().AttachBranch(std::move(name));
        if (child.isNull()) {
            return false;
        }
        auto& branch = static_cast<UNICODE_Catalog&>(*child);
        locks.Push(branch.lock);
        handles.push_back(child);
        branches.push_back(&branch);
        return true;
    }
    void Close() {
        locks.Pop();
        branches.pop_back();
        handles.pop_back();
    }

  private:
    UNICODE_Catalog& root;
    std::vector<UNICODE_Catalog*> branches;
    std::vector<NodePtr> handles;

  public:
    HeldLocks locks;  // destroyed first: the locks go before the handles
};

// ---- the engine ----

// Reads the format of grammar.h from a Medium, which delivers the text up to the next
// delimiter of a given set, keeps the names and texts and builds the catalog:
//   size_t Offset();                        units taken so far
//   wchar_t Scan(stops, Slot, finder*);     passes the text up to the next unit of `stops`
//                                           into the slot (and the finder), takes that
//                                           unit and returns it; 0 at the end of input
//   EscapeRead TakeEscaped(Slot);           after a backslash: what it escapes, if anything,
//                                           into the slot
//   void StartText(Slot); view View(Slot);  a new empty head, name or text; what a slot holds
//   void NameRoot(); void AddValue(); bool OpenBranch(); void CloseBranch();
//   void EnterRoot(); void LeaveRoot();     the root's body begins and ends
//   void CutInput();                        nothing more is read: the input ends here
//   void AfterFailedBranch(stops);          a nested body failed: the parent's set again
// The turns are those of the format, taken in the order ReadHead and ReadBody take them.
template <class Medium>
class GrammarReader {
  public:
    GrammarReader(Medium& medium, ICatalogReadObserver* observer)
        : medium(medium), observer(observer) {}

    // The head "[" text "]": true when it was read whole and named the root.
    bool ReadHead() {
        size_t at = medium.Offset();
        wchar_t delimiter = medium.Scan(Set(ReadMode::BeforeHead), IgnoredSlot(), nullptr);
        NoteIgnored(Place::BeforeHead, at);
        if (delimiter == 0) {
            return false;
        }
        Tell(&ICatalogReadObserver::HeadOpened, medium.Offset() - 1);
        medium.StartText(Slot::Head);
        if (medium.Scan(Set(ReadMode::HeadName), Slot::Head, nullptr) == 0) {
            return false;
        }
        medium.NameRoot();
        if (observer != nullptr) {
            observer->HeadClosed(medium.Offset() - 1, medium.View(Slot::Head));
        }
        return true;
    }

    // A body read as the root's (level 0) up to its "}" or the end of the input; false
    // when a branch name was used twice under one parent.
    bool ReadBody() {
        firstRun = true;
        medium.EnterRoot();
        bool read = Body(0);
        medium.LeaveRoot();
        return read;
    }

    // Tells the observer where the reading ended.
    void Finish() {
        if (observer != nullptr) {
            observer->Ended(medium.Offset(), unfinished, unfinishedAt);
        }
    }

  private:
    const wchar_t* Set(ReadMode mode) const { return DelimitersOf(mode, escapes); }
    Slot IgnoredSlot() const { return observer != nullptr ? Slot::Ignored : Slot::Skip; }

    template <class... Args>
    void Tell(void (ICatalogReadObserver::*what)(Args...), Args... args) {
        if (observer != nullptr) {
            (observer->*what)(args...);
        }
    }

    void NoteIgnored(Place place, size_t at) {
        if (observer != nullptr && medium.Offset() > at) {
            std::wstring_view text = medium.View(Slot::Ignored);
            if (!text.empty()) {
                observer->Ignored(place, at, text);
            }
        }
    }

    // The end of the input inside an entry.
    bool CutOff(Unfinished part, size_t at) {
        unfinished = part;
        unfinishedAt = at;
        return true;
    }

    // The text between entries at the start of the root's body may declare escapes.
    wchar_t ScanBetweenEntries(int32_t level) {
        size_t at = medium.Offset();
        bool declarable = level == 0 && firstRun;
        firstRun = false;
        EscapesDeclarationFinder finder;
        wchar_t delimiter =
            medium.Scan(Set(ReadMode::Body), IgnoredSlot(), declarable ? &finder : nullptr);
        NoteIgnored(Place::Body, at);
        finder.EndRun();
        if (declarable && finder.Found()) {
            escapes = true;
            Tell(&ICatalogReadObserver::EscapesDeclared, at + finder.FoundAt());
        }
        return delimiter;
    }

    // A name or text up to its closing delimiter, escapes read; 0 at the end of input.
    wchar_t ScanText(ReadMode mode, Slot slot) {
        for (;;) {
            wchar_t delimiter = medium.Scan(Set(mode), slot, nullptr);
            if (TurnAt(mode, delimiter, escapes) != Turn::Escape) {
                return delimiter;
            }
            size_t at = medium.Offset() - 1;
            EscapeRead read = medium.TakeEscaped(slot);
            Tell(&ICatalogReadObserver::Escape, at, read == EscapeRead::Known);
            if (read == EscapeRead::Ended) {
                return 0;
            }
        }
    }

    bool Body(int32_t level) {
        for (;;) {
            wchar_t delimiter = ScanBetweenEntries(level);
            if (delimiter == 0) {
                return true;
            }
            if (TurnAt(ReadMode::Body, delimiter, escapes) == Turn::CloseBody) {
                Tell(&ICatalogReadObserver::BranchClosed, medium.Offset() - 1);
                return true;
            }
            size_t open = medium.Offset() - 1;  // OpenName
            medium.StartText(Slot::Name);
            if (ScanText(ReadMode::Name, Slot::Name) == 0) {
                return CutOff(Unfinished::Name, open);
            }
            if (observer != nullptr) {
                observer->NameRead(open, medium.Offset() - 1, medium.View(Slot::Name));
            }
            size_t at = medium.Offset();
            delimiter = medium.Scan(Set(ReadMode::AfterName), IgnoredSlot(), nullptr);
            NoteIgnored(Place::AfterName, at);
            if (delimiter == 0) {
                return CutOff(Unfinished::AfterName, open);
            }
            size_t turnAt = medium.Offset() - 1;
            if (TurnAt(ReadMode::AfterName, delimiter, escapes) == Turn::OpenText) {
                medium.StartText(Slot::Value);
                if (ScanText(ReadMode::Value, Slot::Value) == 0) {
                    return CutOff(Unfinished::Text, turnAt);
                }
                if (observer != nullptr) {
                    observer->ValueRead(turnAt, medium.Offset() - 1, medium.View(Slot::Value));
                }
                medium.AddValue();
                continue;
            }
            // OpenBranch; deeper than the bound reads as the end of the file.
            if (level >= CTLG_MAX_NESTING) {
                Tell(&ICatalogReadObserver::NestingCut, turnAt);
                medium.CutInput();
                continue;
            }
            bool added = medium.OpenBranch();
            Tell(&ICatalogReadObserver::BranchOpened, turnAt, added);
            if (!added) {
                return false;
            }
            bool read = Body(level + 1);
            medium.CloseBranch();
            if (!read) {
                medium.AfterFailedBranch(Set(ReadMode::Body));
                return false;
            }
        }
    }

    Medium& medium;
    ICatalogReadObserver* observer;
    bool escapes = false;
    bool firstRun = false;
    Unfinished unfinished = Unfinished::None;
    size_t unfinishedAt = 0;
};

// ---- the tokenizer's medium ----

bool InputEnded(const Strtok_Unicode& token) {
    return token.state == STRTOK_Quorvel::STRTOK_NO_SOURCE ||
           token.state == STRTOK_Quorvel::STRTOK_END;
}

// The name or text being read. A token's text is shared when it is the whole of it, as
// without escapes it always is; pieces joined by escapes are gathered and made into one
// text when it is used. Each start makes a new empty one, made only when it is used.
class PendingText {
  public:
    PendingText() : text(EmptyText()) {}
    void MakeEmpty() {
        emptyPending = true;
        gathering = false;
        pieces.clear();
    }
    // The token's text; the token is left holding the previous text until it is replaced.
    void Take(Strtok_Unicode& token) {
        if (emptyPending) {
            text = std::move(static_cast<Text&>(token));
            emptyPending = false;
            return;
        }
        Append(token.get(), std::wcslen(token.get()));
    }
    void Append(const wchar_t* units, size_t count) {
        if (!gathering) {
            pieces.assign(emptyPending ? L"" : text.get());
            gathering = true;
            emptyPending = false;
        }
        pieces.append(units, count);
    }
    const Text& Get() {
        if (gathering) {
            text = Text::WithRoom(pieces.size() + 1);
            std::wmemcpy(text.get(), pieces.c_str(), pieces.size() + 1);
            gathering = false;
        } else if (emptyPending) {
            text = EmptyText();
            emptyPending = false;
        }
        return text;
    }

  private:
    Text text;
    std::wstring pieces;
    bool emptyPending = false;
    bool gathering = false;
};

class TokenMedium {
  public:
    TokenMedium(UNICODE_Catalog& root, Tokenizer& tokenizer)
        : root(root), tokenizer(tokenizer), branches(root) {}

    size_t Offset() const { return offset; }

    wchar_t Scan(const wchar_t* stops, Slot slot, EscapesDeclarationFinder* finder) {
        tokenizer->SetDelimiters(stops);
        if (slot == Slot::Ignored) {
            ignored = Text();
        }
        for (;;) {
            Strtok_Unicode token(*tokenizer);
            if (token.state == STRTOK_Quorvel::STRTOK_TEXT) {
                Take(token, slot, finder);
            } else if (token.state == STRTOK_Quorvel::STRTOK_DELIMITER) {
                ++offset;
                return token[0];
            } else if (InputEnded(token)) {
                return 0;
            }
            // A run dropped by the tokenizer (state 4, a multibyte source) is passed over.
        }
    }

    EscapeRead TakeEscaped(Slot slot) {
        tokenizer->SetDelimiters(kEscapableSet);
        for (;;) {
            Strtok_Unicode token(*tokenizer);
            if (token.state == STRTOK_Quorvel::STRTOK_DELIMITER) {
                ++offset;
                PendingOf(slot).Append(token.get(), 1);
                return EscapeRead::Known;
            }
            if (token.state == STRTOK_Quorvel::STRTOK_TEXT) {
                size_t length = std::wcslen(token.get());
                offset += length;
                PendingOf(slot).Append(L"\\", 1);
                PendingOf(slot).Append(token.get(), length);
                return EscapeRead::Unknown;
            }
            if (InputEnded(token)) {
                return EscapeRead::Ended;
            }
        }
    }

    void StartText(Slot slot) {
        if (slot == Slot::Head) {
            headText = Text();
        } else {
            PendingOf(slot).MakeEmpty();
        }
    }
    std::wstring_view View(Slot slot) {
        const Text& text = slot == Slot::Ignored ? ignored
                           : slot == Slot::Head  ? headText
                                                 : PendingOf(slot).Get();
        return text.isNull() ? std::wstring_view() : std::wstring_view(text.get());
    }

    void NameRoot() {
        CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(root.lock);
        root.name = headText.isNull() ? EmptyText() : headText;
    }
    void EnterRoot() { branches.EnterRoot(); }
    void LeaveRoot() { branches.LeaveRoot(); }
    void AddValue() { branches.Current().AddValue(name.Get(), value.Get()); }
    bool OpenBranch() { return branches.Open(name.Get()); }
    void CloseBranch() { branches.Close(); }
    // An empty source: every open body ends at its next token.
    void CutInput() { tokenizer->SetSource(new Unicode_Src(L"")); }
    void AfterFailedBranch(const wchar_t* stops) { tokenizer->SetDelimiters(stops); }

  private:
    PendingText& PendingOf(Slot slot) { return slot == Slot::Name ? name : value; }

    void Take(Strtok_Unicode& token, Slot slot, EscapesDeclarationFinder* finder) {
        size_t length = std::wcslen(token.get());
        offset += length;
        if (finder != nullptr) {
            for (size_t i = 0; i < length; ++i) {
                finder->Feed(token.get()[i]);
            }
        }
        switch (slot) {
            case Slot::Skip:
                break;
            case Slot::Ignored:
                ignored = token;
                break;
            case Slot::Head:
                headText = token;
                break;
            case Slot::Name:
            case Slot::Value:
                PendingOf(slot).Take(token);
                break;
        }
    }

    UNICODE_Catalog& root;
    Tokenizer& tokenizer;
    OpenBranches branches;
    size_t offset = 0;
    Text headText;  // null until a text token comes between the head's brackets
    Text ignored;
    PendingText name;
    PendingText value;
};

// ---- the bulk medium ----

static_assert(std::endian::native == std::endian::little,
              "the file's units are read in place as little-endian 16-bit words");

// The first of the `count` units at `bytes` (two bytes each, low byte first) that is `a`,
// `b` or 0; `count` when there is none.
size_t FindStop(const unsigned char* bytes, size_t count, char16_t a, char16_t b) {
    size_t at = 0;
#if defined(__SSE2__)
    const __m128i wantA = _mm_set1_epi16(static_cast<int16_t>(a));
    const __m128i wantB = _mm_set1_epi16(static_cast<int16_t>(b));
    const __m128i zero = _mm_setzero_si128();
    for (; at + 8 <= count; at += 8) {
        __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * at));
        __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, wantA), _mm_cmpeq_epi16(units, wantB)),
                         _mm_cmpeq_epi16(units, zero));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (mask != 0) {
            return at + static_cast<size_t>(std::countr_zero(mask)) / 2;
        }
    }
#endif
    for (; at < count; ++at) {
        char16_t unit;
        std::memcpy(&unit, bytes + 2 * at, sizeof unit);
        if (unit == a || unit == b || unit == 0) {
            return at;
        }
    }
    return count;
}

char16_t UnitAt(const unsigned char* bytes, size_t at) {
    char16_t unit;
    std::memcpy(&unit, bytes + 2 * at, sizeof unit);
    return unit;
}

// Copies `units` into `text` as wide units and terminates it.
void Widen(const std::u16string& units, wchar_t* text) {
    for (size_t i = 0; i < units.size(); ++i) {
        text[i] = static_cast<wchar_t>(units[i]);
    }
    text[units.size()] = 0;
}

// `units` as a new text; the empty text when there are none.
Text MakeText(const std::u16string& units) {
    Text text = Text::WithRoom(units.size() + 1);
    Widen(units, text.get());
    return text;
}

// The units of a language file, scanned in place a block at a time. A scan runs up to
// the next unit of a set of stops and takes that unit, as the tokenizer takes a run and
// then the delimiter that ends it; a 0 unit and the end of the file end the input. Text
// runs outside a name or a text are passed over unread. A value is made with its name
// and text in place, and attached as AddValue attaches it.
class BulkMedium {
  public:
    // `pending`, when not 0, is a unit taken from the file before the medium: it comes first.
    BulkMedium(UNICODE_Catalog& root, Unicode_File& file, char16_t pending = 0)
        : root(root), file(file), branches(root), pending(pending) {}

    size_t Offset() const { return offset; }

    wchar_t Scan(const wchar_t* stops, Slot slot, EscapesDeclarationFinder* finder) {
        if (slot == Slot::Ignored) {
            ignored.clear();
        }
        auto a = static_cast<char16_t>(stops[0]);
        auto b = static_cast<char16_t>(stops[1] != 0 ? stops[1] : stops[0]);
        if (pending != 0) {
            char16_t unit = std::exchange(pending, u'\0');
            ++offset;
            if (unit == a || unit == b) {
                return unit;
            }
            unsigned char bytes[2];
            std::memcpy(bytes, &unit, sizeof unit);
            Deliver(bytes, 1, slot, finder);
        }
        while (!ended) {
            const unsigned char* bytes = nullptr;
            size_t count = file.PeekUnits(bytes);
            if (count == 0) {
                ended = true;
                break;
            }
            size_t at = FindStop(bytes, count, a, b);
            Deliver(bytes, at, slot, finder);
            offset += at;
            if (at < count) {
                char16_t stop = UnitAt(bytes, at);
                file.SkipUnits(at + 1);  // a 0 unit is taken too: nothing is read after it
                if (stop == 0) {
                    ended = true;
                    break;
                }
                ++offset;
                return stop;
            }
            file.SkipUnits(count);
        }
        return 0;
    }

    EscapeRead TakeEscaped(Slot slot) {
        char16_t next = pending;
        if (next == 0 && !ended) {
            const unsigned char* bytes = nullptr;
            size_t count = file.PeekUnits(bytes);
            if (count == 0) {
                ended = true;
            } else {
                next = UnitAt(bytes, 0);
                if (next == 0) {
                    file.SkipUnits(1);
                    ended = true;
                }
            }
        }
        if (next == 0) {
            return EscapeRead::Ended;
        }
        std::u16string& text = UnitsOf(slot);
        if (!IsEscapable(next)) {
            text += u'\\';
            return EscapeRead::Unknown;
        }
        if (pending != 0) {
            pending = 0;
        } else {
            file.SkipUnits(1);
        }
        ++offset;
        text += next;
        return EscapeRead::Known;
    }

    void StartText(Slot slot) { UnitsOf(slot).clear(); }
    std::wstring_view View(Slot slot) {
        if (slot == Slot::Ignored) {
            return ignored;
        }
        const std::u16string& units = UnitsOf(slot);
        shown.assign(units.begin(), units.end());
        return shown;
    }

    void NameRoot() {
        CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(root.lock);
        root.name = MakeText(headUnits);
    }
    void EnterRoot() { branches.EnterRoot(); }
    void LeaveRoot() { branches.LeaveRoot(); }
    void AddValue() {
        NodePtr node = NodePtr::MadeTogether<UNICODE_Obj>(WithRoomFor{}, nameUnits.size() + 1,
                                                          valueUnits.size() + 1);
        auto* made = static_cast<UNICODE_Obj*>(node.get());
        Widen(nameUnits, made->name.get());
        Widen(valueUnits, made->value.get());
        // The first value of a name wins.
        UNICODE_Container& tree = *branches.Current().children.impl;
        branches.locks.HoldTree(tree.TreeLock());
        tree.attachUnlessKeyedTaking(node);
    }
    bool OpenBranch() { return branches.Open(MakeText(nameUnits)); }
    void CloseBranch() { branches.Close(); }
    void CutInput() {
        ended = true;
        pending = 0;
    }
    void AfterFailedBranch(const wchar_t*) {}

  private:
    std::u16string& UnitsOf(Slot slot) {
        return slot == Slot::Head ? headUnits : slot == Slot::Name ? nameUnits : valueUnits;
    }

    void Deliver(const unsigned char* bytes, size_t count, Slot slot,
                 EscapesDeclarationFinder* finder) {
        if (finder != nullptr) {
            for (size_t i = 0; i < count; ++i) {
                finder->Feed(static_cast<wchar_t>(UnitAt(bytes, i)));
            }
        }
        if (slot == Slot::Skip || count == 0) {
            return;
        }
        if (slot == Slot::Ignored) {
            for (size_t i = 0; i < count; ++i) {
                ignored += static_cast<wchar_t>(UnitAt(bytes, i));
            }
            return;
        }
        // Copied byte for byte (the traits copy with memcpy): the units are 16-bit
        // little-endian words at an even offset of the block.
        UnitsOf(slot).append(reinterpret_cast<const char16_t*>(bytes), count);
    }

    UNICODE_Catalog& root;
    Unicode_File& file;
    OpenBranches branches;
    char16_t pending;
    bool ended = false;
    size_t offset = 0;
    std::u16string headUnits;
    std::u16string nameUnits;
    std::u16string valueUnits;
    std::wstring ignored;  // only for an observer
    std::wstring shown;    // a name or text shown to an observer
};

// The source of Load's tokenizer: the file, handed over to the bulk reading of the body
// once ReadHead is done. It notes the unit it delivered last, which the tokenizer holds
// as its current character, and whether the tokenizer let it go (ReadHead gave the
// tokenizer another source, or the input ended).
class FileHandOver : public STRTOK_Quorvel::IStrtokUnicodeSource {
  public:
    FileHandOver(std::shared_ptr<Unicode_File> file, std::shared_ptr<bool> released)
        : file(std::move(file)), released(std::move(released)) {}
    ~FileHandOver() override { *released = true; }
    FileHandOver(const FileHandOver&) = delete;
    FileHandOver& operator=(const FileHandOver&) = delete;

    wchar_t ReadChar() override {
        last = file->ReadChar();
        return last;
    }
    wchar_t Last() const { return last; }

  private:
    std::shared_ptr<Unicode_File> file;
    std::shared_ptr<bool> released;
    wchar_t last = 0;
};

// Indexes the values of a catalog when a load ends, however it ends.
class IndexWhenDone {
  public:
    explicit IndexWhenDone(UNICODE_Catalog& loaded) : catalog(loaded) {}
    IndexWhenDone(const IndexWhenDone&) = delete;
    IndexWhenDone& operator=(const IndexWhenDone&) = delete;
    ~IndexWhenDone() {
        if (catalog.children.impl != nullptr) {
            catalog.children.impl->indexValues();
        }
    }

  private:
    UNICODE_Catalog& catalog;
};

// Head and body through the engine, with the observer told where the reading ended.
template <class Medium>
bool ReadObserved(Medium& medium, ICatalogReadObserver* observer) {
    GrammarReader<Medium> reader(medium, observer);
    bool failed = !reader.ReadHead() || !reader.ReadBody();
    reader.Finish();
    return failed;
}

}  // namespace

bool UNICODE_Catalog::ReadHead(Tokenizer& tokenizer) {
    if (tokenizer.isNull()) {
        return false;
    }
    TokenMedium medium(*this, tokenizer);
    return GrammarReader<TokenMedium>(medium, nullptr).ReadHead();
}

bool UNICODE_Catalog::ReadBody(Tokenizer& tokenizer) {
    if (tokenizer.isNull()) {
        return true;
    }
    TokenMedium medium(*this, tokenizer);
    return GrammarReader<TokenMedium>(medium, nullptr).ReadBody();
}

// The head through ReadHead, which a derived class may override; the body then in bulk
// from the unit ReadHead's tokenizer holds, unless ReadHead left the file (then through
// the tokenizer, with ReadBody).
bool UNICODE_Catalog::Load(const char* path) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    IndexWhenDone indexing(*this);                     // after the reading, under the lock
    auto file = std::make_shared<Unicode_File>(path);  // reports a file that cannot be opened
    auto released = std::make_shared<bool>(false);
    auto* source = new FileHandOver(file, released);
    // Destroyed before the lock is left: the file is closed however far it was read.
    Tokenizer tokenizer(new Strtok);
    tokenizer->SetSource(source);
    if (!ReadHead(tokenizer)) {
        return true;
    }
    if (*released) {
        return !ReadBody(tokenizer);
    }
    BulkMedium medium(*this, *file, static_cast<char16_t>(source->Last()));
    if (source->Last() == 0) {
        medium.CutInput();  // the tokenizer met the end of the input
    }
    return !GrammarReader<BulkMedium>(medium, nullptr).ReadBody();
}

bool ReadFileByTokens(UNICODE_Catalog& root, const char* path, ICatalogReadObserver* observer) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(root.lock);
    // Destroyed before the lock is left: the file is closed however far it was read.
    Tokenizer tokenizer(new Strtok);
    tokenizer->SetSource(new Unicode_File(path));
    if (observer == nullptr) {
        return !root.ReadHead(tokenizer) || !root.ReadBody(tokenizer);
    }
    TokenMedium medium(root, tokenizer);
    return ReadObserved(medium, observer);
}

bool ReadFileInBulk(UNICODE_Catalog& root, const char* path, ICatalogReadObserver* observer) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(root.lock);
    Unicode_File file(path);  // reports a file that cannot be opened
    BulkMedium medium(root, file);
    return ReadObserved(medium, observer);
}

}  // namespace CATALOG_Quorvel

#include <quorvel/catalog/bulk_reader.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <quorvel/strtok/strtok_source.h>

namespace CATALOG_Quorvel {

using Text = UNICODE_Catalog::Text;

bool ReadFileByTokens(UNICODE_Catalog& root, const char* path) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(root.lock);
    // Destroyed before the lock is left: the file is closed however far it was read.
    UNICODE_Catalog::Tokenizer tokenizer(new STRTOK_Quorvel::Strtok);
    tokenizer->SetSource(new Unicode_File(path));
    if (!root.ReadHead(tokenizer)) {
        return true;
    }
    return !root.ReadBody(tokenizer);
}

namespace {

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

// The units of a language file, scanned in place a block at a time. A scan runs up to
// the next unit of a small set of stops and takes that unit, as the tokenizer takes a run
// and then the delimiter that ends it; a 0 unit and the end of the file end the input.
class UnitScanner {
  public:
    explicit UnitScanner(Unicode_File& source) : file(source) {}

    // Passes the units up to the next one equal to `a` or `b` and takes that one; returns
    // it, or 0 at the end of the input. With a `run`, the units passed are collected in it
    // (emptied first).
    char16_t ScanTo(char16_t a, char16_t b, std::u16string* run = nullptr) {
        if (run != nullptr) {
            run->clear();
        }
        for (;;) {
            const unsigned char* bytes = nullptr;
            size_t count = file.PeekUnits(bytes);
            if (count == 0) {
                return 0;
            }
            size_t at = FindStop(bytes, count, a, b);
            if (run != nullptr && at != 0) {
                // Copied byte for byte (the traits copy with memcpy): the units are 16-bit
                // little-endian words at an even offset of the block.
                run->append(reinterpret_cast<const char16_t*>(bytes), at);
            }
            if (at < count) {
                char16_t stop;
                std::memcpy(&stop, bytes + 2 * at, sizeof stop);
                file.SkipUnits(at + 1);  // a 0 unit is taken too: nothing is read after it
                return stop;
            }
            file.SkipUnits(count);
        }
    }

  private:
    Unicode_File& file;
};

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

// The locks of the branches whose bodies are being read, held from the root down as the
// recursive reader holds them and left in the opposite order; and, between them, the lock
// of the children tree that values are being attached to, kept from one value to the
// next (each attachment takes it again, inside). It is left before a child's lock is
// taken or a branch's lock left: the tree's lock always comes after the branch locks.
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

}  // namespace

// The grammar of ReadHead and ReadBody, turn by turn. The tokenizer's reader keeps a mode
// per branch level in its delimiter set; here each turn scans to the delimiters of its
// mode. Text runs outside a name or a text are passed over unread. A value is made with
// its name and text in place, and attached as AddValue attaches it.
bool UNICODE_Catalog::ReadInBulk(const char* path) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    Unicode_File file(path);  // reports a file that cannot be opened
    UnitScanner scan(file);
    std::u16string nameUnits;
    std::u16string valueUnits;

    // Head: up to "[", then the name up to "]".
    if (scan.ScanTo(u'[', u'[') == 0 || scan.ScanTo(u']', u']', &nameUnits) == 0) {
        return true;
    }
    name = MakeText(nameUnits);

    // Body: the branches whose bodies are open, the root's at level 0, each held by a
    // handle of its own and under its lock while its body is read, as the tokenizer's
    // reader holds them.
    std::vector<NodePtr> open;
    std::vector<UNICODE_Catalog*> openBranches{this};
    HeldLocks held;
    held.Push(lock);
    for (;;) {
        UNICODE_Catalog& branch = *openBranches.back();
        char16_t turn = scan.ScanTo(u'[', u'}');
        if (turn == 0) {
            return false;
        }
        if (turn == u'}') {
            held.Pop();
            openBranches.pop_back();
            if (openBranches.empty()) {
                return false;
            }
            open.pop_back();
            continue;
        }
        // "[": the name up to "]", then a text in quotes or a branch's body.
        if (scan.ScanTo(u']', u']', &nameUnits) == 0) {
            return false;
        }
        turn = scan.ScanTo(u'"', u'{');
        if (turn == 0) {
            return false;
        }
        if (turn == u'"') {
            if (scan.ScanTo(u'"', u'"', &valueUnits) == 0) {
                return false;
            }
            NodePtr node = NodePtr::MadeTogether<UNICODE_Obj>(WithRoomFor{}, nameUnits.size() + 1,
                                                              valueUnits.size() + 1);
            auto* value = static_cast<UNICODE_Obj*>(node.get());
            Widen(nameUnits, value->name.get());
            Widen(valueUnits, value->value.get());
            // The first value of a name wins.
            UNICODE_Container& tree = *branch.children.impl;
            held.HoldTree(tree.TreeLock());
            tree.attachUnlessKeyedTaking(node);
            continue;
        }
        // "{": deeper than the bound reads as the end of the file.
        if (openBranches.size() > static_cast<size_t>(CTLG_MAX_NESTING)) {
            return false;
        }
        held.LeaveTree();
        NodePtr child = branch.AttachBranch(MakeText(nameUnits));
        if (child.isNull()) {
            return true;  // a branch name used twice under one parent
        }
        auto& childBranch = static_cast<UNICODE_Catalog&>(*child);
        held.Push(childBranch.lock);
        open.push_back(child);
        openBranches.push_back(&childBranch);
    }
}

bool ReadFileInBulk(UNICODE_Catalog& root, const char* path) {
    return root.ReadInBulk(path);
}

}  // namespace CATALOG_Quorvel

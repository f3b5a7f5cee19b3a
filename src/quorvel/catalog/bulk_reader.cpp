#include <quorvel/catalog/bulk_reader.h>

#include <string>
#include <vector>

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

// The units of a language file, scanned in place a block at a time. A scan runs up to
// the next unit of a small set of stops and takes that unit, as the tokenizer takes a run
// and then the delimiter that ends it; a 0 unit and the end of the file end the input.
class UnitScanner {
  public:
    explicit UnitScanner(Unicode_File& source) : file(source) {}

    // Passes the units up to the next one equal to `a` or `b` and takes that one; returns
    // it, or 0 at the end of the input. With `keep`, the units passed are collected in
    // `run` (emptied first); without, they are only passed.
    template <bool keep>
    char16_t ScanTo(char16_t a, char16_t b) {
        if (keep) {
            run.clear();
        }
        for (;;) {
            const unsigned char* bytes = nullptr;
            size_t count = file.PeekUnits(bytes);
            if (count == 0) {
                return 0;
            }
            size_t at = 0;
            char16_t stop = 0;
            bool stopped = false;
            for (; at < count; ++at) {
                auto unit = static_cast<char16_t>(bytes[2 * at] | (bytes[2 * at + 1] << 8));
                if (unit == a || unit == b || unit == 0) {
                    stop = unit;
                    stopped = true;
                    break;
                }
            }
            if (keep) {
                Collect(bytes, at);
            }
            if (stopped) {
                // A 0 unit is delivered too: the source is never read after it.
                file.SkipUnits(at + 1);
                return stop;
            }
            file.SkipUnits(count);
        }
    }

    // The units collected by the last scan as a new text; the empty text when there were none.
    Text TakeRun() const {
        auto* units = new wchar_t[run.size() + 1];
        for (size_t i = 0; i < run.size(); ++i) {
            units[i] = static_cast<wchar_t>(run[i]);
        }
        units[run.size()] = 0;
        return Text(units);
    }

  private:
    void Collect(const unsigned char* bytes, size_t count) {
        size_t start = run.size();
        run.resize(start + count);
        for (size_t i = 0; i < count; ++i) {
            run[start + i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        }
    }

    Unicode_File& file;
    std::u16string run;
};

// The locks of the branches whose bodies are being read, held from the root down as the
// recursive reader holds them; left in the opposite order.
class HeldLocks {
  public:
    HeldLocks() = default;
    HeldLocks(const HeldLocks&) = delete;
    HeldLocks& operator=(const HeldLocks&) = delete;
    ~HeldLocks() {
        while (!locks.empty()) {
            Pop();
        }
    }
    void Push(CRITICAL_SEC_Quorvel::ICriticalSec* lock) {
        locks.reserve(locks.size() + 1);
        lock->Enter();
        locks.push_back(lock);
    }
    void Pop() {
        locks.back()->Leave();
        locks.pop_back();
    }

  private:
    std::vector<CRITICAL_SEC_Quorvel::ICriticalSec*> locks;
};

}  // namespace

// The grammar of ReadHead and ReadBody, turn by turn. The tokenizer's reader keeps a mode
// per branch level in its delimiter set; here each turn scans to the delimiters of its
// mode. Text runs outside a name or a text are passed over unread.
bool UNICODE_Catalog::ReadInBulk(const char* path) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
    Unicode_File file(path);  // reports a file that cannot be opened
    UnitScanner scan(file);

    // Head: up to "[", then the name up to "]".
    if (scan.ScanTo<false>(u'[', u'[') == 0) {
        return true;
    }
    if (scan.ScanTo<true>(u']', u']') == 0) {
        return true;
    }
    name = scan.TakeRun();

    // Body: a stack of the branches whose bodies are open, the root's at level 0.
    // Each branch is held by a handle of its own while its body is read, as the tokenizer's
    // reader holds it.
    std::vector<NodePtr> open;
    open.emplace_back(self);
    HeldLocks held;
    held.Push(lock);
    for (;;) {
        auto& branch = open.size() == 1 ? *this : static_cast<UNICODE_Catalog&>(*open.back());
        char16_t turn = scan.ScanTo<false>(u'[', u'}');
        if (turn == 0) {
            return false;
        }
        if (turn == u'}') {
            open.pop_back();
            held.Pop();
            if (open.empty()) {
                return false;
            }
            continue;
        }
        // "[": the name up to "]".
        if (scan.ScanTo<true>(u']', u']') == 0) {
            return false;
        }
        Text entryName = scan.TakeRun();
        // After the name: a text in quotes, or a branch's body.
        turn = scan.ScanTo<false>(u'"', u'{');
        if (turn == 0) {
            return false;
        }
        if (turn == u'"') {
            if (scan.ScanTo<true>(u'"', u'"') == 0) {
                return false;
            }
            branch.AddValue(entryName, scan.TakeRun());
            continue;
        }
        // "{": deeper than the bound reads as the end of the file.
        if (static_cast<int32_t>(open.size()) - 1 >= CTLG_MAX_NESTING) {
            return false;
        }
        NodePtr child = branch.AttachBranch(entryName);
        if (child.isNull()) {
            return true;  // a branch name used twice under one parent
        }
        held.Push(static_cast<UNICODE_Catalog&>(*child).lock);
        open.push_back(child);
    }
}

bool ReadFileInBulk(UNICODE_Catalog& root, const char* path) {
    return root.ReadInBulk(path);
}

}  // namespace CATALOG_Quorvel

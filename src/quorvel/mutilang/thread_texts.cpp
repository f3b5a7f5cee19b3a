#include <quorvel/mutilang/thread_texts.h>

#include <atomic>
#include <cstdint>
#include <new>

#include <quorvel/platform/zeroed_memory.h>

#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#endif

namespace MUTILANG_Quorvel {

namespace {

using Text = ThreadTexts::Text;
using SMART_STRING_Quorvel::UNICODEstring;

// Stands in for a catalog's text on one thread: holds one handle to it and counts, without
// a lock, the handles given out through it. Made with a count of 1, the table's.
class TextStandIn final : public SMART_ARRAY_Quorvel::Package<wchar_t> {
  public:
    explicit TextStandIn(const Text& text) : Package<wchar_t>(text.get(), nullptr), held(text) {
        KnowRoom(text.Room());
    }
    void Release() override {
        ReleaseRef([] {});  // the held handle goes with the stand-in
    }

  private:
    Text held;
};

bool OnlyThread() {
#if __has_include(<sys/single_threaded.h>)
    return __libc_single_threaded != 0;
#else
    return false;
#endif
}

// The stand-ins of one index, by slot; null where the thread has none yet.
struct Table {
    uint64_t serial;  // the index's; 0: the table is unused
    size_t slots;
    TextStandIn** standIns;
};

// Plain data, constant-initialised: readable before the exit hook is made and after it
// has run, while other thread-local objects are destroyed.
struct ThreadTables {
    Table tables[2];
    uint8_t lastUsed;  // the table used last
    bool busy;         // a Share runs on this thread
    bool hooked;       // the exit hook exists
    bool finished;     // the exit hook has run
};
constinit thread_local ThreadTables threadTables{};

void Empty(Table& table) {
    for (size_t slot = 0; slot < table.slots; ++slot) {
        if (table.standIns[slot] != nullptr) {
            table.standIns[slot]->Release();
        }
    }
    PLATFORM_Quorvel::FreeZeroed(table.standIns, table.slots * sizeof(TextStandIn*));
    table = Table{};
}

struct ThreadTablesExit {
    ThreadTablesExit() = default;
    ThreadTablesExit(const ThreadTablesExit&) = delete;
    ThreadTablesExit& operator=(const ThreadTablesExit&) = delete;
    ~ThreadTablesExit() {
        threadTables.busy = true;
        for (Table& table : threadTables.tables) {
            Empty(table);
        }
        threadTables.finished = true;
    }
};

// The thread's table for `index`, made in place of the table used less recently; null
// when memory runs out.
Table* TableFor(ThreadTables& own, const CATALOG_Quorvel::TextIndex& index) {
    uint64_t serial = index.serial();
    for (uint8_t k = 0; k < 2; ++k) {
        if (own.tables[k].serial == serial) {
            own.lastUsed = k;
            return &own.tables[k];
        }
    }
    if (!own.hooked) {
        static thread_local ThreadTablesExit hook;  // made before the first table
        static_cast<void>(hook);
        own.hooked = true;
    }
    uint8_t k = own.lastUsed == 0 ? 1 : 0;
    Table& table = own.tables[k];
    Empty(table);
    TextStandIn** standIns = static_cast<TextStandIn**>(
        PLATFORM_Quorvel::AllocateZeroed(index.slotCount() * sizeof(TextStandIn*)));
    if (standIns == nullptr) {
        return nullptr;
    }
    table = Table{serial, index.slotCount(), standIns};
    own.lastUsed = k;
    return &table;
}

UNICODEstring ShareThroughTable(ThreadTables& own, const CATALOG_Quorvel::TextIndex& index,
                                size_t slot, const Text& text) {
    Table* table = TableFor(own, index);
    if (table == nullptr) {
        return UNICODEstring(text);
    }
    TextStandIn*& standIn = table->standIns[slot];
    if (standIn == nullptr) {
        try {
            standIn = new TextStandIn(text);
        } catch (const std::bad_alloc&) {
            return UNICODEstring(text);
        }
    }
    return UNICODEstring(*standIn);
}

}  // namespace

// While the process has one thread (glibc's flag, cleared for good when a second starts)
// nothing shares the text's count with this thread: the text is shared directly. The busy
// mark makes a Share nested in this one (from a signal handler) share the text directly
// instead of changing the tables under this one.
UNICODEstring ThreadTexts::Share(const CATALOG_Quorvel::TextIndex& index, size_t slot,
                                 const Text& text) {
    ThreadTables& own = threadTables;
    if (own.busy || own.finished || OnlyThread()) {
        return UNICODEstring(text);
    }
    own.busy = true;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    struct Done {
        ThreadTables& own;
        ~Done() {
            std::atomic_signal_fence(std::memory_order_seq_cst);
            own.busy = false;
        }
    } done{own};
    return ShareThroughTable(own, index, slot, text);
}

}  // namespace MUTILANG_Quorvel

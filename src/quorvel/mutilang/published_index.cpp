#include <quorvel/mutilang/published_index.h>

#include <linux/futex.h>
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define QUORVEL_TSAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUORVEL_TSAN_BUILD 1
#endif
#endif

namespace MUTILANG_Quorvel {

namespace {

// ---- the fences readers use -------------------------------------------------------

// Undecided until the first read; then asymmetric (a plain store, the writer's barrier)
// or symmetric (full fences on both sides) for good: a process never goes back.
enum FenceMode : int { kUndecided, kAsymmetric, kSymmetric };

// Read by every lookup: on a cache line that nothing written more often shares.
alignas(64) constinit std::atomic<int> fenceMode{kUndecided};
// Times a process-wide barrier failed after registration (see the header): 0 or 1.
constinit std::atomic<uint64_t> lostBarriers{0};
constinit std::mutex modeChange;  // serialises the decision and the changes of the mode

// ThreadSanitizer cannot see the kernel's barrier: its builds use full fences.
constexpr bool kSanitizedForThreads =
#if defined(QUORVEL_TSAN_BUILD)
    true;
#else
    false;
#endif

// QUORVEL_NO_MEMBARRIER set to anything but "" and "0".
bool OptedOutByEnvironment() {
    const char* value = std::getenv("QUORVEL_NO_MEMBARRIER");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// Registers the process for expedited barriers, when the kernel offers them.
bool RegisterForBarriers() {
    long commands = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
    if (commands < 0 || (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) {
        return false;
    }
    return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

// A full memory barrier on every running thread of the process; false when the kernel
// refused it (the readers are then not fenced).
bool FenceEveryThread() {
    return syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
}

int DecideFenceMode() {
    int mode = fenceMode.load(std::memory_order_seq_cst);
    if (mode != kUndecided) {
        return mode;
    }
    std::lock_guard<std::mutex> hold(modeChange);
    mode = fenceMode.load(std::memory_order_seq_cst);
    if (mode == kUndecided) {
        bool asymmetric =
            !kSanitizedForThreads && !OptedOutByEnvironment() && RegisterForBarriers();
        mode = asymmetric ? kAsymmetric : kSymmetric;
        fenceMode.store(mode, std::memory_order_seq_cst);
    }
    return mode;
}

// Full fences from now on. `lastBarrier`: fence the readers that may have missed the
// change with one last barrier; when that fails, or when there is none, the barrier is
// counted as lost.
void TurnToFullFences(bool lastBarrier) {
    std::lock_guard<std::mutex> hold(modeChange);
    int mode = fenceMode.load(std::memory_order_seq_cst);
    if (mode == kSymmetric) {
        return;
    }
    fenceMode.store(kSymmetric, std::memory_order_seq_cst);
    if (mode == kAsymmetric && !(lastBarrier && FenceEveryThread())) {
        lostBarriers.fetch_add(1, std::memory_order_seq_cst);
    }
}

// ---- slots ------------------------------------------------------------------------

// One slot per reading thread, each on a cache line of its own. Slots are listed once and
// never freed; a thread that ends gives its slot back for the next new thread.
struct alignas(64) HazardSlot {
    std::atomic<const void*> guarded{nullptr};
    std::atomic<uint32_t> sleepers{0};  // writers asleep until `guarded` changes
    std::atomic<uint32_t> wakeups{0};   // the futex they sleep on
    std::atomic<bool> taken{true};
    HazardSlot* next = nullptr;  // set before the slot is listed, never changed after
};

alignas(64) constinit std::atomic<HazardSlot*> slotList{nullptr};

HazardSlot* ClaimSlot() {
    for (HazardSlot* slot = slotList.load(std::memory_order_seq_cst); slot != nullptr;
         slot = slot->next) {
        bool expected = false;
        if (!slot->taken.load(std::memory_order_relaxed) &&
            slot->taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
            return slot;
        }
    }
    auto* slot = new HazardSlot;
    HazardSlot* head = slotList.load(std::memory_order_relaxed);
    do {
        slot->next = head;
    } while (!slotList.compare_exchange_weak(head, slot, std::memory_order_seq_cst,
                                             std::memory_order_relaxed));
    return slot;
}

void ReturnSlot(HazardSlot* slot) {
    slot->guarded.store(nullptr, std::memory_order_release);
    slot->taken.store(false, std::memory_order_release);
}

// The calling thread's reading state. Plain data, constant-initialised: readable before
// the exit hook exists and after it has run, while other thread-local objects are
// destroyed (whose destructors may look tags up).
struct ReaderState {
    HazardSlot* slot;       // the thread's own slot; null before its first read and at its end
    HazardSlot* reading;    // the slot the outermost reader announces in, while it lives
    const void* validated;  // the index that reader reads, once checked
    const PublishedIndex* validatedFrom;
    uint32_t depth;  // readers alive on this thread
    bool hooked;     // the exit hook exists
    bool finished;   // the exit hook has run
};
constinit thread_local ReaderState readerState{};

// Gives the thread's slot back when the thread ends; reads after that use a slot of their own.
struct SlotReturn {
    SlotReturn() = default;
    SlotReturn(const SlotReturn&) = delete;
    SlotReturn& operator=(const SlotReturn&) = delete;
    ~SlotReturn() {
        ReaderState& own = readerState;
        if (own.slot != nullptr && own.depth == 0) {
            ReturnSlot(own.slot);
        }
        own.slot = nullptr;
        own.finished = true;
    }
};

// The slot the calling thread's outermost reader uses, and whether it is only lent to it.
HazardSlot* SlotForReading(ReaderState& own, bool* lent) {
    *lent = false;
    if (own.slot != nullptr) {
        return own.slot;
    }
    if (own.finished) {
        *lent = true;
        return ClaimSlot();
    }
    if (!own.hooked) {
        static thread_local SlotReturn giveBack;  // made before the slot is claimed
        static_cast<void>(giveBack);
        own.hooked = true;
    }
    own.slot = ClaimSlot();
    return own.slot;
}

// Announces `index` in `slot` with the fences `mode` asks; returns the mode it used.
int Announce(HazardSlot* slot, const void* index, int mode) {
    if (mode == kAsymmetric) {
        slot->guarded.store(index, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        mode = fenceMode.load(std::memory_order_seq_cst);
        if (mode == kAsymmetric) {
            return mode;
        }
    }
    slot->guarded.store(index, std::memory_order_seq_cst);
    return kSymmetric;
}

void Wake(HazardSlot* slot) {
    slot->wakeups.fetch_add(1, std::memory_order_seq_cst);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&slot->wakeups), FUTEX_WAKE_PRIVATE, INT_MAX,
            nullptr, nullptr, 0);
}

// Clears the announcement and wakes a writer asleep on it.
void Clear(HazardSlot* slot, int mode) {
    if (mode == kAsymmetric) {
        slot->guarded.store(nullptr, std::memory_order_release);
        if (slot->sleepers.load(std::memory_order_relaxed) != 0) {
            Wake(slot);
        }
        return;
    }
    slot->guarded.store(nullptr, std::memory_order_seq_cst);
    if (slot->sleepers.load(std::memory_order_seq_cst) != 0) {
        Wake(slot);
    }
}

// ---- the writer's wait ------------------------------------------------------------

constexpr int kSpins = 256;           // checks before the writer sleeps
constexpr long kLongestSleepMs = 64;  // a sleep's bound: a lost wake costs no more

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

void SleepOn(HazardSlot* slot, uint32_t seen, long milliseconds) {
    timespec timeout{milliseconds / 1000, (milliseconds % 1000) * 1000000};
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&slot->wakeups), FUTEX_WAIT_PRIVATE, seen,
            &timeout, nullptr, 0);
}

// The writer says it sleeps before it looks at the slot a last time, and the reader looks
// for sleepers after it clears the slot: with full fences, or with a barrier between the
// writer's two steps, one of them sees the other, so the wake is not lost. The wakeup
// count is read before the last look, so a wake after it ends the sleep at once.
void SleepUntilCleared(HazardSlot* slot, const void* index) {
    long sleepMs = 1;
    while (slot->guarded.load(std::memory_order_seq_cst) == index) {
        slot->sleepers.fetch_add(1, std::memory_order_seq_cst);
        if (fenceMode.load(std::memory_order_seq_cst) == kAsymmetric) {
            FenceEveryThread();  // should it fail, the sleep's bound stands in for the wake
        }
        uint32_t seen = slot->wakeups.load(std::memory_order_seq_cst);
        if (slot->guarded.load(std::memory_order_seq_cst) == index) {
            SleepOn(slot, seen, sleepMs);
            sleepMs = std::min(2 * sleepMs, kLongestSleepMs);
        }
        slot->sleepers.fetch_sub(1, std::memory_order_seq_cst);
    }
}

void WaitForReadersOf(const void* index) {
    for (HazardSlot* slot = slotList.load(std::memory_order_seq_cst); slot != nullptr;
         slot = slot->next) {
        for (int spin = 0; spin < kSpins; ++spin) {
            if (slot->guarded.load(std::memory_order_seq_cst) != index) {
                break;
            }
            Pause();
        }
        SleepUntilCleared(slot, index);
    }
}

// Whether the calling thread's own reader announces `index`: waiting for it would never end.
bool ThisThreadAnnounces(const void* index) {
    const ReaderState& own = readerState;
    return own.depth != 0 && own.reading != nullptr &&
           own.reading->guarded.load(std::memory_order_relaxed) == index;
}

}  // namespace

// ---- writer -----------------------------------------------------------------------

PublishedIndex::PublishedIndex() = default;

PublishedIndex::~PublishedIndex() = default;

void PublishedIndex::Publish(std::shared_ptr<const Index> index) {
    if (current.load(std::memory_order_relaxed) != nullptr) {
        kept.push_back(std::move(held));  // not withdrawn: readers may read it for ever
    }
    held = std::move(index);
    // An index published before the process turned to full fences may have readers the
    // barrier missed, should that turn have lost its barrier.
    heldMayHaveUnfencedReaders = fenceMode.load(std::memory_order_seq_cst) != kSymmetric;
    lostBarriersAtPublish = lostBarriers.load(std::memory_order_seq_cst);
    current.store(held.get(), std::memory_order_release);
}

PublishedIndex::Withdrawal PublishedIndex::Withdraw() {
    const Index* old = current.load(std::memory_order_relaxed);
    if (old == nullptr) {
        held.reset();
        return Withdrawal::kDone;
    }
    if (ThisThreadAnnounces(old)) {
        return Withdrawal::kRefused;
    }
    current.exchange(nullptr, std::memory_order_seq_cst);
    bool fenced = true;
    if (fenceMode.load(std::memory_order_seq_cst) == kAsymmetric) {
        if (!FenceEveryThread()) {
            TurnToFullFences(false);
            fenced = false;
        }
    } else if (heldMayHaveUnfencedReaders &&
               lostBarriers.load(std::memory_order_seq_cst) != lostBarriersAtPublish) {
        fenced = false;
    }
    if (!fenced) {
        kept.push_back(std::move(held));
        return Withdrawal::kKept;
    }
    WaitForReadersOf(old);
    held.reset();
    return Withdrawal::kDone;
}

// ---- reader -----------------------------------------------------------------------

PublishedIndex::Reader::Reader(const PublishedIndex& from) {
    ReaderState& own = readerState;
    if (own.depth != 0) {
        nested = true;
        ++own.depth;
        if (own.validatedFrom == &from) {
            index = static_cast<const Index*>(own.validated);  // the outer reader keeps it
        }
        return;
    }
    const Index* seen = from.current.load(std::memory_order_acquire);
    if (seen == nullptr) {
        return;
    }
    own.depth = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    bool lent = false;
    HazardSlot* slot = nullptr;
    try {
        slot = SlotForReading(own, &lent);
    } catch (...) {
        own.depth = 0;
        throw;
    }
    own.reading = slot;
    int mode = fenceMode.load(std::memory_order_seq_cst);
    if (mode == kUndecided) {
        mode = DecideFenceMode();
    }
    // Once the check holds, a Withdraw of that index cannot finish its wait without
    // seeing the announcement (see the header).
    for (;;) {
        mode = Announce(slot, seen, mode);
        const Index* again = from.current.load(std::memory_order_seq_cst);
        if (again == seen) {
            break;
        }
        if (again == nullptr) {
            seen = nullptr;
            break;
        }
        seen = again;
    }
    fullFences = mode != kAsymmetric;
    lentSlot = lent;
    if (seen == nullptr) {
        Release();  // withdrawn meanwhile: nothing to read
        return;
    }
    announced = true;
    index = seen;
    own.validated = seen;
    own.validatedFrom = &from;
}

PublishedIndex::Reader::~Reader() {
    if (nested) {
        --readerState.depth;
        return;
    }
    if (announced) {
        Release();
    }
}

void PublishedIndex::Reader::Release() {
    ReaderState& own = readerState;
    HazardSlot* slot = own.reading;
    own.validated = nullptr;
    own.validatedFrom = nullptr;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    Clear(slot, fullFences ? kSymmetric : kAsymmetric);
    if (lentSlot) {
        ReturnSlot(slot);
    }
    own.reading = nullptr;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    own.depth = 0;
}

bool PublishedIndex::ReadingOnThisThread() {
    return readerState.depth != 0;
}

void PublishedIndex::AvoidProcessBarrier() {
    if (fenceMode.load(std::memory_order_seq_cst) == kSymmetric) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(modeChange);
        int expected = kUndecided;
        if (fenceMode.compare_exchange_strong(expected, kSymmetric, std::memory_order_seq_cst)) {
            return;  // decided before any read: no barrier was ever registered
        }
    }
    TurnToFullFences(true);
}

size_t PublishedIndex::SlotsInUse() {
    size_t inUse = 0;
    for (HazardSlot* slot = slotList.load(std::memory_order_seq_cst); slot != nullptr;
         slot = slot->next) {
        inUse += slot->taken.load(std::memory_order_acquire) ? 1 : 0;
    }
    return inUse;
}

}  // namespace MUTILANG_Quorvel

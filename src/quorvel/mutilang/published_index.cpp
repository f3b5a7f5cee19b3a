#include <quorvel/mutilang/published_index.h>

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>
#include <utility>

namespace MUTILANG_Quorvel {

namespace {

// One slot per thread that has read, each on a cache line of its own. Slots are listed
// once and never freed; a thread that ends gives its slot back for the next new thread.
struct alignas(64) HazardSlot {
    std::atomic<const void*> guarded{nullptr};
    std::atomic<bool> taken{true};
    HazardSlot* next = nullptr;  // set before the slot is listed, never changed after
};

std::atomic<HazardSlot*> slotList{nullptr};

// Whether a reader may announce with a plain store. The announcement must be visible to a
// withdrawing writer before the reader reads the index in force again; instead of a full
// fence on every read, the writer has the kernel run one on every thread of the process
// (membarrier) between withdrawing and looking at the slots. Where the kernel offers no
// such call both sides use full fences. ThreadSanitizer does not know the call: fences.
bool AsymmetricFences() {
#if defined(__SANITIZE_THREAD__)
    return false;
#else
    static const bool registered =
        syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    return registered;
#endif
}

// A full memory barrier on every running thread of the process.
void FenceEveryThread() {
    syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
}
constinit thread_local HazardSlot* threadSlot = nullptr;

HazardSlot* ClaimSlot() {
    for (HazardSlot* slot = slotList.load(std::memory_order_acquire); slot != nullptr;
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
    } while (!slotList.compare_exchange_weak(head, slot, std::memory_order_release,
                                             std::memory_order_relaxed));
    return slot;
}

// Gives this thread's slot back when the thread ends.
struct SlotReturn {
    SlotReturn() = default;
    SlotReturn(const SlotReturn&) = delete;
    SlotReturn& operator=(const SlotReturn&) = delete;
    ~SlotReturn() {
        if (threadSlot != nullptr) {
            threadSlot->guarded.store(nullptr, std::memory_order_release);
            threadSlot->taken.store(false, std::memory_order_release);
            threadSlot = nullptr;
        }
    }
};

[[gnu::noinline]] HazardSlot* ClaimThisThreadSlot() {
    static thread_local SlotReturn giveBack;
    static_cast<void>(giveBack);
    threadSlot = ClaimSlot();
    return threadSlot;
}

HazardSlot* ThisThreadSlot() {
    HazardSlot* slot = threadSlot;
    return slot != nullptr ? slot : ClaimThisThreadSlot();
}

void WaitForReadersOf(const void* index) {
    for (HazardSlot* slot = slotList.load(std::memory_order_acquire); slot != nullptr;
         slot = slot->next) {
        while (slot->guarded.load(std::memory_order_seq_cst) == index) {
            std::this_thread::yield();
        }
    }
}

}  // namespace

void PublishedIndex::Publish(std::shared_ptr<const Index> index) {
    Withdraw();
    held = std::move(index);
    current.store(held.get(), std::memory_order_release);
}

void PublishedIndex::Withdraw() {
    const Index* old = current.exchange(nullptr, std::memory_order_seq_cst);
    if (old != nullptr) {
        if (AsymmetricFences()) {
            FenceEveryThread();
        }
        WaitForReadersOf(old);
    }
    held.reset();
}

// The announcement is checked against the index in force after it is made: once it
// holds, a Withdraw of that index cannot have finished its wait without seeing it.
PublishedIndex::Reader::Reader(const PublishedIndex& from) : index(nullptr), slot(nullptr) {
    const Index* seen = from.current.load(std::memory_order_acquire);
    if (seen == nullptr) {
        return;
    }
    slot = &ThisThreadSlot()->guarded;
    bool asymmetric = AsymmetricFences();
    for (;;) {
        if (asymmetric) {
            slot->store(seen, std::memory_order_relaxed);
            std::atomic_signal_fence(std::memory_order_seq_cst);
        } else {
            slot->store(seen, std::memory_order_seq_cst);
        }
        const Index* again = from.current.load(std::memory_order_seq_cst);
        if (again == seen) {
            index = seen;
            return;
        }
        if (again == nullptr) {
            slot->store(nullptr, std::memory_order_release);
            return;
        }
        seen = again;
    }
}

PublishedIndex::Reader::~Reader() {
    if (index != nullptr) {
        slot->store(nullptr, std::memory_order_release);
    }
}

}  // namespace MUTILANG_Quorvel

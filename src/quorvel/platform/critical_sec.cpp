#include <quorvel/platform/critical_sec.h>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <new>
#include <thread>

#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define QUORVEL_HAVE_SINGLE_THREADED_FLAG 1
#endif

#include <quorvel/platform/message_box.h>

namespace CRITICAL_SEC_Quorvel {
namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the futex word must be a plain 32-bit word");

constexpr uint32_t kFree = 0;
constexpr uint32_t kHeld = 1;
constexpr uint32_t kHeldWithSleepers = 2;
constexpr int kSpinsBeforeSleeping = 40;

// A distinct non-zero value per live thread: the address of a thread-local byte.
uintptr_t ThisThread() {
    static thread_local char marker;
    return reinterpret_cast<uintptr_t>(&marker);
}

// True while the process has only this thread. glibc clears the flag before a second
// thread starts (and thread creation orders everything before it) and never sets it
// again. Alone, nothing can interleave with this thread, so a relaxed load and store
// of an atomic does what a read-modify-write would, without its locked instruction
// (glibc's own mutexes and libstdc++'s shared_ptr counts take the same shortcut).
bool OnlyThread() {
#ifdef QUORVEL_HAVE_SINGLE_THREADED_FLAG
    return __libc_single_threaded != 0;
#else
    return false;
#endif
}

void Increment(std::atomic<uint32_t>& count, bool alone) {
    if (alone) {
        count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    } else {
        count.fetch_add(1, std::memory_order_acq_rel);
    }
}

void Decrement(std::atomic<uint32_t>& count, bool alone) {
    if (alone) {
        count.store(count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    } else {
        count.fetch_sub(1, std::memory_order_acq_rel);
    }
}

uint32_t* FutexAddress(std::atomic<uint32_t>& word) {
    return reinterpret_cast<uint32_t*>(&word);
}

// Sleeps while the word still reads kHeldWithSleepers (returns at once otherwise).
void FutexWait(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, FutexAddress(word), FUTEX_WAIT_PRIVATE, kHeldWithSleepers, nullptr, nullptr,
            0);
}

// The end of a Leave that found sleepers: wake one, then drop this holder.
[[gnu::noinline, gnu::cold]] void WakeOneAndDropHolder(std::atomic<uint32_t>& word,
                                                       std::atomic<uint32_t>& holders) {
    syscall(SYS_futex, FutexAddress(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    holders.fetch_sub(1, std::memory_order_acq_rel);
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

ICriticalSec::~ICriticalSec() = default;

CCriticalSecWin32::~CCriticalSecWin32() {
    // Holders still inside Enter/Leave finish before the section goes away.
    while (holderCount.load(std::memory_order_acquire) != 0) {
        std::this_thread::yield();
    }
}

void CCriticalSecWin32::Enter() {
    bool alone = OnlyThread();
    Increment(holderCount, alone);
    uintptr_t self = ThisThread();
    // Only this thread ever stores its own id, so a relaxed read suffices to see it.
    if (owner.load(std::memory_order_relaxed) == self) {
        ++depth;
        return;
    }
    uint32_t expected = kFree;
    if (alone && lockWord.load(std::memory_order_relaxed) == kFree) {
        lockWord.store(kHeld, std::memory_order_relaxed);
    } else if (!lockWord.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                                 std::memory_order_relaxed)) {
        EnterContended(self);
        return;
    }
    owner.store(self, std::memory_order_relaxed);
    depth = 1;
}

// Spins briefly, then marks the word "sleepers" and sleeps until a Leave wakes us.
// Whoever takes the word by the exchange with 2 keeps the mark, so its own Leave wakes
// the next sleeper.
[[gnu::noinline, gnu::cold]] void CCriticalSecWin32::EnterContended(uintptr_t self) {
    bool taken = false;
    for (int spin = 0; spin < kSpinsBeforeSleeping && !taken; ++spin) {
        CpuRelax();
        uint32_t expected = kFree;
        taken = lockWord.load(std::memory_order_relaxed) == kFree &&
                lockWord.compare_exchange_weak(expected, kHeld, std::memory_order_acquire,
                                               std::memory_order_relaxed);
    }
    if (!taken) {
        while (lockWord.exchange(kHeldWithSleepers, std::memory_order_acquire) != kFree) {
            FutexWait(lockWord);
        }
    }
    owner.store(self, std::memory_order_relaxed);
    depth = 1;
}

void CCriticalSecWin32::Leave() {
    bool alone = OnlyThread();
    if (--depth == 0) {
        owner.store(0, std::memory_order_relaxed);
        if (alone) {
            lockWord.store(kFree, std::memory_order_relaxed);  // no other thread can sleep on it
        } else if (lockWord.exchange(kFree, std::memory_order_release) == kHeldWithSleepers) {
            WakeOneAndDropHolder(lockWord, holderCount);
            return;
        }
    }
    // Last touch of this object: the destructor may proceed once every holder is out.
    Decrement(holderCount, alone);
}

ICriticalSec* FactoryCriticalSecCreate() {
    try {
        return new CCriticalSecWin32;
    } catch (std::bad_alloc&) {
        // Bypasses the error message centre: the centre itself needs a lock.
        PLATFORM_Quorvel::ShowWarningBox(L"CRITICAL_SEC_Quorvel::FactoryCriticalSecCreate())");
        throw;
    }
}

}  // namespace CRITICAL_SEC_Quorvel

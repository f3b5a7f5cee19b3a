#pragma once
// Re-entrant locks behind a small interface, made only by FactoryCriticalSecCreate().
// Thread-safety: Enter/Leave may be called from any thread; the owner may re-enter.
// A lock must not be destroyed by its holder; destruction waits for current holders.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <quorvel/platform/block_pool.h>

namespace CRITICAL_SEC_Quorvel {

class ICriticalSec {
  public:
    virtual ~ICriticalSec();
    virtual void Enter() = 0;
    virtual void Leave() = 0;
};

// Re-entrant user-space lock plus a count of Enter calls whose Leave has not finished.
// Uncontended Enter/Leave are a few atomic operations; a thread sleeps in the kernel
// (futex) only while another thread holds the lock.
// Locks are small and made by the million: they come from the block pool.
class CCriticalSecWin32 : public ICriticalSec, public PLATFORM_Quorvel::PoolAllocated {
  public:
    CCriticalSecWin32() = default;
    CCriticalSecWin32(const CCriticalSecWin32&) = delete;
    CCriticalSecWin32& operator=(const CCriticalSecWin32&) = delete;
    // Spins (yielding) until no thread is inside Enter/Leave any more.
    ~CCriticalSecWin32() override;
    void Enter() override;
    void Leave() override;

  private:
    // Enter when another thread holds the section: spin briefly, then sleep.
    void EnterContended(uintptr_t self);

    std::atomic<uint32_t> holderCount{0};
    // The section. lockWord: 0 free, 1 held, 2 held and a thread may sleep on it.
    // owner: the holding thread (0 when free); depth: its nesting, touched only by it.
    std::atomic<uint32_t> lockWord{0};
    uint32_t depth = 0;
    std::atomic<uintptr_t> owner{0};
};

// Scope guard: enters on construction, leaves once on destruction (also by exception).
// It neither owns nor deletes the lock. A null lock guards nothing.
class CriticalSecHamdle {
  public:
    explicit CriticalSecHamdle(ICriticalSec* lock) : lock_(lock) {
        if (lock_ != nullptr) {
            lock_->Enter();
        }
    }
    ~CriticalSecHamdle() {
        if (lock_ != nullptr) {
            lock_->Leave();
        }
    }
    CriticalSecHamdle(const CriticalSecHamdle&) = delete;
    CriticalSecHamdle& operator=(const CriticalSecHamdle&) = delete;

  private:
    ICriticalSec* lock_;
};

// Returns a new unlocked lock owned by the caller. On allocation failure shows
// "CRITICAL_SEC_Quorvel::FactoryCriticalSecCreate())" directly through the platform
// message box (not the error message centre) and rethrows the std::bad_alloc.
ICriticalSec* FactoryCriticalSecCreate();

}  // namespace CRITICAL_SEC_Quorvel

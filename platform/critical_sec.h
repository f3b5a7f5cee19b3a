#pragma once
// Re-entrant locks behind a small interface, made only by FactoryCriticalSecCreate().
// Thread-safety: Enter/Leave may be called from any thread; the owner may re-enter.
// A lock must not be destroyed by its holder; destruction waits for current holders.

#include <atomic>
#include <cstdint>
#include <mutex>

namespace CRITICAL_SEC_Quorvel {

class ICriticalSec {
public:
    virtual ~ICriticalSec();
    virtual void Enter() = 0;
    virtual void Leave() = 0;
};

// Recursive mutex plus a count of Enter calls whose Leave has not finished yet.
class CCriticalSecWin32 : public ICriticalSec {
public:
    CCriticalSecWin32() = default;
    CCriticalSecWin32(const CCriticalSecWin32&) = delete;
    CCriticalSecWin32& operator=(const CCriticalSecWin32&) = delete;
    // Spins (yielding) until no thread is inside Enter/Leave any more.
    ~CCriticalSecWin32() override;
    void Enter() override;
    void Leave() override;

private:
    std::atomic<uint32_t> holderCount{0};
    std::recursive_mutex section;
};

// Scope guard: enters on construction, leaves once on destruction (also by exception).
// It neither owns nor deletes the lock.
class CriticalSecHamdle {
public:
    explicit CriticalSecHamdle(ICriticalSec* lock) : lock_(lock) { lock_->Enter(); }
    ~CriticalSecHamdle() { lock_->Leave(); }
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

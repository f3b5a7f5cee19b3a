#include "platform/critical_sec.h"

#include <new>
#include <thread>

#include "platform/message_box.h"

namespace CRITICAL_SEC_Quorvel {

ICriticalSec::~ICriticalSec() = default;

CCriticalSecWin32::~CCriticalSecWin32() {
    // Holders still inside Enter/Leave finish before the section goes away.
    while (holderCount.load(std::memory_order_acquire) != 0) {
        std::this_thread::yield();
    }
}

void CCriticalSecWin32::Enter() {
    holderCount.fetch_add(1, std::memory_order_acq_rel);
    section.lock();
}

void CCriticalSecWin32::Leave() {
    section.unlock();
    holderCount.fetch_sub(1, std::memory_order_acq_rel);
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

#include <quorvel/platform/event.h>

#include <atomic>
#include <new>

#include <quorvel/platform/err_msg.h>

namespace PLATFORM_Quorvel {
namespace {
std::atomic<bool> eventCreationFails{false};
}

EVENT_Quorvel::PlatformEvent* CreatePlatformEvent() {
    if (eventCreationFails.load(std::memory_order_acquire)) {
        return nullptr;
    }
    return new (std::nothrow) EVENT_Quorvel::PlatformEvent;
}

void SetEventCreationFails(bool fails) {
    eventCreationFails.store(fails, std::memory_order_release);
}

}  // namespace PLATFORM_Quorvel

namespace EVENT_Quorvel {

IEvent::~IEvent() = default;
IFactoryEvent::~IFactoryEvent() = default;

CEventWin32::CEventWin32() : handle(PLATFORM_Quorvel::CreatePlatformEvent()) {
    if (handle == nullptr) {
        ERRMSG_Quorvel::TheErrMsgCenter->ShowMsg(
            L"Could not create Event.(CEventWin32::CEventWin32())");
        throw std::bad_alloc();  // the object's memory is released by the failed new
    }
}

CEventWin32::~CEventWin32() {
    delete handle;
}

unsigned long CEventWin32::Wait() {
    std::unique_lock<std::mutex> hold(handle->mutex);
    handle->signalledChanged.wait(hold, [this] { return handle->signalled; });
    handle->signalled = false;  // auto-reset: the signal is consumed
    return 0;
}

int CEventWin32::Set() {
    // Notify while holding the mutex: a waiter may delete the event as soon as its Wait
    // returns, so Set must not touch the event after releasing the mutex.
    std::lock_guard<std::mutex> hold(handle->mutex);
    handle->signalled = true;
    handle->signalledChanged.notify_one();
    return 1;
}

IEvent* CFactoryEventWin32::Create() {
    try {
        return new CEventWin32;
    } catch (std::bad_alloc&) {
        ERRMSG_Quorvel::TheErrMsgCenter->ShowMsg(
            L"Could not allocate.(CFactoryEventWin32::Create())");
        throw;
    }
}

}  // namespace EVENT_Quorvel

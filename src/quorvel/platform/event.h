#pragma once
// Auto-reset events behind a small interface, made by the process-wide factory
// TheFactoryEvent. Failures are reported through the error message centre.
// Thread-safety: Wait and Set may be called from any thread.

#include <condition_variable>
#include <mutex>

namespace EVENT_Quorvel {

class IEvent {
  public:
    virtual ~IEvent();
    // Blocks until signalled and consumes the signal; returns 0 (the object was signalled).
    virtual unsigned long Wait() = 0;
    // Signals the event, releasing one waiter; returns nonzero on success.
    virtual int Set() = 0;
};

// The platform's event object: a mutex, a condition variable and a signalled flag.
struct PlatformEvent {
    std::mutex mutex;
    std::condition_variable signalledChanged;
    bool signalled = false;  // guarded by mutex
};

class CEventWin32 : public IEvent {
  public:
    // Reports "Could not create Event.(CEventWin32::CEventWin32())" and throws
    // std::bad_alloc when the platform gives no event.
    CEventWin32();
    ~CEventWin32() override;
    CEventWin32(const CEventWin32&) = delete;
    CEventWin32& operator=(const CEventWin32&) = delete;
    unsigned long Wait() override;
    int Set() override;

  private:
    PlatformEvent* handle = nullptr;
};

class IFactoryEvent {
  public:
    virtual ~IFactoryEvent();
    virtual IEvent* Create() = 0;  // caller owns the result
};

class CFactoryEventWin32 : public IFactoryEvent {
  public:
    // On allocation failure reports "Could not allocate.(CFactoryEventWin32::Create())"
    // and rethrows.
    IEvent* Create() override;
};

// Made at start-up directly after the error message centre; never read, never deleted.
extern IFactoryEvent* TheFactoryEvent;

}  // namespace EVENT_Quorvel

namespace PLATFORM_Quorvel {
// Creates a platform event (unsignalled); null when the platform cannot make one.
EVENT_Quorvel::PlatformEvent* CreatePlatformEvent();
// Test hook: while set, CreatePlatformEvent fails, as a platform out of handles would.
void SetEventCreationFails(bool fails);
}  // namespace PLATFORM_Quorvel

// Replacement of the global allocation functions for the test executables. All forms
// go to malloc/free, so that memory from any form may be released by any matching
// form (the sanitizers see plain malloc/free pairs). The countdown is per thread.
// While armed, the thread's block pool is suspended: every pooled record then takes a
// fresh block from operator new, as with an empty pool, so each one can be refused.

#include "platform/alloc_failure.h"

#include <quorvel/platform/block_pool.h>

#include <cstdlib>
#include <new>

// Clang links its ThreadSanitizer runtime statically, with allocation functions of its
// own that cannot be replaced: there the hooks do nothing (AllocationHooksWork).
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUORVEL_RUNTIME_OWNS_ALLOCATION 1
#endif
#endif

namespace {

// Counts down the allocations left before the refused one; the decrement that reaches 0 fires,
// after which the counter stays 0 and later calls pass, so exactly one allocation fails. With n =
// 3 the calls leave 2, 1, then 0, and the third throws.
thread_local int allocationsUntilFailure = 0;  // 0: disarmed
thread_local bool failureFired = false;
thread_local int allocationsUntilAction = 0;  // 0: disarmed
// Function and argument for RunActionWhenDue; cleared before the call and again by the destructor.
thread_local void (*pendingAction)(void*) = nullptr;
thread_local void* actionContext = nullptr;
thread_local bool actionRan = false;

// The counter is already 0 when the action runs, so allocations made inside the action neither
// count nor trigger it again; the pointer is cleared first for the same reason.
[[maybe_unused]] void RunActionWhenDue() {
    if (allocationsUntilAction == 0 || --allocationsUntilAction != 0) {
        return;
    }
    void (*action)(void*) = pendingAction;
    pendingAction = nullptr;
    actionRan = true;
    action(actionContext);
}

[[maybe_unused]] bool ShouldFail() {
    if (allocationsUntilFailure == 0) {
        return false;
    }
    if (--allocationsUntilFailure == 0) {
        failureFired = true;
        return true;
    }
    return false;
}

// The action check comes before the failure check, so when both are armed for the same call the
// action runs and then the allocation is refused. A zero size asks malloc for one byte so that a
// usable non-null pointer comes back.
[[maybe_unused]] void* Allocate(std::size_t size) {
    RunActionWhenDue();
    if (ShouldFail()) {
        throw std::bad_alloc();
    }
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

[[maybe_unused]] void* AllocateAligned(std::size_t size, std::align_val_t align) {
    if (ShouldFail()) {
        throw std::bad_alloc();
    }
    std::size_t alignment = static_cast<std::size_t>(align);
    // aligned_alloc wants a size that is a multiple of the alignment: 40 bytes at alignment 64
    // becomes (40 + 63) / 64 * 64 = 64, and a size of 0 rounds to 0, replaced by one alignment
    // unit.
    std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    void* memory = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

// Serves the nothrow forms: a refusal from the countdown or from malloc becomes nullptr, and the
// countdown is consumed all the same.
template <class Fn>
[[maybe_unused]] void* NoThrow(Fn allocate) noexcept {
    try {
        return allocate();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

namespace quorvel_test {

// Suspends the pool before arming so that pooled records reach operator new and are counted; n = 0
// leaves the hook disarmed.
FailNthAllocation::FailNthAllocation(int n) {
    PLATFORM_Quorvel::BlockPool::SuspendThisThread();
    failureFired = false;
    allocationsUntilFailure = n;
}

// Disarms even when the chosen allocation was never reached, so the countdown cannot outlive the
// scope.
FailNthAllocation::~FailNthAllocation() {
    allocationsUntilFailure = 0;
    PLATFORM_Quorvel::BlockPool::ResumeThisThread();
}

bool FailNthAllocation::fired() const {
    return failureFired;
}

// Resets ran() and stores the action and context before the countdown is set.
RunAtNthAllocation::RunAtNthAllocation(int n, void (*action)(void*), void* context) {
    PLATFORM_Quorvel::BlockPool::SuspendThisThread();
    actionRan = false;
    pendingAction = action;
    actionContext = context;
    allocationsUntilAction = n;
}

RunAtNthAllocation::~RunAtNthAllocation() {
    allocationsUntilAction = 0;
    pendingAction = nullptr;
    PLATFORM_Quorvel::BlockPool::ResumeThisThread();
}

bool RunAtNthAllocation::ran() const {
    return actionRan;
}

// Lets tests skip where the operators below are not compiled and the countdowns are never
// consulted.
bool AllocationHooksWork() {
#if defined(QUORVEL_RUNTIME_OWNS_ALLOCATION)
    return false;
#else
    return true;
#endif
}

}  // namespace quorvel_test

#if !defined(QUORVEL_RUNTIME_OWNS_ALLOCATION)

// Every form goes through Allocate or AllocateAligned, so each one counts toward the failure
// countdown on this thread.
void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return NoThrow([size] { return Allocate(size); });
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return NoThrow([size] { return Allocate(size); });
}
void* operator new(std::size_t size, std::align_val_t align) {
    return AllocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return AllocateAligned(size, align);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return NoThrow([size, align] { return AllocateAligned(size, align); });
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return NoThrow([size, align] { return AllocateAligned(size, align); });
}

// Every allocation above comes from malloc or aligned_alloc, both released with free, so each
// delete form ignores its size and alignment arguments.
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(memory);
}

#endif  // !QUORVEL_RUNTIME_OWNS_ALLOCATION

#pragma once
// Test hooks: make one chosen operator new call on the current thread throw
// std::bad_alloc, so that allocation-failure paths can be walked one allocation at a
// time, or run some code first (as a signal handler arriving there would). alloc_failure.cpp
// replaces the global allocation functions (malloc based) in each test executable that lists it;
// other threads are never affected. While armed, the thread's block pool is suspended so that
// pooled records are allocated afresh.

namespace quorvel_test {

// False where the allocation functions cannot be replaced (clang's ThreadSanitizer
// runtime): the hooks then do nothing, and tests that need them skip.
bool AllocationHooksWork();

// While alive, the n-th allocation (1-based) made by this thread fails once.
class FailNthAllocation {
  public:
    explicit FailNthAllocation(int n);
    ~FailNthAllocation();
    FailNthAllocation(const FailNthAllocation&) = delete;
    FailNthAllocation& operator=(const FailNthAllocation&) = delete;

    // True once the chosen allocation has been refused.
    bool fired() const;
};

// While alive, the n-th allocation (1-based) made by this thread first runs `action` (once;
// the action's own allocations are not counted), then allocates as usual.
class RunAtNthAllocation {
  public:
    RunAtNthAllocation(int n, void (*action)(void*), void* context);
    ~RunAtNthAllocation();
    RunAtNthAllocation(const RunAtNthAllocation&) = delete;
    RunAtNthAllocation& operator=(const RunAtNthAllocation&) = delete;

    // True once the action has run.
    bool ran() const;
};

}  // namespace quorvel_test

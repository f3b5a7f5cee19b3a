#pragma once
// Test hook: makes one chosen operator new call on the current thread throw
// std::bad_alloc, so that allocation-failure paths can be walked one allocation at a
// time. alloc_failure.cpp replaces the global allocation functions (malloc based) in
// each test executable that lists it; other threads are never affected. While armed,
// the thread's block pool is suspended so that pooled records are allocated afresh.

namespace quorvel_test {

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

}  // namespace quorvel_test

#pragma once
// Recycles the small fixed-size records that every counted handle makes (locks, shared
// counters, packages) through per-thread free lists, one per 16-byte size class.
// Fresh blocks come from the global operator new, so its failure reaches the caller.
// Thread-safety: each thread has its own lists; a block may be freed by any thread and
// is then reused by that thread. At thread exit a thread's lists go back to the heap.
// Under AddressSanitizer the pool is bypassed so the sanitizer sees every allocation.

#include <cstddef>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QUORVEL_ASAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEL_ASAN_BUILD 1
#endif
#endif

namespace PLATFORM_Quorvel {

class BlockPool {
  public:
    static constexpr std::size_t kGranule = 16;
    static constexpr std::size_t kClasses = 4;  // blocks of 16, 32, 48 and 64 bytes
    static constexpr std::size_t kMaxPooled = kGranule * kClasses;
    static constexpr uint32_t kMaxCachedPerClass = 1024;  // beyond: back to the heap
#if defined(QUORVEL_ASAN_BUILD) && !defined(QUORVEL_POOL_UNDER_ASAN)
    static constexpr bool kEnabled = false;
#else
    static constexpr bool kEnabled = true;
#endif

    // A block of at least `size` bytes, aligned for any object of that size.
    static void* Allocate(std::size_t size);
    // Returns a block made by Allocate(size) with the same size.
    static void Free(void* block, std::size_t size) noexcept;

    // While suspended, this thread's lists are empty and stay empty: every allocation
    // takes a fresh block from operator new, every free goes straight back to the heap.
    // Used by tests that make one chosen allocation fail.
    static void SuspendThisThread() noexcept;
    static void ResumeThisThread() noexcept;

    // Blocks currently held in this thread's list of the class that serves `size`.
    static uint32_t CachedOnThisThread(std::size_t size) noexcept;

  private:
    struct FreeBlock {
        FreeBlock* next;
    };
    // Plain data, constant-initialised: reached without a thread-local guard.
    struct ThreadLists {
        FreeBlock* head[kClasses];
        uint32_t cached[kClasses];
        bool open;        // pushing allowed: registered for thread exit, not suspended
        bool registered;  // the exit hook of this thread exists
        bool finished;    // the exit hook has run; no list any more
        bool suspended;
    };
    static inline constinit thread_local ThreadLists lists{};

    static constexpr std::size_t ClassOf(std::size_t size) {
        return (size - 1) / kGranule;
    }
    static constexpr std::size_t ClassBytes(std::size_t index) {
        return (index + 1) * kGranule;
    }

    // The heap's own free, sized where the compiler offers sized deallocation.
    static void HeapFree(void* block, std::size_t size) noexcept {
#if defined(__cpp_sized_deallocation)
        ::operator delete(block, size);
#else
        static_cast<void>(size);
        ::operator delete(block);
#endif
    }
    static void* AllocateFresh(std::size_t index);
    static void FreeSlow(void* block, std::size_t index) noexcept;
    static void Drain() noexcept;
    friend struct BlockPoolExitHook;
};

inline void* BlockPool::Allocate(std::size_t size) {
    if (!kEnabled || size == 0 || size > kMaxPooled) {
        return ::operator new(size);
    }
    std::size_t index = ClassOf(size);
    FreeBlock* block = lists.head[index];
    if (block == nullptr) {
        return AllocateFresh(index);
    }
    lists.head[index] = block->next;
    --lists.cached[index];
    return block;
}

inline void BlockPool::Free(void* block, std::size_t size) noexcept {
    if (!kEnabled || size == 0 || size > kMaxPooled) {
        HeapFree(block, size);
        return;
    }
    std::size_t index = ClassOf(size);
    if (!lists.open || lists.cached[index] >= kMaxCachedPerClass) {
        FreeSlow(block, index);
        return;
    }
    lists.head[index] = new (block) FreeBlock{lists.head[index]};
    ++lists.cached[index];
}

// Base of the records that come from the pool: its operators serve every class derived
// from it, each block sized by the dynamic type of the object deleted.
class PoolAllocated {
  public:
    static void* operator new(std::size_t size) { return BlockPool::Allocate(size); }
    static void operator delete(void* block, std::size_t size) noexcept {
        BlockPool::Free(block, size);
    }
};

}  // namespace PLATFORM_Quorvel

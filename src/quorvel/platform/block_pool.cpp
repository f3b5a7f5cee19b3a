/*
 * The out-of-line paths of BlockPool. Free pushes onto a thread's lists only while `open`; the
 * first free that finds them closed goes through FreeSlow, which makes the thread's exit hook and
 * opens them. Drain hands every cached block back to the heap. The hook and SuspendThisThread both
 * drain and then close the lists, so later frees go straight to the heap.
 */
#include <quorvel/platform/block_pool.h>

namespace PLATFORM_Quorvel {

// Hands this thread's blocks back to the heap when the thread ends; after that the
// thread frees straight to the heap (destructors of later thread-locals and statics).
struct BlockPoolExitHook {
    BlockPoolExitHook() = default;
    BlockPoolExitHook(const BlockPoolExitHook&) = delete;
    BlockPoolExitHook& operator=(const BlockPoolExitHook&) = delete;
    ~BlockPoolExitHook() {
        BlockPool::Drain();
        // Set after Drain, so FreeSlow never makes the hook again and later frees bypass the
        // lists.
        BlockPool::lists.finished = true;
        BlockPool::lists.open = false;
    }
};

namespace {

void RegisterExitHook() {
    static thread_local BlockPoolExitHook hook;
}

}  // namespace

void* BlockPool::AllocateFresh(std::size_t index) {
    return ::operator new(ClassBytes(index));
}

void BlockPool::FreeSlow(void* block, std::size_t index) noexcept {
    ThreadLists& own = lists;
    if (!own.registered && !own.finished && !own.suspended) {
        RegisterExitHook();
        own.registered = true;
        own.open = true;
    }
    // Each class caches at most 1024 blocks; the 1025th free goes to the heap.
    if (own.open && own.cached[index] < kMaxCachedPerClass) {
        own.head[index] = new (block) FreeBlock{own.head[index]};
        ++own.cached[index];
        return;
    }
    HeapFree(block, ClassBytes(index));
}

void BlockPool::Drain() noexcept {
    ThreadLists& own = lists;
    for (std::size_t index = 0; index < kClasses; ++index) {
        while (FreeBlock* block = own.head[index]) {
            own.head[index] = block->next;
            HeapFree(block, ClassBytes(index));
        }
        own.cached[index] = 0;
    }
}

void BlockPool::SuspendThisThread() noexcept {
    Drain();
    lists.suspended = true;
    lists.open = false;
}

void BlockPool::ResumeThisThread() noexcept {
    lists.suspended = false;
    // Reopens only if the exit hook exists and has not yet run.
    lists.open = lists.registered && !lists.finished;
}

uint32_t BlockPool::CachedOnThisThread(std::size_t size) noexcept {
    // For example, size 33 gives class (33-1)/16 = 2, the list of 48-byte blocks.
    if (!kEnabled || size == 0 || size > kMaxPooled) {
        return 0;
    }
    return lists.cached[ClassOf(size)];
}

}  // namespace PLATFORM_Quorvel

/*
 * Exercises the per-thread block pool: returned blocks are aligned and as large as asked, freed
 * blocks are reused for any size of their class, blocks above kMaxPooled bypass the lists, each
 * class list is bounded, suspension empties the lists and keeps nothing, and blocks freed on other
 * threads are reused there. The tests that count cached blocks skip when kEnabled is false, since
 * that build bypasses the pool.
 */
#include <quorvel/platform/block_pool.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

using PLATFORM_Quorvel::BlockPool;

// The recycling tests need the pool; the address sanitizer build bypasses it.
#define SKIP_WITHOUT_POOL()                                         \
    if (!BlockPool::kEnabled) {                                     \
        GTEST_SKIP() << "the block pool is bypassed in this build"; \
    }

// Starts every test with this thread's lists empty, and leaves them usable.
class BlockPoolTest : public testing::Test {
  protected:
    // Suspending empties this thread's lists, as SuspendedThreadAllocatesAfreshAndKeepsNothing
    // checks, and resuming turns the pool back on, so each test starts with zero cached blocks.
    void SetUp() override {
        BlockPool::SuspendThisThread();
        BlockPool::ResumeThisThread();
    }
};

TEST_F(BlockPoolTest, BlocksAreAlignedAndHoldTheirSize) {
    for (std::size_t size : {1u, 8u, 16u, 17u, 32u, 40u, 48u, 64u, 65u, 200u}) {
        SCOPED_TRACE(size);
        void* block = BlockPool::Allocate(size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
        std::memset(block, 0xA5, size);  // the sanitizer builds check the extent
        BlockPool::Free(block, size);
    }
}

// 40 and 33 both fall in the class counted under 48, so the freed 40-byte block comes back for 33
// bytes and may be freed with 33 as well; 16 is another class and gets a different block.
TEST_F(BlockPoolTest, FreedBlockIsReusedForAnySizeOfItsClass) {
    SKIP_WITHOUT_POOL();
    void* block = BlockPool::Allocate(40);
    BlockPool::Free(block, 40);
    EXPECT_EQ(BlockPool::CachedOnThisThread(48), 1u);
    EXPECT_EQ(BlockPool::Allocate(33), block) << "33 to 48 bytes share one class";
    EXPECT_EQ(BlockPool::CachedOnThisThread(48), 0u);
    void* other = BlockPool::Allocate(16);
    EXPECT_NE(other, block);
    BlockPool::Free(other, 16);
    BlockPool::Free(block, 33);
}

TEST_F(BlockPoolTest, BlocksLargerThanTheClassesGoStraightToTheHeap) {
    SKIP_WITHOUT_POOL();
    void* block = BlockPool::Allocate(BlockPool::kMaxPooled + 1);
    BlockPool::Free(block, BlockPool::kMaxPooled + 1);
    EXPECT_EQ(BlockPool::CachedOnThisThread(BlockPool::kMaxPooled + 1), 0u);
}

// Frees kMaxCachedPerClass + 10 blocks of one class; the 10 beyond the bound leave the list, which
// stays exactly at its bound.
TEST_F(BlockPoolTest, ListsAreBounded) {
    SKIP_WITHOUT_POOL();
    std::vector<void*> blocks(BlockPool::kMaxCachedPerClass + 10);
    for (void*& block : blocks) {
        block = BlockPool::Allocate(32);
    }
    for (void* block : blocks) {
        BlockPool::Free(block, 32);
    }
    EXPECT_EQ(BlockPool::CachedOnThisThread(32), BlockPool::kMaxCachedPerClass);
}

TEST_F(BlockPoolTest, SuspendedThreadAllocatesAfreshAndKeepsNothing) {
    SKIP_WITHOUT_POOL();
    BlockPool::Free(BlockPool::Allocate(24), 24);
    ASSERT_EQ(BlockPool::CachedOnThisThread(24), 1u);
    BlockPool::SuspendThisThread();
    EXPECT_EQ(BlockPool::CachedOnThisThread(24), 0u) << "suspending empties the lists";
    void* block = BlockPool::Allocate(24);
    BlockPool::Free(block, 24);
    EXPECT_EQ(BlockPool::CachedOnThisThread(24), 0u);
    BlockPool::ResumeThisThread();
    BlockPool::Free(BlockPool::Allocate(24), 24);
    EXPECT_EQ(BlockPool::CachedOnThisThread(24), 1u);
}

// Blocks made on one thread and freed on others are kept and reused by the freeing
// threads; every thread hands its lists back when it ends (the leak sanitizer run
// with the pool in place checks that part).
TEST(BlockPoolThreads, BlocksFreedOnOtherThreadsAreReusedThere) {
    // Each worker frees 300 blocks of 48 bytes made on this thread, then asks for 300 of 40 bytes,
    // the same class; with the pool on, each must be one it freed itself, which needs a class list
    // that holds at least 300.
    constexpr int kThreads = 4;
    constexpr int kBlocksPerThread = 300;
    std::vector<std::vector<void*>> made(kThreads);
    for (auto& blocks : made) {
        for (int i = 0; i < kBlocksPerThread; ++i) {
            void* block = BlockPool::Allocate(48);
            std::memset(block, 0x5A, 48);
            blocks.push_back(block);
        }
    }
    std::vector<int> reusedOwn(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::set<void*> freedHere(made[t].begin(), made[t].end());
            for (void* block : made[t]) {
                BlockPool::Free(block, 48);
            }
            std::vector<void*> again;
            for (int i = 0; i < kBlocksPerThread; ++i) {
                void* block = BlockPool::Allocate(40);
                std::memset(block, t, 40);  // a block handed to two threads would race here
                reusedOwn[t] += freedHere.count(block) != 0 ? 1 : 0;
                again.push_back(block);
            }
            for (void* block : again) {
                BlockPool::Free(block, 40);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Without the pool the heap decides which addresses recur, so only the pooled build checks
    // reuse.
    if (BlockPool::kEnabled) {
        for (int t = 0; t < kThreads; ++t) {
            EXPECT_EQ(reusedOwn[t], kBlocksPerThread) << "thread " << t;
        }
    }
}

}  // namespace

#include <quorvel/mutilang/published_index.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace MUTILANG_Quorvel {

namespace {

using Index = PublishedIndex::Index;

constinit std::atomic<uint64_t> lastGeneration{0};
constinit std::atomic<size_t> threadsKeeping{0};  // threads whose KeptIndex holds a reference

// The calling thread's kept reference. Plain data, constant-initialised: readable before
// the exit hook exists and after it has run.
struct KeptIndex {
    const void* from;                    // the publisher it came from
    uint64_t generation;                 // the publisher's generation when taken
    std::shared_ptr<const Index>* kept;  // owned; null when the thread keeps nothing
    uint32_t depth;                      // readers alive on this thread
    bool hooked;                         // the exit hook exists
    bool finished;                       // the exit hook has run
};
constinit thread_local KeptIndex keptIndex{};

struct KeptIndexExit {
    KeptIndexExit() = default;
    KeptIndexExit(const KeptIndexExit&) = delete;
    KeptIndexExit& operator=(const KeptIndexExit&) = delete;
    ~KeptIndexExit() {
        std::shared_ptr<const Index>* kept = keptIndex.kept;
        keptIndex.kept = nullptr;
        keptIndex.from = nullptr;
        keptIndex.finished = true;
        if (kept != nullptr) {
            delete kept;
            threadsKeeping.fetch_sub(1, std::memory_order_relaxed);
        }
    }
};

}  // namespace

// The generation and index of a publisher, as one pair under its mutex. Every lookup reads
// `generation`: it has a cache line of its own, which nothing written more often shares.
struct alignas(64) PublishedIndex::Generations {
    std::atomic<uint64_t> generation{0};
    alignas(64) std::mutex change;
    uint64_t indexGeneration = 0;        // under `change`
    std::shared_ptr<const Index> index;  // under `change`

    void Set(std::shared_ptr<const Index> next) {
        std::shared_ptr<const Index> old;
        {
            std::lock_guard<std::mutex> hold(change);
            old = std::exchange(index, std::move(next));
            indexGeneration = lastGeneration.fetch_add(1, std::memory_order_relaxed) + 1;
            generation.store(indexGeneration, std::memory_order_release);
        }
    }
    std::pair<uint64_t, std::shared_ptr<const Index>> Get() {
        std::lock_guard<std::mutex> hold(change);
        return {indexGeneration, index};
    }
};

PublishedIndex::PublishedIndex() : generations(new Generations) {}

PublishedIndex::~PublishedIndex() = default;

void PublishedIndex::Publish(std::shared_ptr<const Index> index) {
    held = index;
    generations->Set(std::move(index));
}

PublishedIndex::Reader::Reader(const PublishedIndex& from) {
    KeptIndex& own = keptIndex;
    uint64_t generation = from.generations->generation.load(std::memory_order_acquire);
    if (own.depth != 0) {
        ++own.depth;
        if (own.from == &from && own.kept != nullptr) {
            index = own.kept->get();  // the outer reader keeps it
        }
        return;
    }
    if (own.from == &from && own.generation == generation && own.kept != nullptr) {
        index = own.kept->get();
        own.depth = 1;
        return;
    }
    own.depth = 1;  // a nested reader leaves the mutex alone from here on
    auto [taken, fresh] = from.generations->Get();
    if (own.finished) {
        lent = std::move(fresh);
        index = lent.get();
        return;
    }
    if (!own.hooked || own.kept == nullptr) {
        try {
            if (!own.hooked) {
                static thread_local KeptIndexExit hook;  // made before a reference is kept
                static_cast<void>(hook);
                own.hooked = true;
            }
            own.kept = new std::shared_ptr<const Index>;
            threadsKeeping.fetch_add(1, std::memory_order_relaxed);
        } catch (...) {
            own.depth = 0;
            throw;
        }
    }
    // A nested reader finds no publisher while the reference changes.
    own.from = nullptr;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::shared_ptr<const Index> dropped = std::exchange(*own.kept, std::move(fresh));
    own.generation = taken;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    own.from = &from;
    index = own.kept->get();
}  // the reference dropped goes last

PublishedIndex::Reader::~Reader() {
    --keptIndex.depth;
}

bool PublishedIndex::ReadingOnThisThread() {
    return keptIndex.depth != 0;
}

size_t PublishedIndex::ThreadsKeepingAnIndex() {
    return threadsKeeping.load(std::memory_order_relaxed);
}

}  // namespace MUTILANG_Quorvel

// The benchmark's comparison for PublishedIndex, built only with
// -DQUORVEL_LOOKUP_BY_GENERATION=ON (never shipped): the same interface, by counted
// references instead of hazard slots.
//
// The publisher numbers every index it publishes (and every withdrawal) from one
// process-wide counter and stores that generation with release order after the index.
// Each thread keeps a counted reference to the last index it read and its generation; a
// reader loads the publisher's generation (acquire) and, while it is the one kept, reads
// the kept index without writing anything shared. A new generation is taken, with its
// index, under the publisher's small mutex (the old reference is dropped then). The index
// owns what it points into (MutiLang publishes it together with the catalog's tree and
// leaves that tree for a new one at each load), so nothing is freed while a thread keeps
// it, and Withdraw never waits: it answers kKept. The cost: a thread that stops looking
// tags up keeps the index and tree it last read until its next lookup or its end.
//
// Nested readers (a signal handler) take no lock: they read the index the thread keeps
// when it is this publisher's, else none. After the thread's end began, a reader holds
// a reference of its own for its duration.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include <quorvel/mutilang/published_index.h>

namespace MUTILANG_Quorvel {

namespace {

using Index = PublishedIndex::Index;

constinit std::atomic<uint64_t> lastGeneration{0};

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
        delete kept;
    }
};

}  // namespace

// The generation and index of a publisher, as one pair under its mutex.
struct PublishedIndex::Generations {
    std::atomic<uint64_t> generation{0};
    std::mutex change;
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
    current.store(held.get(), std::memory_order_relaxed);
    generations->Set(std::move(index));
}

PublishedIndex::Withdrawal PublishedIndex::Withdraw() {
    if (held == nullptr) {
        return Withdrawal::kDone;
    }
    held.reset();
    current.store(nullptr, std::memory_order_relaxed);
    generations->Set(nullptr);
    return Withdrawal::kKept;  // threads may keep it: it owns the tree it points into
}

PublishedIndex::Reader::Reader(const PublishedIndex& from) {
    KeptIndex& own = keptIndex;
    uint64_t generation = from.generations->generation.load(std::memory_order_acquire);
    if (own.depth != 0) {
        nested = true;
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

void PublishedIndex::AvoidProcessBarrier() {}  // no barrier is ever made

size_t PublishedIndex::SlotsInUse() {
    return 0;
}

}  // namespace MUTILANG_Quorvel

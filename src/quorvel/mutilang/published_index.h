#pragma once
// PublishedIndex: hands the value index of the manager's catalog to readers that take no
// lock. The manager withdraws the index before it changes the catalog and publishes the
// new one when the change is complete, both under its own lock; a reader therefore sees
// the catalog as it was before or after a whole load, never during one.
//
// A reader announces the index it is about to read in a slot of its own thread (a hazard
// pointer) and checks that the index is still the one in force; Withdraw returns only
// once no slot names the withdrawn index, so nothing a reader may still look at (the
// index, the catalog's values) is changed or freed under it. Readers must not wait for
// the manager's lock, nor run the caller's code, while they read. A reader writes only to
// its own slot, on a cache line of its own.
//
// Why this holds under the C++ memory model (R: reader, W: Withdraw; `current` is the
// published pointer):
//   R1 seen = current.load(acquire)   R2 slot = seen   R3 current.load(seq_cst) == seen
//   W1 current.exchange(null, seq_cst)   W2 barrier   W3 slot.load(seq_cst) != old, each slot
// - Full fences (R2 a seq_cst store; W2 nothing): R2, R3, W1 and W3 are in the single total
//   order S. If R3 reads `seen` it precedes W1, so R2 precedes W3 in S and W3 reads R2's
//   value or a later one; the reader's clearing store is a release that W3 acquires, so
//   what the reader did happens before what W does next. A slot claimed for a thread's
//   first lookup is listed by a seq_cst exchange before R2, and W3 walks the list from a
//   seq_cst load after W1: W sees the slot.
// - Asymmetric fences (the default; R2 a relaxed store, kept before R3 by a signal fence):
//   W2 is membarrier(PRIVATE_EXPEDITED), which runs a full fence F on every running thread
//   of the process (and threads not running pass one when scheduled). F lies in the
//   reader's program either after R2 (then W3 sees R2, as F precedes W3 in S) or before it
//   (then R3, after F, reads W1's null or a later value, and the reader does not read).
//   The slot list's exchange comes before R2 and is covered the same way.
// - The kernel's part is checked when the process registers (at the first lookup) and at
//   every barrier. Without it (unsupported, forbidden, opted out, or a ThreadSanitizer
//   build, which cannot see the barrier) readers use full fences. A barrier that fails
//   after registration turns the process over to full fences, and the index it was to
//   fence is kept, never freed: the manager then loads into a new tree and keeps the old
//   one (Withdraw says kKept). A reader reads the mode (seq_cst) after R1 and again after
//   R2: one that started before the change and missed it is either fenced by the barrier
//   that made the change, or reads an index published before it, which Withdraw keeps
//   when that barrier failed.
//
// Waiting: W spins a short while on a slot, then sleeps on a futex of the slot; a reader
// that clears its slot wakes sleepers it sees. A missed wake (possible only where a
// barrier failed) costs one bounded sleep, never a lost wait.
//
// Nesting: readers nested on one thread (a signal handler that looks a tag up while the
// thread reads) leave the thread's slot alone: a nested reader reads the index the outer
// one holds when that is this publisher's, and none otherwise; the caller must then not
// wait for the manager's lock (see ReadingOnThisThread). A Withdraw on a thread whose own
// slot names the index in force would wait for itself: it withdraws nothing (kRefused).
//
// The benchmark compares this protocol with counted references checked by a generation
// (published_index_generation.cpp, built only with -DQUORVEL_LOOKUP_BY_GENERATION=ON).
//
// Thread exit: a thread's slot goes back to the pool when the thread ends; reads made later
// on that thread (in the destructor of a thread-local object) claim a slot for their own
// duration and give it back.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <quorvel/catalog/value_index.h>

namespace MUTILANG_Quorvel {

class PublishedIndex {
  public:
    using Index = CATALOG_Quorvel::ValueIndex;

    PublishedIndex();
    PublishedIndex(const PublishedIndex&) = delete;
    PublishedIndex& operator=(const PublishedIndex&) = delete;
    // Readers must be gone: the index and every kept one are freed.
    ~PublishedIndex();

    // What Withdraw did with the index in force.
    enum class Withdrawal : uint8_t {
        kDone,     // no reader reads it, and it is gone
        kKept,     // readers may still read it: it is kept until this object's end, and
                   // so must be everything it points into (the catalog's tree)
        kRefused,  // the calling thread reads it itself: nothing was withdrawn
    };

    // Writer side, under the owner's lock.
    // Makes `index` (may be null) the one readers see; the previous one must have been
    // withdrawn (a Withdraw that did not refuse).
    void Publish(std::shared_ptr<const Index> index);
    // Readers see no index from now on; see Withdrawal. Nothing to withdraw: kDone.
    Withdrawal Withdraw();
    // The index in force; only meaningful under the owner's lock.
    const Index* Current() const { return held.get(); }

    // Reader side: the index in force when made, kept from being withdrawn until destroyed.
    class Reader {
      public:
        explicit Reader(const PublishedIndex& from);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        // Null while no index is published, and for a nested reader whose outer reader
        // reads no index of this publisher.
        const Index* get() const { return index; }

      private:
        // Clears the announcement and ends the thread's read.
        void Release();

        const Index* index = nullptr;
        bool nested = false;      // made while another reader lives on the thread
        bool announced = false;   // holds the thread's announcement
        bool fullFences = false;  // announced with full fences
        bool lentSlot = false;    // the slot is lent for this read (the thread has ended)
#if defined(QUORVEL_LOOKUP_BY_GENERATION)
        std::shared_ptr<const Index> lent;  // held for this read (the thread has ended)
#endif
    };

    // True while a Reader is alive on the calling thread: code running then (a signal
    // handler) must not wait for the manager's lock, which a Withdraw waiting for that
    // reader may hold.
    static bool ReadingOnThisThread();

    // Makes every later read and Withdraw use full fences instead of the process-wide
    // barrier, which they then never call. Before the first read this costs nothing more;
    // after it, one last barrier turns readers over (should it fail, the indexes
    // published until then are kept when withdrawn). Any thread, any time.
    static void AvoidProcessBarrier();
    // Slots currently claimed by threads (for tests and diagnostics).
    static size_t SlotsInUse();

  private:
    std::atomic<const Index*> current{nullptr};
    std::shared_ptr<const Index> held;               // guarded by the owner's lock
    std::vector<std::shared_ptr<const Index>> kept;  // guarded by the owner's lock
    bool heldMayHaveUnfencedReaders = true;          // see Publish; under the lock
    uint64_t lostBarriersAtPublish = 0;              // under the owner's lock
#if defined(QUORVEL_LOOKUP_BY_GENERATION)
    struct Generations;
    std::unique_ptr<Generations> generations;
#endif
};

}  // namespace MUTILANG_Quorvel

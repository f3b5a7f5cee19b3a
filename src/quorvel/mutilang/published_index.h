#pragma once
// PublishedIndex: hands the value index of the manager's catalog to readers that take no
// lock. The manager publishes a new index, under its own lock, once a load is complete; a
// reader therefore sees the catalog as it was before or after a whole load, never during
// one. A published index, and everything it points into, is never changed: the index owns
// the catalog's tree it was made from, and a load fills a new tree.
//
// Each thread keeps a counted reference to the last index it read, with that index's
// generation. A reader loads the publisher's generation and, while it is the one the
// thread keeps, reads the kept index: in the steady state a lookup writes nothing another
// thread reads or writes. A new generation is taken, with its index, under the
// publisher's small mutex, and the thread's old reference is dropped then.
//
// Why this holds under the C++ memory model: generations come from one process-wide
// counter, so a thread's (publisher, generation) pair names one index for good, even
// should another publisher come to lie where a freed one was; the kept index is alive
// while the thread's reference is. A lookup that happens after a Publish returned (the
// thread learned of the load through any synchronisation) reads that Publish's
// generation or a later one (coherence): it never reads an older index. Publish and the
// renewal of a reference meet under the mutex, which orders the index's making before
// its reading. Nothing depends on the kernel or on the processor's ordering.
//
// The cost: a thread keeps the index it last read, and with it that catalog's tree,
// until its next lookup or its end; a program whose threads stop looking tags up after a
// reload holds the old catalog that long.
//
// Nesting: a reader nested on one thread (a signal handler that looks a tag up while the
// thread reads) takes no lock: it reads the index the thread keeps when that is this
// publisher's, and none otherwise.
//
// Thread exit: a thread's reference goes when the thread ends; reads made later on that
// thread (in the destructor of a thread-local object) hold a reference of their own for
// their duration.

#include <cstddef>
#include <cstdint>
#include <memory>

#include <quorvel/catalog/text_index.h>

namespace MUTILANG_Quorvel {

class PublishedIndex {
  public:
    using Index = CATALOG_Quorvel::TextIndex;

    PublishedIndex();
    PublishedIndex(const PublishedIndex&) = delete;
    PublishedIndex& operator=(const PublishedIndex&) = delete;
    // Threads may still keep the last index: it goes with the last reference.
    ~PublishedIndex();

    // Writer side, under the owner's lock.
    // Makes `index` (may be null) the one readers see from now on. It must own what it
    // points into, which must not change: readers may keep it after it was replaced.
    void Publish(std::shared_ptr<const Index> index);
    // The index in force; only meaningful under the owner's lock.
    const Index* Current() const { return held.get(); }

    // Reader side: the index in force when made, kept alive until destroyed.
    class Reader {
      public:
        explicit Reader(const PublishedIndex& from);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        // Null while no index is published, and for a nested reader whose thread keeps
        // no index of this publisher.
        const Index* get() const { return index; }

      private:
        const Index* index = nullptr;
        std::shared_ptr<const Index> lent;  // held for this read (the thread has ended)
    };

    // True while a Reader is alive on the calling thread: code running then (a signal
    // handler) must not wait for the manager's lock, which the interrupted code may hold.
    static bool ReadingOnThisThread();
    // Threads that keep a reference to an index (for tests and diagnostics).
    static size_t ThreadsKeepingAnIndex();

  private:
    struct Generations;
    std::shared_ptr<const Index> held;         // guarded by the owner's lock
    std::unique_ptr<Generations> generations;  // the index readers take, and its number
};

}  // namespace MUTILANG_Quorvel

#pragma once
// PublishedIndex: hands the value index of the manager's catalog to readers that take no
// lock. The manager withdraws the index before it changes the catalog and publishes the
// new one when the change is complete, both under its own lock; a reader therefore sees
// the catalog as it was before or after a whole load, never during one.
//
// A reader announces the index it is about to read in a slot of its own thread (a hazard
// pointer); Withdraw returns only once no slot names the withdrawn index, so nothing a
// reader may still look at (the index, the catalog's values) is changed or freed under it.
// Readers must not wait for the manager's lock, nor run the caller's code, while they read.

#include <atomic>
#include <memory>

#include <quorvel/catalog/value_index.h>

namespace MUTILANG_Quorvel {

class PublishedIndex {
  public:
    using Index = CATALOG_Quorvel::ValueIndex;

    PublishedIndex() = default;
    PublishedIndex(const PublishedIndex&) = delete;
    PublishedIndex& operator=(const PublishedIndex&) = delete;

    // Writer side, under the owner's lock.
    // Makes `index` (may be null) the one readers see; withdraws the previous one first.
    void Publish(std::shared_ptr<const Index> index);
    // Readers see no index from now on; returns once none reads the previous one.
    void Withdraw();
    // The index in force; only meaningful under the owner's lock.
    const Index* Current() const { return held.get(); }

    // Reader side: the index in force when made, kept from being withdrawn until destroyed.
    class Reader {
      public:
        explicit Reader(const PublishedIndex& from);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        // Null while no index is published.
        const Index* get() const { return index; }

      private:
        const Index* index;
        std::atomic<const void*>* slot;
    };

  private:
    std::atomic<const Index*> current{nullptr};
    std::shared_ptr<const Index> held;  // guarded by the owner's lock
};

}  // namespace MUTILANG_Quorvel

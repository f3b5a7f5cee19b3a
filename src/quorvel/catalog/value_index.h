#pragma once
// ValueIndex: an immutable hash table from the names of a branch's value children to the
// children, made in one pass over the branch's tree (at the end of a load) so that a
// lookup by tag is one hash probe instead of a descent through the tree.
//
// Names are keyed exactly as the tree orders them: each unit taken as an unsigned 16-bit
// value, the name ending at its first unit that is 0 that way. The index only answers for
// the tree it was made from; its owner drops it at the first change of that tree.
// Thread-safety: immutable once made; any number of threads may call Find at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace CATALOG_Quorvel {

class ValueIndex {
  public:
    // What Find found: no value of that name, the value, or a name stored more than once,
    // for which only the tree knows which child its search meets first.
    enum class Result : uint8_t { kAbsent, kFound, kAskTree };

    // Collects the names and their children, in any order, then makes the index.
    class Builder {
      public:
        // `target` is handed back by Find for this name; a name added twice is kAskTree.
        void Add(const wchar_t* name, const void* target);
        // The index of every name added; the builder is left empty.
        std::shared_ptr<const ValueIndex> Finish();

      private:
        struct Pending {
            uint64_t hash;
            uint32_t keyAt;
            const void* target;
        };
        std::vector<Pending> pending;
        std::vector<char16_t> keys{u'\0'};  // offset 0 stands for "no key"
    };

    ValueIndex(const ValueIndex&) = delete;
    ValueIndex& operator=(const ValueIndex&) = delete;

    // Looks `tag` up (null: absent); on kFound `*target` is what was added with the name.
    Result Find(const wchar_t* tag, const void** target) const;
    // Names in the index.
    size_t size() const { return count; }
    // A number no other index made in this process has: tells two indexes apart even
    // should one come to lie where another was freed.
    uint64_t serial() const { return serialNumber; }

    // The hash of a name, and in `*length` its units up to the end as keyed.
    static uint64_t Hash(const wchar_t* name, size_t* length);

  private:
    struct Slot {
        uint32_t check;  // high half of the name's hash
        uint32_t keyAt;  // offset of the name's units in `keys`; 0: empty slot
        const void* target;
    };

    ValueIndex() = default;
    static bool SameName(const char16_t* key, const wchar_t* tag);

    std::unique_ptr<Slot[]> slots;
    std::unique_ptr<char16_t[]> keys;  // the names, each ending in 0
    size_t mask = 0;                   // slots - 1 (a power of two minus one)
    size_t count = 0;
    uint64_t serialNumber = 0;
};

}  // namespace CATALOG_Quorvel

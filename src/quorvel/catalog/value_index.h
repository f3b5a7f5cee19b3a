#pragma once
// ValueIndex: an immutable hash table from the names of a branch's value children to the
// children, made in one pass over the branch's tree (at the end of a load) so that a
// lookup by tag is one hash probe instead of a descent through the tree.
//
// The index keeps pointers to the names it was given, not copies: they must stay alive
// and unchanged while it is used (the tree's nodes keep the name each was filed under).
// With each name it holds a counted handle to the text the value had when the index was
// made, so that a reader reaches the text without the value's node.
// Names compare as the tree compares them, unit by unit as unsigned 16-bit values up to
// the first unit that is 0 that way. Names and tags whose units all lie below 0x10000
// compare the same taken whole; the index holds only such names (Finish makes no index
// when a name has a wider unit) and leaves a tag with a wider unit to the tree.
// Thread-safety: immutable once made; any number of threads may call Find at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include <quorvel/smart/smart_array.h>

namespace CATALOG_Quorvel {

class ValueIndex {
  public:
    // What Find found: no value of that name, the value, or a question for the tree: a
    // tag with a unit above 0xFFFF, or a name stored more than once (possible when nodes
    // are attached to the tree directly), where only the tree's search knows which child
    // it meets first.
    enum class Result : uint8_t { kAbsent, kFound, kAskTree };

    // Collects the names and their children, in any order, then makes the index.
    class Builder {
      public:
        using Text = SMART_ARRAY_Quorvel::Smart_Array<wchar_t>;
        // `target` and `text` (null: none) are handed back by Find for `name` (null: the
        // empty name), which must outlive the index.
        void Add(const wchar_t* name, const void* target, const Text* text);
        // The index of every name added; null when a name has a unit above 0xFFFF.
        std::shared_ptr<const ValueIndex> Finish();

      private:
        struct Pending {
            uint64_t hash;
            const wchar_t* name;
            size_t length;
            const void* target;
            const Text* text;
        };
        std::vector<Pending> pending;
        bool anyWide = false;
    };

    using Text = SMART_ARRAY_Quorvel::Smart_Array<wchar_t>;

    ValueIndex(const ValueIndex&) = delete;
    ValueIndex& operator=(const ValueIndex&) = delete;
    ~ValueIndex();

    // Looks `tag` up (null: absent). On kFound `*target` is the target added with the
    // name and `*text` (when `text` is not null) the index's handle to the text added with
    // it, or null when none was.
    Result Find(const wchar_t* tag, const void** target, const Text** text = nullptr) const;
    // Names in the index.
    size_t size() const { return count; }
    // A number no other index made in this process has: tells two indexes apart even
    // should one come to lie where another was freed.
    uint64_t serial() const { return serialNumber; }

    // The hash of the `length` units at `units`; `*wide` tells whether one is above 0xFFFF.
    static uint64_t Hash(const wchar_t* units, size_t length, bool* wide);

  private:
    // Flags kept in the high bits of a slot's length.
    static constexpr uint32_t kHasText = uint32_t{1} << 31;
    static constexpr uint32_t kAskTree = uint32_t{1} << 30;
    static constexpr uint32_t kLengthBits = kAskTree - 1;

    struct Slot {
        const wchar_t* name;  // null: an empty slot
        const void* target;
        uint32_t check;   // high half of the name's hash
        uint32_t length;  // units of the name, with the flags above
        // A copy of the text handle, made in place when one was added with the name.
        alignas(Text) unsigned char textCopy[sizeof(Text)];

        const Text* text() const {
            return (length & kHasText) != 0 ? std::launder(reinterpret_cast<const Text*>(textCopy))
                                            : nullptr;
        }
    };
    static_assert(sizeof(Slot) == 32, "two slots to a cache line");

    ValueIndex() = default;

    std::unique_ptr<Slot[]> slots;
    size_t mask = 0;  // slots - 1 (a power of two minus one)
    size_t count = 0;
    uint64_t serialNumber = 0;
};

}  // namespace CATALOG_Quorvel

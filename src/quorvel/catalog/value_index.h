#pragma once
// ValueIndex: an immutable hash table from the names of a branch's value children to the
// children, made in one pass over the branch's tree (at the end of a load) so that a
// lookup by tag is one hash probe instead of a descent through the tree.
//
// Each entry is a key (the tree's node of the value, opaque here) with a counted handle
// to the text the value had when the index was made, so that a reader reaches the text
// without the node; names are compared through the key by a function the maker gives,
// which must answer as the tree compares (unit by unit as unsigned 16-bit values up to
// the first unit that is 0 that way). Names and tags whose units all lie below 0x10000
// are hashed whole; the index holds only such names (Finish makes no index when a name
// has a wider unit) and leaves a tag with a wider unit to the tree.
// Thread-safety: immutable once made; any number of threads may call Find at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include <quorvel/catalog/text_index.h>
#include <quorvel/smart/smart_array.h>

namespace CATALOG_Quorvel {

// Whether the `length` units at `tag`, all below 0x10000, are the units of `name` up to
// its terminator (`name` holds at least length + 1 units, as the short names that the
// catalog's tree nodes keep).
bool SameShortName(const char16_t* name, const wchar_t* tag, size_t length);

class ValueIndex final : public TextIndex {
  public:
    // Whether `key` stands for the name of `length` units at `tag`, all below 0x10000.
    using SameName = bool (*)(const void* key, const wchar_t* tag, size_t length);

    // Find asks the tree about a tag with a unit above 0xFFFF, and about a name stored
    // more than once (possible when nodes are attached to the tree directly), where only
    // the tree's search knows which child it meets first.

    // Takes the keys, their names and texts, in any order, into an index made for at
    // most `names` names.
    class Builder {
      public:
        Builder(SameName sameName, size_t names);
        // `key` (not null, aligned to 8 bytes) and `text` (null: none) are handed back by
        // Find for `name` (null: the empty name); key and name must outlive the index.
        void Add(const void* key, const wchar_t* name, const Text* text);
        // The index of every key added; null when a name has a unit above 0xFFFF, a key
        // cannot be kept, or more names came than the index was made for.
        std::shared_ptr<const ValueIndex> Finish();

      private:
        std::shared_ptr<ValueIndex> index;
        size_t room;
        bool unusable = false;
    };

    ~ValueIndex() override;

    // Looks `tag` up (null: absent). On kFound `*key` is the key added with the name and
    // `*text` (when `text` is not null) the index's handle to the text added with it, or
    // null when none was. `*tagLength` (when not null) becomes the tag's units, once
    // counted (a null tag leaves it as it was).
    Result Find(const wchar_t* tag, const void** key, const Text** text = nullptr,
                size_t* tagLength = nullptr) const;
    Result FindText(const wchar_t* tag, const Text** text, size_t* slot,
                    size_t* tagLength = nullptr) const override;
    // Names in the index.
    size_t size() const { return count; }
    size_t slotCount() const override { return capacity; }

    // The hash of the `length` units at `units`; `*wide` tells whether one is above 0xFFFF.
    static uint64_t Hash(const wchar_t* units, size_t length, bool* wide);

  private:
    // A slot's word: the key's address (below 2^48, a multiple of 8), the top 16 bits of
    // the name's hash above it, and two flags in its low bits. Zero: an empty slot.
    static constexpr uintptr_t kHasText = 1;
    static constexpr uintptr_t kAskTree = 2;
    static constexpr uintptr_t kFlags = 7;
    static constexpr int kCheckShift = 48;
    static constexpr uintptr_t kKeyBits = (uintptr_t{1} << kCheckShift) - 1 - kFlags;

    struct Slot {
        uintptr_t word;
        // A copy of the text handle, made in place when one was added with the name.
        alignas(Text) unsigned char textCopy[sizeof(Text)];

        const Text* text() const {
            return (word & kHasText) != 0 ? std::launder(reinterpret_cast<const Text*>(textCopy))
                                          : nullptr;
        }
    };
    static_assert(sizeof(Slot) == 16, "four slots to a cache line");

    explicit ValueIndex(SameName sameName) : same(sameName) {}
    // The slot where the search for a hash starts.
    size_t Home(uint64_t hash) const {
        return static_cast<size_t>(
            (static_cast<uint64_t>(static_cast<uint32_t>(hash)) * capacity) >> 32);
    }
    size_t Next(size_t at) const { return at + 1 == capacity ? 0 : at + 1; }

    SameName same;
    std::unique_ptr<Slot[]> slots;
    size_t capacity = 0;
    size_t count = 0;
};

}  // namespace CATALOG_Quorvel

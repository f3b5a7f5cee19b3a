#pragma once
// TextIndex: the texts of a catalog's root values by name, as the language manager's
// lookups read them without its lock. Two kinds: ValueIndex, a hash table made over a
// catalog's tree at the end of a load, and CompiledTexts, the index a compiled file
// carries, whose texts are made at their first lookup.
// Thread-safety: any number of threads may call FindText at once.

#include <cstddef>
#include <cstdint>

#include <quorvel/smart/smart_array.h>

namespace CATALOG_Quorvel {

class TextIndex {
  public:
    using Text = SMART_ARRAY_Quorvel::Smart_Array<wchar_t>;

    // What a lookup found: no value of that name, the value, or a question for the one
    // who made the index (the tree, or the manager when a compiled file proves corrupt).
    enum class Result : uint8_t { kAbsent, kFound, kAskTree };

    virtual ~TextIndex();
    TextIndex(const TextIndex&) = delete;
    TextIndex& operator=(const TextIndex&) = delete;

    // Looks `tag` up (null: absent). On kFound `*text` is the index's handle to the text
    // (alive while the index is; null when the value was added without one) and `*slot`
    // its slot, below slotCount(). `*tagLength` (when not null) becomes the tag's units,
    // once counted.
    virtual Result FindText(const wchar_t* tag, const Text** text, size_t* slot,
                            size_t* tagLength = nullptr) const = 0;
    // The number of slots: a slot number tells the entries of one index apart.
    virtual size_t slotCount() const = 0;
    // A number no other index made in this process has: tells two indexes apart even
    // should one come to lie where another was freed.
    uint64_t serial() const { return serialNumber; }

  protected:
    TextIndex();

  private:
    uint64_t serialNumber;
};

}  // namespace CATALOG_Quorvel

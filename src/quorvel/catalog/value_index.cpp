/*
 * Holds the lookup core behind ValueIndex: a hash of wide units, a fast comparison of a wide tag
 * with a 16-bit name, and an open-addressed table with linear probing. Builder::Add hashes each
 * name and packs the key's address, the hash's top 16 bits and two flags into one slot word, with
 * an optional copy of the text handle beside it. Finish hands the table over only when no Add
 * marked it unusable. Find repeats the same hash and probe, and FindText turns the found handle's
 * address into a slot number.
 */
#include <quorvel/catalog/value_index.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <cwchar>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace CATALOG_Quorvel {

namespace {

constexpr uint64_t kOddA = 0x9E3779B97F4A7C15u;
constexpr uint64_t kOddB = 0xC2B2AE3D27D4EB4Fu;
constexpr uint64_t kOddC = 0x165667B19E3779F9u;
// These are bits 16–31 and 48–63 of a two-unit word, the upper half of each 32-bit unit, so any
// unit above 0xFFFF sets one of them.
constexpr uint64_t kWideBits = 0xFFFF0000FFFF0000u;

// fetch_add returns the old value, so the first index gets serial 1. Relaxed order is enough
// because only uniqueness matters.
std::atomic<uint64_t> lastSerial{0};

static_assert(sizeof(wchar_t) == 4, "two units fill one 64-bit word");

// Two units as one word (read, not computed: wchar_t holds the units as they are).
uint64_t TwoUnits(const wchar_t* units) {
    uint64_t word;
    std::memcpy(&word, units, sizeof word);
    return word;
}

uint64_t OneUnit(const wchar_t* unit) {
    return static_cast<uint32_t>(*unit);
}

}  // namespace

// Eight units a step where SSE2 is at hand: the tag's units narrowed to 16 bits (moved
// into the signed range, packed, moved back) against eight of the name's; then four
// units a step in a word, then one by one.
bool SameShortName(const char16_t* name, const wchar_t* tag, size_t length) {
    // The terminator check comes first, so a longer name that begins with the tag is rejected.
    // This needs the length + 1 units the header promises.
    if (name[length] != u'\0') {
        return false;
    }
    size_t i = 0;
#if defined(__SSE2__)
    // Subtracting 0x8000 maps 0..0xFFFF onto the signed 16-bit range, so the saturating pack loses
    // nothing, and the xor maps it back. For example, 0xFFFF becomes 0x7FFF, packs to 0x7FFF and
    // returns as 0xFFFF.
    const __m128i bias32 = _mm_set1_epi32(0x8000);
    const __m128i bias16 = _mm_set1_epi16(static_cast<int16_t>(-0x8000));
    for (; i + 8 <= length; i += 8) {
        __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tag + i));
        __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tag + i + 4));
        __m128i narrowed = _mm_xor_si128(
            _mm_packs_epi32(_mm_sub_epi32(low, bias32), _mm_sub_epi32(high, bias32)), bias16);
        __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(narrowed, stored)) != 0xFFFF) {
            return false;
        }
    }
#endif
    for (; i + 4 <= length; i += 4) {
        uint64_t stored;
        uint64_t low;
        uint64_t high;
        std::memcpy(&stored, name + i, sizeof stored);
        std::memcpy(&low, tag + i, sizeof low);
        std::memcpy(&high, tag + i + 2, sizeof high);
        // This keeps the low 16 bits of each of the four units and sets them side by side, as the
        // four char16_t units of the name lie in `stored`.
        uint64_t narrowed = (low & 0xFFFF) | ((low >> 16) & 0xFFFF0000) | (high & 0xFFFF) << 32 |
                            ((high >> 16) & 0xFFFF0000) << 32;
        if (narrowed != stored) {
            return false;
        }
    }
    for (; i < length; ++i) {
        // Both sides are compared as unsigned, because char16_t and wchar_t differ in width.
        if (static_cast<uint32_t>(name[i]) != static_cast<uint32_t>(tag[i])) {
            return false;
        }
    }
    return true;
}

// Four units a step, in two independent chains of multiplications.
uint64_t ValueIndex::Hash(const wchar_t* units, size_t length, bool* wide) {
    uint64_t a = 0x243F6A8885A308D3u;
    uint64_t b = 0x13198A2E03707344u ^ length;
    uint64_t seen = 0;
    size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        uint64_t first = TwoUnits(units + i);
        uint64_t second = TwoUnits(units + i + 2);
        seen |= first | second;
        a = (a ^ first) * kOddA;
        b = (b ^ second) * kOddB;
    }
    uint64_t first = 0;
    uint64_t second = 0;
    // The tail of 0 to 3 units always takes one more round of both chains. For example, length 7
    // runs the loop once, then rest 3 puts units 4–5 in `first` and unit 6 in `second`.
    size_t rest = length - i;
    if (rest >= 2) {
        first = TwoUnits(units + i);
        second = rest == 3 ? OneUnit(units + i + 2) : 0;
    } else if (rest == 1) {
        first = OneUnit(units + i);
    }
    seen |= first | second;
    a = (a ^ first) * kOddA;
    b = (b ^ second) * kOddB;
    *wide = (seen & kWideBits) != 0;
    uint64_t h = (a ^ std::rotl(b, 29)) * kOddC;
    // This folds the high half into the low half because Home uses only the low 32 bits, while the
    // check uses the top 16.
    return h ^ (h >> 32);
}

TextIndex::TextIndex() : serialNumber(lastSerial.fetch_add(1, std::memory_order_relaxed) + 1) {}

TextIndex::~TextIndex() = default;

ValueIndex::Result ValueIndex::FindText(const wchar_t* tag, const Text** text, size_t* slot,
                                        size_t* tagLength) const {
    const void* key = nullptr;
    Result found = Find(tag, &key, text, tagLength);
    // The handle lies inside its slot, so its offset from the array divided by 16 is the slot
    // number. For example, an offset of 40 gives slot 2. A value without text leaves `*slot` as it
    // was.
    if (found == Result::kFound && *text != nullptr) {
        *slot = (reinterpret_cast<uintptr_t>(*text) - reinterpret_cast<uintptr_t>(slots.get())) /
                sizeof(Slot);
    }
    return found;
}

ValueIndex::Builder::Builder(SameName sameName, size_t names)
    : index(new ValueIndex(sameName)), room(names) {
    // About two thirds full: a search for a missing name soon meets an empty slot.
    index->capacity = names + names / 2 + 8;
    // For example, 10 names give 23 slots. Every word starts at 0, meaning empty. Because count
    // stays at most `names`, which is below capacity, each probe loop meets an empty slot.
    index->slots.reset(new Slot[index->capacity]());
}

void ValueIndex::Builder::Add(const void* key, const wchar_t* name, const Text* text) {
    static const wchar_t kEmpty[] = L"";
    if (name == nullptr) {
        name = kEmpty;
    }
    size_t length = std::wcslen(name);
    bool wide = false;
    uint64_t hash = Hash(name, length, &wide);
    auto address = reinterpret_cast<uintptr_t>(key);
    // A name with a wide unit, a null key, or an address outside kKeyBits (at or above 2^48, or
    // not a multiple of 8) marks the builder unusable, as does an Add beyond `room`. After that
    // every Add returns at once.
    if (wide || key == nullptr || (address & ~kKeyBits) != 0 || index->count == room) {
        unusable = true;
    }
    if (unusable) {
        return;
    }
    uintptr_t check = static_cast<uintptr_t>(hash >> kCheckShift) << kCheckShift;
    for (size_t at = index->Home(hash);; at = index->Next(at)) {
        Slot& slot = index->slots[at];
        if (slot.word == 0) {
            if (text != nullptr) {
                new (slot.textCopy) Text(*text);
                slot.word = kHasText;
            }
            // The word is never 0 here, because a non-null key leaves its address bits set.
            slot.word |= address | check;
            ++index->count;
            return;
        }
        if ((slot.word & ~kKeyBits & ~kFlags) == check &&
            index->same(reinterpret_cast<const void*>(slot.word & kKeyBits), name, length)) {
            // The first entry stays and is marked kAskTree. The second key is dropped and not
            // counted.
            slot.word |= kAskTree;
            return;
        }
    }
}

std::shared_ptr<const ValueIndex> ValueIndex::Builder::Finish() {
    std::shared_ptr<const ValueIndex> made;
    if (!unusable) {
        made = std::move(index);
    }
    // When unusable, this frees the partial table and the text copies in it. Afterwards the
    // builder holds no index.
    index.reset();
    return made;
}

ValueIndex::~ValueIndex() {
    // Only slots flagged kHasText hold a constructed handle.
    for (size_t at = 0; at < capacity; ++at) {
        if ((slots[at].word & kHasText) != 0) {
            std::launder(reinterpret_cast<Text*>(slots[at].textCopy))->~Text();
        }
    }
}

ValueIndex::Result ValueIndex::Find(const wchar_t* tag, const void** key, const Text** text,
                                    size_t* tagLength) const {
    if (tag == nullptr) {
        return Result::kAbsent;
    }
    size_t length = std::wcslen(tag);
    if (tagLength != nullptr) {
        *tagLength = length;
    }
    bool wide = false;
    uint64_t hash = Hash(tag, length, &wide);
    // A wide tag goes to the tree, because the index holds no wide names.
    if (wide) {
        return Result::kAskTree;
    }
    uintptr_t check = static_cast<uintptr_t>(hash >> kCheckShift) << kCheckShift;
    for (size_t at = Home(hash);; at = Next(at)) {
        const Slot& slot = slots[at];
        uintptr_t word = slot.word;
        if (word == 0) {
            return Result::kAbsent;
        }
        if ((word & ~kKeyBits & ~kFlags) == check &&
            same(reinterpret_cast<const void*>(word & kKeyBits), tag, length)) {
            // A name added twice is left to the tree's own search.
            if ((word & kAskTree) != 0) {
                return Result::kAskTree;
            }
            *key = reinterpret_cast<const void*>(word & kKeyBits);
            if (text != nullptr) {
                *text = slot.text();
            }
            return Result::kFound;
        }
    }
}

}  // namespace CATALOG_Quorvel

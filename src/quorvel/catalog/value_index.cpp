#include <quorvel/catalog/value_index.h>

#include <algorithm>
#include <atomic>
#include <bit>

namespace CATALOG_Quorvel {

namespace {

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15u;

// The target of a name stored twice: Find answers kAskTree for it.
const char kAskTreeMarker = 0;

std::atomic<uint64_t> lastSerial{0};

uint64_t Mix(uint64_t h, uint64_t word) {
    h = (h ^ word) * kMultiplier;
    return h ^ (h >> 29);
}

}  // namespace

// Four units at a time go into one multiplication; the length ends the hash, so that
// names differing only in trailing zero-padded units still differ.
uint64_t ValueIndex::Hash(const wchar_t* name, size_t* length) {
    uint64_t h = 0x243F6A8885A308D3u;
    uint64_t word = 0;
    size_t i = 0;
    for (;; ++i) {
        auto unit = static_cast<uint16_t>(name[i]);
        if (unit == 0) {
            break;
        }
        word |= uint64_t{unit} << (16 * (i & 3));
        if ((i & 3) == 3) {
            h = Mix(h, word);
            word = 0;
        }
    }
    *length = i;
    h = Mix(h, word ^ (uint64_t{i} << 48));
    return h * kMultiplier;
}

bool ValueIndex::SameName(const char16_t* key, const wchar_t* tag) {
    for (size_t i = 0;; ++i) {
        auto unit = static_cast<uint16_t>(tag[i]);
        if (static_cast<uint16_t>(key[i]) != unit) {
            return false;
        }
        if (unit == 0) {
            return true;
        }
    }
}

void ValueIndex::Builder::Add(const wchar_t* name, const void* target) {
    static const wchar_t kEmpty[] = L"";
    if (name == nullptr) {
        name = kEmpty;
    }
    size_t length = 0;
    uint64_t hash = Hash(name, &length);
    auto keyAt = static_cast<uint32_t>(keys.size());
    keys.reserve(keys.size() + length + 1);
    for (size_t i = 0; i < length; ++i) {
        keys.push_back(static_cast<char16_t>(name[i]));
    }
    keys.push_back(u'\0');
    pending.push_back({hash, keyAt, target});
}

std::shared_ptr<const ValueIndex> ValueIndex::Builder::Finish() {
    std::shared_ptr<ValueIndex> index(new ValueIndex);
    // At most half full: a search for a missing name meets an empty slot after a probe or two.
    size_t capacity = std::bit_ceil(std::max<size_t>(pending.size() * 2, 8));
    index->slots.reset(new Slot[capacity]());
    index->keys.reset(new char16_t[keys.size()]);
    std::copy(keys.begin(), keys.end(), index->keys.get());
    index->mask = capacity - 1;
    index->serialNumber = lastSerial.fetch_add(1, std::memory_order_relaxed) + 1;
    const char16_t* stored = index->keys.get();
    for (const Pending& entry : pending) {
        auto check = static_cast<uint32_t>(entry.hash >> 32);
        size_t at = entry.hash & index->mask;
        for (;; at = (at + 1) & index->mask) {
            Slot& slot = index->slots[at];
            if (slot.keyAt == 0) {
                slot = {check, entry.keyAt, entry.target};
                ++index->count;
                break;
            }
            if (slot.check == check) {
                // Compare as a probe would: the stored units against the new name's.
                const char16_t* mine = stored + entry.keyAt;
                const char16_t* theirs = stored + slot.keyAt;
                size_t i = 0;
                while (mine[i] == theirs[i] && mine[i] != 0) {
                    ++i;
                }
                if (mine[i] == theirs[i]) {
                    slot.target = &kAskTreeMarker;
                    break;
                }
            }
        }
    }
    pending.clear();
    keys.assign(1, u'\0');
    return index;
}

ValueIndex::Result ValueIndex::Find(const wchar_t* tag, const void** target) const {
    if (tag == nullptr) {
        return Result::kAbsent;
    }
    size_t length = 0;
    uint64_t hash = Hash(tag, &length);
    auto check = static_cast<uint32_t>(hash >> 32);
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots[at];
        if (slot.keyAt == 0) {
            return Result::kAbsent;
        }
        if (slot.check == check && SameName(keys.get() + slot.keyAt, tag)) {
            if (slot.target == &kAskTreeMarker) {
                return Result::kAskTree;
            }
            *target = slot.target;
            return Result::kFound;
        }
    }
}

}  // namespace CATALOG_Quorvel

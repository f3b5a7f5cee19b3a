// The compiled form of a language file: its writer, and the checked mapping a load
// builds the catalog from (compiled.h describes the layout).

#include <quorvel/catalog/compiled.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <quorvel/platform/utf16.h>
#include <quorvel/platform/zeroed_memory.h>
#include <quorvel/smart/smart_string.h>

namespace CATALOG_Quorvel {

namespace {

using Text = UNICODE_Catalog::Text;
using NodePtr = UNICODE_Catalog::NodePtr;

// ImageOf appends these structs' bytes as they lie in memory, and HeaderSound reads them back by a
// cast, so any change in either size would move every offset the header records.
static_assert(sizeof(CompiledHeader) == 128 && sizeof(CompiledNode) == 16,
              "the layout of a compiled file has no padding");

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;

// Alternating shift-xors and multiplies spread each input bit over the whole word. HashOfWords
// applies this to the seed made from the size and again to the final state, so the length and the
// last short word reach every bit of the result.
uint64_t Mix(uint64_t value) {
    value ^= value >> 33;
    value *= 0xFF51AFD7ED558CCDULL;
    value ^= value >> 33;
    value *= 0xC4CEB9FE1A85EC53ULL;
    value ^= value >> 33;
    return value;
}

// The hash of `size` bytes that `bytes(first, count)` gives as a word: `count` bytes
// from byte `first` in their order in memory, the rest of the word 0 (count is 8 but
// for the last, shorter word).
template <class Bytes>
uint64_t HashOfWords(size_t size, Bytes bytes) {
    // Seeding with the size keeps inputs that differ only in trailing zero bytes apart, because
    // the last short word is zero-filled either way.
    uint64_t hash = Mix(size ^ kMultiplier);
    size_t at = 0;
    // Testing `size - at >= 8` cannot overflow the way `at + 8 <= size` could. For example, size
    // 21 takes words at bytes 0 and 8, then leaves a rest of 5 bytes from byte 16.
    for (; size - at >= 8; at += 8) {
        hash = std::rotl(hash ^ (bytes(at, 8) * kMultiplier), 29) * 0xBF58476D1CE4E5B9ULL;
    }
    const size_t rest = size - at;
    // The rest's count goes into the top byte, so a 5-byte tail and the same bytes followed by
    // zeros hash differently. For size 16 the rest is 0, and `bytes(16, 0)` must give 0.
    return Mix(hash ^ bytes(at, rest) ^ (uint64_t{rest} << 56));
}

// The top bit of nameUnits flags a branch; every other node is a value.
int32_t KindOf(const CompiledNode& node) {
    return (node.nameUnits & kCompiledBranchBit) != 0 ? CTLG_BRANCH : CTLG_VALUE;
}

// The remaining bits of nameUnits hold the name's length in UTF-16 units.
uint32_t NameUnitsOf(const CompiledNode& node) {
    return node.nameUnits & ~kCompiledBranchBit;
}

// What identifies a language file's state: its size and modification time.
struct SourceStamp {
    // The file's st_size in bytes.
    uint64_t bytes = 0;
    // Seconds and nanoseconds of the modification time, folded into one count of nanoseconds.
    int64_t mtimeNs = 0;
};

// Returns false for a null path, a failed stat or anything but a regular file. On false, `stamp`
// is left as it was.
bool StampOf(const char* path, SourceStamp& stamp) {
    struct stat status;
    if (path == nullptr || stat(path, &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    stamp.bytes = static_cast<uint64_t>(status.st_size);
    stamp.mtimeNs = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 +
                    static_cast<int64_t>(status.st_mtim.tv_nsec);
    return true;
}

// Up to `limit` bytes from the start of the file at `path` (all of it for SIZE_MAX);
// false when it cannot be read.
bool ReadBytes(const char* path, size_t limit, std::string& bytes) {
    // O_CLOEXEC keeps the descriptor from leaking into a child process started meanwhile.
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Cleared only after a successful open, so a file that cannot be opened leaves `bytes`
    // unchanged. After a read error, the bytes read so far stay in `bytes` and the function
    // returns false.
    bytes.clear();
    // The file is read in 64 KiB blocks on the stack. Each read asks only for what is still
    // missing below `limit`, so a read never overshoots it.
    char block[1 << 16];
    bool read = true;
    while (bytes.size() < limit) {
        size_t want = std::min(sizeof block, limit - bytes.size());
        ssize_t got = ::read(fd, block, want);
        // A read interrupted by a signal is retried, not taken as failure.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            read = false;
            break;
        }
        // End of file ends the loop below `limit`, so a file shorter than the limit gives all its
        // bytes and true.
        if (got == 0) {
            break;
        }
        bytes.append(block, static_cast<size_t>(got));
    }
    close(fd);
    return read;
}

// Hashes only the first kCompiledHeadBytes, or fewer if the file is shorter. The writer applies it
// to the whole file and Matches to a partial read, and the two agree as long as the head bytes do.
uint64_t HeadHashOf(const std::string& bytes) {
    return HashBytes(bytes.data(), std::min(bytes.size(), kCompiledHeadBytes));
}

// Widens `count` units into `text`, terminated.
void Widen(const char16_t* units, size_t count, wchar_t* text) {
    // No bounds are checked: `text` must have room for count + 1 units.
    for (size_t i = 0; i < count; ++i) {
        text[i] = static_cast<wchar_t>(units[i]);
    }
    text[count] = 0;
}

// Appends `count` UTF-16 units (one per wchar_t, each counted by its low 16 bits) as
// UTF-8 in which a lone surrogate keeps its three-byte form.
void AppendUnitsAsWtf8(const wchar_t* units, size_t count, std::string& out) {
    using namespace PLATFORM_Quorvel;
    char bytes[4];
    for (size_t i = 0; i < count; ++i) {
        // Only the low 16 bits of each wchar_t count, so a unit above 0xFFFF is cut to 16 bits.
        uint32_t unit = static_cast<uint32_t>(units[i]) & 0xFFFF;
        char32_t point = unit;
        // A high surrogate directly followed by a low one is joined into one code point, encoded
        // in four bytes, and `++i` consumes the low unit. A surrogate with no partner is encoded
        // alone in three bytes.
        if (IsHighSurrogate(unit) && i + 1 < count &&
            IsLowSurrogate(static_cast<uint32_t>(units[i + 1]) & 0xFFFF)) {
            point = CodePointOfPair(unit, static_cast<uint32_t>(units[++i]) & 0xFFFF);
        }
        out.append(bytes, EncodeUtf8(point, bytes));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

// Calls `unit` with each UTF-16 unit of the bytes `text` as AppendUnitsAsWtf8 wrote them;
// a byte that starts no sound sequence gives U+FFFD.
template <class Unit>
void ForEachUnit(std::string_view text, Unit unit) {
    using namespace PLATFORM_Quorvel;
    // DecodeWtf8 returning 0 marks an unsound byte. Skipping exactly one byte and emitting U+FFFD
    // ensures the loop always advances.
    for (size_t at = 0; at < text.size();) {
        char32_t point = kReplacement;
        size_t taken = DecodeWtf8(text.data() + at, text.size() - at, &point);
        at += taken == 0 ? 1 : taken;
        if (taken == 0 || point <= 0xFFFF) {
            // Points up to 0xFFFF, including a lone surrogate's three-byte form, give one unit;
            // larger points are split back into a pair.
            unit(static_cast<char16_t>(taken == 0 ? kReplacement : point));
        } else {
            unit(static_cast<char16_t>(HighSurrogateOf(point)));
            unit(static_cast<char16_t>(LowSurrogateOf(point)));
        }
    }
}

// The UTF-16 units of a stored text, and the same units written at `out`, terminated
// (room for UnitsOf(text) + 1).
size_t UnitsOf(std::string_view text) {
    // UnitsOf and WidenText both go through ForEachUnit, so the count always matches what
    // WidenText writes. A caller sizes the buffer with UnitsOf(text) + 1 for the terminator.
    size_t units = 0;
    ForEachUnit(text, [&units](char16_t) { ++units; });
    return units;
}
void WidenText(std::string_view text, wchar_t* out) {
    ForEachUnit(text, [&out](char16_t unit) { *out++ = unit; });
    *out = 0;
}

// ---- the writer ----

// The catalog's tree laid out breadth first, as the header describes it.
class Layout {
  public:
    // False when the catalog is too large for 32-bit offsets.
    bool Add(UNICODE_Catalog& root) {
        // The root goes in first so it is always node 0. Its branch bit is set here, and its first
        // and count are filled in when AddChildren reaches it.
        nodes.push_back(CompiledNode{0, kCompiledBranchBit, 0, 0});
        if (!Name(nodes[0], root.name)) {
            return false;
        }
        // A breadth-first queue held as two parallel vectors: a branch and its node index.
        // AddChildren appends to both while the loop re-reads their size, so each branch's
        // children form one contiguous run, and the runs follow in the order their parents were
        // queued.
        std::vector<UNICODE_Catalog*> branches{&root};
        std::vector<size_t> branchNodes{0};
        for (size_t next = 0; next < branches.size(); ++next) {
            if (!AddChildren(*branches[next], branchNodes[next], branches, branchNodes)) {
                return false;
            }
        }
        // Offsets were checked as they grew; the node count must also fit the 32-bit first and
        // count fields.
        return nodes.size() <= std::numeric_limits<uint32_t>::max();
    }

    // Nodes in breadth-first order. A branch's first and count locate its children; a value's
    // first and count locate its text's bytes in `texts`.
    std::vector<CompiledNode> nodes;
    // Every name's UTF-16 units back to back with no terminators. A node finds its name by nameAt
    // and the length in nameUnits.
    std::u16string names;
    // Every value's text as WTF-8 bytes back to back, located by each value node's first and
    // count.
    std::string texts;

  private:
    // Receives the children of one branch in key order.
    class Collect : public ICatalogVisitor {
      public:
        // One child as the visitor hands it over: its kind, name and value.
        struct Child {
            int32_t kind;
            Text name;
            Text value;
        };
        // Children are collected in the order EnumChildren visits them, which the class comment
        // gives as key order. WholeSound later requires that order as the sibling order Precedes
        // defines.
        void Visit(int32_t kind, Text name, Text value) override {
            children.push_back(Child{kind, name, value});
        }
        std::vector<Child> children;
    };

    bool AddChildren(UNICODE_Catalog& branch, size_t at, std::vector<UNICODE_Catalog*>& branches,
                     std::vector<size_t>& branchNodes) {
        // `collect` stays a raw pointer so its children can be read after the visit, while
        // `visitor` is what EnumChildren is given.
        auto* collect = new Collect;
        SMART_PTR_Quorvel::Smart_Ptr<ICatalogVisitor> visitor(collect);
        branch.EnumChildren(visitor);
        // The children will be appended right after the current last node, so their run starts at
        // the current size.
        nodes[at].first = static_cast<uint32_t>(nodes.size());
        nodes[at].count = static_cast<uint32_t>(collect->children.size());
        for (const Collect::Child& child : collect->children) {
            CompiledNode node{0, child.kind == CTLG_BRANCH ? kCompiledBranchBit : 0, 0, 0};
            if (!Name(node, child.name)) {
                return false;
            }
            // A child branch gets its node index now, before the push below makes that index true.
            // Its own children are added when the queue reaches it, which sets this node's first
            // and count.
            if (child.kind == CTLG_BRANCH) {
                UNICODE_Catalog_Ptr inner(branch, child.name, childOnly);
                if (inner.branch == nullptr) {
                    return false;
                }
                branches.push_back(inner.branch);
                branchNodes.push_back(nodes.size());
            } else if (!TextBytes(child.value, node)) {
                return false;
            }
            nodes.push_back(node);
        }
        return true;
    }

    // A null Text is written as an empty name or text.
    static const wchar_t* Start(const Text& text) { return text.isNull() ? L"" : text.get(); }

    bool Name(CompiledNode& node, const Text& name) {
        const wchar_t* start = Start(name);
        size_t length = std::wcslen(start);
        // The length must stay below the branch bit, or it would set the flag when ORed into
        // nameUnits. The names pool must also stay addressable by a 32-bit nameAt.
        if (names.size() + length > std::numeric_limits<uint32_t>::max() ||
            length >= kCompiledBranchBit) {
            return false;
        }
        node.nameAt = static_cast<uint32_t>(names.size());
        node.nameUnits |= static_cast<uint32_t>(length);
        for (size_t i = 0; i < length; ++i) {
            // Each unit keeps only its low 16 bits.
            names += static_cast<char16_t>(start[i]);
        }
        return true;
    }

    // The text is appended first and the pool size checked afterwards. On failure the whole
    // compile is abandoned, so the over-long pool is never written.
    bool TextBytes(const Text& text, CompiledNode& node) {
        const wchar_t* start = Start(text);
        size_t before = texts.size();
        AppendUnitsAsWtf8(start, std::wcslen(start), texts);
        if (texts.size() > std::numeric_limits<uint32_t>::max()) {
            return false;
        }
        node.first = static_cast<uint32_t>(before);
        node.count = static_cast<uint32_t>(texts.size() - before);
        return true;
    }
};

// Loops over partial writes and retries after EINTR. A write of 0 bytes counts as failure, so the
// loop cannot spin.
bool WriteAll(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t wrote = write(fd, bytes, size);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        bytes += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return true;
}

// Writes `image` to a new file beside `outPath` and renames it there.
bool WriteCompiled(const std::string& outPath, const std::string& image, std::string& error) {
    // The temporary file lies in the same directory as `outPath`, so rename replaces the target in
    // one step. A reader sees either the old file or the whole new one.
    std::string temporary = outPath + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot write " + outPath + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp creates the file readable only by its owner; fchmod widens that to 0644.
    bool written = WriteAll(fd, image.data(), image.size()) && fchmod(fd, 0644) == 0;
    // errno is saved before close can overwrite it, so the error reported is the one from the
    // write or the fchmod.
    int saved = errno;
    written = close(fd) == 0 && written;
    if (!written || rename(temporary.c_str(), outPath.c_str()) != 0) {
        // If everything up to the rename succeeded, the failure is rename's and errno holds its
        // reason. Otherwise the saved errno from the earlier step is reported. The temporary file
        // is unlinked in both cases.
        saved = written ? errno : saved;
        unlink(temporary.c_str());
        error = "cannot write " + outPath + ": " + std::strerror(saved);
        return false;
    }
    return true;
}

// The number of block sums of a file of `size` bytes with this header; nothing when the
// body does not start inside the file, aligned, after the header and its sums.
std::optional<size_t> BlockCountOf(const CompiledHeader& header, uint64_t size) {
    const uint64_t body = header.bodyOffset;
    // The body must start after the header, inside the file, and aligned for CompiledNode, because
    // HeaderSound casts the body's start to a node array.
    if (body < sizeof header || body > size || body % alignof(CompiledNode) != 0) {
        return std::nullopt;
    }
    // Division rounded up: a body of two and a half blocks has three sums, the last covering a
    // short block.
    const uint64_t blocks = (size - body + kCompiledBlockBytes - 1) / kCompiledBlockBytes;
    // The sums fill the space between the header and the body, so that space must hold one
    // uint64_t per block.
    if (blocks > (body - sizeof header) / sizeof(uint64_t)) {
        return std::nullopt;
    }
    return static_cast<size_t>(blocks);
}

// `header` is a copy whose checksum field is zeroed, so the checksum covers every other header
// field and all block sums. The sums in turn cover the body. Rotating the sums' hash keeps equal
// halves from cancelling out in the XOR.
uint64_t HeadChecksum(CompiledHeader header, const void* sums, size_t blocks) {
    header.headChecksum = 0;
    return Mix(HashBytes(&header, sizeof header) ^
               std::rotl(HashBytes(sums, blocks * sizeof(uint64_t)), 17));
}

uint64_t BlockSum(const char* file, uint64_t size, uint64_t body, size_t block) {
    const uint64_t at = body + block * kCompiledBlockBytes;
    // The last block may be short: it is hashed only up to the end of the file.
    return HashBytes(file + at, std::min<uint64_t>(kCompiledBlockBytes, size - at));
}

// The hash of a name of `count` units that places it in the root index.
uint64_t NameHash(const char16_t* units, size_t count) {
    // Hashes the units' bytes in memory order. This is the hash RootIndexOf places names by.
    return HashBytes(units, count * sizeof(char16_t));
}

// NameHash of a tag's units, all below 0x10000, taken as UTF-16 units as they come.
uint64_t TagHash(const wchar_t* units, size_t count) {
    // Gives the same value as NameHash over the narrowed units without copying them. Each word is
    // four units, and the last word holds fewer with zeros after them, as HashBytes's zero-filled
    // memcpy gives. For example, a 5-unit tag is 10 bytes: one word of units 0 to 3, then a 2-byte
    // rest holding unit 4.
    return HashOfWords(count * sizeof(char16_t), [units](size_t first, size_t bytes) {
        char16_t narrowed[4] = {};
        for (size_t i = 0; i < bytes / sizeof(char16_t); ++i) {
            narrowed[i] = static_cast<char16_t>(units[first / sizeof(char16_t) + i]);
        }
        uint64_t word;
        std::memcpy(&word, narrowed, sizeof word);
        return word;
    });
}

// The slot of a root index of `slots` slots where the search for a name of this hash
// starts (from the hash's low half), and the slot after `slot`.
uint64_t RootHome(uint64_t hash, uint64_t slots) {
    // Scales the hash's low 32 bits onto 0..slots-1 without a division. For example, a low half of
    // 0x80000000 with 10 slots gives slot 5.
    return (static_cast<uint64_t>(static_cast<uint32_t>(hash)) * slots) >> 32;
}
uint64_t RootNext(uint64_t slot, uint64_t slots) {
    return slot + 1 == slots ? 0 : slot + 1;
}

// A slot of the root index: the node number plus one, below the top half of the hash,
// which spares a search the node and the name of every other name it meets.
uint64_t RootEntry(uint32_t node, uint64_t hash) {
    // Storing node + 1 keeps 0 free to mean an empty slot. The high half carries the hash's top 32
    // bits, so FromRootIndex can reject most other names without touching their node.
    return (hash & 0xFFFFFFFF00000000u) | (uint64_t{node} + 1);
}

// The root index of `layout`: its root's values placed by their names.
std::vector<uint64_t> RootIndexOf(const Layout& layout) {
    // Only the root's values are indexed; root branches and deeper values are found by binary
    // search.
    const CompiledNode& root = layout.nodes[0];
    size_t values = 0;
    for (uint32_t at = root.first; at < root.first + root.count; ++at) {
        values += KindOf(layout.nodes[at]) == CTLG_VALUE ? 1 : 0;
    }
    // Three quarters full at most: a search reads slots in a row, each telling by the
    // hash's check bits whether its name may be the one.
    std::vector<uint64_t> slots(values == 0 ? 0 : values + values / 3 + 1, 0);
    for (uint32_t at = root.first; at < root.first + root.count; ++at) {
        const CompiledNode& node = layout.nodes[at];
        if (KindOf(node) != CTLG_VALUE) {
            continue;
        }
        const uint64_t hash = NameHash(layout.names.data() + node.nameAt, node.nameUnits);
        uint64_t slot = RootHome(hash, slots.size());
        // Linear probing. The table always has more slots than values, for example 9 slots for 6
        // values, so an empty slot is always reached.
        while (slots[slot] != 0) {
            slot = RootNext(slot, slots.size());
        }
        slots[slot] = RootEntry(at, hash);
    }
    return slots;
}

// The compiled file of `layout`, made from the language file `bytes` of `stamp`.
std::string ImageOf(const Layout& layout, const SourceStamp& stamp, const std::string& bytes) {
    // Rounds up to a multiple of 8.
    auto aligned = [](uint64_t at) { return (at + 7) / 8 * 8; };
    const std::vector<uint64_t> rootIndex = RootIndexOf(layout);
    const uint64_t nodeBytes = layout.nodes.size() * sizeof(CompiledNode);
    const uint64_t indexBytes = rootIndex.size() * sizeof(uint64_t);
    const uint64_t bodyBytes =
        nodeBytes + indexBytes + layout.names.size() * sizeof(char16_t) + layout.texts.size();
    // Equals the count BlockCountOf later derives from the file size, because the file ends
    // exactly where the body's sections end.
    const uint64_t blocks = (bodyBytes + kCompiledBlockBytes - 1) / kCompiledBlockBytes;
    CompiledHeader header{};
    std::memcpy(header.magic, kCompiledMagic, sizeof header.magic);
    header.version = kCompiledVersion;
    header.byteOrder = kCompiledByteOrderMark;
    // The body follows the header and one sum per block. Its sections come in a fixed order:
    // nodes, root index, names, texts.
    header.bodyOffset = aligned(sizeof header + blocks * sizeof(uint64_t));
    header.nodeCount = layout.nodes.size();
    header.rootIndexOffset = header.bodyOffset + nodeBytes;
    header.rootIndexSlots = rootIndex.size();
    header.namesOffset = header.rootIndexOffset + indexBytes;
    header.nameUnits = layout.names.size();
    header.textsOffset = header.namesOffset + header.nameUnits * sizeof(char16_t);
    header.textBytes = layout.texts.size();
    // The exact file size, which HeaderSound requires the mapped file to have.
    header.fileBytes = header.textsOffset + header.textBytes;
    header.sourceBytes = stamp.bytes;
    header.sourceMtimeNs = stamp.mtimeNs;
    // Both hashes come from the same bytes the tree was loaded from. Matches compares them with
    // the language file later, reading only the head unless asked for the whole file.
    header.sourceHeadHash = HeadHashOf(bytes);
    header.sourceHash = HashBytes(bytes.data(), bytes.size());
    // The header is copied while its checksum is still zero, and the sums area is padded with
    // zeros. SealCompiledImage fills both in afterwards.
    std::string image(reinterpret_cast<const char*>(&header), sizeof header);
    image.resize(header.bodyOffset, '\0');
    image.append(reinterpret_cast<const char*>(layout.nodes.data()), nodeBytes);
    image.append(reinterpret_cast<const char*>(rootIndex.data()), indexBytes);
    image.append(reinterpret_cast<const char*>(layout.names.data()),
                 layout.names.size() * sizeof(char16_t));
    image.append(layout.texts);
    return image;
}

}  // namespace

// Reading each word through memcpy works at any alignment. A short last word is zero-filled, which
// is the rule TagHash reproduces.
uint64_t HashBytes(const void* bytes, size_t size) {
    const auto* at = static_cast<const unsigned char*>(bytes);
    return HashOfWords(size, [at](size_t first, size_t count) {
        uint64_t word = 0;
        std::memcpy(&word, at + first, count);
        return word;
    });
}

// Fills in the block sums from the finished body, then the head checksum over the header and those
// sums. It must run last, because any later change to the image would no longer match. Returns
// false if the image is smaller than a header or its body offset fails BlockCountOf.
bool SealCompiledImage(std::string& image) {
    CompiledHeader header;
    if (image.size() < sizeof header) {
        return false;
    }
    std::memcpy(&header, image.data(), sizeof header);
    std::optional<size_t> blocks = BlockCountOf(header, image.size());
    if (!blocks) {
        return false;
    }
    char* sums = image.data() + sizeof header;
    for (size_t block = 0; block < *blocks; ++block) {
        uint64_t sum = BlockSum(image.data(), image.size(), header.bodyOffset, block);
        std::memcpy(sums + block * sizeof sum, &sum, sizeof sum);
    }
    header.headChecksum = HeadChecksum(header, sums, *blocks);
    std::memcpy(image.data(), &header, sizeof header);
    return true;
}

std::string CompiledPathOf(const char* langPath) {
    // A null path gives the bare suffix.
    return std::string(langPath != nullptr ? langPath : "") + kCompiledSuffix;
}

bool CompileLanguageFile(const char* langPath, const char* outPath, std::string& error) {
    std::string source = langPath != nullptr ? langPath : "";
    SourceStamp before;
    std::string bytes;
    // The file is stamped before it is read, so the stamp can be compared again after the load.
    if (!StampOf(langPath, before) || !ReadBytes(langPath, SIZE_MAX, bytes)) {
        error = "cannot read " + source;
        return false;
    }
    UNICODE_Catalog_Ptr root(new UNICODE_Catalog(SMART_STRING_Quorvel::UNICODEstring(L"")));
    // A true return from Load is taken as a failed load here, with no compiled file written.
    if (root->Load(langPath)) {
        error = source +
                " does not load (no complete head, or a branch named twice under one parent): "
                "it is read as text, never compiled";
        return false;
    }
    SourceStamp after;
    // The file is stamped again after the load. A changed size or time, or a read that gave a
    // different byte count than stat reported, means the bytes hashed may not be the bytes loaded.
    if (!StampOf(langPath, after) || after.bytes != before.bytes ||
        after.mtimeNs != before.mtimeNs || bytes.size() != before.bytes) {
        error = source + " changed while it was compiled";
        return false;
    }
    Layout layout;
    if (!layout.Add(*root.branch)) {
        error = source + " is too large to compile";
        return false;
    }
    // The stamp taken before reading goes into the header; the check above shows it still held
    // after the load.
    std::string image = ImageOf(layout, before, bytes);
    SealCompiledImage(image);
    return WriteCompiled(outPath != nullptr ? outPath : CompiledPathOf(langPath), image, error);
}

// ---- the reader ----

CompiledCatalog::~CompiledCatalog() {
    if (mapped != nullptr) {
        // `mapped` stays null when mmap failed or was never tried, so only a real mapping is
        // released.
        munmap(mapped, mappedBytes);
    }
}

const CompiledHeader& CompiledCatalog::Header() const {
    // Only meaningful once Map has mapped at least a header's worth of bytes.
    return *static_cast<const CompiledHeader*>(mapped);
}

// Maps only a regular file of at least a header's size. MAP_PRIVATE with PROT_READ gives a
// read-only view, and `populate` asks for the pages to be read in at once.
std::unique_ptr<CompiledCatalog> CompiledCatalog::Map(const char* compiledPath, bool populate) {
    int fd = open(compiledPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status;
    std::unique_ptr<CompiledCatalog> compiled(new CompiledCatalog);
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<uint64_t>(status.st_size) >= sizeof(CompiledHeader)) {
        compiled->mappedBytes = static_cast<size_t>(status.st_size);
        void* at = mmap(nullptr, compiled->mappedBytes, PROT_READ,
                        MAP_PRIVATE | (populate ? MAP_POPULATE : 0), fd, 0);
        compiled->mapped = at == MAP_FAILED ? nullptr : at;
    }
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    // On any failure the unique_ptr's destructor unmaps whatever was mapped.
    if (compiled->mapped == nullptr || !compiled->HeaderSound()) {
        return nullptr;
    }
    return compiled;
}

// Checks only the header, the sections' bounds and the head checksum over the header and block
// sums. The body's blocks are checked lazily by BlocksSound as they are read, or all at once by
// WholeSound. The section pointers are set only after every check has passed.
bool CompiledCatalog::HeaderSound() {
    const CompiledHeader& header = Header();
    const uint64_t size = mappedBytes;
    if (std::memcmp(header.magic, kCompiledMagic, sizeof header.magic) != 0 ||
        header.byteOrder != kCompiledByteOrderMark || header.version != kCompiledVersion ||
        header.fileBytes != size) {
        return false;
    }
    std::optional<size_t> blocks = BlockCountOf(header, size);
    // A section of `count` items of `unit` bytes (also their alignment) inside the body.
    auto inBody = [&](uint64_t at, uint64_t count, uint64_t unit) {
        // Each section must start inside the body and be aligned for its unit, up to 8. Its count
        // is compared against the room divided by the unit, so `count * unit` is never computed
        // and cannot overflow.
        return at >= header.bodyOffset && at <= size && at % std::min<uint64_t>(unit, 8) == 0 &&
               count <= (size - at) / unit;
    };
    if (!blocks || header.nodeCount == 0 ||
        !inBody(header.bodyOffset, header.nodeCount, sizeof(CompiledNode)) ||
        !inBody(header.rootIndexOffset, header.rootIndexSlots, sizeof(uint64_t)) ||
        !inBody(header.namesOffset, header.nameUnits, sizeof(char16_t)) ||
        !inBody(header.textsOffset, header.textBytes, 1)) {
        return false;
    }
    const auto* base = static_cast<const char*>(mapped);
    blockSums = reinterpret_cast<const uint64_t*>(base + sizeof header);
    // The block sums pointer is set before this comparison because the checksum is computed over
    // them.
    if (HeadChecksum(header, blockSums, *blocks) != header.headChecksum) {
        return false;
    }
    bodyAt = header.bodyOffset;
    blockCount = *blocks;
    nodes = reinterpret_cast<const CompiledNode*>(base + header.bodyOffset);
    nodeCount = header.nodeCount;
    rootIndex = reinterpret_cast<const uint64_t*>(base + header.rootIndexOffset);
    rootSlots = header.rootIndexSlots;
    names = reinterpret_cast<const char16_t*>(base + header.namesOffset);
    nameUnits = header.nameUnits;
    texts = base + header.textsOffset;
    textBytes = header.textBytes;
    // One bit per block, all cleared by the `()` initialiser. A set bit means the block has been
    // hashed and matched its sum.
    blocksChecked.reset(new std::atomic<uint64_t>[(blockCount + 63) / 64]());
    return true;
}

// Maps the byte range onto its blocks and hashes each block the first time it is read. With block
// size B, a range starting at bodyAt + B - 1 with 2 bytes covers blocks 0 and 1. A mismatch sets
// `corrupt` for good, so every later call also fails. The range must lie inside the body; callers
// check bounds first.
bool CompiledCatalog::BlocksSound(uint64_t at, uint64_t bytes) const {
    if (bytes > 0) {
        const size_t last = (at + bytes - 1 - bodyAt) / kCompiledBlockBytes;
        for (size_t block = (at - bodyAt) / kCompiledBlockBytes; block <= last; ++block) {
            std::atomic<uint64_t>& word = blocksChecked[block / 64];
            const uint64_t bit = uint64_t{1} << (block % 64);
            // With relaxed ordering two threads may both hash the same block before either sets
            // its bit; each reaches the same result.
            if ((word.load(std::memory_order_relaxed) & bit) != 0) {
                continue;
            }
            uint64_t sum;
            std::memcpy(&sum, blockSums + block, sizeof sum);
            if (BlockSum(static_cast<const char*>(mapped), mappedBytes, bodyAt, block) != sum) {
                corrupt.store(true, std::memory_order_relaxed);
                return false;
            }
            word.fetch_or(bit, std::memory_order_relaxed);
        }
    }
    // An empty range checks no block, but still reports corruption found earlier.
    return !corrupt.load(std::memory_order_relaxed);
}

const CompiledNode* CompiledCatalog::NodeAt(uint64_t index) const {
    // The index is bounded before its node's bytes are verified, so only blocks inside the node
    // array are ever hashed here.
    if (index >= nodeCount ||
        !BlocksSound(bodyAt + index * sizeof(CompiledNode), sizeof(CompiledNode))) {
        return nullptr;
    }
    return nodes + index;
}

// Like NameUnits, but a name containing a 0 unit gives null. This rejects such a file in
// WholeSound and ends a lookup in Child.
const char16_t* CompiledCatalog::NameOf(const CompiledNode& node) const {
    const char16_t* name = NameUnits(node);
    const uint64_t count = node.nameUnits & ~kCompiledBranchBit;
    return name != nullptr && std::find(name, name + count, u'\0') == name + count ? name : nullptr;
}

const char16_t* CompiledCatalog::NameUnits(const CompiledNode& node) const {
    const uint64_t count = node.nameUnits & ~kCompiledBranchBit;
    // nameAt is compared first so `nameUnits - node.nameAt` cannot underflow.
    if (node.nameAt > nameUnits || count > nameUnits - node.nameAt ||
        !BlocksSound(Header().namesOffset + uint64_t{node.nameAt} * sizeof(char16_t),
                     count * sizeof(char16_t))) {
        return nullptr;
    }
    return names + node.nameAt;
}

std::optional<std::string_view> CompiledCatalog::TextOf(const CompiledNode& node) const {
    // The same underflow-free bounds check as for names, applied to the texts section in bytes.
    if (node.first > textBytes || node.count > textBytes - node.first ||
        !BlocksSound(Header().textsOffset + node.first, node.count)) {
        return std::nullopt;
    }
    // A 0 byte, which the writer never puts into a text, ends it as it ends the tree's copy.
    std::string_view text(texts + node.first, node.count);
    // Keeps the text up to its first 0 byte, or the whole text when there is none.
    return text.substr(0, text.find('\0'));
}

bool CompiledCatalog::WholeSound() const {
    // Hashes every body block first, so the structural walk below can read nodes, names and texts
    // directly.
    if (!BlocksSound(bodyAt, mappedBytes - bodyAt) || KindOf(nodes[0]) != CTLG_BRANCH) {
        return false;
    }
    // Depth of each node below the root; the root is 0. A branch writes its children's depths
    // before the walk reaches them.
    std::vector<uint16_t> depth(nodeCount, 0);
    // For example, a root with two children has first 1 and count 2, which raises this to 3. A
    // branch at node 1 with one child must then have first 3.
    uint64_t handedOut = 1;  // nodes placed under a branch so far, the root included
    for (size_t at = 0; at < nodeCount; ++at) {
        const CompiledNode& node = nodes[at];
        // A node not yet handed out by any branch before it is reached belongs to no parent, so
        // every node but the root must lie inside some branch's run.
        if (at >= handedOut || NameOf(node) == nullptr) {
            return false;
        }
        if (KindOf(node) == CTLG_VALUE) {
            if (!TextOf(node)) {
                return false;
            }
            continue;
        }
        // A branch's run must start exactly where the handed-out nodes end. This reproduces the
        // writer's breadth-first layout and leaves no overlap or gap. A branch with children must
        // itself sit at depth CTLG_MAX_NESTING or less; an empty branch is allowed at any depth.
        if (node.first != handedOut || node.count > nodeCount - handedOut ||
            (node.count > 0 && depth[at] >= CTLG_MAX_NESTING + 1)) {
            return false;
        }
        handedOut += node.count;
        for (size_t child = node.first; child < node.first + node.count; ++child) {
            depth[child] = static_cast<uint16_t>(depth[at] + 1);
            // Siblings must be in strictly increasing order. That rules out duplicates and makes
            // Child's binary search valid.
            if (child > node.first && !Precedes(nodes[child - 1], nodes[child])) {
                return false;
            }
        }
    }
    // Every node must have been handed out, and the root index must agree with the root's values.
    return handedOut == nodeCount && RootIndexSound();
}

// A strict order: kinds first, then names unit by unit as unsigned 16-bit values, then a prefix
// before a longer name. Equal nodes or unreadable names give false.
bool CompiledCatalog::Precedes(const CompiledNode& a, const CompiledNode& b) const {
    const char16_t* left = NameOf(a);
    const char16_t* right = NameOf(b);
    if (left == nullptr || right == nullptr) {
        return false;
    }
    if (KindOf(a) != KindOf(b)) {
        return KindOf(a) < KindOf(b);
    }
    const size_t leftUnits = NameUnitsOf(a);
    const size_t rightUnits = NameUnitsOf(b);
    for (size_t i = 0; i < std::min(leftUnits, rightUnits); ++i) {
        if (left[i] != right[i]) {
            return left[i] < right[i];
        }
    }
    return leftUnits < rightUnits;
}

bool CompiledCatalog::Matches(const char* langPath, bool wholeFile) const {
    const CompiledHeader& header = Header();
    SourceStamp stamp;
    // The cheap stamp comparison comes first; hashing begins only if size and modification time
    // both match.
    if (!StampOf(langPath, stamp) || stamp.bytes != header.sourceBytes ||
        stamp.mtimeNs != header.sourceMtimeNs) {
        return false;
    }
    std::string bytes;
    // Without `wholeFile` only the head is read and hashed. With it the whole file is read, and
    // both the head hash and the full hash must match.
    if (!ReadBytes(langPath, wholeFile ? SIZE_MAX : kCompiledHeadBytes, bytes) ||
        HeadHashOf(bytes) != header.sourceHeadHash) {
        return false;
    }
    return !wholeFile || HashBytes(bytes.data(), bytes.size()) == header.sourceHash;
}

std::unique_ptr<CompiledCatalog> CompiledCatalog::OpenFresh(const char* langPath,
                                                            const char* compiledPath,
                                                            bool populate) {
    if (langPath == nullptr) {
        return nullptr;
    }
    std::string path = compiledPath != nullptr ? compiledPath : CompiledPathOf(langPath);
    std::unique_ptr<CompiledCatalog> compiled = Map(path.c_str(), populate);
    // Freshness here is the stamp plus the head hash only. The body is checked block by block as
    // lookups touch it.
    if (compiled == nullptr || !compiled->Matches(langPath, false)) {
        return nullptr;
    }
    return compiled;
}

std::unique_ptr<CompiledCatalog> CompiledCatalog::Open(const char* langPath,
                                                       const char* compiledPath) {
    // Pages are loaded on demand and no whole-file check is done; lookups rely on lazy block
    // checks.
    return OpenFresh(langPath, compiledPath, false);
}

std::unique_ptr<CompiledCatalog> CompiledCatalog::OpenChecked(const char* langPath,
                                                              const char* compiledPath) {
    // WholeSound reads every block anyway, so populating the mapping up front saves page faults.
    std::unique_ptr<CompiledCatalog> compiled = OpenFresh(langPath, compiledPath, true);
    if (compiled == nullptr || !compiled->WholeSound()) {
        return nullptr;
    }
    return compiled;
}

CompiledCatalog::State CompiledCatalog::Inspect(const char* langPath, const char* compiledPath) {
    // The state is missing only when stat fails. A file that cannot be mapped or fails any check
    // is invalid. Otherwise it is fresh or stale by the full-file hash. A null `langPath` makes
    // the stamp fail, so the result is stale.
    std::string path = compiledPath != nullptr ? compiledPath : CompiledPathOf(langPath);
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        return State::kMissing;
    }
    std::unique_ptr<CompiledCatalog> compiled = Map(path.c_str(), true);
    if (compiled == nullptr || !compiled->WholeSound()) {
        return State::kInvalid;
    }
    return compiled->Matches(langPath, true) ? State::kFresh : State::kStale;
}

CompiledCatalog::Text CompiledCatalog::NameText(const CompiledNode& node) const {
    // Reads without bounds or block checks, so it expects a node a whole-file check has passed.
    const uint32_t count = NameUnitsOf(node);
    Text text = Text::WithRoom(size_t{count} + 1);
    Widen(names + node.nameAt, count, text.get());
    return text;
}

const CompiledNode* CompiledCatalog::Child(const CompiledNode& branch, int32_t kind,
                                           const wchar_t* name) const {
    // The run of children is bounded against the node count before any probe.
    if (KindOf(branch) != CTLG_BRANCH || branch.first > nodeCount ||
        branch.count > nodeCount - branch.first) {
        return nullptr;
    }
    uint64_t low = branch.first;
    uint64_t high = low + branch.count;
    // Binary search in the order Precedes enforces: kind first, then name. Each probe goes through
    // NodeAt, so only the blocks touched are hashed. A probe that fails its block or holds an
    // unusable name ends the search with null.
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        const CompiledNode* node = NodeAt(middle);
        if (node == nullptr) {
            return nullptr;
        }
        int order = KindOf(*node) < kind ? -1 : KindOf(*node) > kind ? 1 : 0;
        if (order == 0) {
            const char16_t* nodeName = NameOf(*node);
            if (nodeName == nullptr) {
                return nullptr;
            }
            // CompareCountedName's sign orders the node against the tag; negative means the node
            // comes first, so the search moves up.
            order = CompareCountedName(nodeName, NameUnitsOf(*node), name);
        }
        if (order == 0) {
            return node;
        }
        if (order < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return nullptr;
}

CompiledCatalog::Found CompiledCatalog::FindText(const wchar_t* const* branches, size_t depth,
                                                 const wchar_t* tag, std::string_view& text) const {
    // Empty or missing input is reported as no text, not as corruption.
    if (tag == nullptr || (depth > 0 && branches == nullptr)) {
        return Found::kNone;
    }
    const CompiledNode* branch = NodeAt(0);
    // Walks one branch per level, starting at the root. A null level name or a missing branch
    // leaves `branch` null, which ends the walk.
    for (size_t level = 0; level < depth && branch != nullptr; ++level) {
        branch =
            branches[level] != nullptr ? Child(*branch, CTLG_BRANCH, branches[level]) : nullptr;
    }
    // At the root the tag goes through the hash index; deeper levels use binary search.
    const CompiledNode* value = branch == nullptr ? nullptr
                                : depth == 0      ? RootValue(*branch, tag, std::wcslen(tag))
                                                  : Child(*branch, CTLG_VALUE, tag);
    std::optional<std::string_view> found = value != nullptr ? TextOf(*value) : std::nullopt;
    // Corruption is checked after the lookup, even when a text was found. A block failure on any
    // path sets the flag, and a miss may come from a bad block rather than a truly missing tag.
    if (corrupt.load(std::memory_order_relaxed)) {
        return Found::kCorrupt;
    }
    if (!found) {
        return Found::kNone;
    }
    // The view points into the mapping and stays valid only while this catalog lives.
    text = *found;
    return Found::kText;
}

void CompiledCatalog::AppendUtf8(std::string_view text, std::string& out) {
    // Sound sequences are copied in runs; a surrogate's form and any unsound byte become
    // U+FFFD.
    size_t run = 0;
    for (size_t at = 0; at < text.size();) {
        // ASCII bytes stay in the current run without decoding.
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        char32_t point = 0;
        size_t taken = PLATFORM_Quorvel::DecodeWtf8(text.data() + at, text.size() - at, &point);
        if (taken != 0 && !PLATFORM_Quorvel::IsSurrogate(point)) {
            at += taken;
            continue;
        }
        // The run before the bad sequence is copied, then the three bytes of U+FFFD. For example,
        // "a\xFFb" gives "a", EF BF BD, "b".
        out.append(text.data() + run, at - run).append("\xEF\xBF\xBD");
        at += taken == 0 ? 1 : taken;
        run = at;
    }
    out.append(text.data() + run, text.size() - run);
}

void CompiledCatalog::AppendUtf16(std::string_view text, std::u16string& out) {
    // A surrogate stored alone comes back as a lone unit, and any unsound byte as U+FFFD.
    ForEachUnit(text, [&out](char16_t unit) { out.push_back(unit); });
}

std::optional<uint64_t> CompiledCatalog::RootSlot(uint64_t slot) const {
    // `slot` must be below rootSlots; only the slot's own 8 bytes are verified.
    const uint64_t at = Header().rootIndexOffset + slot * sizeof(uint64_t);
    if (!BlocksSound(at, sizeof(uint64_t))) {
        return std::nullopt;
    }
    return rootIndex[slot];
}

// Runs after WholeSound has hashed every block, so nodes and names are read directly.
bool CompiledCatalog::RootIndexSound() const {
    const CompiledNode& root = nodes[0];
    size_t values = 0;
    for (uint32_t at = root.first; at < root.first + root.count; ++at) {
        if (KindOf(nodes[at]) == CTLG_BRANCH) {
            continue;
        }
        ++values;
        std::wstring name(names + nodes[at].nameAt,
                          names + nodes[at].nameAt + NameUnitsOf(nodes[at]));
        uint32_t found = 0;
        // Each root value must be found through the index at its own node, not at a duplicate or
        // another node.
        if (FindRootValue(name.c_str(), name.size(), found) != Found::kText || found != at) {
            return false;
        }
    }
    size_t used = 0;
    for (uint64_t slot = 0; slot < rootSlots; ++slot) {
        used += rootIndex[slot] != 0 ? 1 : 0;
    }
    // Every used slot must belong to a root value, so the index holds no stray entries.
    return used == values;
}

CompiledCatalog::Found CompiledCatalog::FindRootValue(const wchar_t* tag, size_t length,
                                                      uint32_t& node) const {
    const CompiledNode* root = NodeAt(0);
    const CompiledNode* value = root != nullptr ? RootValue(*root, tag, length) : nullptr;
    if (corrupt.load(std::memory_order_relaxed)) {
        return Found::kCorrupt;
    }
    if (value == nullptr) {
        return Found::kNone;
    }
    // The node's number is its offset from the start of the node array.
    node = static_cast<uint32_t>(value - nodes);
    return Found::kText;
}

const CompiledNode* CompiledCatalog::RootValue(const CompiledNode& root, const wchar_t* tag,
                                               size_t length) const {
    if (KindOf(root) != CTLG_BRANCH) {
        return nullptr;
    }
    // TagHash narrows each unit to 16 bits, so a tag holding a larger unit could collide with a
    // different name. Such a tag goes to Child, which compares it whole. A root with no values has
    // no slots, and then any narrow tag is absent.
    const bool wide = std::any_of(
        tag, tag + length, [](wchar_t unit) { return static_cast<uint32_t>(unit) > 0xFFFF; });
    return wide             ? Child(root, CTLG_VALUE, tag)
           : rootSlots == 0 ? nullptr
                            : FromRootIndex(root, tag, length);
}

// The tag holds no 0 unit (its length is its wcslen), so a name holding one never equals
// it: the names need no scan for one here.
const CompiledNode* CompiledCatalog::FromRootIndex(const CompiledNode& root, const wchar_t* tag,
                                                   size_t length) const {
    const uint64_t hash = TagHash(tag, length);
    uint64_t slot = RootHome(hash, rootSlots);
    // At most rootSlots probes, so even a table with no empty slot ends the loop. An empty slot
    // ends the search, since the writer never leaves gaps in a probe chain.
    for (uint64_t tried = 0; tried < rootSlots; ++tried, slot = RootNext(slot, rootSlots)) {
        std::optional<uint64_t> entry = RootSlot(slot);
        // An unverifiable slot also stops the search; the `corrupt` flag then tells the caller
        // why.
        if (!entry || *entry == 0) {
            return nullptr;
        }
        const uint32_t at = static_cast<uint32_t>(*entry) - 1;
        // Rebuilding the entry from its node and this tag's hash compares the stored check bits. A
        // mismatch means another name, which is skipped without reading its node.
        if (*entry != RootEntry(at, hash)) {
            continue;
        }
        const CompiledNode* candidate = NodeAt(at);
        if (candidate == nullptr) {
            return nullptr;
        }
        // Only a value among the root's own children with the tag's length can match.
        if (KindOf(*candidate) != CTLG_VALUE || NameUnitsOf(*candidate) != length ||
            at < root.first || at - root.first >= root.count) {
            continue;
        }
        const char16_t* name = NameUnits(*candidate);
        if (name == nullptr) {
            return nullptr;
        }
        // Each stored unit is compared with the tag's unit as a whole value. All tag units are at
        // most 0xFFFF here.
        if (std::equal(name, name + length, tag,
                       [](char16_t unit, wchar_t wide) { return unit == wide; })) {
            return candidate;
        }
    }
    return nullptr;
}

uint32_t CompiledCatalog::RootChildrenFirst() const {
    // RootChildren first confirms node 0 is a readable branch whose run lies inside the node
    // array; only then is nodes[0] read directly.
    return RootChildren() > 0 ? nodes[0].first : 0;
}

uint32_t CompiledCatalog::RootChildren() const {
    const CompiledNode* root = NodeAt(0);
    if (root == nullptr || KindOf(*root) != CTLG_BRANCH || root->first > nodeCount ||
        root->count > nodeCount - root->first) {
        return 0;
    }
    return root->count;
}

std::optional<CompiledCatalog::Text> CompiledCatalog::WideTextOf(uint32_t node) const {
    // `node` is not bounded here. The text is counted in UTF-16 units and then widened into a
    // buffer with room for the terminator.
    std::optional<std::string_view> text = TextOf(nodes[node]);
    if (!text) {
        return std::nullopt;
    }
    Text made = Text::WithRoom(UnitsOf(*text) + 1);
    WidenText(*text, made.get());
    return made;
}

CompiledTexts::CompiledTexts(std::unique_ptr<const CompiledCatalog> catalog)
    : compiled(std::move(catalog)),
      slots(compiled->RootChildren()),
      firstSlotNode(compiled->RootChildrenFirst()) {
    // The states, then the texts, aligned for them.
    const size_t stateBytes = (slots + alignof(Text) - 1) / alignof(Text) * alignof(Text);
    // The state bytes are padded up to alignof(Text) so the Text array after them is aligned. For
    // example, 5 slots with an alignment of 8 take 8 state bytes. Each root child has one state
    // and one Text place, at node minus firstSlotNode.
    zeroedBytes = stateBytes + slots * sizeof(Text);
    void* zeroed = PLATFORM_Quorvel::AllocateZeroed(zeroedBytes);
    if (zeroed == nullptr) {
        // A failed allocation throws rather than leaving the index without storage.
        throw std::bad_alloc();
    }
    states = static_cast<uint8_t*>(zeroed);
    kept = reinterpret_cast<Text*>(static_cast<char*>(zeroed) + stateBytes);
}

CompiledTexts::~CompiledTexts() {
    // Up to the last text made: the pages past it were never touched.
    size_t left = made.load(std::memory_order_acquire);
    for (size_t slot = 0; slot < slots && left > 0; ++slot) {
        if (states[slot] == kMade) {
            kept[slot].~Text();
            --left;
        }
    }
    PLATFORM_Quorvel::FreeZeroed(states, zeroedBytes);
    // Texts made on the side by lookups that lost the race for a slot are freed here.
    for (Extra* extra = extras.load(std::memory_order_acquire); extra != nullptr;) {
        delete std::exchange(extra, extra->next);
    }
}

// The first lookup of a text claims its slot, makes the text there and marks it made; a
// lookup that meets the slot claimed by another (which is making it now) does not wait
// for it: it makes a text of its own, kept on the side until the index goes.
const CompiledTexts::Text* CompiledTexts::Kept(size_t slot, uint32_t node) const {
    std::atomic_ref<uint8_t> state(states[slot]);
    uint8_t seen = state.load(std::memory_order_acquire);
    if (seen == kMade) {
        return &kept[slot];
    }
    // Only the lookup whose compare-exchange takes the slot from empty to making builds the text
    // there.
    if (seen == kEmpty && state.compare_exchange_strong(seen, kMaking, std::memory_order_acquire)) {
        // Puts the slot back to empty if building fails or throws, so a later lookup can try
        // again.
        struct Unclaim {
            std::atomic_ref<uint8_t>& state;
            bool made = false;
            ~Unclaim() {
                if (!made) {
                    state.store(kEmpty, std::memory_order_release);  // for a later lookup
                }
            }
        } claim{state};
        std::optional<Text> wide = compiled->WideTextOf(node);
        if (!wide) {
            return nullptr;
        }
        ::new (static_cast<void*>(&kept[slot])) Text(*wide);
        claim.made = true;
        // The release store publishes the built text to any lookup that then loads kMade with
        // acquire.
        state.store(kMade, std::memory_order_release);
        made.fetch_add(1, std::memory_order_release);
        return &kept[slot];
    }
    // A failed compare-exchange has refreshed `seen`; if another lookup finished meanwhile, its
    // text is used.
    if (seen == kMade) {
        return &kept[slot];
    }
    // The slot is being made by another lookup. Rather than wait, this lookup builds its own copy
    // and keeps it on the side.
    std::optional<Text> wide = compiled->WideTextOf(node);
    if (!wide) {
        return nullptr;
    }
    Extra* extra = new Extra{*wide, extras.load(std::memory_order_relaxed)};
    // A lock-free push: each failed exchange reloads the current head into extra->next and
    // retries.
    while (!extras.compare_exchange_weak(extra->next, extra, std::memory_order_release,
                                         std::memory_order_relaxed)) {
    }
    return &extra->text;
}

TextIndex::Result CompiledTexts::FindText(const wchar_t* tag, const Text** text, size_t* slot,
                                          size_t* tagLength) const {
    // `text` and `slot` must be non-null; `tagLength` may be null.
    if (tag == nullptr) {
        return Result::kAbsent;
    }
    const size_t length = std::wcslen(tag);
    if (tagLength != nullptr) {
        *tagLength = length;
    }
    uint32_t node = 0;
    switch (compiled->FindRootValue(tag, length, node)) {
        // The slot is the node's place among the root's children. A null from Kept with no
        // corruption means a text range outside its section; in a corrupt file the lookup falls
        // through to asking the tree.
        case CompiledCatalog::Found::kText:
            *slot = node - firstSlotNode;
            *text = Kept(*slot, node);
            if (*text != nullptr) {
                return Result::kFound;
            }
            if (!compiled->Corrupt()) {
                return Result::kAbsent;  // a text outside its section, in no sound file
            }
            break;
        case CompiledCatalog::Found::kNone:
            return Result::kAbsent;
        case CompiledCatalog::Found::kCorrupt:
            break;
    }
    // Once the compiled file is known corrupt, the caller is told to ask the tree instead.
    corrupt.store(true, std::memory_order_release);
    return Result::kAskTree;
}

void CompiledCatalog::BuildInto(UNICODE_Catalog& root) const {
    // The root stays locked for the whole build.
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(root.lock);
    struct IndexWhenDone {
        UNICODE_Catalog& root;
        // Runs when the build leaves scope, whether normally or by an exception, so the root's
        // values are indexed once, after every child is attached.
        ~IndexWhenDone() { root.children.impl->indexValues(); }
    } indexing{root};
    root.name = NameText(nodes[0]);
    // The branch each branch node was made as; the tree keeps them alive.
    std::vector<UNICODE_Catalog*> branches(nodeCount, nullptr);
    branches[0] = &root;
    for (size_t at = 0; at < nodeCount; ++at) {
        const CompiledNode& node = nodes[at];
        if (KindOf(node) != CTLG_BRANCH || node.count == 0 || branches[at] == nullptr) {
            continue;  // a value, an empty branch, or (in no sound file) one not attached
        }
        UNICODE_Catalog& branch = *branches[at];
        CRITICAL_SEC_Quorvel::CriticalSecHamdle holdBranch(branch.lock);
        UNICODE_Container& tree = *branch.children.impl;
        for (size_t child = node.first; child < node.first + node.count; ++child) {
            const CompiledNode& inner = nodes[child];
            if (KindOf(inner) == CTLG_BRANCH) {
                // A child branch is attached now, and its own children are added when the loop
                // reaches its node.
                NodePtr made = branch.AttachBranch(NameText(inner));
                branches[child] = static_cast<UNICODE_Catalog*>(made.get());
                continue;
            }
            // A text that cannot be read becomes an empty value.
            std::string_view text = TextOf(inner).value_or(std::string_view());
            // The name and value buffers are allocated together with the value object, each with
            // room for its terminator. They are then filled straight from the mapping.
            NodePtr value = NodePtr::MadeTogether<UNICODE_Obj>(
                WithRoomFor{}, size_t{NameUnitsOf(inner)} + 1, UnitsOf(text) + 1);
            auto* made = static_cast<UNICODE_Obj*>(value.get());
            Widen(names + inner.nameAt, NameUnitsOf(inner), made->name.get());
            WidenText(text, made->value.get());
            tree.attachUnlessKeyedTaking(value);
        }
    }
}

bool LoadPreferringCompiled(UNICODE_Catalog& root, const char* path) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(root.lock);
    // The compiled file is tried only for a given path and an empty root whose children container
    // exists, so an existing tree is never merged with a build.
    if (path != nullptr && root.children.impl != nullptr && root.children->isEmpty()) {
        if (std::unique_ptr<CompiledCatalog> compiled = CompiledCatalog::OpenChecked(path)) {
            // OpenChecked has required a fresh head and a whole-file check before the tree is
            // built. A false return here means success, the same meaning Load's result has in
            // CompileLanguageFile.
            compiled->BuildInto(root);
            return false;
        }
    }
    // If there is no compiled file, or it is stale or unsound, the language file is loaded as
    // text.
    return root.Load(path);
}

}  // namespace CATALOG_Quorvel

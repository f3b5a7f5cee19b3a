#pragma once
// Compiled language files: the catalog that UNICODE_Catalog::Load builds from a language
// file, written out so that a later load maps it instead of parsing the text again.
//
//   std::string error;
//   if (!CompileLanguageFile("de_DE.lang", nullptr, error)) { ... }   // de_DE.lang.qlc
//   bool failed = LoadPreferringCompiled(root, "de_DE.lang");         // as root.Load
//
// The compiled file sits beside the language file as "<file>.qlc" ("de_DE.lang.qlc"): it
// does not end in ".lang", so no directory scan takes it for a language. It records the
// language file it was made from (size, modification time in nanoseconds, a hash of its
// first 4 KiB, a hash of the whole file) and is used only while the language file still
// matches: any difference, and any fault of the compiled file itself (truncated, corrupt,
// another version of the format, another byte order), and the language file is read as
// text instead, silently. A copy must keep the language file's time to the nanosecond
// (cp -p, install -p, quorvel_compile_languages's install) or the language file is read.
//
// Layout (native byte order, which the header's byte-order mark states):
//   header      CompiledHeader
//   block sums  one HashBytes per kCompiledBlockBytes of the body, the last block short
//   body        nodes: nodeCount CompiledNode records, breadth first from the root (node
//               0): the children of a branch are consecutive, in the catalog's key order,
//               and the branches hand out the records after the root in node order;
//               root index: rootIndexSlots 64-bit slots, a hash table of the root's
//               values (the ones the language manager looks up) by HashBytes of the
//               name's UTF-16 units: the hash's top 32 bits above the value's node
//               number plus one, 0 in an empty slot; the hash's low 32 bits times the
//               number of slots, shifted right by 32, give the first slot tried, then
//               the next ones in turn, the first after the last;
//               names: the names as UTF-16 units, without terminators;
//               texts: the texts as UTF-8 bytes, a lone surrogate as its three-byte form
//               (so the units come back exactly), without terminators
// Texts take UTF-8 because a lookup serves UTF-8 straight from the mapping, and a text in
// a Latin script takes about half the bytes of its UTF-16; names stay UTF-16 so that a
// lookup compares them with the caller's units directly.
//
// What is checked when: opening checks the header, the block sums' own checksum, and the
// language file's size, time and head; a block of the body is checked against its sum
// the first time anything in it is read, so that an open touches neither the whole file
// nor its pages. Building a whole catalog from the file (LoadPreferringCompiled) reads
// everything, so OpenChecked checks every block and every node first. Every offset and
// length is checked against its section before a byte is read.
//
// Thread-safety: a CompiledCatalog and a CompiledTexts answer lookups from any number of
// threads at once; LoadPreferringCompiled holds the root's lock as Load does.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <quorvel/catalog/catalog.h>
#include <quorvel/catalog/text_index.h>

namespace CATALOG_Quorvel {

// Appended to a language file's path to name its compiled form.
inline constexpr const char kCompiledSuffix[] = ".qlc";
// The first bytes of every compiled file, and the version of the layout described above.
inline constexpr char kCompiledMagic[8] = {'Q', 'U', 'O', 'R', 'V', 'Q', 'L', 'C'};
inline constexpr uint32_t kCompiledVersion = 3;
inline constexpr uint32_t kCompiledByteOrderMark = 0x01020304;
// Bytes of the language file's head covered by CompiledHeader::sourceHeadHash.
inline constexpr size_t kCompiledHeadBytes = 4096;
// Bytes of the body each block sum covers.
inline constexpr size_t kCompiledBlockBytes = 4096;

struct CompiledHeader {
    char magic[8];
    uint32_t version;
    uint32_t byteOrder;       // kCompiledByteOrderMark as written
    uint64_t fileBytes;       // size of the compiled file
    uint64_t sourceBytes;     // size of the language file
    int64_t sourceMtimeNs;    // its modification time, nanoseconds since the epoch
    uint64_t sourceHeadHash;  // HashBytes of its first kCompiledHeadBytes bytes
    uint64_t sourceHash;      // HashBytes of the whole file
    uint64_t headChecksum;    // of the header (this field as 0) and the block sums
    uint64_t bodyOffset;      // byte offset of the body (node 0); the block sums end there
    uint64_t nodeCount;
    uint64_t rootIndexOffset;  // byte offset of the root index
    uint64_t rootIndexSlots;   // 0 when the root holds no value
    uint64_t namesOffset;      // byte offset of the names' units
    uint64_t nameUnits;
    uint64_t textsOffset;  // byte offset of the texts' bytes
    uint64_t textBytes;
};

struct CompiledNode {
    uint32_t nameAt;     // first unit of the name
    uint32_t nameUnits;  // its length, with kCompiledBranchBit set for a branch
    uint32_t first;      // a value: first byte of its text; a branch: its first child's node
    uint32_t count;      // a value: bytes of its text; a branch: its number of children
};
inline constexpr uint32_t kCompiledBranchBit = 0x80000000u;

// A 64-bit hash of `size` bytes (not for security: it tells files apart).
uint64_t HashBytes(const void* bytes, size_t size);

// Writes the block sums and the header's checksum into a compiled file's `image` from the
// header's offsets; false, with nothing changed, when they do not fit the image.
bool SealCompiledImage(std::string& image);

// The compiled form's path for the language file at `langPath`.
std::string CompiledPathOf(const char* langPath);

// Loads the language file at `langPath` with UNICODE_Catalog::Load and writes its
// compiled form to `outPath` (null: CompiledPathOf(langPath)), through a temporary file
// renamed into place. False, with `error` set and nothing written, when the file does not
// load (Load fails: no complete head, a branch named twice under one parent, cannot be
// opened), changes while it is compiled, or the output cannot be written.
bool CompileLanguageFile(const char* langPath, const char* outPath, std::string& error);

// A compiled file mapped read-only, checked against its language file and in itself.
class CompiledCatalog {
  public:
    using Text = UNICODE_Catalog::Text;

    // What Inspect finds.
    enum class State : uint8_t {
        kFresh,    // made from the language file as it is now; a load uses it
        kMissing,  // there is no compiled file
        kStale,    // a sound compiled file made from another state of the language file
        kInvalid,  // not a sound compiled file of this format, version and byte order
    };
    // What FindText finds.
    enum class Found : uint8_t {
        kText,     // the value's text
        kNone,     // no such value (a branch named `tag` is no value), or a name is null
        kCorrupt,  // a block it read differs from its sum: the file is not to be used,
                   // and every later lookup says so too
    };

    // The compiled file at `compiledPath` (null: beside the language file) when its header
    // is sound and it was made from the language file as its size, time and head are now;
    // null otherwise. The body is checked block by block as FindText reads it.
    static std::unique_ptr<CompiledCatalog> Open(const char* langPath,
                                                 const char* compiledPath = nullptr);
    // Open, then every block and every node checked, as BuildInto needs.
    static std::unique_ptr<CompiledCatalog> OpenChecked(const char* langPath,
                                                        const char* compiledPath = nullptr);
    // The state of the compiled file for the language file: kFresh when a load would use
    // it and the whole language file is the one it was made from.
    static State Inspect(const char* langPath, const char* compiledPath = nullptr);

    ~CompiledCatalog();
    CompiledCatalog(const CompiledCatalog&) = delete;
    CompiledCatalog& operator=(const CompiledCatalog&) = delete;

    // Builds the catalog of a file OpenChecked gave into `root`, whose children tree must
    // be empty: its name becomes the head's text and the children those of the compiled
    // file. Holds the root's lock. Indexes the root's values as Load does.
    void BuildInto(UNICODE_Catalog& root) const;

    // The text of the value `tag` inside the branch reached from the root through the
    // `depth` branch names at `branches`, outermost first (depth 0: the root), found as the
    // catalog's tree finds it: its bytes in the mapping (UTF-8, a lone surrogate in its
    // three-byte form), valid while this object lives, up to a 0 byte if a hostile file
    // holds one (BuildInto's text ends there too). Names are compared as CompareNames
    // compares them, by binary search among each branch's children; any thread.
    Found FindText(const wchar_t* const* branches, size_t depth, const wchar_t* tag,
                   std::string_view& text) const;
    // The node of the root's value `tag` (of `length` units), found through the root
    // index (by binary search for a tag with a unit above 0xFFFF), and its text.
    Found FindRootValue(const wchar_t* tag, size_t length, uint32_t& node) const;
    // The text of value node `node` as FindRootValue found it, as a new counted text;
    // nothing when it cannot be read.
    std::optional<Text> WideTextOf(uint32_t node) const;
    // Whether a block read so far did not match its sum.
    bool Corrupt() const { return corrupt.load(std::memory_order_relaxed); }
    // The first node of the root's children and their number (0 when the root cannot be
    // read).
    uint32_t RootChildrenFirst() const;
    uint32_t RootChildren() const;
    // Append a text FindText gave as UTF-8 (a lone surrogate becomes U+FFFD) or as UTF-16
    // (its units exactly); bytes no sound file holds become U+FFFD.
    static void AppendUtf8(std::string_view text, std::string& out);
    static void AppendUtf16(std::string_view text, std::u16string& out);

    // Number of branches and values held, the root counted.
    size_t NodeCount() const { return nodeCount; }

  private:
    CompiledCatalog() = default;
    // Maps `compiledPath` and checks its header: null if unsound. `populate`: every page
    // mapped at once, for a reader of the whole file.
    static std::unique_ptr<CompiledCatalog> Map(const char* compiledPath, bool populate);
    // Map, then the language file's stamp: Open's work, `populate` as for Map.
    static std::unique_ptr<CompiledCatalog> OpenFresh(const char* langPath,
                                                      const char* compiledPath, bool populate);
    // The header's fields and sections, and the block sums' checksum.
    bool HeaderSound();
    // Every block, then every node: a breadth-first tree of at most the reader's nesting
    // whose names and texts lie in their sections and whose siblings are in strict key
    // order.
    bool WholeSound() const;
    // Whether the blocks holding `bytes` bytes from the file offset `at` (inside the body)
    // match their sums, each summed the first time; false too once any block did not.
    bool BlocksSound(uint64_t at, uint64_t bytes) const;
    // Node `index`, its name's units and its text's bytes: null or nothing when outside
    // their sections or in a block that does not match its sum; a name holding a 0 unit
    // is none either.
    const CompiledNode* NodeAt(uint64_t index) const;
    const char16_t* NameOf(const CompiledNode& node) const;
    // NameOf without the check for a 0 unit.
    const char16_t* NameUnits(const CompiledNode& node) const;
    // The value child of `root` (node 0) named by the `length` units at `tag`, found
    // through the root index, or by binary search for a tag with a unit above 0xFFFF.
    const CompiledNode* RootValue(const CompiledNode& root, const wchar_t* tag,
                                  size_t length) const;
    // The root's value named by the `length` units at `tag` (none of them 0 or above
    // 0xFFFF) found through the root index; null when there is none or it cannot be read.
    const CompiledNode* FromRootIndex(const CompiledNode& root, const wchar_t* tag,
                                      size_t length) const;
    std::optional<std::string_view> TextOf(const CompiledNode& node) const;
    // Whether node `a` sorts strictly before node `b` among siblings.
    bool Precedes(const CompiledNode& a, const CompiledNode& b) const;
    bool Matches(const char* langPath, bool wholeFile) const;
    // The child of the branch node `branch` with the key (kind, name); null when there is
    // none or it cannot be read.
    const CompiledNode* Child(const CompiledNode& branch, int32_t kind, const wchar_t* name) const;
    // Slot `slot` of the root index (its entry, 0 when empty), or nothing when
    // its block is corrupt.
    std::optional<uint64_t> RootSlot(uint64_t slot) const;
    // Whether the root index finds every value of the root, and nothing else.
    bool RootIndexSound() const;

    const CompiledHeader& Header() const;
    Text NameText(const CompiledNode& node) const;

    void* mapped = nullptr;
    size_t mappedBytes = 0;
    uint64_t bodyAt = 0;
    const uint64_t* blockSums = nullptr;
    size_t blockCount = 0;
    const CompiledNode* nodes = nullptr;
    size_t nodeCount = 0;
    const uint64_t* rootIndex = nullptr;
    uint64_t rootSlots = 0;
    const char16_t* names = nullptr;
    size_t nameUnits = 0;
    const char* texts = nullptr;
    size_t textBytes = 0;
    // One bit per block: set once it matched its sum.
    std::unique_ptr<std::atomic<uint64_t>[]> blocksChecked;
    mutable std::atomic<bool> corrupt{false};
};

// The texts of a compiled file's root values for the language manager's lookups: found
// through the file's root index, each made a counted text at its first lookup and kept
// until the index goes. A lookup that reads a corrupt block asks the manager (kAskTree),
// which then reads the language file instead.
class CompiledTexts final : public TextIndex {
  public:
    explicit CompiledTexts(std::unique_ptr<const CompiledCatalog> compiled);
    ~CompiledTexts() override;

    Result FindText(const wchar_t* tag, const Text** text, size_t* slot,
                    size_t* tagLength = nullptr) const override;
    size_t slotCount() const override { return slots; }

    const CompiledCatalog& Catalog() const { return *compiled; }
    // Whether a lookup found a block corrupt.
    bool Corrupt() const { return corrupt.load(std::memory_order_acquire); }

  private:
    // The kept text of the root's child `slot`, made now if it has none yet.
    const Text* Kept(size_t slot, uint32_t node) const;

    // A slot's state, read and written atomically.
    static constexpr uint8_t kEmpty = 0;
    static constexpr uint8_t kMaking = 1;  // claimed by a lookup making its text
    static constexpr uint8_t kMade = 2;    // its text is in `kept`
    // A text made while its slot was claimed by another lookup.
    struct Extra {
        Text text;
        Extra* next;
    };

    std::unique_ptr<const CompiledCatalog> compiled;
    size_t slots;            // the root's children
    uint32_t firstSlotNode;  // the node of slot 0: the root's first child
    // One state and one text per slot, in zeroed memory (pages untouched until used).
    size_t zeroedBytes = 0;
    uint8_t* states = nullptr;
    Text* kept = nullptr;
    mutable std::atomic<Extra*> extras{nullptr};
    mutable std::atomic<size_t> made{0};  // slots whose state is kMade
    mutable std::atomic<bool> corrupt{false};
};

// UNICODE_Catalog::Load, served from a fresh compiled file beside `path` when the root's
// children tree is empty (the language manager loads into an empty one); the same
// catalog, failure flag and messages either way. Returns Load's failure flag.
bool LoadPreferringCompiled(UNICODE_Catalog& root, const char* path);

}  // namespace CATALOG_Quorvel

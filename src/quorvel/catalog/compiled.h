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
// text instead, silently. A copy must keep the files' times (cp -p, install -p, cmake
// --install) or the language file is read.
//
// Layout (native byte order, which the header's byte-order mark states):
//   header      CompiledHeader
//   nodes       nodeCount CompiledNode records, breadth first from the root (node 0):
//               the children of a branch are consecutive, in the catalog's key order,
//               and the branches hand out the records after the root in node order
//   units       the names and texts as UTF-16 units, without terminators
// The header holds a checksum of the whole file; every offset and length is checked
// against the mapping before a unit is read.
//
// Thread-safety: the functions share nothing; LoadPreferringCompiled holds the root's
// lock as Load does.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <quorvel/catalog/catalog.h>

namespace CATALOG_Quorvel {

// Appended to a language file's path to name its compiled form.
inline constexpr const char kCompiledSuffix[] = ".qlc";
// The first bytes of every compiled file, and the version of the layout described above.
inline constexpr char kCompiledMagic[8] = {'Q', 'U', 'O', 'R', 'V', 'Q', 'L', 'C'};
inline constexpr uint32_t kCompiledVersion = 1;
inline constexpr uint32_t kCompiledByteOrderMark = 0x01020304;
// Bytes of the language file's head covered by CompiledHeader::sourceHeadHash.
inline constexpr size_t kCompiledHeadBytes = 4096;

struct CompiledHeader {
    char magic[8];
    uint32_t version;
    uint32_t byteOrder;       // kCompiledByteOrderMark as written
    uint64_t fileBytes;       // size of the compiled file
    uint64_t sourceBytes;     // size of the language file
    int64_t sourceMtimeNs;    // its modification time, nanoseconds since the epoch
    uint64_t sourceHeadHash;  // HashBytes of its first kCompiledHeadBytes bytes
    uint64_t sourceHash;      // HashBytes of the whole file
    uint64_t checksum;        // FileChecksum: the header (this field as 0) and the rest
    uint64_t nodesOffset;     // byte offset of node 0
    uint64_t nodeCount;
    uint64_t unitsOffset;  // byte offset of the units
    uint64_t unitCount;
};

struct CompiledNode {
    uint32_t kind;       // CTLG_BRANCH or CTLG_VALUE
    uint32_t nameAt;     // first unit of the name
    uint32_t nameUnits;  // its length
    uint32_t first;      // a value: first unit of its text; a branch: its first child's node
    uint32_t count;      // a value: units of its text; a branch: its number of children
    uint32_t reserved;   // 0
};

// A 64-bit hash of `size` bytes (not for security: it tells files apart).
uint64_t HashBytes(const void* bytes, size_t size);

// The checksum of a compiled file of `size` bytes (at least a header) at `bytes`.
uint64_t FileChecksum(const void* bytes, size_t size);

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
    // What Inspect finds.
    enum class State : uint8_t {
        kFresh,    // made from the language file as it is now; a load uses it
        kMissing,  // there is no compiled file
        kStale,    // a sound compiled file made from another state of the language file
        kInvalid,  // not a sound compiled file of this format, version and byte order
    };

    // The compiled file at `compiledPath` (null: beside the language file) when it is
    // fresh; null otherwise.
    static std::unique_ptr<CompiledCatalog> Open(const char* langPath,
                                                 const char* compiledPath = nullptr);
    // The state of the compiled file for the language file: kFresh when a load would use
    // it and the whole language file is the one it was made from.
    static State Inspect(const char* langPath, const char* compiledPath = nullptr);

    ~CompiledCatalog();
    CompiledCatalog(const CompiledCatalog&) = delete;
    CompiledCatalog& operator=(const CompiledCatalog&) = delete;

    // Builds the catalog into `root`, whose children tree must be empty: its name becomes
    // the head's text and the children those of the compiled file. Holds the root's lock.
    // Indexes the root's values as Load does.
    void BuildInto(UNICODE_Catalog& root) const;

    // The text of the value `tag` inside the branch reached from the root through the
    // `depth` branch names at `branches`, outermost first (depth 0: the root), found as the
    // catalog's tree finds it: its UTF-16 units in the mapping, valid while this object
    // lives, up to a 0 unit if a hostile file holds one (BuildInto's text ends there too).
    // Nothing when a branch or the value is absent (a branch named `tag` is no
    // value) or a name is null. Names are compared as CompareNames compares them, by
    // binary search among each branch's children; any thread.
    std::optional<std::u16string_view> FindText(const wchar_t* const* branches, size_t depth,
                                                const wchar_t* tag) const;
    // Appends the UTF-8 form of a text FindText gave (a lone surrogate becomes U+FFFD).
    static void AppendUtf8(std::u16string_view text, std::string& out);

    // Number of branches and values held, the root counted.
    size_t NodeCount() const { return nodeCount; }

  private:
    using Text = UNICODE_Catalog::Text;

    CompiledCatalog() = default;
    // Maps `compiledPath` and checks everything but the language file: null if unsound.
    static std::unique_ptr<CompiledCatalog> Map(const char* compiledPath);
    // Checks the header and every node, and points nodes and units into the mapping.
    bool StructureSound();
    // Whether node `a` sorts strictly before node `b` among siblings; false when a name
    // lies outside the units or holds a 0 unit.
    bool Precedes(const CompiledNode& a, const CompiledNode& b) const;
    bool NameSound(const CompiledNode& node) const;
    bool Matches(const char* langPath, bool wholeFile) const;
    // The child of the branch node `branch` with the key (kind, name); null when there is
    // none or an offset lies outside the mapping.
    const CompiledNode* Child(const CompiledNode& branch, uint32_t kind, const wchar_t* name) const;

    const CompiledHeader& Header() const;
    Text TextOf(uint32_t at, uint32_t units) const;

    void* mapped = nullptr;
    size_t mappedBytes = 0;
    const CompiledNode* nodes = nullptr;
    size_t nodeCount = 0;
    const char16_t* units = nullptr;
    size_t unitCount = 0;
};

// UNICODE_Catalog::Load, served from a fresh compiled file beside `path` when the root's
// children tree is empty (the language manager loads into an empty one); the same
// catalog, failure flag and messages either way. Returns Load's failure flag.
bool LoadPreferringCompiled(UNICODE_Catalog& root, const char* path);

}  // namespace CATALOG_Quorvel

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
#include <string>
#include <utility>
#include <vector>

#include <quorvel/platform/utf16.h>
#include <quorvel/smart/smart_string.h>

namespace CATALOG_Quorvel {

namespace {

using Text = UNICODE_Catalog::Text;
using NodePtr = UNICODE_Catalog::NodePtr;

static_assert(sizeof(CompiledHeader) == 96 && sizeof(CompiledNode) == 24,
              "the layout of a compiled file has no padding");

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;

uint64_t Mix(uint64_t value) {
    value ^= value >> 33;
    value *= 0xFF51AFD7ED558CCDULL;
    value ^= value >> 33;
    value *= 0xC4CEB9FE1A85EC53ULL;
    value ^= value >> 33;
    return value;
}

// What identifies a language file's state: its size and modification time.
struct SourceStamp {
    uint64_t bytes = 0;
    int64_t mtimeNs = 0;
};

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
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bytes.clear();
    char block[1 << 16];
    bool read = true;
    while (bytes.size() < limit) {
        size_t want = std::min(sizeof block, limit - bytes.size());
        ssize_t got = ::read(fd, block, want);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            read = false;
            break;
        }
        if (got == 0) {
            break;
        }
        bytes.append(block, static_cast<size_t>(got));
    }
    close(fd);
    return read;
}

uint64_t HeadHashOf(const std::string& bytes) {
    return HashBytes(bytes.data(), std::min(bytes.size(), kCompiledHeadBytes));
}

// Widens `count` units into `text`, terminated.
void Widen(const char16_t* units, size_t count, wchar_t* text) {
    for (size_t i = 0; i < count; ++i) {
        text[i] = static_cast<wchar_t>(units[i]);
    }
    text[count] = 0;
}

// ---- the writer ----

// The catalog's tree laid out breadth first, as the header describes it.
class Layout {
  public:
    // False when the catalog is too large for 32-bit unit offsets.
    bool Add(UNICODE_Catalog& root) {
        nodes.push_back(CompiledNode{static_cast<uint32_t>(CTLG_BRANCH), 0, 0, 0, 0, 0});
        if (!Name(nodes[0], root.name)) {
            return false;
        }
        std::vector<UNICODE_Catalog*> branches{&root};
        std::vector<size_t> branchNodes{0};
        for (size_t next = 0; next < branches.size(); ++next) {
            if (!AddChildren(*branches[next], branchNodes[next], branches, branchNodes)) {
                return false;
            }
        }
        return nodes.size() <= std::numeric_limits<uint32_t>::max();
    }

    std::vector<CompiledNode> nodes;
    std::u16string units;

  private:
    // Receives the children of one branch in key order.
    class Collect : public ICatalogVisitor {
      public:
        struct Child {
            int32_t kind;
            Text name;
            Text value;
        };
        void Visit(int32_t kind, Text name, Text value) override {
            children.push_back(Child{kind, name, value});
        }
        std::vector<Child> children;
    };

    bool AddChildren(UNICODE_Catalog& branch, size_t at, std::vector<UNICODE_Catalog*>& branches,
                     std::vector<size_t>& branchNodes) {
        auto* collect = new Collect;
        SMART_PTR_Quorvel::Smart_Ptr<ICatalogVisitor> visitor(collect);
        branch.EnumChildren(visitor);
        nodes[at].first = static_cast<uint32_t>(nodes.size());
        nodes[at].count = static_cast<uint32_t>(collect->children.size());
        for (const Collect::Child& child : collect->children) {
            CompiledNode node{static_cast<uint32_t>(child.kind), 0, 0, 0, 0, 0};
            if (!Name(node, child.name)) {
                return false;
            }
            if (child.kind == CTLG_BRANCH) {
                UNICODE_Catalog_Ptr inner(branch, child.name, childOnly);
                if (inner.branch == nullptr) {
                    return false;
                }
                branches.push_back(inner.branch);
                branchNodes.push_back(nodes.size());
            } else if (!Units(child.value, node.first, node.count)) {
                return false;
            }
            nodes.push_back(node);
        }
        return true;
    }

    bool Name(CompiledNode& node, const Text& name) {
        return Units(name, node.nameAt, node.nameUnits);
    }

    bool Units(const Text& text, uint32_t& at, uint32_t& count) {
        const wchar_t* start = text.isNull() ? L"" : text.get();
        size_t length = std::wcslen(start);
        if (units.size() + length > std::numeric_limits<uint32_t>::max()) {
            return false;
        }
        at = static_cast<uint32_t>(units.size());
        count = static_cast<uint32_t>(length);
        for (size_t i = 0; i < length; ++i) {
            units += static_cast<char16_t>(start[i]);
        }
        return true;
    }
};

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

// Writes header, nodes and units to a new file beside `outPath` and renames it there.
bool WriteCompiled(const std::string& outPath, const CompiledHeader& header, const Layout& layout,
                   std::string& error) {
    std::string temporary = outPath + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot write " + outPath + ": " + std::strerror(errno);
        return false;
    }
    bool written = WriteAll(fd, &header, sizeof header) &&
                   WriteAll(fd, layout.nodes.data(), layout.nodes.size() * sizeof(CompiledNode)) &&
                   WriteAll(fd, layout.units.data(), layout.units.size() * sizeof(char16_t)) &&
                   fchmod(fd, 0644) == 0;
    int saved = errno;
    written = close(fd) == 0 && written;
    if (!written || rename(temporary.c_str(), outPath.c_str()) != 0) {
        saved = written ? errno : saved;
        unlink(temporary.c_str());
        error = "cannot write " + outPath + ": " + std::strerror(saved);
        return false;
    }
    return true;
}

}  // namespace

uint64_t HashBytes(const void* bytes, size_t size) {
    const auto* at = static_cast<const unsigned char*>(bytes);
    uint64_t hash = Mix(size ^ kMultiplier);
    for (; size >= 8; at += 8, size -= 8) {
        uint64_t word;
        std::memcpy(&word, at, sizeof word);
        hash = std::rotl(hash ^ (word * kMultiplier), 29) * 0xBF58476D1CE4E5B9ULL;
    }
    uint64_t tail = 0;
    std::memcpy(&tail, at, size);
    return Mix(hash ^ tail ^ (size << 56));
}

uint64_t FileChecksum(const void* bytes, size_t size) {
    CompiledHeader header;
    std::memcpy(&header, bytes, sizeof header);
    header.checksum = 0;
    const auto* rest = static_cast<const unsigned char*>(bytes) + sizeof header;
    return Mix(HashBytes(&header, sizeof header) ^
               std::rotl(HashBytes(rest, size - sizeof header), 17));
}

std::string CompiledPathOf(const char* langPath) {
    return std::string(langPath != nullptr ? langPath : "") + kCompiledSuffix;
}

bool CompileLanguageFile(const char* langPath, const char* outPath, std::string& error) {
    std::string source = langPath != nullptr ? langPath : "";
    SourceStamp before;
    std::string bytes;
    if (!StampOf(langPath, before) || !ReadBytes(langPath, SIZE_MAX, bytes)) {
        error = "cannot read " + source;
        return false;
    }
    UNICODE_Catalog_Ptr root(new UNICODE_Catalog(SMART_STRING_Quorvel::UNICODEstring(L"")));
    if (root->Load(langPath)) {
        error = source +
                " does not load (no complete head, or a branch named twice under one parent): "
                "it is read as text, never compiled";
        return false;
    }
    SourceStamp after;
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
    CompiledHeader header{};
    std::memcpy(header.magic, kCompiledMagic, sizeof header.magic);
    header.version = kCompiledVersion;
    header.byteOrder = kCompiledByteOrderMark;
    header.nodesOffset = sizeof header;
    header.nodeCount = layout.nodes.size();
    header.unitsOffset = header.nodesOffset + header.nodeCount * sizeof(CompiledNode);
    header.unitCount = layout.units.size();
    header.fileBytes = header.unitsOffset + header.unitCount * sizeof(char16_t);
    header.sourceBytes = before.bytes;
    header.sourceMtimeNs = before.mtimeNs;
    header.sourceHeadHash = HeadHashOf(bytes);
    header.sourceHash = HashBytes(bytes.data(), bytes.size());
    std::string file(reinterpret_cast<const char*>(&header), sizeof header);
    file.append(reinterpret_cast<const char*>(layout.nodes.data()),
                layout.nodes.size() * sizeof(CompiledNode));
    file.append(reinterpret_cast<const char*>(layout.units.data()),
                layout.units.size() * sizeof(char16_t));
    header.checksum = FileChecksum(file.data(), file.size());
    return WriteCompiled(outPath != nullptr ? outPath : CompiledPathOf(langPath), header, layout,
                         error);
}

// ---- the reader ----

CompiledCatalog::~CompiledCatalog() {
    if (mapped != nullptr) {
        munmap(mapped, mappedBytes);
    }
}

const CompiledHeader& CompiledCatalog::Header() const {
    return *static_cast<const CompiledHeader*>(mapped);
}

std::unique_ptr<CompiledCatalog> CompiledCatalog::Map(const char* compiledPath) {
    int fd = open(compiledPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status;
    std::unique_ptr<CompiledCatalog> compiled(new CompiledCatalog);
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<uint64_t>(status.st_size) >= sizeof(CompiledHeader)) {
        compiled->mappedBytes = static_cast<size_t>(status.st_size);
        // Populated at once: the checksum reads every page anyway, and one call maps them
        // for less than a fault per page.
        void* at =
            mmap(nullptr, compiled->mappedBytes, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        compiled->mapped = at == MAP_FAILED ? nullptr : at;
    }
    close(fd);
    if (compiled->mapped == nullptr || !compiled->StructureSound()) {
        return nullptr;
    }
    return compiled;
}

// The header, then every node: within the mapping, a breadth-first tree of at most the
// reader's nesting whose siblings are in strict key order.
bool CompiledCatalog::StructureSound() {
    const CompiledHeader& header = Header();
    const uint64_t size = mappedBytes;
    if (std::memcmp(header.magic, kCompiledMagic, sizeof header.magic) != 0 ||
        header.byteOrder != kCompiledByteOrderMark || header.version != kCompiledVersion ||
        header.fileBytes != size || header.nodesOffset % alignof(CompiledNode) != 0 ||
        header.nodesOffset < sizeof(CompiledHeader) || header.nodesOffset > size ||
        header.nodeCount == 0 ||
        header.nodeCount > (size - header.nodesOffset) / sizeof(CompiledNode) ||
        header.unitsOffset % alignof(char16_t) != 0 || header.unitsOffset > size ||
        header.unitCount > (size - header.unitsOffset) / sizeof(char16_t)) {
        return false;
    }
    const auto* base = static_cast<const unsigned char*>(mapped);
    nodes = reinterpret_cast<const CompiledNode*>(base + header.nodesOffset);
    nodeCount = header.nodeCount;
    units = reinterpret_cast<const char16_t*>(base + header.unitsOffset);
    unitCount = header.unitCount;
    if (FileChecksum(mapped, mappedBytes) != header.checksum) {
        return false;
    }
    auto inUnits = [this](uint64_t at, uint64_t count) {
        return at <= unitCount && count <= unitCount - at;
    };
    std::vector<uint16_t> depth(nodeCount, 0);
    uint64_t handedOut = 1;  // nodes placed under a branch so far, the root included
    for (size_t at = 0; at < nodeCount; ++at) {
        const CompiledNode& node = nodes[at];
        bool branch = node.kind == CTLG_BRANCH;
        if ((!branch && (node.kind != CTLG_VALUE || at == 0)) || node.reserved != 0 ||
            at >= handedOut || !NameSound(node)) {
            return false;
        }
        if (!branch) {
            if (!inUnits(node.first, node.count)) {
                return false;
            }
            continue;
        }
        if (node.first != handedOut || node.count > nodeCount - handedOut ||
            (node.count > 0 && depth[at] >= CTLG_MAX_NESTING + 1)) {
            return false;
        }
        handedOut += node.count;
        for (size_t child = node.first; child < node.first + node.count; ++child) {
            depth[child] = static_cast<uint16_t>(depth[at] + 1);
            if (child > node.first && !Precedes(nodes[child - 1], nodes[child])) {
                return false;
            }
        }
    }
    return handedOut == nodeCount;
}

bool CompiledCatalog::NameSound(const CompiledNode& node) const {
    if (node.nameAt > unitCount || node.nameUnits > unitCount - node.nameAt) {
        return false;
    }
    const char16_t* name = units + node.nameAt;
    return std::find(name, name + node.nameUnits, u'\0') == name + node.nameUnits;
}

bool CompiledCatalog::Precedes(const CompiledNode& a, const CompiledNode& b) const {
    if (!NameSound(a) || !NameSound(b)) {
        return false;
    }
    if (a.kind != b.kind) {
        return a.kind < b.kind;
    }
    const char16_t* left = units + a.nameAt;
    const char16_t* right = units + b.nameAt;
    size_t shared = std::min(a.nameUnits, b.nameUnits);
    for (size_t i = 0; i < shared; ++i) {
        if (left[i] != right[i]) {
            return left[i] < right[i];
        }
    }
    return a.nameUnits < b.nameUnits;
}

bool CompiledCatalog::Matches(const char* langPath, bool wholeFile) const {
    const CompiledHeader& header = Header();
    SourceStamp stamp;
    if (!StampOf(langPath, stamp) || stamp.bytes != header.sourceBytes ||
        stamp.mtimeNs != header.sourceMtimeNs) {
        return false;
    }
    std::string bytes;
    if (!ReadBytes(langPath, wholeFile ? SIZE_MAX : kCompiledHeadBytes, bytes) ||
        HeadHashOf(bytes) != header.sourceHeadHash) {
        return false;
    }
    return !wholeFile || HashBytes(bytes.data(), bytes.size()) == header.sourceHash;
}

std::unique_ptr<CompiledCatalog> CompiledCatalog::Open(const char* langPath,
                                                       const char* compiledPath) {
    if (langPath == nullptr) {
        return nullptr;
    }
    std::string path = compiledPath != nullptr ? compiledPath : CompiledPathOf(langPath);
    std::unique_ptr<CompiledCatalog> compiled = Map(path.c_str());
    if (compiled == nullptr || !compiled->Matches(langPath, false)) {
        return nullptr;
    }
    return compiled;
}

CompiledCatalog::State CompiledCatalog::Inspect(const char* langPath, const char* compiledPath) {
    std::string path = compiledPath != nullptr ? compiledPath : CompiledPathOf(langPath);
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        return State::kMissing;
    }
    std::unique_ptr<CompiledCatalog> compiled = Map(path.c_str());
    if (compiled == nullptr) {
        return State::kInvalid;
    }
    return compiled->Matches(langPath, true) ? State::kFresh : State::kStale;
}

Text CompiledCatalog::TextOf(uint32_t at, uint32_t count) const {
    Text text = Text::WithRoom(size_t{count} + 1);
    Widen(units + at, count, text.get());
    return text;
}

const CompiledNode* CompiledCatalog::Child(const CompiledNode& branch, uint32_t kind,
                                           const wchar_t* name) const {
    if (branch.kind != CTLG_BRANCH || branch.first > nodeCount ||
        branch.count > nodeCount - branch.first) {
        return nullptr;
    }
    const CompiledNode* low = nodes + branch.first;
    const CompiledNode* high = low + branch.count;
    while (low < high) {
        const CompiledNode* middle = low + (high - low) / 2;
        int order = middle->kind < kind ? -1 : middle->kind > kind ? 1 : 0;
        if (order == 0) {
            if (!NameSound(*middle)) {
                return nullptr;
            }
            order = CompareCountedName(units + middle->nameAt, middle->nameUnits, name);
        }
        if (order == 0) {
            return middle;
        }
        if (order < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return nullptr;
}

std::optional<std::u16string_view> CompiledCatalog::FindText(const wchar_t* const* branches,
                                                             size_t depth,
                                                             const wchar_t* tag) const {
    if (tag == nullptr || (depth > 0 && branches == nullptr)) {
        return std::nullopt;
    }
    const CompiledNode* branch = nodes;
    for (size_t level = 0; level < depth && branch != nullptr; ++level) {
        branch = branches[level] != nullptr
                     ? Child(*branch, static_cast<uint32_t>(CTLG_BRANCH), branches[level])
                     : nullptr;
    }
    const CompiledNode* value =
        branch != nullptr ? Child(*branch, static_cast<uint32_t>(CTLG_VALUE), tag) : nullptr;
    if (value == nullptr || value->first > unitCount || value->count > unitCount - value->first) {
        return std::nullopt;
    }
    // A 0 unit, which the writer never puts into a text, ends it as it ends the tree's copy.
    std::u16string_view text(units + value->first, value->count);
    return text.substr(0, text.find(u'\0'));
}

void CompiledCatalog::AppendUtf8(std::u16string_view text, std::string& out) {
    PLATFORM_Quorvel::AppendUtf16AsUtf8(text.data(), text.size(), out);
}

void CompiledCatalog::BuildInto(UNICODE_Catalog& root) const {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(root.lock);
    struct IndexWhenDone {
        UNICODE_Catalog& root;
        ~IndexWhenDone() { root.children.impl->indexValues(); }
    } indexing{root};
    root.name = TextOf(nodes[0].nameAt, nodes[0].nameUnits);
    // The branch each branch node was made as; the tree keeps them alive.
    std::vector<UNICODE_Catalog*> branches(nodeCount, nullptr);
    branches[0] = &root;
    for (size_t at = 0; at < nodeCount; ++at) {
        const CompiledNode& node = nodes[at];
        if (node.kind != CTLG_BRANCH || node.count == 0) {
            continue;
        }
        if (branches[at] == nullptr) {
            continue;  // not attached: a sound file names no branch twice
        }
        UNICODE_Catalog& branch = *branches[at];
        CRITICAL_SEC_Quorvel::CriticalSecHamdle holdBranch(branch.lock);
        UNICODE_Container& tree = *branch.children.impl;
        for (size_t child = node.first; child < node.first + node.count; ++child) {
            const CompiledNode& inner = nodes[child];
            if (inner.kind == CTLG_BRANCH) {
                NodePtr made = branch.AttachBranch(TextOf(inner.nameAt, inner.nameUnits));
                branches[child] = static_cast<UNICODE_Catalog*>(made.get());
                continue;
            }
            NodePtr value = NodePtr::MadeTogether<UNICODE_Obj>(
                WithRoomFor{}, size_t{inner.nameUnits} + 1, size_t{inner.count} + 1);
            auto* made = static_cast<UNICODE_Obj*>(value.get());
            Widen(units + inner.nameAt, inner.nameUnits, made->name.get());
            Widen(units + inner.first, inner.count, made->value.get());
            tree.attachUnlessKeyedTaking(value);
        }
    }
}

bool LoadPreferringCompiled(UNICODE_Catalog& root, const char* path) {
    CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(root.lock);
    if (path != nullptr && root.children.impl != nullptr && root.children->isEmpty()) {
        if (std::unique_ptr<CompiledCatalog> compiled = CompiledCatalog::Open(path)) {
            compiled->BuildInto(root);
            return false;
        }
    }
    return root.Load(path);
}

}  // namespace CATALOG_Quorvel

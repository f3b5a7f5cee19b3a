#include "reading.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include <quorvel/catalog/catalog.h>
#include <quorvel/catalog/readers.h>
#include <quorvel/mutilang/muti_lang_base.h>
#include <quorvel/platform/err_msg.h>

namespace LANGTOOL_Quorvel {

namespace {

using CATALOG_Quorvel::UNICODE_Catalog;
using CATALOG_Quorvel::UNICODE_Catalog_Ptr;

// Keeps the library's reports (a file it cannot open) away from the user's terminal while
// the tool reads; they are of no use here, since the tool reads its own copy.
class QuietReports : public ERRMSG_Quorvel::IErrMsgMember {
  public:
    QuietReports() { ERRMSG_Quorvel::TheErrMsgCenter->AddMember(this); }
    ~QuietReports() override { ERRMSG_Quorvel::TheErrMsgCenter->RemoveMember(this); }
    int ShowMsg(const char*) override { return 1; }
    int ShowMsg(const wchar_t*) override { return 1; }
};

// A directory of its own under the temporary directory, removed with its content. The
// temporary directory is TMPDIR's when that names a folder one can write in, else /tmp, as
// glibc's tempnam chooses: a TMPDIR that points nowhere does not stop the tool.
class ScratchDir {
  public:
    ScratchDir() {
        std::error_code unusable;
        std::filesystem::path chosen = std::filesystem::temp_directory_path(unusable);
        for (const std::string& base : {unusable ? std::string() : chosen.string(),
                                        std::string("/tmp")}) {
            std::string pattern = base + "/quorvel-lang_XXXXXX";
            if (!base.empty() && mkdtemp(pattern.data()) != nullptr) {
                path = pattern;
                return;
            }
        }
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path.empty()) {
            std::filesystem::remove_all(path, ignored);
        }
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string path;  // empty when it could not be made
};

// The catalog under a branch as plain values.
CatalogTree TreeOf(UNICODE_Catalog& branch) {
    struct Collect : CATALOG_Quorvel::ICatalogVisitor {
        void Visit(int32_t kind, SMART_ARRAY_Quorvel::Smart_Array<wchar_t> name,
                   SMART_ARRAY_Quorvel::Smart_Array<wchar_t> value) override {
            Units nameUnits = name.isNull() ? Units() : Units(name.get());
            if (kind == CATALOG_Quorvel::CTLG_VALUE) {
                values[nameUnits] = value.isNull() ? Units() : Units(value.get());
            } else {
                branches.push_back(name);
            }
        }
        std::map<Units, Units> values;
        std::vector<SMART_ARRAY_Quorvel::Smart_Array<wchar_t>> branches;
    };
    auto* collect = new Collect;
    SMART_PTR_Quorvel::Smart_Ptr<CATALOG_Quorvel::ICatalogVisitor> visitor(collect);
    branch.EnumChildren(visitor);
    CatalogTree tree;
    tree.values = collect->values;
    for (auto& name : collect->branches) {
        UNICODE_Catalog_Ptr child(branch, name, CATALOG_Quorvel::childOnly);
        if (child.branch != nullptr) {
            tree.branches[Units(name.get())] = TreeOf(*child.branch);
        }
    }
    return tree;
}

// The trace of a reading, from what the catalog reader tells its observer. `units` are
// the file's units and `readEnd` where the reader's input ends, to name the delimiter
// that ends a run of ignored text.
class TraceObserver : public CATALOG_Quorvel::ICatalogReadObserver {
  public:
    TraceObserver(const Units& units, size_t readEnd) : units(units), readEnd(readEnd) {
        levels.emplace_back();
    }

    Trace Take() { return std::move(trace); }

    void Ignored(Place place, size_t at, std::wstring_view text) override {
        size_t end = at + text.size();
        bool delimited = end < readEnd;
        Mode mode = place == Place::BeforeHead ? Mode::BeforeHead
                    : place == Place::Body     ? Mode::Body
                                               : Mode::AfterName;
        trace.ignored.push_back({mode, at, Units(text), delimited ? end : kNowhere,
                                 delimited ? units[end] : L'\0', path,
                                 trace.values.empty() ? kNowhere : trace.values.size() - 1,
                                 mode == Mode::AfterName ? name : Units()});
    }
    void HeadOpened(size_t at) override { trace.headOpenAt = at; }
    void HeadClosed(size_t at, std::wstring_view text) override {
        trace.headCloseAt = at;
        trace.headText = Units(text);
        trace.stop = Stop::EndOfInput;
    }
    void EscapesDeclared(size_t at) override { trace.escapesAt = at; }
    void NameRead(size_t open, size_t, std::wstring_view text) override {
        name = Units(text);
        nameAt = open;
    }
    void ValueRead(size_t open, size_t close, std::wstring_view text) override {
        size_t kept = levels.back().values.emplace(name, nameAt).first->second;
        trace.values.push_back({path, name, Units(text), nameAt, open, close, kept});
    }
    void BranchOpened(size_t at, bool added) override {
        size_t first = levels.back().branches.emplace(name, nameAt).first->second;
        trace.branches.push_back({path, name, nameAt, at, kNowhere, first,
                                  static_cast<int32_t>(path.size() + 1)});
        if (!added) {
            Stopped(Stop::DuplicateBranch, nameAt);
            return;
        }
        path.push_back(name);
        open.push_back(trace.branches.size() - 1);
        levels.emplace_back();
    }
    void BranchClosed(size_t at) override {
        if (open.empty()) {
            Stopped(Stop::RootClosed, at);
            return;
        }
        trace.branches[open.back()].closeAt = at;
        open.pop_back();
        path.pop_back();
        levels.pop_back();
    }
    void NestingCut(size_t at) override { Stopped(Stop::NestingBound, at); }
    void Escape(size_t at, bool known) override { trace.escapes.push_back({at, known}); }
    void Ended(size_t read, Unfinished part, size_t partAt) override {
        trace.endAt = read;
        if (part == Unfinished::None) {
            return;
        }
        trace.unfinished = part == Unfinished::Name        ? Unfinished_::Tag
                           : part == Unfinished::AfterName ? Unfinished_::TagWithoutText
                                                           : Unfinished_::Text;
        trace.unfinishedAt = partAt;
        trace.unfinishedName = name;
    }

  private:
    using Unfinished_ = LANGTOOL_Quorvel::Unfinished;

    // The first value and branch of each name in one open body.
    struct Level {
        std::map<Units, size_t> values;    // tag -> "[" of its kept value
        std::map<Units, size_t> branches;  // name -> "[" of its branch
    };

    void Stopped(Stop why, size_t at) {
        trace.stop = why;
        trace.stopAt = at;
    }

    const Units& units;
    const size_t readEnd;
    Trace trace;
    BranchPath path;           // names of the open branches
    std::vector<size_t> open;  // their index in trace.branches
    std::vector<Level> levels;
    Units name;  // the name read last
    size_t nameAt = kNowhere;
};

// Where the library's file source stops delivering units: at the first 0 unit.
size_t ReadEnd(const Units& units) {
    size_t zero = units.find(L'\0');
    return zero == Units::npos ? units.size() : zero;
}

// Why the trace and the library's reading differ, if they do.
std::optional<std::string> Mismatch(const Reading& reading) {
    const Trace& trace = reading.trace;
    bool traceFailed = trace.stop == Stop::NoHead || trace.stop == Stop::DuplicateBranch;
    if (traceFailed != reading.loadFailed) {
        return "the load's result differs";
    }
    if (trace.stop != Stop::NoHead && TracedCatalog(trace) != reading.catalog) {
        return "the catalog differs";
    }
    if (trace.endAt > reading.readEnd) {
        return "the trace read past the end of the input";
    }
    return std::nullopt;
}

void AddTraced(CatalogTree& root, const BranchPath& path, const TracedValue* value,
               const Units* branch) {
    CatalogTree* tree = &root;
    for (const Units& name : path) {
        tree = &tree->branches[name];
    }
    if (value != nullptr) {
        tree->values.emplace(value->tag, value->text);
    } else {
        tree->branches[*branch];
    }
}

}  // namespace

std::vector<LanguageRecord> RecordedLanguages(const std::string& dir) {
    struct Collect : MUTILANG_Quorvel::GetLang {
        void OnLang(SMART_STRING_Quorvel::MBstring path, SMART_STRING_Quorvel::UNICODEstring locale,
                    SMART_STRING_Quorvel::UNICODEstring name) override {
            records.push_back({path.isNull() ? "" : path.get(),
                               locale.isNull() ? Units() : Units(locale.get()),
                               name.isNull() ? Units() : Units(name.get())});
        }
        std::vector<LanguageRecord> records;
    };
    QuietReports quiet;
    MUTILANG_Quorvel::MutiLang_Ptr manager(MUTILANG_Quorvel::CreateMutiLang());
    manager->SetLangPath(dir.c_str());
    auto* collect = new Collect;
    SMART_PTR_Quorvel::Smart_Ptr<MUTILANG_Quorvel::GetLang> receiver(collect);
    manager->EnumLang(receiver);
    return collect->records;
}

std::vector<const TracedValue*> KeptValues(const Trace& trace) {
    std::vector<const TracedValue*> kept;
    for (const TracedValue& value : trace.values) {
        if (value.keptAt == value.tagAt) {
            kept.push_back(&value);
        }
    }
    return kept;
}

TraceIndex IndexOf(const Trace& trace) {
    TraceIndex index;
    index.branchAt.emplace(BranchPath(), trace.headOpenAt);
    for (const TracedBranch& branch : trace.branches) {
        BranchPath path = branch.path;
        path.push_back(branch.name);
        index.branchAt.emplace(std::move(path), branch.nameAt);
    }
    for (const TracedValue* value : KeptValues(trace)) {
        index.valueAt[value->path].emplace(value->tag, value->tagAt);
    }
    return index;
}

size_t TraceIndex::ValueAt(const BranchPath& path, const Units& tag) const {
    auto branch = valueAt.find(path);
    if (branch == valueAt.end()) {
        return kNowhere;
    }
    auto value = branch->second.find(tag);
    return value == branch->second.end() ? kNowhere : value->second;
}

size_t TraceIndex::BranchAt(const BranchPath& path) const {
    auto found = branchAt.find(path);
    return found == branchAt.end() ? kNowhere : found->second;
}

CatalogTree TracedCatalog(const Trace& trace) {
    CatalogTree root;
    for (const TracedBranch& branch : trace.branches) {
        if (branch.firstAt == branch.nameAt) {
            AddTraced(root, branch.path, nullptr, &branch.name);
        }
    }
    for (const TracedValue* value : KeptValues(trace)) {
        AddTraced(root, value->path, value, nullptr);
    }
    return root;
}

size_t OffsetInText(const Units& units, size_t start, size_t index, bool escapes) {
    size_t at = start;
    for (size_t read = 0; read < index && at < units.size(); ++read) {
        bool escape = escapes && units[at] == CATALOG_Quorvel::kEscape && at + 1 < units.size() &&
                      CATALOG_Quorvel::IsEscapable(units[at + 1]);
        at += escape ? 2 : 1;
    }
    return at;
}

std::string PlaceName(const BranchPath& path) {
    if (path.empty()) {
        return "at the top level";
    }
    std::string place = "in branch ";
    for (size_t i = 0; i < path.size(); ++i) {
        place += (i == 0 ? "[" : " > [") + ToUtf8(path[i]) + "]";
    }
    return place;
}

std::optional<Reading> ReadAsLibrary(const std::string& bytes, const std::string& name,
                                     std::string& error) {
    ScratchDir dir;
    std::string path = dir.path + "/" + name;
    if (dir.path.empty()) {
        error = "cannot make a folder for a copy of the file under TMPDIR or /tmp";
        return std::nullopt;
    }
    if (!WriteFileBytes(path, bytes, error)) {
        error = "cannot write a copy under the temporary directory: " + error;
        return std::nullopt;
    }
    QuietReports quiet;
    Reading reading;
    reading.units = UnitsOfLittleEndian(bytes);
    reading.positions = Positions(reading.units);
    reading.readEnd = ReadEnd(reading.units);
    for (const LanguageRecord& record : RecordedLanguages(dir.path)) {
        if (record.path == path) {
            reading.recorded = true;
            reading.displayName = record.displayName;
            reading.locale = record.locale;
        }
    }

    UNICODE_Catalog_Ptr root(new UNICODE_Catalog(SMART_STRING_Quorvel::UNICODEstring(L"")));
    TraceObserver observer(reading.units, reading.readEnd);
    reading.loadFailed = CATALOG_Quorvel::ReadFileInBulk(*root.branch, path.c_str(), &observer);
    reading.catalog = TreeOf(*root.branch);
    reading.trace = observer.Take();
    reading.mismatch = Mismatch(reading);
    return reading;
}

}  // namespace LANGTOOL_Quorvel

/*
 * Reads a language file exactly as the library does while keeping a detailed trace of the reading.
 * ReadAsLibrary writes the units as little-endian bytes to a copy in a scratch directory, with
 * library reports silenced. It asks the language discovery whether it records the copy's head,
 * then loads it with ReadFileInBulk. During the load TraceObserver turns each reader callback into
 * Trace records: bodies (body 0 the top level), values, ignored text, escapes, unfinished parts
 * and where reading stopped. Mismatch then checks the trace against the catalog the library built,
 * so the trace can stand for what the library saw. Value, Branch, BodyAt and Catalog answer
 * questions from the trace's indices.
 */
#include "reading.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include <quorvel/catalog/catalog.h>
#include <quorvel/catalog/readers.h>
#include <quorvel/mutilang/muti_lang.h>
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
    // Registered with the library's message center only for the object's lifetime. Each caller
    // keeps it on the stack across the library calls whose reports it should swallow.
    QuietReports() { ERRMSG_Quorvel::TheErrMsgCenter->AddMember(this); }
    ~QuietReports() override { ERRMSG_Quorvel::TheErrMsgCenter->RemoveMember(this); }
    // The text is dropped and nothing is shown.
    int ShowMsg(const char*) override { return 1; }
    int ShowMsg(const wchar_t*) override { return 1; }
};

// A directory of its own under the temporary directory, removed with its content. The
// temporary directory is TMPDIR's when that names a folder one can write in, else /tmp, as
// glibc's tempnam chooses: a TMPDIR that points nowhere does not stop the tool.
class ScratchDir {
  public:
    // Tries the standard temporary directory, unless asking for it failed, and then /tmp. mkdtemp
    // replaces the X's in place, so the pattern must be writable. When both attempts fail, `path`
    // stays empty.
    ScratchDir() {
        std::error_code unusable;
        std::filesystem::path chosen = std::filesystem::temp_directory_path(unusable);
        for (const std::string& base :
             {unusable ? std::string() : chosen.string(), std::string("/tmp")}) {
            std::string pattern = base + "/quorvel-lang_XXXXXX";
            if (!base.empty() && mkdtemp(pattern.data()) != nullptr) {
                path = pattern;
                return;
            }
        }
    }
    // The error_code overload keeps the destructor from throwing when removal fails.
    ~ScratchDir() {
        std::error_code ignored;
        if (!path.empty()) {
            std::filesystem::remove_all(path, ignored);
        }
    }
    // Copies are deleted so that two objects never remove the same directory.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string path;  // empty when it could not be made
};

// The trace of a reading, from what the catalog reader tells its observer. `units` are
// the file's units and `readEnd` where the reader's input ends, to name the delimiter
// that ends a run of ignored text.
class TraceObserver : public CATALOG_Quorvel::ICatalogReadObserver {
  public:
    TraceObserver(const Units& units, size_t readEnd, Trace& trace)
        : units(units), readEnd(readEnd), trace(trace), open{0} {}

    void Ignored(Place place, size_t at, std::wstring_view text) override {
        Mode mode = place == Place::BeforeHead ? Mode::BeforeHead
                    : place == Place::Body     ? Mode::Body
                                               : Mode::AfterName;
        // Blanks between parts, and the "=" of an entry: nothing to report.
        const wchar_t* nothing = mode == Mode::BeforeHead ? L" \t\r\n" : L" \t\r\n=";
        if (text.find_first_not_of(nothing) == std::wstring_view::npos) {
            return;
        }
        size_t end = at + text.size();
        // The text counts as delimited only when it ends before the input does; the unit at `end`
        // is then what ended it. For example, with readEnd 100, text at 90 of 10 units ends at 100
        // and gets no delimiter.
        bool delimited = end < readEnd;
        // Records the mode, start, text, delimiter position and unit, the innermost open body, and
        // the last value read so far (kNowhere before any). Text after a name also records the
        // name.
        trace.ignored.push_back({mode, at, Kept(at, text), delimited ? end : kNowhere,
                                 delimited ? units[end] : L'\0', open.back(),
                                 trace.values.empty() ? kNowhere : trace.values.size() - 1,
                                 mode == Mode::AfterName ? name : UnitsView()});
    }
    void HeadOpened(size_t at) override {
        trace.headOpenAt = at;
        trace.bodies[0].at = at;
    }
    // Reaching the head's close means the file is read to its end, unless a later Stopped call
    // records another stop.
    void HeadClosed(size_t at, std::wstring_view text) override {
        trace.headCloseAt = at;
        trace.headText = Units(text);
        trace.stop = Stop::EndOfInput;
    }
    void EscapesDeclared(size_t at) override { trace.escapesAt = at; }
    // The name starts one unit past its opening delimiter, whose offset is kept as nameAt. Both
    // serve the next ValueRead or BranchOpened.
    void NameRead(size_t open, size_t, std::wstring_view text) override {
        name = Kept(open + 1, text);
        nameAt = open;
    }
    void ValueRead(size_t open, size_t close, std::wstring_view text) override {
        TracedBody& body = trace.bodies[this->open.back()];
        // The first value of a tag stays the body's value; a repeat is still added to `values` but
        // not to `body.values`. For example, a tag read at 10 and again at 50 gives both records
        // keptAt 10, so KeptValues takes only the first.
        auto [first, added] = body.valueByTag.emplace(name, trace.values.size());
        if (added) {
            body.values.push_back(trace.values.size());
        }
        size_t keptAt = added ? nameAt : trace.values[first->second].tagAt;
        trace.values.push_back(
            {this->open.back(), name, Kept(open + 1, text), nameAt, open, close, keptAt});
    }
    void BranchOpened(size_t at, bool added) override {
        size_t holder = open.back();
        // The depth is the number of open bodies, 1 for a branch at the top level.
        auto level = static_cast<int32_t>(open.size());
        auto first = trace.bodies[holder].bodyByName.find(name);
        // A name already in this body, or a branch the library did not add, stops the reading. It
        // is recorded with the first one's position, and nothing is pushed on `open`, so its
        // content goes to the holder.
        if (!added || first != trace.bodies[holder].bodyByName.end()) {
            size_t inner =
                first != trace.bodies[holder].bodyByName.end() ? first->second : kNowhere;
            size_t firstAt = inner != kNowhere ? trace.bodies[inner].at : nameAt;
            trace.branches.push_back({holder, name, nameAt, at, kNowhere, firstAt, inner, level});
            Stopped(Stop::DuplicateBranch, nameAt);
            return;
        }
        // A new body gets the next index, its holder's path plus the name, and the index of the
        // branch record pushed just after it; closeAt stays kNowhere until BranchClosed.
        size_t inner = trace.bodies.size();
        BranchPath path = trace.bodies[holder].path;
        path.emplace_back(name);
        trace.bodies.push_back({std::move(path), nameAt, trace.branches.size(), {}, {}, {}, {}});
        trace.bodies[holder].branches.push_back(inner);
        trace.bodies[holder].bodyByName.emplace(name, inner);
        trace.branches.push_back({holder, name, nameAt, at, kNowhere, nameAt, inner, level});
        open.push_back(inner);
    }
    void BranchClosed(size_t at) override {
        // A close with only the top level open closes the root, which stops the reading.
        if (open.size() == 1) {
            Stopped(Stop::RootClosed, at);
            return;
        }
        trace.branches[trace.bodies[open.back()].branch].closeAt = at;
        open.pop_back();
    }
    void NestingCut(size_t at) override { Stopped(Stop::NestingBound, at); }
    void Escape(size_t at, bool known) override { trace.escapes.push_back({at, known}); }
    // endAt is how far the reader got; Mismatch checks it against readEnd. The name read last is
    // kept with an unfinished part.
    void Ended(size_t read, Unfinished part, size_t partAt) override {
        trace.endAt = read;
        if (part == Unfinished::None) {
            return;
        }
        trace.unfinished = part == Unfinished::Name        ? Unfinished_::Tag
                           : part == Unfinished::AfterName ? Unfinished_::TagWithoutText
                                                           : Unfinished_::Text;
        trace.unfinishedAt = partAt;
        trace.unfinishedName = Units(name);
    }

  private:
    using Unfinished_ = LANGTOOL_Quorvel::Unfinished;

    // A view of `text`, read from `at`: into the units when it stands there as written,
    // else into a copy of its own (escapes undone).
    UnitsView Kept(size_t at, std::wstring_view text) {
        // The bound check keeps compare from being called with a start past the end. Text changed
        // by escapes fails the comparison and is stored as decoded text instead.
        if (at <= units.size() && units.compare(at, text.size(), text) == 0) {
            return UnitsView(units).substr(at, text.size());
        }
        return trace.decoded.emplace_back(text);
    }

    void Stopped(Stop why, size_t at) {
        trace.stop = why;
        trace.stopAt = at;
    }

    const Units& units;
    const size_t readEnd;
    Trace& trace;
    std::vector<size_t> open;  // the open bodies, the top level's first
    UnitsView name;            // the name read last
    size_t nameAt = kNowhere;
};

// Whether the library's catalog below `branch` holds exactly the kept values and the
// branches of the traced `body`, at every level.
bool SameCatalog(UNICODE_Catalog& branch, const Trace& trace, size_t body) {
    // Collects one level of the library's catalog: values are checked against the first value of
    // their tag in the traced body, and every other kind is kept as a branch name to descend into.
    struct Compare : CATALOG_Quorvel::ICatalogVisitor {
        Compare(const Trace& trace, size_t body) : trace(trace), body(body) {}
        void Visit(int32_t kind, SMART_ARRAY_Quorvel::Smart_Array<wchar_t> name,
                   SMART_ARRAY_Quorvel::Smart_Array<wchar_t> value) override {
            UnitsView nameUnits = name.isNull() ? UnitsView() : UnitsView(name.get());
            if (kind != CATALOG_Quorvel::CTLG_VALUE) {
                branches.push_back(name);
                return;
            }
            const TracedValue* traced = trace.Value(body, nameUnits);
            same = same && traced != nullptr &&
                   traced->text == (value.isNull() ? UnitsView() : UnitsView(value.get()));
            ++values;
        }
        const Trace& trace;
        const size_t body;
        bool same = true;
        size_t values = 0;
        std::vector<SMART_ARRAY_Quorvel::Smart_Array<wchar_t>> branches;
    };
    auto* compare = new Compare(trace, body);
    SMART_PTR_Quorvel::Smart_Ptr<CATALOG_Quorvel::ICatalogVisitor> visitor(compare);
    branch.EnumChildren(visitor);
    const TracedBody& traced = trace.bodies[body];
    // Counts are checked too: a library value or branch the trace lacks, or the reverse, makes the
    // catalogs differ. body.values counts each tag once, its first value.
    if (!compare->same || compare->values != traced.values.size() ||
        compare->branches.size() != traced.branches.size()) {
        return false;
    }
    for (auto& name : compare->branches) {
        size_t inner = trace.Branch(body, name.isNull() ? UnitsView() : UnitsView(name.get()));
        // Opens only an existing child; a missing child or a differing subtree fails the whole
        // comparison.
        UNICODE_Catalog_Ptr child(branch, name, CATALOG_Quorvel::childOnly);
        if (inner == kNowhere || child.branch == nullptr ||
            !SameCatalog(*child.branch, trace, inner)) {
            return false;
        }
    }
    return true;
}

// Where the library's file source stops delivering units: at the first 0 unit.
size_t ReadEnd(const Units& units) {
    // For units "ab", a 0 unit, "cd", the library reads 2 units.
    size_t zero = units.find(L'\0');
    return zero == Units::npos ? units.size() : zero;
}

// Why the trace and the library's reading (its catalog under `root`) differ, if they do.
std::optional<std::string> Mismatch(const Reading& reading, UNICODE_Catalog& root) {
    const Trace& trace = reading.trace;
    // The trace counts a missing head or a duplicate branch as a failed load, and the library's
    // result must agree.
    bool traceFailed = trace.stop == Stop::NoHead || trace.stop == Stop::DuplicateBranch;
    if (traceFailed != reading.loadFailed) {
        return "the load's result differs";
    }
    // Without a head there is no body to compare.
    if (trace.stop != Stop::NoHead && !SameCatalog(root, trace, 0)) {
        return "the catalog differs";
    }
    if (trace.endAt > reading.readEnd) {
        return "the trace read past the end of the input";
    }
    return std::nullopt;
}

// Whether the language discovery records the file at `path`, and its names if it does.
void RecordHead(const std::string& path, Reading& reading) {
    MUTILANG_Quorvel::LangFileInf record;
    // Only a file with the "lang" extension is asked about; otherwise `recorded` stays unset and
    // the names stay empty.
    if (Extension(path) != "lang" ||
        !MUTILANG_Quorvel::MutiLang::ReadLangFileHead(path.c_str(), record)) {
        return;
    }
    reading.recorded = true;
    reading.displayName = record.name.isNull() ? Units() : Units(record.name.get());
    reading.locale = record.locale.isNull() ? Units() : Units(record.locale.get());
}

// Each tag's first value and each branch of the traced body, rebuilt recursively into a tree the
// tool can walk.
CatalogTree TreeOfBody(const Trace& trace, size_t body) {
    CatalogTree tree;
    for (size_t value : trace.bodies[body].values) {
        tree.values.emplace(Units(trace.values[value].tag), Units(trace.values[value].text));
    }
    for (size_t inner : trace.bodies[body].branches) {
        tree.branches.emplace(Units(trace.branches[trace.bodies[inner].branch].name),
                              TreeOfBody(trace, inner));
    }
    return tree;
}

}  // namespace

std::vector<LanguageRecord> RecordedLanguages(const std::string& dir) {
    struct Collect : MUTILANG_Quorvel::GetLang {
        void OnLang(SMART_STRING_Quorvel::MBstring path, SMART_STRING_Quorvel::UNICODEstring locale,
                    SMART_STRING_Quorvel::UNICODEstring name) override {
            // A null path becomes an empty string, and null locale or name empty units.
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
        // A value is kept when it is the first of its tag in its body, since its keptAt equals its
        // own tagAt.
        if (value.keptAt == value.tagAt) {
            kept.push_back(&value);
        }
    }
    return kept;
}

Trace::Trace() {
    // Body 0 is the top level: an empty path, and no position or branch record.
    bodies.push_back({BranchPath(), kNowhere, kNowhere, {}, {}, {}, {}});
}

const TracedValue* Trace::Value(size_t body, UnitsView tag) const {
    auto found = bodies[body].valueByTag.find(tag);
    return found == bodies[body].valueByTag.end() ? nullptr : &values[found->second];
}

size_t Trace::Branch(size_t body, UnitsView name) const {
    auto found = bodies[body].bodyByName.find(name);
    return found == bodies[body].bodyByName.end() ? kNowhere : found->second;
}

// Follows the path name by name from the top level. A missing name gives kNowhere and ends the
// walk, and an empty path gives body 0.
size_t Trace::BodyAt(const BranchPath& path) const {
    size_t body = 0;
    for (size_t i = 0; i < path.size() && body != kNowhere; ++i) {
        body = Branch(body, path[i]);
    }
    return body;
}

CatalogTree Reading::Catalog() const {
    return TreeOfBody(trace, 0);
}

// Turns an index into the decoded text into an offset in the units: with `escapes`, an escape unit
// followed by an escapable unit counts as one. For example, "a", escape, escapable unit, "b" from
// start 0 with index 2 gives offset 3. The walk never goes past the end of the units.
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
        // For a path of Form2 and OK this gives "in branch [Form2] > [OK]", each name passed
        // through Quote.
        place += (i == 0 ? "[" : " > [") + Quote(path[i]) + "]";
    }
    return place;
}

std::unique_ptr<Reading> ReadAsLibrary(std::string bytes, const std::string& name,
                                       std::string& error) {
    // An odd last byte, which the library drops, is left out of the copy too.
    Units units = UnitsOfLittleEndian(bytes);
    // Releases the bytes before the copy is written, so only the units stay in memory.
    std::string().swap(bytes);
    return ReadAsLibrary(std::move(units), name, error);
}

std::unique_ptr<Reading> ReadAsLibrary(Units units, const std::string& name, std::string& error) {
    ScratchDir dir;
    std::string path = dir.path + "/" + name;
    // With no scratch directory the path would be a bare "/name", so it is refused before any
    // write.
    if (dir.path.empty()) {
        error = "cannot make a folder for a copy of the file under TMPDIR or /tmp";
        return nullptr;
    }
    if (!WriteFileBytes(path, LittleEndianBytes(units), error)) {
        error = "cannot write a copy under the temporary directory: " + error;
        return nullptr;
    }
    // The units, their positions and readEnd are set before the observer is built, since it holds
    // references to them.
    auto reading = std::make_unique<Reading>();
    reading->units = std::move(units);
    reading->positions = Positions(reading->units);
    reading->readEnd = ReadEnd(reading->units);
    // Silences reports from both the head lookup and the load.
    QuietReports quiet;
    RecordHead(path, *reading);
    UNICODE_Catalog_Ptr root(new UNICODE_Catalog(SMART_STRING_Quorvel::UNICODEstring(L"")));
    TraceObserver observer(reading->units, reading->readEnd, reading->trace);
    // ReadFileInBulk's result is stored as loadFailed, which Mismatch compares with the trace's
    // stop; the catalog it builds under `root` is only used by that comparison.
    reading->loadFailed = CATALOG_Quorvel::ReadFileInBulk(*root.branch, path.c_str(), &observer);
    reading->mismatch = Mismatch(*reading, *root.branch);
    return reading;
}

}  // namespace LANGTOOL_Quorvel

#include "reading.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include <quorvel/catalog/catalog.h>
#include <quorvel/mutilang/muti_lang_base.h>
#include <quorvel/platform/err_msg.h>
#include <quorvel/strtok/strtok.h>
#include <quorvel/strtok/strtok_source.h>

namespace LANGTOOL_Quorvel {

namespace {

using CATALOG_Quorvel::UNICODE_Catalog;
using CATALOG_Quorvel::UNICODE_Catalog_Ptr;
using STRTOK_Quorvel::Strtok;
using STRTOK_Quorvel::Strtok_Unicode;

// Keeps the library's reports (a file it cannot open) away from the user's terminal while
// the tool reads; they are of no use here, since the tool reads its own copy.
class QuietReports : public ERRMSG_Quorvel::IErrMsgMember {
  public:
    QuietReports() { ERRMSG_Quorvel::TheErrMsgCenter->AddMember(this); }
    ~QuietReports() override { ERRMSG_Quorvel::TheErrMsgCenter->RemoveMember(this); }
    int ShowMsg(const char*) override { return 1; }
    int ShowMsg(const wchar_t*) override { return 1; }
};

// A directory of its own under the temporary directory, removed with its content.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorvel-lang_XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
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

// Follows the catalog reader's modes over the library's tokenizer, noting where each
// token stands. Mirrors UNICODE_Catalog::ReadHead and ReadBody mode for mode.
class Tracer {
  public:
    Tracer(const std::string& path, const Units& units) : tokenizer(new Strtok), units(units) {
        tokenizer->SetSource(new Unicode_File(path.c_str()));
    }

    Trace Run() {
        if (ReadHead()) {
            bool open = true;
            Body(BranchPath(), 0, open);
            if (trace.stop == Stop::NoHead) {
                trace.stop = Stop::EndOfInput;
            }
        }
        trace.endAt = offset;
        return std::move(trace);
    }

  private:
    struct Token {
        uint8_t state;
        Units text;
        size_t at;
        bool is(wchar_t delimiter) const {
            return state == STRTOK_Quorvel::STRTOK_DELIMITER && text[0] == delimiter;
        }
        bool ended() const {
            return state == STRTOK_Quorvel::STRTOK_NO_SOURCE || state == STRTOK_Quorvel::STRTOK_END;
        }
    };

    Token Next() {
        Strtok_Unicode token(*tokenizer);
        Token next{token.state, token.isNull() ? Units() : Units(token.get()), offset};
        if (units.compare(offset, next.text.size(), next.text) != 0) {
            trace.diverged = true;
        }
        offset += next.text.size();
        return next;
    }

    void SetDelimiters(const wchar_t* delimiters, Mode textMode) {
        tokenizer->SetDelimiters(delimiters);
        mode = textMode;
    }

    void NoteIgnored(const Token& text, const BranchPath& path, const Units& pendingName) {
        pendingIgnored = IgnoredText{mode,
                                     text.at,
                                     text.text,
                                     kNowhere,
                                     0,
                                     path,
                                     trace.values.empty() ? kNowhere : trace.values.size() - 1,
                                     pendingName};
    }
    // Ends the pending ignored text at the token after it.
    void CloseIgnored(const Token& next) {
        if (!pendingIgnored) {
            return;
        }
        if (next.state == STRTOK_Quorvel::STRTOK_DELIMITER) {
            pendingIgnored->delimiterAt = next.at;
            pendingIgnored->delimiter = next.text[0];
        }
        trace.ignored.push_back(std::move(*pendingIgnored));
        pendingIgnored.reset();
    }

    bool ReadHead() {
        bool inHeadName = false;
        SetDelimiters(L"[", Mode::BeforeHead);
        for (Token token = Next(); !token.ended(); token = Next()) {
            CloseIgnored(token);
            if (token.is(L'[')) {
                tokenizer->SetDelimiters(L"]");
                inHeadName = true;
                trace.headOpenAt = token.at;
            } else if (token.is(L']')) {
                trace.headCloseAt = token.at;
                return true;
            } else if (token.state == STRTOK_Quorvel::STRTOK_TEXT && inHeadName) {
                trace.headText = token.text;
            } else if (token.state == STRTOK_Quorvel::STRTOK_TEXT) {
                NoteIgnored(token, BranchPath(), Units());
            }
        }
        CloseIgnored(Token{STRTOK_Quorvel::STRTOK_END, Units(), offset});
        return false;
    }

    // One body at `level`; false when the reading stopped for good (duplicate branch or
    // the nesting bound); `open` becomes false when its "}" closed it.
    bool Body(const BranchPath& path, int32_t level, bool& open) {
        Units name;
        Units value;
        size_t nameAt = kNowhere;
        size_t quoteAt = kNowhere;
        bool inName = false;
        bool inValue = false;
        std::map<Units, size_t> valueAt;   // tag -> "[" of its kept value
        std::map<Units, size_t> branchAt;  // name -> "[" of its branch
        SetDelimiters(L"[}", Mode::Body);
        for (Token token = Next(); !token.ended(); token = Next()) {
            CloseIgnored(token);
            if (token.is(L'"') && inValue) {
                inValue = false;
                SetDelimiters(L"[}", Mode::Body);
                auto kept = valueAt.emplace(name, nameAt).first->second;
                trace.values.push_back({path, name, value, nameAt, quoteAt, token.at, kept});
            } else if (token.is(L'"')) {
                inValue = true;
                value.clear();
                quoteAt = token.at;
                tokenizer->SetDelimiters(L"\"");
            } else if (token.is(L'[')) {
                tokenizer->SetDelimiters(L"]");
                inName = true;
                name.clear();
                nameAt = token.at;
            } else if (token.is(L']')) {
                SetDelimiters(L"{\"", Mode::AfterName);
                inName = false;
            } else if (token.is(L'{')) {
                if (level >= CATALOG_Quorvel::CTLG_MAX_NESTING) {
                    return Stopped(Stop::NestingBound, token.at);
                }
                auto first = branchAt.emplace(name, nameAt);
                trace.branches.push_back(
                    {path, name, nameAt, token.at, kNowhere, first.first->second, level + 1});
                if (!first.second) {
                    return Stopped(Stop::DuplicateBranch, nameAt);
                }
                size_t index = trace.branches.size() - 1;
                BranchPath inner = path;
                inner.push_back(name);
                bool innerOpen = true;
                if (!Body(inner, level + 1, innerOpen)) {
                    return false;
                }
                if (!innerOpen) {
                    trace.branches[index].closeAt = lastCloseAt;
                }
                SetDelimiters(L"[}", Mode::Body);
            } else if (token.is(L'}')) {
                open = false;
                lastCloseAt = token.at;
                if (level == 0) {
                    Stopped(Stop::RootClosed, token.at);
                }
                return true;
            } else if (token.state == STRTOK_Quorvel::STRTOK_TEXT && inName) {
                name = token.text;
            } else if (token.state == STRTOK_Quorvel::STRTOK_TEXT && inValue) {
                value = token.text;
            } else if (token.state == STRTOK_Quorvel::STRTOK_TEXT) {
                NoteIgnored(token, path, name);
            }
        }
        CloseIgnored(Token{STRTOK_Quorvel::STRTOK_END, Units(), offset});
        if (trace.unfinished == Unfinished::None &&
            (inName || inValue || mode == Mode::AfterName)) {
            trace.unfinished = inName    ? Unfinished::Tag
                               : inValue ? Unfinished::Text
                                         : Unfinished::TagWithoutText;
            trace.unfinishedAt = inValue ? quoteAt : nameAt;
            trace.unfinishedName = name;
        }
        return true;
    }

    bool Stopped(Stop why, size_t at) {
        trace.stop = why;
        trace.stopAt = at;
        return false;
    }

    STRTOK_Quorvel::Strtok_Ptr<Strtok> tokenizer;
    const Units& units;
    Trace trace;
    Mode mode = Mode::BeforeHead;
    size_t offset = 0;
    size_t lastCloseAt = kNowhere;
    std::optional<IgnoredText> pendingIgnored;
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
    if (trace.diverged) {
        return "the tokens differ from the file's units";
    }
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
    if (dir.path.empty() || !WriteFileBytes(path, bytes, error)) {
        error = "cannot write a copy under the temporary directory" +
                (error.empty() ? std::string() : ": " + error);
        return std::nullopt;
    }
    QuietReports quiet;
    Reading reading;
    reading.units = UnitsOfLittleEndian(bytes);
    reading.readEnd = ReadEnd(reading.units);
    for (const LanguageRecord& record : RecordedLanguages(dir.path)) {
        if (record.path == path) {
            reading.recorded = true;
            reading.displayName = record.displayName;
            reading.locale = record.locale;
        }
    }

    UNICODE_Catalog_Ptr root(new UNICODE_Catalog(SMART_STRING_Quorvel::UNICODEstring(L"")));
    reading.loadFailed = root->Load(path.c_str());
    reading.catalog = TreeOf(*root.branch);
    reading.trace = Tracer(path, reading.units).Run();
    reading.mismatch = Mismatch(reading);
    return reading;
}

}  // namespace LANGTOOL_Quorvel

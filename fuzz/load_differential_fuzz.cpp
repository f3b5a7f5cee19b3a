// libFuzzer target comparing the two readers of a language file: the input bytes become
// a file, read once by scanning its units (ReadFileInBulk) and once through the tokenizer
// (ReadFileByTokens: ReadHead and ReadBody), each into its own catalog and each observed.
// Both must give the same failure flag, the same root name, the same children at every
// level (kinds, names, texts, order), the same messages and the same observations (what
// was read where, escapes included: the dictionary declares them); Load, which reads the
// head through ReadHead and the body in bulk, must give the bulk reader's catalog. Half the inputs
// load into catalogs that already hold a value and a branch, as Load merges; half are put behind
// blanks that end close before the reader's first block does, so that the input straddles the
// blocks the file is read in; an input of one byte loads a missing file or a directory instead.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <quorvel/catalog/catalog.h>
#include <quorvel/catalog/readers.h>
#include <quorvel/smart/smart_string.h>
#include <quorvel/strtok/strtok_source.h>
#include "support/capture_reports.h"
#include "support/catalog_dump.h"
#include "support/scratch_dir.h"

namespace {

using CATALOG_Quorvel::UNICODE_Catalog;
using CATALOG_Quorvel::UNICODE_Catalog_Ptr;
using SMART_STRING_Quorvel::UNICODEstring;

void Check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "load differential fuzz: %s\n", what);
        std::abort();
    }
}

// Every observation, in order, as units: what, where, and the text shown.
class Recorder : public CATALOG_Quorvel::ICatalogReadObserver {
  public:
    void Ignored(Place place, size_t at, std::wstring_view text) override {
        Add(u'I', at, static_cast<size_t>(place), text);
    }
    void HeadOpened(size_t at) override { Add(u'H', at); }
    void HeadClosed(size_t at, std::wstring_view text) override { Add(u'h', at, 0, text); }
    void EscapesDeclared(size_t at) override { Add(u'E', at); }
    void NameRead(size_t open, size_t close, std::wstring_view name) override {
        Add(u'N', open, close, name);
    }
    void ValueRead(size_t open, size_t close, std::wstring_view text) override {
        Add(u'V', open, close, text);
    }
    void BranchOpened(size_t at, bool added) override { Add(u'{', at, added ? 1 : 0); }
    void BranchClosed(size_t at) override { Add(u'}', at); }
    void NestingCut(size_t at) override { Add(u'C', at); }
    void Escape(size_t at, bool known) override { Add(u'\\', at, known ? 1 : 0); }
    void Ended(size_t read, Unfinished part, size_t partAt) override {
        Add(u'.', read, static_cast<size_t>(part), {}, partAt);
    }

    std::u16string log;

  private:
    void Add(char16_t what, size_t at, size_t more = 0, std::wstring_view text = {},
             size_t last = 0) {
        log += what;
        for (size_t number : {at, more, last, text.size()}) {
            log += static_cast<char16_t>(number & 0xFFFF);
            log += static_cast<char16_t>(number >> 16);
        }
        for (wchar_t unit : text) {
            log += static_cast<char16_t>(unit);
        }
    }
};

struct Outcome {
    bool failed;
    std::u16string observed;
    std::u16string dump;
    std::vector<std::string> messages;
    std::vector<std::wstring> wideMessages;
};

template <class Read>
Outcome LoadOnce(const char* path, bool prefilled, Read read) {
    Recorder recorder;
    UNICODE_Catalog_Ptr root(new UNICODE_Catalog(UNICODEstring(L"Quorvel")));
    if (prefilled) {
        root->AddValue(UNICODEstring(L"a"), UNICODEstring(L"old"));
        root->AddBranch(UNICODEstring(L"b"));
        UNICODE_Catalog_Ptr inner(*root.branch, UNICODEstring(L"b"));
        inner->AddValue(UNICODEstring(L"x"), UNICODEstring(L"kept"));
    }
    Outcome outcome;
    quorvel_test::CaptureReports reports;
    outcome.failed = read(*root.branch, path, &recorder);
    outcome.observed = recorder.log;
    outcome.messages = reports.multibyte();
    outcome.wideMessages = reports.wide();
    outcome.dump = quorvel_fuzz::DumpCatalog(*root.branch, "load differential");
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = quorvel_fuzz::ScratchDir("load") + "/input.lang";
    if (size == 1) {
        path = data[0] % 2 == 0 ? quorvel_fuzz::ScratchDir("load") + "/missing.lang"
                                : quorvel_fuzz::ScratchDir("load");
    } else {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        Check(file != nullptr, "cannot write the input file");
        if (size > 0 && data[0] / 2 % 2 == 1) {
            // Blank units (0x2020, also an odd number of bytes) ahead of the head.
            std::string blanks(Unicode_File::kBlockBytes - size / 2, ' ');
            Check(std::fwrite(blanks.data(), 1, blanks.size(), file) == blanks.size(),
                  "cannot write the input");
        }
        Check(std::fwrite(data, 1, size, file) == size, "cannot write the input");
        std::fclose(file);
    }
    bool prefilled = size > 0 && data[0] % 2 == 1;

    Outcome bulk = LoadOnce(path.c_str(), prefilled, CATALOG_Quorvel::ReadFileInBulk);
    Outcome tokens = LoadOnce(path.c_str(), prefilled, CATALOG_Quorvel::ReadFileByTokens);
    Check(bulk.failed == tokens.failed, "the failure flags differ");
    Check(bulk.dump == tokens.dump, "the catalogs differ");
    Check(bulk.observed == tokens.observed, "the observations differ");
    Check(bulk.messages == tokens.messages && bulk.wideMessages == tokens.wideMessages,
          "the messages differ");
    // Load itself takes the bulk reader.
    Outcome load = LoadOnce(path.c_str(), prefilled,
                            [](UNICODE_Catalog& root, const char* file,
                               CATALOG_Quorvel::ICatalogReadObserver*) { return root.Load(file); });
    Check(load.failed == bulk.failed && load.dump == bulk.dump,
          "Load differs from the bulk reader");
    return 0;
}

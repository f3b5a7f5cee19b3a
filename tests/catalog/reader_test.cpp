// The language file reader: one table of small files, each with the dump of the catalog
// it must give and the result of Load.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel/catalog/catalog.h>
#include <quorvel/catalog/readers.h>
#include <quorvel/strtok/strtok.h>
#include <quorvel/strtok/strtok_source.h>
#include "catalog/catalog_support.h"
#include "support/capture_reports.h"

namespace {

using namespace std::literals;
using CATALOG_Quorvel::CTLG_MAX_NESTING;
using CATALOG_Quorvel::UNICODE_Catalog_Ptr;
using quorvel_test::DumpCatalog;
using quorvel_test::NewRoot;

// One row of the reader table: `content` is written as UTF-16 units by WriteFile, `dump` is the
// exact text DumpCatalog must give afterwards, and `failed` is the value every reader in kReaders
// must return for it.
struct ReaderCase {
    const char* what;
    std::u16string content;
    std::string dump;
    bool failed;  // what Load returns
};

// A file nesting `depth` branches "b", each (and the root) holding a value "v" with its
// level, then closing every brace and adding a value "after" to the root.
std::u16string NestedFile(int depth) {
    // The root's head is "deep" and it holds v="0". For depth 2 the result is
    // [deep]{[v]="0"[b]{[v]="1"[b]{[v]="2"}}[after]="x"}: the loop opens one branch per level, the
    // closing braces below shut only those branches, and the root's own brace comes after "after".
    std::u16string text = u"[deep]{[v]=\"0\"";
    for (int level = 1; level <= depth; ++level) {
        // to_string gives ASCII digits only, so copying its chars one by one into a u16string
        // widens each digit to the same UTF-16 unit.
        std::string number = std::to_string(level);
        text += u"[b]{[v]=\"" + std::u16string(number.begin(), number.end()) + u"\"";
    }
    // Exactly `depth` braces, one per branch; the root stays open here so that "after" lands at
    // root level.
    text += std::u16string(depth, u'}');
    return text + u"[after]=\"x\"}";
}

// The dump of NestedFile(depth) for depth > CTLG_MAX_NESTING: branches down to the bound,
// the innermost one without its "b", and nothing after the cut (no "after").
std::string NestedDumpPastBound() {
    // The root line carries the head text "deep", which the reader sets before any entry.
    std::string dump = "root \"deep\"\n";
    for (int level = 1; level <= CTLG_MAX_NESTING; ++level) {
        // The branch at level L is indented 2*(L-1) spaces, so the chain runs from column 0 down
        // to the bound.
        dump += std::string(2 * (level - 1), ' ') + "B \"b\"\n";
    }
    // Values sort after branches: each level's value follows its subtree.
    for (int level = CTLG_MAX_NESTING; level >= 0; --level) {
        // The value at level L is indented 2*L, one step inside its branch. With a bound of 2 the
        // lines would run V "v" = "2" at 4 spaces, then "1" at 2, then "0" at 0. No "after" line
        // follows.
        dump += std::string(2 * level, ' ') + "V \"v\" = \"" + std::to_string(level) + "\"\n";
    }
    return dump;
}

// A file in the usual layout, with a byte-order mark, a display name in parentheses before the
// head, CRLF line ends and one nested branch; several tests load it and compare dumps.
const std::u16string kConventional =
    u"\uFEFF(English)\r\n"
    u"[en_US]\r\n"
    u"{\r\n"
    u"  [Form1->Caption]=\"Demo\"\r\n"
    u"  [Memo1]=\"Hello\"\r\n"
    u"  [Buttons]\r\n"
    u"  {\r\n"
    u"    [OK]=\"Okay\"\r\n"
    u"  }\r\n"
    u"}\r\n";

// Each call builds a fresh vector, so tests may append to or drop the copy they get. A few rules
// show up across the rows. Only a missing head bracket, an empty file or a repeated branch make
// `failed` true. A failed head leaves the root named "Quorvel" as NewRoot made it. Unclosed
// braces, cut-off entries and text after the root's closing brace are not failures.
std::vector<ReaderCase> ReaderCases() {
    // DumpCatalog lists branches before values, and values by name rather than by file order: in
    // the declared-escapes row "\\" comes before "a]b", although the file holds them the other way
    // round.
    return {
        {"conventional layout", kConventional,
         "root \"en_US\"\n"
         "B \"Buttons\"\n"
         "  V \"OK\" = \"Okay\"\n"
         "V \"Form1->Caption\" = \"Demo\"\n"
         "V \"Memo1\" = \"Hello\"\n",
         false},
        {"head only", u"[en_US]", "root \"en_US\"\n", false},
        {"empty head", u"[]{[a]=\"1\"}", "root \"\"\nV \"a\" = \"1\"\n", false},
        {"head text may hold an opening bracket", u"x[[a{\"]{}", "root \"[a{\\\"\"\n", false},
        {"BOM and display name before the head", u"\uFEFF(Deutsch)\r\n[de_DE]\r\n{\r\n}\r\n",
         "root \"de_DE\"\n", false},
        {"root not closed", u"[h]{[a]=\"1\"[b]{[c]=\"2\"}[d]=\"3\"",
         "root \"h\"\nB \"b\"\n  V \"c\" = \"2\"\nV \"a\" = \"1\"\nV \"d\" = \"3\"\n", false},
        {"nested branch not closed", u"[h]{[a]=\"1\"[b]{[c]=\"2\"",
         "root \"h\"\nB \"b\"\n  V \"c\" = \"2\"\nV \"a\" = \"1\"\n", false},
        {"two nested levels not closed", u"[h]{[b]{[c]{[d]=\"x\"",
         "root \"h\"\nB \"b\"\n  B \"c\"\n    V \"d\" = \"x\"\n", false},
        {"value holds brackets, braces and a line end", u"[h]{[v]=\"a[b]c{d}e\r\nf\"[w]=\"2\"}",
         "root \"h\"\nV \"v\" = \"a[b]c{d}e\\r\\nf\"\nV \"w\" = \"2\"\n", false},
        {"tag holds a quote, braces and an opening bracket", u"[h]{[a\"b{c}[d]=\"x\"}",
         "root \"h\"\nV \"a\\\"b{c}[d\" = \"x\"\n", false},
        {"text between tag and value is ignored, a stray brace and tag too",
         u"[h]{\r\n[a]\r\n}\r\n[b]=\"t\"\r\n[c] = junk \"u\"}",
         "root \"h\"\nV \"a\" = \"t\"\nV \"c\" = \"u\"\n", false},
        {"text between entries is ignored", u"[h]{ ] \"stray\" = [a]=\"1\" \"2\" ]}",
         "root \"h\"\nV \"a\" = \"1\"\n", false},
        {"empty tag and empty value", u"[h]{[]=\"\"[e]=\"\"[]{[x]=\"1\"}}",
         "root \"h\"\nB \"\"\n  V \"x\" = \"1\"\nV \"\" = \"\"\nV \"e\" = \"\"\n", false},
        {"value without closing quote", u"[h]{[a]=\"1\"[b]=\"never closed}\r\n",
         "root \"h\"\nV \"a\" = \"1\"\n", false},
        {"end inside a name", u"[h]{[a]=\"1\"[unfinish", "root \"h\"\nV \"a\" = \"1\"\n", false},
        {"end after a name", u"[h]{[a]=\"1\"[b] =", "root \"h\"\nV \"a\" = \"1\"\n", false},
        {"a zero unit ends the file", u"[h]{[a]=\"1\"\0[b]=\"2\"}"s,
         "root \"h\"\nV \"a\" = \"1\"\n", false},
        {"duplicate value: the first wins", u"[h]{[a]=\"1\"[a]=\"2\"[b]=\"3\"}",
         "root \"h\"\nV \"a\" = \"1\"\nV \"b\" = \"3\"\n", false},
        {"duplicate branch: failure, earlier entries kept",
         u"[h]{[a]=\"1\"[b]{[x]=\"1\"}[c]=\"2\"[b]{[y]=\"2\"}[d]=\"3\"}",
         "root \"h\"\nB \"b\"\n  V \"x\" = \"1\"\nV \"a\" = \"1\"\nV \"c\" = \"2\"\n", true},
        {"duplicate nested branch stops every level",
         u"[h]{[b]{[c]{}[c]{[y]=\"1\"}[z]=\"1\"}[after]=\"2\"}", "root \"h\"\nB \"b\"\n  B \"c\"\n",
         true},
        {"branch and value of the same name", u"[h]{[n]=\"v\"[n]{[x]=\"1\"}}",
         "root \"h\"\nB \"n\"\n  V \"x\" = \"1\"\nV \"n\" = \"v\"\n", false},
        {"no opening bracket", u"\uFEFF(English) no head at all", "root \"Quorvel\"\n", true},
        {"no closing bracket", u"(English)\r\n[en_US\r\n{\r\n\"1\"\r\n}", "root \"Quorvel\"\n",
         true},
        {"empty file", u"", "root \"Quorvel\"\n", true},
        {"text after the root's closing brace", u"[h]{[a]=\"1\"}\r\n[b]=\"2\"\r\n}[c]{",
         "root \"h\"\nV \"a\" = \"1\"\n", false},
        {"a branch named .. is an ordinary branch", u"[h]{[..]{[x]=\"1\"[..]{[y]=\"2\"}}[z]=\"3\"}",
         "root \"h\"\nB \"..\"\n  B \"..\"\n    V \"y\" = \"2\"\n  V \"x\" = \"1\"\nV \"z\" = "
         "\"3\"\n",
         false},
        {"units outside ASCII, surrogates kept as they are",
         u"[zh_TW]{[\u9375]=\"\u503C\xD83D\xDE00\"}",
         "root \"zh_TW\"\nV \"\\u9375\" = \"\\u503C\\uD83D\\uDE00\"\n", false},
        {"nesting past the bound reads as the end of the file", NestedFile(CTLG_MAX_NESTING + 44),
         NestedDumpPastBound(), false},
        // Escapes, opt-in per file.
        {"declared escapes in tags and texts",
         uR"([h]
#escapes
{[a\]b]="say \"hi\" \\ end" [\\]="\]"})",
         R"(root "h"
V "\\" = "]"
V "a]b" = "say \"hi\" \\ end"
)",
         false},
        {"undeclared: a backslash is an ordinary character", uR"([h]{[a\]b]="x\"y" [c]="\\"})",
         R"(root "h"
V "a\\" = "x\\"
V "c" = "\\\\"
)",
         false},
        {"declared escape in a branch name",
         uR"([h]
  #escapes
{[b\]1]{[v]="1"}[b\]1]{}})",
         R"(root "h"
B "b]1"
  V "v" = "1"
)",
         true},
        {"other backslash pairs stay as written",
         uR"([h]
#escapes
{[a]="\n\[\{\}\x"})",
         R"(root "h"
V "a" = "\\n\\[\\{\\}\\x"
)",
         false},
        {"a trailing backslash escapes the closing quote",
         uR"([h]
#escapes
{[a]="C:\"
[b]="2"})",
         R"(root "h"
V "a" = "C:\"\n[b]="
)",
         false},
        {"a backslash at the end of the input",
         uR"([h]
#escapes
{[a]="1"[b]="x\)",
         R"(root "h"
V "a" = "1"
)",
         false},
        {"a declaration after an entry has no effect",
         uR"([h]{[a]="x\\"
#escapes
[b]="y\\"})",
         R"(root "h"
V "a" = "x\\\\"
V "b" = "y\\\\"
)",
         false},
        {"a declaration on the head's line, blanks around it", u"[h] \t#escapes \r\n{[a]=\"\\\"\"}",
         "root \"h\"\nV \"a\" = \"\\\"\"\n", false},
        {"more on the line is no declaration",
         uR"([h]
#escapes on
{[a]="\\"})",
         R"(root "h"
V "a" = "\\\\"
)",
         false},
        {"a declaration in a branch has no effect",
         uR"([h]{[b]{
#escapes
[a]="\\"}})",
         R"(root "h"
B "b"
  V "a" = "\\\\"
)",
         false},
    };
}

// The fixture is CatalogFiles, which supplies WriteFile, WriteBytes and the directory `dir` used
// below.
class CatalogReader : public quorvel_test::CatalogFiles {};

using Reader = bool (*)(CATALOG_Quorvel::UNICODE_Catalog&, const char*,
                        CATALOG_Quorvel::ICatalogReadObserver*);

// Pairs a label for SCOPED_TRACE with a reader, so one loop can run the same file through every
// reader.
struct NamedReader {
    const char* what;
    Reader read;
};

// Adapts Load to the Reader signature by dropping the observer. That is why the observer tests
// take only the first two entries of kReaders.
bool LoadReader(CATALOG_Quorvel::UNICODE_Catalog& root, const char* path,
                CATALOG_Quorvel::ICatalogReadObserver*) {
    return root.Load(path);
}

// The order is relied on: observer tests use kReaders[0] and kReaders[1] by index, so Load must
// stay last.
const NamedReader kReaders[] = {
    {"bulk reader", CATALOG_Quorvel::ReadFileInBulk},
    {"tokenizer's reader", CATALOG_Quorvel::ReadFileByTokens},
    {"Load", LoadReader},
};

// Every observation as a line: what, where, and the text shown (Readable).
class RecordingObserver : public CATALOG_Quorvel::ICatalogReadObserver {
  public:
    void Ignored(Place place, size_t at, std::wstring_view text) override {
        // Indexed by Place, so the names must keep the enumerators' order and count.
        static const char* const kPlaces[] = {"before head", "body", "after name"};
        // For example, a place of body gives "ignored body", followed by the quoted text and its
        // start unit.
        Add("ignored " + std::string(kPlaces[static_cast<int>(place)]), at, text);
    }
    void HeadOpened(size_t at) override { Add("head [", at); }
    void HeadClosed(size_t at, std::wstring_view text) override { Add("head ]", at, text); }
    void EscapesDeclared(size_t at) override { Add("escapes", at); }
    void NameRead(size_t open, size_t close, std::wstring_view name) override {
        // Both the opening and the closing bracket position are logged. In "name 24.. "a]" @28"
        // the "[" is unit 24 and the "]" unit 28.
        Add("name " + std::to_string(open) + "..", close, name);
    }
    void ValueRead(size_t open, size_t close, std::wstring_view text) override {
        Add("text " + std::to_string(open) + "..", close, text);
    }
    // `added` false means a branch of that name already exists; the table shows this ends reading
    // with failure.
    void BranchOpened(size_t at, bool added) override { Add(added ? "{" : "{ twice", at); }
    void BranchClosed(size_t at) override { Add("}", at); }
    void NestingCut(size_t at) override { Add("cut", at); }
    void Escape(size_t at, bool known) override { Add(known ? "escape" : "backslash", at); }
    void Ended(size_t read, Unfinished part, size_t partAt) override {
        // Indexed by Unfinished, with None first and mapped to "", so a complete end prints just
        // "end @N".
        static const char* const kParts[] = {"", " in name", " after name", " in text"};
        // partAt is the unit where the cut-off part began, and `read` is the count of units read.
        // For "[h]{[a" this gives "end in name from 4 @6".
        Add("end" + std::string(kParts[static_cast<int>(part)]) +
                (part == Unfinished::None ? "" : " from " + std::to_string(partAt)),
            read);
    }

    // Public so tests can compare the whole log, or just its last line, against expected strings.
    std::vector<std::string> lines;

  private:
    void Add(const std::string& what, size_t at) {
        // Every line ends in " @" and the unit position, which lets tests check it by prefix with
        // rfind(…, 0).
        lines.push_back(what + " @" + std::to_string(at));
    }
    void Add(const std::string& what, size_t at, std::wstring_view text) {
        Add(what + " \"" + quorvel_test::Readable(std::wstring(text).c_str()) + "\"", at);
    }
};

// Every case of the table through both readers, as it is and behind blanks (ignored before
// the head) that put it across the end of the first block the file is read in, at several
// places; one more case holds a name and a text longer than a block.
TEST_F(CatalogReader, BothReadersGiveTheTableResultsAcrossBlocks) {
    // A copy of the table, so the extra long case below stays local to this test.
    std::vector<ReaderCase> cases = ReaderCases();
    std::u16string longName(5000, u'n');
    std::u16string longText(9000, u'\x4E2D');
    // "after" sorts before the 5000-unit name of n's because 'a' < 'n', so it is dumped first.
    std::string longDump =
        "root \"h\"\nV \"after\" = \"1\"\nV \"" + std::string(5000, 'n') + "\" = \"";
    for (int i = 0; i < 9000; ++i) {
        longDump += "\\u4E2D";
    }
    cases.push_back({"a name and a text longer than a block",
                     u"[h]{[" + longName + u"]=\"" + longText + u"\"[after]=\"1\"}",
                     longDump + "\"\n", false});
    // The file is UTF-16 with two bytes per unit, so this is the number of units in one read
    // block.
    constexpr size_t kBlockUnits = Unicode_File::kBlockBytes / 2;
    int index = 0;
    for (const ReaderCase& c : cases) {
        // With cut 0 the file is written as is. Otherwise kBlockUnits - cut blanks come first, so
        // the content starts `cut` units before the first block ends. Cut 1 puts its first unit
        // last in the block, and size/2 puts its middle at the seam. For the empty file size/2 is
        // 0, which repeats the plain write.
        for (size_t cut : {size_t{0}, size_t{1}, size_t{3}, c.content.size() / 2}) {
            std::u16string content = c.content;
            if (cut != 0) {
                // The min keeps the count from wrapping below zero when half a long case is at
                // least a block: no blanks are added then.
                content = std::u16string(kBlockUnits - std::min(cut, kBlockUnits), u' ') + content;
            }
            // index keeps every written file distinct across cases and cuts.
            std::string path = WriteFile("both" + std::to_string(index++) + ".lang", content);
            for (const NamedReader& reader : kReaders) {
                SCOPED_TRACE(std::string(c.what) + ", " + reader.what + ", " +
                             std::to_string(content.size() - c.content.size()) + " blanks before");
                UNICODE_Catalog_Ptr root = NewRoot();
                quorvel_test::CaptureReports reports;
                // No observer here. A fresh root per reader keeps one reader's entries from
                // meeting another's.
                EXPECT_EQ(reader.read(*root.branch, path.c_str(), nullptr), c.failed);
                EXPECT_EQ(DumpCatalog(*root.branch), c.dump);
                // No table case may report anything; only unreadable files do, as the next test
                // shows.
                EXPECT_EQ(reports.count(), 0u);
            }
        }
    }
}

// A file that cannot be opened, and a directory, which opens but cannot be read: both
// readers give the same flag, message and untouched catalog.
TEST_F(CatalogReader, BothReadersAgreeOnFilesThatCannotBeRead) {
    for (const NamedReader& reader : kReaders) {
        for (bool missing : {true, false}) {
            // Passing `dir` itself gives a directory, which opens but cannot be read.
            std::string path = missing ? dir + "/missing.lang" : dir;
            SCOPED_TRACE(std::string(reader.what) + ", " + path);
            UNICODE_Catalog_Ptr root = NewRoot();
            root->AddValue(quorvel_test::Wide(L"kept"), quorvel_test::Wide(L"1"));
            quorvel_test::CaptureReports reports;
            // True means failure, for both the missing file and the directory.
            EXPECT_TRUE(reader.read(*root.branch, path.c_str(), nullptr));
            std::vector<std::string> expected;
            // Only the missing file is reported; the directory fails without a message.
            if (missing) {
                expected.push_back("Cannot open input file: " + path);
            }
            EXPECT_EQ(reports.multibyte(), expected);
            EXPECT_EQ(reports.count(), expected.size());
            // The entry added beforehand and the root's name survive a read that never starts.
            EXPECT_EQ(DumpCatalog(*root.branch), "root \"Quorvel\"\nV \"kept\" = \"1\"\n");
        }
    }
}

// A class derived from the catalog may read its head otherwise: Load reads through the
// tokenizer then, and the override is called.
class HeadCounting : public CATALOG_Quorvel::UNICODE_Catalog {
  public:
    explicit HeadCounting(Text name) : UNICODE_Catalog(name) {}
    // Counts the calls, then leaves the head to the base class so the catalog ends up exactly as a
    // plain one.
    bool ReadHead(Tokenizer& tokenizer) override {
        ++heads;
        return UNICODE_Catalog::ReadHead(tokenizer);
    }
    int heads = 0;
};

TEST_F(CatalogReader, LoadOfADerivedCatalogCallsItsReadHead) {
    std::string path = WriteFile("en.lang", kConventional);
    auto* derived = new HeadCounting(quorvel_test::Wide(L"Quorvel"));
    UNICODE_Catalog_Ptr root(derived);
    EXPECT_FALSE(root->Load(path.c_str()));
    // Exactly one head read per Load.
    EXPECT_EQ(derived->heads, 1);
    UNICODE_Catalog_Ptr plain = NewRoot();
    EXPECT_FALSE(plain->Load(path.c_str()));
    // Same file, same dump whether Load goes through the override or not.
    EXPECT_EQ(DumpCatalog(*root.branch), DumpCatalog(*plain.branch));
}

// Both readers tell an observer the same, and read with it exactly what they read without.
TEST_F(CatalogReader, BothReadersTellTheObserverTheSame) {
    int index = 0;
    for (const ReaderCase& c : ReaderCases()) {
        SCOPED_TRACE(c.what);
        std::string path = WriteFile("observed" + std::to_string(index++) + ".lang", c.content);
        std::vector<std::vector<std::string>> logs;
        // Load is left out because LoadReader drops the observer.
        for (const NamedReader& reader : {kReaders[0], kReaders[1]}) {
            SCOPED_TRACE(reader.what);
            UNICODE_Catalog_Ptr root = NewRoot();
            RecordingObserver observer;
            EXPECT_EQ(reader.read(*root.branch, path.c_str(), &observer), c.failed);
            EXPECT_EQ(DumpCatalog(*root.branch), c.dump);
            // ASSERT stops this reader before back() could run on an empty log.
            ASSERT_FALSE(observer.lines.empty());
            // rfind from position 0 is a prefix test: the last observation must always be the end.
            EXPECT_EQ(observer.lines.back().rfind("end", 0), 0u);
            logs.push_back(observer.lines);
        }
        // Both readers must give the very same observations, in the same order and with the same
        // positions.
        EXPECT_EQ(logs[0], logs[1]);
    }
}

// Where each part of a file lies, in units from the start (the byte-order mark is unit 0).
TEST_F(CatalogReader, ObserverTellsWhereEachPartIs) {
    // Units 0 to 23 hold the mark, the display name, the head and the declaration; the
    // tag's "[" is unit 24, its text's quotation marks units 32 and 38; then 39 to 64.
    std::u16string content =
        u"\uFEFF(Name)\n[de]\n{\n#escapes\n"
        u"[a\\]] = \"x\\\"\\q\"\n"
        u"[b]{[c]\"1\"}\n[d]{[d]{}[d]{";
    std::string path = WriteFile("observed.lang", content);
    UNICODE_Catalog_Ptr root = NewRoot();
    RecordingObserver observer;
    // True because the last [d] repeats a branch. The log shows reading stops at once: there is no
    // "}" for the outer [d] and "end" comes at unit 65.
    EXPECT_TRUE(CATALOG_Quorvel::ReadFileInBulk(*root.branch, path.c_str(), &observer));
    // The body's "{" appears inside ignored body text, so the reader treats it as filler. "escape
    // @26" is the \] in the name, a known pair. "backslash @36" is \q, an unknown pair kept as
    // written, hence \\q in the text. [c]"1" has no "=" and still reads as a value.
    std::vector<std::string> expected = {
        "ignored before head \"\\uFEFF(Name)\\n\" @0",
        "head [ @8",
        "head ] \"de\" @11",
        "ignored body \"\\n{\\n#escapes\\n\" @12",
        "escapes @15",
        "escape @26",
        "name 24.. \"a]\" @28",
        "ignored after name \" = \" @29",
        "escape @34",
        "backslash @36",
        "text 32.. \"x\\\"\\\\q\" @38",
        "ignored body \"\\n\" @39",
        "name 40.. \"b\" @42",
        "{ @43",
        "name 44.. \"c\" @46",
        "text 47.. \"1\" @49",
        "} @50",
        "ignored body \"\\n\" @51",
        "name 52.. \"d\" @54",
        "{ @55",
        "name 56.. \"d\" @58",
        "{ @59",
        "} @60",
        "name 61.. \"d\" @63",
        "{ twice @64",
        "end @65",
    };
    EXPECT_EQ(observer.lines, expected);
}

// Where the input ends inside an entry, and a branch too deep.
TEST_F(CatalogReader, ObserverTellsWhatTheEndCutOff) {
    // `last` is the line the log must end with, for each reader.
    struct Case {
        std::u16string content;
        std::string last;
    };
    const Case cases[] = {
        {u"[h]{[a", "end in name from 4 @6"},
        {u"[h]{[a] =", "end after name from 4 @9"},
        {u"[h]{[a]=\"x", "end in text from 8 @10"},
        {u"[h]\n#escapes\n{[a]=\"x\\", "end in text from 18 @21"},
        {u"no head", "end @7"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        std::string path = WriteFile("cut" + std::to_string(index++) + ".lang", c.content);
        for (const NamedReader& reader : {kReaders[0], kReaders[1]}) {
            UNICODE_Catalog_Ptr root = NewRoot();
            RecordingObserver observer;
            reader.read(*root.branch, path.c_str(), &observer);
            EXPECT_EQ(observer.lines.back(), c.last) << reader.what;
        }
    }
    // One level past the bound is enough to trigger the cut.
    std::string deep = WriteFile("deep.lang", NestedFile(CTLG_MAX_NESTING + 1));
    UNICODE_Catalog_Ptr root = NewRoot();
    RecordingObserver observer;
    CATALOG_Quorvel::ReadFileInBulk(*root.branch, deep.c_str(), &observer);
    ASSERT_GE(observer.lines.size(), 2u);
    // The line before "end" must be the cut, so reading stops right at the cut.
    EXPECT_EQ(observer.lines[observer.lines.size() - 2].rfind("cut @", 0), 0u);
}

TEST_F(CatalogReader, TableOfFiles) {
    int index = 0;
    for (const ReaderCase& c : ReaderCases()) {
        SCOPED_TRACE(c.what);
        std::string path = WriteFile("case" + std::to_string(index++) + ".lang", c.content);
        UNICODE_Catalog_Ptr root = NewRoot();
        quorvel_test::CaptureReports reports;
        // Load over each file exactly as written, with no blanks in front.
        EXPECT_EQ(root->Load(path.c_str()), c.failed);
        EXPECT_EQ(DumpCatalog(*root.branch), c.dump);
        EXPECT_EQ(reports.count(), 0u);
    }
}

// Load reads the body from where ReadHead left the file: a derived ReadHead that reads
// past the head, or gives the tokenizer another source, is followed exactly as
// ReadFileByTokens follows it.
class ReadsOnAfterTheHead : public CATALOG_Quorvel::UNICODE_Catalog {
  public:
    ReadsOnAfterTheHead(Text name, bool replace) : UNICODE_Catalog(name), replace(replace) {}
    bool ReadHead(Tokenizer& tokenizer) override {
        if (!UNICODE_Catalog::ReadHead(tokenizer)) {
            return false;
        }
        if (replace) {
            // The rest of the file is replaced: the body is read from this text alone.
            tokenizer->SetSource(new Unicode_Src(L"{[other]=\"1\"}"));
        } else {
            // The body reader takes the brace after the head as ignored text, so skipping it
            // changes nothing. What matters is the "[" of [a] being consumed: "a]=\"1\"" then
            // reads as text between entries.
            tokenizer->SetDelimiters(L"[");
            STRTOK_Quorvel::Strtok_Unicode skipped(*tokenizer);  // the text up to the first "["
            STRTOK_Quorvel::Strtok_Unicode bracket(*tokenizer);  // and that "[" too
        }
        return true;
    }

  private:
    bool replace;
};

TEST_F(CatalogReader, LoadGoesOnFromWhereADerivedReadHeadLeftTheFile) {
    std::string path = WriteFile("en.lang", u"[en]\r\n{\r\n[a]=\"1\"[b]=\"2\"}");
    struct Case {
        bool replace;
        std::string dump;
    };
    const Case cases[] = {
        {false, "root \"en\"\nV \"b\" = \"2\"\n"},  // "[a]=" read as text between entries
        {true, "root \"en\"\nV \"other\" = \"1\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replace ? "another source" : "read past the head");
        UNICODE_Catalog_Ptr loaded(
            new ReadsOnAfterTheHead(quorvel_test::Wide(L"Quorvel"), c.replace));
        // False means success; the dump alone shows which route was followed.
        EXPECT_FALSE(loaded->Load(path.c_str()));
        EXPECT_EQ(DumpCatalog(*loaded.branch), c.dump);
        UNICODE_Catalog_Ptr tokens(
            new ReadsOnAfterTheHead(quorvel_test::Wide(L"Quorvel"), c.replace));
        EXPECT_FALSE(CATALOG_Quorvel::ReadFileByTokens(*tokens.branch, path.c_str()));
        EXPECT_EQ(DumpCatalog(*tokens.branch), c.dump);
    }
}

// The innermost value's text is to_string of the bound, so the literal "256" below matches only
// while CTLG_MAX_NESTING is 256.
TEST_F(CatalogReader, NestingUpToTheBoundIsReadWhole) {
    std::string path = WriteFile("deep.lang", NestedFile(CTLG_MAX_NESTING));
    UNICODE_Catalog_Ptr root = NewRoot();
    EXPECT_FALSE(root->Load(path.c_str()));
    std::string dump = DumpCatalog(*root.branch);
    EXPECT_NE(dump.find(std::string(2 * CTLG_MAX_NESTING, ' ') + "V \"v\" = \"256\"\n"),
              std::string::npos);
    // The leading newline and lack of indent place "after" at root level, which proves every brace
    // was closed and reading went on.
    EXPECT_NE(dump.find("\nV \"after\" = \"x\"\n"), std::string::npos);
}

TEST_F(CatalogReader, SameFileTwiceIntoAnEmptiedCatalogGivesTheSameDump) {
    std::string path = WriteFile("en.lang", kConventional);
    UNICODE_Catalog_Ptr root = NewRoot();
    ASSERT_FALSE(root->Load(path.c_str()));
    std::string first = DumpCatalog(*root.branch);
    // Emptying the children makes the second Load start from the same state as the first, rather
    // than meeting its own Buttons branch and values again.
    root->children->clear();
    ASSERT_FALSE(root->Load(path.c_str()));
    EXPECT_EQ(DumpCatalog(*root.branch), first);
}

TEST_F(CatalogReader, LoadMergesIntoWhatTheCatalogHolds) {
    std::string path = WriteFile("en.lang", u"[en]{[a]=\"new\"[b]=\"2\"}");
    UNICODE_Catalog_Ptr root = NewRoot();
    root->AddValue(quorvel_test::Wide(L"a"), quorvel_test::Wide(L"old"));
    EXPECT_FALSE(root->Load(path.c_str()));
    // The value already held wins over the file's, as duplicate values in one file do, while the
    // head still renames the root to "en".
    EXPECT_EQ(DumpCatalog(*root.branch), "root \"en\"\nV \"a\" = \"old\"\nV \"b\" = \"2\"\n");
}

TEST_F(CatalogReader, MissingFileIsReportedOnceAndLeavesTheCatalogUnchanged) {
    std::string path = dir + "/missing.lang";
    UNICODE_Catalog_Ptr root = NewRoot();
    root->AddValue(quorvel_test::Wide(L"kept"), quorvel_test::Wide(L"1"));
    quorvel_test::CaptureReports reports;
    EXPECT_TRUE(root->Load(path.c_str()));
    // Exactly one message, worded with the path as given.
    EXPECT_EQ(reports.multibyte(), std::vector<std::string>{"Cannot open input file: " + path});
    EXPECT_EQ(reports.count(), 1u);
    EXPECT_EQ(DumpCatalog(*root.branch), "root \"Quorvel\"\nV \"kept\" = \"1\"\n");
}

TEST_F(CatalogReader, OddFinalByteIsDropped) {
    std::u16string content = u"[h]{[a]=\"1\"}";
    std::string bytes;
    for (char16_t unit : content) {
        // Low byte first: the file is little-endian UTF-16.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    std::string path =
        WriteBytes("odd.lang", bytes.substr(0, bytes.size() - 3));  // "1" + half a quote
    UNICODE_Catalog_Ptr root = NewRoot();
    EXPECT_FALSE(root->Load(path.c_str()));
    // The lone byte is dropped, so the value never gets its closing quote and is not added, as in
    // the "value without closing quote" row; the head still counts and Load succeeds.
    EXPECT_EQ(DumpCatalog(*root.branch), "root \"h\"\n");
}

}  // namespace

// Compiled language files: the catalog built from one is the one Load builds from its
// language file, and a compiled file that is stale, corrupt or another file's is never
// used: the language file is read instead, with Load's catalog, result and reports.

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel/catalog/compiled.h>
#include "catalog/catalog_support.h"
#include "support/capture_reports.h"

namespace {

using CATALOG_Quorvel::CompiledCatalog;
using CATALOG_Quorvel::CompiledHeader;
using CATALOG_Quorvel::CompiledNode;
using CATALOG_Quorvel::CompileLanguageFile;
using CATALOG_Quorvel::LoadPreferringCompiled;
using CATALOG_Quorvel::UNICODE_Catalog_Ptr;
using quorvel_test::DumpCatalog;
using quorvel_test::NewRoot;
using State = CompiledCatalog::State;
using Found = CompiledCatalog::Found;

// Builds depth nested branches, each holding a value, then closes them and adds a value after
// them. With depth 2 this gives [deep]{[b]{[v]="x"[b]{[v]="x"}}[after]="y"}.
std::u16string Nested(int depth) {
    std::u16string text = u"[deep]{";
    for (int level = 1; level <= depth; ++level) {
        text += u"[b]{[v]=\"x\"";
    }
    return text + std::u16string(depth, u'}') + u"[after]=\"y\"}";
}

struct FileCase {
    const char* what;
    std::u16string content;
};

// Every case here must load without failing: the byte-order mark and CR LF lines, an unterminated
// body, and nesting past the bound all included.
std::vector<FileCase> Files() {
    return {
        {"conventional",
         u"\uFEFF(English)\r\n[en_US]\r\n{\r\n[Memo1]=\"Hello\"\r\n"
         u"[Buttons]{[OK]=\"Okay\"[Cancel]=\"Stop\"}\r\n[#ERR_0001]=\"No: \"}"},
        {"first value of a name wins, texts with any units",
         u"[de]{[a]=\"1\"[a]=\"2\"[z]=\"\U0001F600 \u00E9\"[]=\"\"[..]=\"up\"}"},
        {"branch and value of one name, empty branches",
         u"[x]{[n]{[n]=\"inner\"}[n]=\"outer\"[e]{}[f]{[g]{}}}"},
        {"escapes declared", u"[esc]\n#escapes\n{[a\\]b]=\"q\\\"x\\\\\"[c]=\"\\n\"}"},
        {"empty head, unterminated body", u"[]{[a]=\"1\"[b]{[c]=\"2\""},
        {"nesting to the bound", Nested(CATALOG_Quorvel::CTLG_MAX_NESTING)},
        {"nesting past the bound", Nested(CATALOG_Quorvel::CTLG_MAX_NESTING + 2)},
        {"head only", u"[only]"},
    };
}

class CompiledFiles : public quorvel_test::CatalogFiles {
  protected:
    // Load's dump of the file, the result, and the reports.
    struct Loaded {
        bool failed;
        std::string dump;
        size_t reports;
    };
    template <class Read>
    static Loaded LoadWith(Read read) {
        UNICODE_Catalog_Ptr root = NewRoot();
        quorvel_test::CaptureReports reports;
        bool failed = read(*root.branch);
        return {failed, DumpCatalog(*root.branch), reports.count()};
    }
    static Loaded ByText(const std::string& path) {
        return LoadWith(
            [&](CATALOG_Quorvel::UNICODE_Catalog& root) { return root.Load(path.c_str()); });
    }
    static Loaded Preferring(const std::string& path) {
        return LoadWith([&](CATALOG_Quorvel::UNICODE_Catalog& root) {
            return LoadPreferringCompiled(root, path.c_str());
        });
    }
    static void ExpectSame(const Loaded& a, const Loaded& b) {
        EXPECT_EQ(a.failed, b.failed);
        EXPECT_EQ(a.dump, b.dump);
        EXPECT_EQ(a.reports, b.reports);
    }

    // Compiling passes nullptr as the second argument. The compiled file is assumed to lie next to
    // the language file with ".qlc" appended.
    std::string Compile(const std::string& path) {
        std::string error;
        EXPECT_TRUE(CompileLanguageFile(path.c_str(), nullptr, error)) << error;
        return path + ".qlc";
    }

    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Writes `bytes` over the file, keeping its times as they were.
    static void Rewrite(const std::string& path, const std::string& bytes) {
        // The access and modification times are taken before the write and restored after it, so
        // only the content differs from what the compiled file recorded.
        struct stat before;
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
};

TEST_F(CompiledFiles, CompiledFileGivesLoadsCatalog) {
    int index = 0;
    for (const FileCase& c : Files()) {
        SCOPED_TRACE(c.what);
        // Each case gets its own file name, so no compiled file from an earlier case sits beside
        // it.
        std::string path = WriteFile("c" + std::to_string(index++) + ".lang", c.content);
        Loaded text = ByText(path);
        ASSERT_FALSE(text.failed);
        std::string compiled = Compile(path);
        EXPECT_EQ(CompiledCatalog::Inspect(path.c_str()), State::kFresh);
        ASSERT_NE(CompiledCatalog::Open(path.c_str()), nullptr);
        // Loading through the compiled file must give Load's catalog, result and report count.
        ExpectSame(Preferring(path), text);

        UNICODE_Catalog_Ptr root = NewRoot();
        ASSERT_FALSE(LoadPreferringCompiled(*root.branch, path.c_str()));
        // The catalog built from the compiled file must have a value index, as Load builds one.
        EXPECT_NE(root->CurrentValueIndex(), nullptr);  // indexed as Load indexes
        EXPECT_EQ(root->FindValue(quorvel_test::Wide(L"missing")).isNull(), true);
    }
}

TEST_F(CompiledFiles, FileThatFailsToLoadIsNotCompiled) {
    const FileCase failing[] = {
        {"no complete head", u"[en"},
        {"branch twice", u"[en]{[b]{}[b]{}}"},
    };
    for (const FileCase& c : failing) {
        SCOPED_TRACE(c.what);
        // Both cases reuse one file name. The refused compile leaves no compiled file, so Inspect
        // reports it missing.
        std::string path = WriteFile("bad.lang", c.content);
        std::string error;
        EXPECT_FALSE(CompileLanguageFile(path.c_str(), nullptr, error));
        EXPECT_NE(error.find("does not load"), std::string::npos);
        EXPECT_EQ(CompiledCatalog::Inspect(path.c_str()), State::kMissing);
    }
    std::string error;
    // A language file that does not exist gives the "cannot read" error instead of "does not
    // load".
    EXPECT_FALSE(CompileLanguageFile((dir + "/missing.lang").c_str(), nullptr, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
}

TEST_F(CompiledFiles, StaleCompiledFileIsPassedOver) {
    const std::u16string original = u"[en]{[a]=\"old\"}";
    struct Change {
        const char* what;
        std::function<void(const std::string&)> apply;
    };
    const Change changes[] = {
        {"size", [](const std::string& p) { std::ofstream(p, std::ios::app) << "  "; }},
        {"time",
         [](const std::string& p) {
             const struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
             ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
         }},
        {"head, same size and time",
         [](const std::string& p) {
             std::string bytes = ReadAll(p);
             bytes.replace(bytes.find('o'), 1, "n");  // "old" -> "nld"
             Rewrite(p, bytes);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        std::string path = WriteFile("en.lang", original);
        Compile(path);
        change.apply(path);
        EXPECT_EQ(CompiledCatalog::Open(path.c_str()), nullptr);
        EXPECT_EQ(CompiledCatalog::Inspect(path.c_str()), State::kStale);
        // Because the language file changed, the fallback is compared against Load of the changed
        // file.
        ExpectSame(Preferring(path), ByText(path));
    }
}

TEST_F(CompiledFiles, ChangeBeyondTheHeadIsFoundByInspect) {
    // 3000 padding units push the changed text far past the head, so Inspect must look at more
    // than the head to call the file stale.
    std::u16string content = u"[en]{[pad]=\"" + std::u16string(3000, u'p') + u"\"[z]=\"old\"}";
    std::string path = WriteFile("en.lang", content);
    Compile(path);
    std::string bytes = ReadAll(path);
    // rfind finds the low byte of the 'o' in "old", the last 'o' in the file.
    bytes.replace(bytes.rfind('o'), 1, "n");
    Rewrite(path, bytes);
    EXPECT_EQ(CompiledCatalog::Inspect(path.c_str()), State::kStale);
}

TEST_F(CompiledFiles, UnsoundCompiledFileIsPassedOver) {
    std::string path = WriteFile("en.lang", u"[en]{[b]{[x]=\"1\"}[a]=\"2\"[c]=\"3\"}");
    std::string other = WriteFile("de.lang", u"[de]{[a]=\"zwei\"}");
    std::string compiled = Compile(path);
    std::string sound = ReadAll(compiled);
    // The file must be larger than the header plus two nodes, so every cut below lands inside it.
    ASSERT_GT(sound.size(), sizeof(CompiledHeader) + 2 * sizeof(CompiledNode));
    // Returns a copy of the sound image with size bytes overwritten at offset at.
    auto patched = [&](size_t at, const void* value, size_t size) {
        std::string bytes = sound;
        std::memcpy(bytes.data() + at, value, size);
        return bytes;
    };
    const uint32_t version = CATALOG_Quorvel::kCompiledVersion + 1;
    const uint32_t swapped = 0x04030201;
    struct Corruption {
        std::string what;
        std::string bytes;
    };
    std::vector<Corruption> corruptions = {
        {"another version", patched(offsetof(CompiledHeader, version), &version, 4)},
        {"another byte order", patched(offsetof(CompiledHeader, byteOrder), &swapped, 4)},
        {"empty", ""},
        {"grown", sound + "xx"},
    };
    // The body starts after the header and a uint64_t. The cuts fall inside the header, at its
    // end, at the body's start, partway into the first node, and one byte short of the end.
    const size_t bodyAt = sizeof(CompiledHeader) + sizeof(uint64_t);
    for (size_t cut : {size_t{4}, sizeof(CompiledHeader) - 1, sizeof(CompiledHeader), bodyAt,
                       bodyAt + sizeof(CompiledNode) + 3, sound.size() - 1}) {
        corruptions.push_back({"truncated at " + std::to_string(cut), sound.substr(0, cut)});
    }
    // Each byte of the image is flipped in turn with 0x10. Every such image must be rejected: by
    // Open, by the first lookup, by OpenChecked and by Inspect.
    for (size_t at = 0; at < sound.size(); ++at) {
        std::string bytes = sound;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
        corruptions.push_back({"byte " + std::to_string(at) + " flipped", bytes});
    }
    Loaded text = ByText(path);
    for (const Corruption& corruption : corruptions) {
        SCOPED_TRACE(corruption.what);
        std::ofstream(compiled, std::ios::binary | std::ios::trunc) << corruption.bytes;
        // A fault in the header or the block sums is found at the open, one in the body
        // by the first lookup reading its block (the whole file is one block here).
        if (std::unique_ptr<CompiledCatalog> opened = CompiledCatalog::Open(path.c_str())) {
            std::string_view found;
            EXPECT_EQ(opened->FindText(nullptr, 0, L"a", found), Found::kCorrupt);
            EXPECT_EQ(opened->FindText(nullptr, 0, L"missing", found), Found::kCorrupt);
        }
        EXPECT_EQ(CompiledCatalog::OpenChecked(path.c_str()), nullptr);
        EXPECT_EQ(CompiledCatalog::Inspect(path.c_str()), State::kInvalid);
        // Whatever the fault, the preferring load must match Load of the language file.
        ExpectSame(Preferring(path), text);
    }
    SCOPED_TRACE("another file's compiled form");
    // A sound image compiled from another language file is reported as stale rather than invalid,
    // and is still passed over.
    std::ofstream(compiled, std::ios::binary | std::ios::trunc) << ReadAll(Compile(other));
    EXPECT_EQ(CompiledCatalog::Open(path.c_str()), nullptr);
    EXPECT_EQ(CompiledCatalog::Inspect(path.c_str()), State::kStale);
    ExpectSame(Preferring(path), text);
}

// Names whose order is easy to get wrong: prefixes, units above 0x7FFF (negative as
// 16-bit signed values), surrogate pairs and lone surrogates around private-use units.
const std::vector<std::u16string>& OrderNames() {
    // Built once and shared by the tests below: 20 names.
    static const std::vector<std::u16string> names{
        u"",         u"a",      u"ab",     u"b",       u"B",          u"a\u7FFF",    u"a\u8000",
        u"a\u8000b", u"\u00E9", u"\u7FFF", u"\u8000",  u"\U0001F600", u"\U0001F601", u"\xD800",
        u"\xDFFF",   u"\uE000", u"\uFFFF", u"\uFFFFa", u"z\uFFFF",    u"..",
    };
    return names;
}

// Widens one wchar_t per UTF-16 unit, so surrogates stay separate units.
std::wstring WideOf(const std::u16string& units) {
    return std::wstring(units.begin(), units.end());
}

int Sign(int order) {
    return (order > 0) - (order < 0);
}

// All 400 pairs of a counted UTF-16 name against a terminated wide name must order as CompareNames
// orders them.
TEST(CompiledNameOrder, CountedNamesOrderAsTheCatalogsKeys) {
    for (const std::u16string& a : OrderNames()) {
        for (const std::u16string& b : OrderNames()) {
            SCOPED_TRACE(quorvel_test::Readable(WideOf(a).c_str()) + " against " +
                         quorvel_test::Readable(WideOf(b).c_str()));
            EXPECT_EQ(
                Sign(CATALOG_Quorvel::CompareCountedName(a.data(), a.size(), WideOf(b).c_str())),
                Sign(CATALOG_Quorvel::CompareNames(WideOf(a).c_str(), WideOf(b).c_str())));
        }
    }
    // A null wide name compares like the empty name: equal to "" and smaller than "a".
    EXPECT_EQ(CATALOG_Quorvel::CompareCountedName(u"", 0, nullptr), 0);
    EXPECT_GT(CATALOG_Quorvel::CompareCountedName(u"a", 1, nullptr), 0);
}

// The text of `tag` inside the branches as the tree finds it; nothing when it does not.
std::optional<std::u16string> TreeText(UNICODE_Catalog_Ptr branch,
                                       const std::vector<std::wstring>& branches,
                                       const std::wstring& tag) {
    for (const std::wstring& name : branches) {
        // childOnly makes ".." a child's name here, as the compiled lookup treats it. Any missing
        // branch on the path means no text.
        UNICODE_Catalog_Ptr inner(*branch.branch, quorvel_test::Wide(name.c_str()),
                                  CATALOG_Quorvel::childOnly);
        if (inner.branch == nullptr) {
            return std::nullopt;
        }
        branch = inner;
    }
    CATALOG_Quorvel::UNICODE_Catalog::Text text = branch->FindValue(tag.c_str());
    if (text.isNull()) {
        return std::nullopt;
    }
    // The text is copied unit by unit up to its terminator.
    return std::u16string(text.get(), text.get() + std::wcslen(text.get()));
}

// The UTF-16 units of what FindText finds; nothing when it finds none.
std::optional<std::u16string> Lookup(const CompiledCatalog& compiled,
                                     const std::vector<const wchar_t*>& names, const wchar_t* tag) {
    std::string_view text;
    // kCorrupt would mean a bad image; any result other than kText counts as not found.
    CompiledCatalog::Found found = compiled.FindText(names.data(), names.size(), tag, text);
    EXPECT_NE(found, Found::kCorrupt);
    if (found != Found::kText) {
        return std::nullopt;
    }
    std::u16string units;
    CompiledCatalog::AppendUtf16(text, units);
    return units;
}

TEST_F(CompiledFiles, FindTextAnswersAsTheTree) {
    // Every order name as a value at the root, inside [in] and inside [in][deeper], and
    // as a branch at the root; texts with the same awkward units, one of them empty.
    std::u16string values;
    for (size_t i = 0; i < OrderNames().size(); ++i) {
        const std::u16string& name = OrderNames()[i];
        // The fourth name ("b") gets an empty text, so an empty text that was found must stay
        // distinct from a text that was not found.
        values += u"[" + name + u"]=\"" + (i == 3 ? u"" : u"t" + name) + u"\"";
    }
    std::u16string branches;
    for (const std::u16string& name : OrderNames()) {
        branches += u"[" + name + u"]{}";
    }
    std::string path = WriteFile("order.lang", u"[order]{" + values + u"[in]{" + values +
                                                   u"[deeper]{" + values + u"}}" + branches + u"}");
    Compile(path);
    std::unique_ptr<CompiledCatalog> compiled = CompiledCatalog::Open(path.c_str());
    ASSERT_NE(compiled, nullptr);
    UNICODE_Catalog_Ptr root = NewRoot();
    ASSERT_FALSE(root->Load(path.c_str()));

    std::vector<std::wstring> probes;
    for (const std::u16string& name : OrderNames()) {
        probes.push_back(WideOf(name));
    }
    // The extra probes are the branch names "in" and "deeper", a missing name, a name between
    // existing ones, and a lone high surrogate.
    probes.insert(probes.end(), {L"in", L"deeper", L"missing", L"a\u8000c", L"\xD83D"});
    const std::vector<std::vector<std::wstring>> places{
        {}, {L"in"}, {L"in", L"deeper"}, {L"deeper"}, {L"a"}, {L"in", L"missing"}, {L"\uFFFF"}};
    size_t found = 0;
    for (const std::vector<std::wstring>& place : places) {
        std::vector<const wchar_t*> names;
        for (const std::wstring& name : place) {
            names.push_back(name.c_str());
        }
        for (const std::wstring& tag : probes) {
            SCOPED_TRACE(std::to_string(place.size()) + " branches, tag " +
                         quorvel_test::Readable(tag.c_str()));
            std::optional<std::u16string> text = Lookup(*compiled, names, tag.c_str());
            std::optional<std::u16string> expected = TreeText(root, place, tag);
            ASSERT_EQ(text.has_value(), expected.has_value());
            if (text) {
                EXPECT_EQ(*text, *expected);
                ++found;
            }
        }
    }
    // Each order name is found exactly three times, at the root, in [in] and in [in][deeper].
    // Branch names are never found as values.
    EXPECT_EQ(found, 3 * OrderNames().size());
    std::string_view none;
    // A null list with a count of 1, and a null tag, both give kNone.
    EXPECT_EQ(compiled->FindText(nullptr, 1, L"a", none), Found::kNone);
    EXPECT_EQ(compiled->FindText(nullptr, 0, nullptr, none), Found::kNone);
}

// A hostile file, its sums made to fit, holding a 0 byte inside a text: the lookup and
// the catalog built from it both end the text there.
TEST_F(CompiledFiles, ZeroByteEndsATextInTheLookupAsInTheCatalog) {
    std::string path = WriteFile("en.lang", u"[en]{[a]=\"xyz\"}");
    std::string compiled = Compile(path);
    std::string bytes = ReadAll(compiled);
    // The text's bytes "xyz" appear together in the image, where the lookup reads them.
    size_t at = bytes.rfind("xyz");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 1] = '\0';
    // Recomputes the image's sums after the edit, so Open accepts it and the 0 byte reaches both
    // readers.
    ASSERT_TRUE(CATALOG_Quorvel::SealCompiledImage(bytes));
    std::ofstream(compiled, std::ios::binary | std::ios::trunc) << bytes;

    std::unique_ptr<CompiledCatalog> opened = CompiledCatalog::Open(path.c_str());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(Lookup(*opened, {}, L"a"), u"x");
    UNICODE_Catalog_Ptr root = NewRoot();
    ASSERT_FALSE(LoadPreferringCompiled(*root.branch, path.c_str()));
    EXPECT_STREQ(root->FindValue(L"a").get(), L"x");
}

// Texts keep their units exactly through the compiled file, lone surrogates included;
// UTF-8 replaces those, and any byte no sound file holds, with U+FFFD.
TEST_F(CompiledFiles, TextsKeepTheirUnitsAndGiveUtf8) {
    const struct {
        std::u16string units;
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {u"plain ascii, longer than four", "plain ascii, longer than four"},
        {u"\u00E9\u20AC\U0001F600x", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80x"},
        {u"a\xD800"
         u"b",
         "a\xEF\xBF\xBD"
         "b"},
        {u"\xDC00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {u"\uFFFF\u8000", "\xEF\xBF\xBF\xE8\x80\x80"},
    };
    std::u16string body;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The tags run t0 to t6, one digit each, since there are seven cases.
        body += u"[t" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u"]=\"" +
                cases[i].units + u"\"";
    }
    std::string path = WriteFile("texts.lang", u"[texts]{" + body + u"}");
    Compile(path);
    std::unique_ptr<CompiledCatalog> compiled = CompiledCatalog::Open(path.c_str());
    ASSERT_NE(compiled, nullptr);
    UNICODE_Catalog_Ptr root = NewRoot();
    ASSERT_FALSE(LoadPreferringCompiled(*root.branch, path.c_str()));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        std::wstring tag = L"t" + std::wstring(1, static_cast<wchar_t>(L'0' + i));
        std::string_view text;
        ASSERT_EQ(compiled->FindText(nullptr, 0, tag.c_str(), text), Found::kText);
        // The "kept:" prefix checks that AppendUtf8 and AppendUtf16 add to the string instead of
        // replacing it.
        std::string utf8 = "kept:";
        CompiledCatalog::AppendUtf8(text, utf8);
        EXPECT_EQ(utf8, "kept:" + cases[i].utf8);
        std::u16string units = u"kept:";
        CompiledCatalog::AppendUtf16(text, units);
        EXPECT_EQ(units, u"kept:" + cases[i].units);
        // The catalog built from the compiled file holds the exact units, lone surrogates
        // included.
        EXPECT_EQ(root->FindValue(tag.c_str()).get(), WideOf(cases[i].units));
    }
    const std::string replaced = "\xEF\xBF\xBD";
    // 0xFF alone gives one U+FFFD. A lead byte cut short after "a" gives one. The overlong C0 80
    // gives two. F4 90 80 80, beyond U+10FFFF, gives four, one per byte.
    const struct {
        std::string bytes;
        std::string utf8;
        std::u16string units;
    } unsound[] = {
        {"\xFF", replaced, u"\uFFFD"},
        {"a\xC3", "a" + replaced, u"a\uFFFD"},
        {"\xC0\x80", replaced + replaced, u"\uFFFD\uFFFD"},
        {"\xF4\x90\x80\x80", replaced + replaced + replaced + replaced,
         u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : unsound) {
        std::string utf8;
        CompiledCatalog::AppendUtf8(c.bytes, utf8);
        EXPECT_EQ(utf8, c.utf8);
        std::u16string units;
        CompiledCatalog::AppendUtf16(c.bytes, units);
        EXPECT_EQ(units, c.units);
    }
}

TEST_F(CompiledFiles, LoadIntoAFilledCatalogOrOfAMissingFileIsLoads) {
    std::string path = WriteFile("en.lang", u"[en]{[a]=\"new\"[b]=\"2\"}");
    Compile(path);
    // Both roots already hold a="old" before loading, so the compiled path must merge into a
    // filled catalog exactly as Load does.
    auto prefilled = [&](auto read) {
        return LoadWith([&](CATALOG_Quorvel::UNICODE_Catalog& root) {
            root.AddValue(quorvel_test::Wide(L"a"), quorvel_test::Wide(L"old"));
            return read(root);
        });
    };
    ExpectSame(prefilled([&](auto& root) { return LoadPreferringCompiled(root, path.c_str()); }),
               prefilled([&](auto& root) { return root.Load(path.c_str()); }));

    std::string missing = dir + "/gone.lang";
    // The compiled file now sits beside a language file that does not exist. It must not be used:
    // the load fails with Load's single report.
    std::rename((path + ".qlc").c_str(), (missing + ".qlc").c_str());
    Loaded preferring = Preferring(missing);
    ExpectSame(preferring, ByText(missing));
    EXPECT_TRUE(preferring.failed);
    EXPECT_EQ(preferring.reports, 1u);
    // A null path must give the same result, dump and reports as Load(nullptr).
    ExpectSame(LoadWith([](auto& root) { return LoadPreferringCompiled(root, nullptr); }),
               LoadWith([](auto& root) { return root.Load(nullptr); }));
}

}  // namespace

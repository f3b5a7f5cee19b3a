#pragma once
// The catalogue one benchmark works on, as the generator wrote it (tags, texts and the
// paths of the same catalogue in every format), and helpers the rows share.
// Thread-safety: a Dataset is filled once by Load and only read afterwards, from any
// thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvel_bench {

struct Dataset {
    size_t n = 0;
    std::string dir;        // <data>/N<n>, absolute like every path below
    std::string langFile;   // our language file, locale en_US
    std::string langDir;    // six language files for the directory scan
    std::string localeDir;  // gettext: <localeDir>/en_US/LC_MESSAGES/<domain>.mo
    std::string domain;     // bench_<n>
    std::string qmFile;     // Qt's compiled catalogue

    // Present entries, in file order.
    std::vector<std::string> tags;        // "Section<s>->Label<l>"
    std::vector<std::wstring> wideTags;   // the same, one UTF-16 unit per wchar_t
    std::vector<std::u16string> tags16;   // the same as char16_t
    std::vector<std::string> contexts;    // Qt: "Section<s>"
    std::vector<std::string> sources;     // Qt: the whole tag
    std::vector<std::string> texts;       // UTF-8
    std::vector<std::u16string> texts16;  // UTF-16

    // Tags the catalogue lacks, as many as it has entries, in the same four forms.
    std::vector<std::string> missingTags;
    std::vector<std::wstring> missingWide;
    std::vector<std::u16string> missing16;
    std::vector<std::string> missingContexts;
    std::vector<std::string> missingSources;

    // The same tags as plural messages (plurals.tsv): "{0}" stands for the count in our
    // texts; gettext's have "%d" there, Qt's "%n".
    std::string pluralLangDir;           // our plural messages: one file, en_US
    std::string pluralDomain;            // gettext: bench_plural_<n>, in localeDir
    std::string pluralQmFile;            // Qt's numerus messages
    std::vector<std::string> pluralIds;  // gettext's msgid_plural of each tag
    std::vector<std::string> ones;       // the [one] texts, UTF-8, with "{0}"
    std::vector<std::string> others;     // the [other] texts
    // The count a plural row uses for entry i: 0..999, where English says "one" for 1.
    static int CountOf(size_t i) { return static_cast<int>(i % 1000); }
    // The plural text of entry i for its count, with the count written in.
    std::string PluralText(size_t i) const;

    // A fixed shuffle of 0..n-1: the order in which lookups visit the entries.
    std::vector<uint32_t> order;

    // Reads <data>/N<n>/texts.tsv and fills everything; throws std::runtime_error when
    // the generator's output is missing or malformed.
    static std::unique_ptr<Dataset> Load(const std::string& dataDir, size_t n);
};

std::u16string Utf8ToUtf16(const std::string& text);
std::wstring Utf16ToWide(const std::u16string& text);

// Compares a NUL-terminated run of UTF-16 units held one per wchar_t.
bool SameUnits(const wchar_t* text, const std::u16string& expected);

// The whole file in one unfilled heap block (no value-initialisation, so the read is
// the first touch of the memory). Throws std::runtime_error when it cannot be read.
struct FileBytes {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
};
FileBytes ReadFileBytes(const std::string& path);

// Peak resident set of this process so far, in KiB (VmHWM of /proc/self/status).
long PeakRssKb();

// Resident set of this process now, in KiB (VmRSS of /proc/self/status).
long RssKb();

}  // namespace quorvel_bench

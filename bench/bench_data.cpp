/*
 * Loads one catalogue size of the generator's output into a Dataset, and supplies the text
 * conversions, file reading and memory readings the benchmark rows use. Load resolves the data
 * folder once, reads texts.tsv into the present entries, then builds the missing tags from the
 * section count and reads plurals.tsv against the tags already loaded, so LoadPlurals must run
 * after the texts are in. It ends with a seeded shuffle of the entry indices, so lookups visit the
 * entries in the same order each run.
 */
#include "bench_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace quorvel_bench {

namespace {

// A fixed seed, so the shuffled lookup order is the same for every row and every run of this
// build.
constexpr uint32_t kShuffleSeed = 20240609;

// Qt's context is the tag's section; its source text is the whole tag.
std::string SectionOf(const std::string& tag) {
    size_t arrow = tag.find("->");
    if (arrow == std::string::npos) {
        throw std::runtime_error("tag without \"->\": " + tag);
    }
    return tag.substr(0, arrow);
}

// Fills the five missing-tag vectors in step, one entry per present entry; contexts cycle over the
// sections, e.g. with 10 sections entry 57 gives "Section7->Missing57".
void AddMissing(Dataset& data, size_t sections) {
    // Labels run 0..99 in every section, so "Missing<i>" is never present.
    for (size_t i = 0; i < data.n; ++i) {
        std::string context = "Section" + std::to_string(i % sections);
        std::string tag = context + "->Missing" + std::to_string(i);
        data.missingWide.push_back(Utf16ToWide(Utf8ToUtf16(tag)));
        data.missing16.push_back(Utf8ToUtf16(tag));
        data.missingTags.push_back(tag);
        data.missingContexts.push_back(std::move(context));
        data.missingSources.push_back(std::move(tag));
    }
}

// Reads plurals.tsv: tag, one and other, tab-separated, in the order of texts.tsv.
void LoadPlurals(Dataset& data) {
    data.pluralLangDir = data.dir + "/plural";
    data.pluralDomain = "bench_plural_" + std::to_string(data.n);
    data.pluralQmFile = data.dir + "/plural.qm";
    std::ifstream in(data.dir + "/plurals.tsv", std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + data.dir + "/plurals.tsv (run gen_catalogs.py)");
    }
    std::string line;
    for (size_t i = 0; std::getline(in, line); ++i) {
        size_t first = line.find('\t');
        // The second tab is searched only when a first one exists; either being absent rejects the
        // line.
        size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        // Rejects a line whose tag differs from texts.tsv at the same index, or any line beyond
        // the n entries.
        if (second == std::string::npos || i >= data.n || line.substr(0, first) != data.tags[i]) {
            throw std::runtime_error("plurals.tsv does not follow texts.tsv at line " +
                                     std::to_string(i + 1));
        }
        data.pluralIds.push_back(data.tags[i] + " (plural)");
        data.ones.push_back(line.substr(first + 1, second - first - 1));
        data.others.push_back(line.substr(second + 1));
    }
    // Catches a plurals.tsv shorter than texts.tsv, which the loop cannot notice.
    if (data.ones.size() != data.n) {
        throw std::runtime_error("plurals.tsv holds another number of entries than texts.tsv");
    }
}

}  // namespace

std::string Dataset::PluralText(size_t i) const {
    int count = CountOf(i);
    // Entry 1001 has count 1 and takes its [one] text; entry 5 takes [other] and gets "5" in place
    // of its first "{0}".
    std::string text = count == 1 ? ones[i] : others[i];
    return text.replace(text.find("{0}"), 3, std::to_string(count));
}

std::unique_ptr<Dataset> Dataset::Load(const std::string& dataDir, size_t n) {
    auto data = std::make_unique<Dataset>();
    data->n = n;
    // Absolute paths: glibc resolves a relative gettext directory with getcwd() on every
    // lookup it has not cached, which would put a system call into every missing tag.
    char absolute[PATH_MAX];
    if (realpath(dataDir.c_str(), absolute) == nullptr) {
        throw std::runtime_error("cannot resolve " + dataDir + " (run gen_catalogs.py)");
    }
    data->dir = std::string(absolute) + "/N" + std::to_string(n);
    data->langFile = data->dir + "/bench.lang";
    data->langDir = data->dir + "/langdir";
    data->localeDir = data->dir + "/locale";
    data->domain = "bench_" + std::to_string(n);
    data->qmFile = data->dir + "/bench.qm";

    std::ifstream in(data->dir + "/texts.tsv", std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + data->dir + "/texts.tsv (run gen_catalogs.py)");
    }
    std::string line;
    while (std::getline(in, line)) {
        size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            throw std::runtime_error("malformed line in texts.tsv: " + line);
        }
        std::string tag = line.substr(0, tab);
        data->tags16.push_back(Utf8ToUtf16(tag));
        data->wideTags.push_back(Utf16ToWide(data->tags16.back()));
        data->contexts.push_back(SectionOf(tag));
        data->sources.push_back(tag);
        data->tags.push_back(std::move(tag));
        data->texts.push_back(line.substr(tab + 1));
        data->texts16.push_back(Utf8ToUtf16(data->texts.back()));
    }
    if (data->tags.size() != n) {
        throw std::runtime_error(data->dir + "/texts.tsv holds " +
                                 std::to_string(data->tags.size()) + " entries, not " +
                                 std::to_string(n));
    }
    // One section per started hundred entries: n = 1000 gives 10, n = 1050 gives 11.
    AddMissing(*data, (n + 99) / 100);
    LoadPlurals(*data);

    data->order.resize(n);
    for (size_t i = 0; i < n; ++i) {
        data->order[i] = static_cast<uint32_t>(i);
    }
    std::mt19937 rng(kShuffleSeed);
    std::shuffle(data->order.begin(), data->order.end(), rng);
    return data;
}

std::u16string Utf8ToUtf16(const std::string& text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        // Lead byte decides the continuation count; 0xC3 0xA9 gives extra 1, cp = 0xC3 & 0x1F =
        // 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        int extra = byte < 0x80 ? 0 : byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? byte : byte & (0x3F >> extra);
        // Throws when the sequence's last continuation byte would lie past the end of the text.
        if (i + extra >= text.size()) {
            throw std::runtime_error("truncated UTF-8");
        }
        for (int k = 1; k <= extra; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += 1 + extra;
        // Code points above the BMP become a surrogate pair: U+1F600 gives 0xF600, hence 0xD83D
        // then 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::wstring Utf16ToWide(const std::u16string& text) {
    // Each UTF-16 unit is widened into its own wchar_t, so a surrogate pair stays two elements.
    return std::wstring(text.begin(), text.end());
}

bool SameUnits(const wchar_t* text, const std::u16string& expected) {
    if (text == nullptr) {
        return false;
    }
    size_t i = 0;
    for (; i < expected.size(); ++i) {
        if (text[i] != static_cast<wchar_t>(expected[i])) {
            return false;
        }
    }
    // Equal only when the text ends exactly where `expected` does; a longer text fails here.
    return text[i] == 0;
}

FileBytes ReadFileBytes(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + path);
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        close(fd);
        throw std::runtime_error("cannot stat " + path);
    }
    FileBytes file;
    // The size is taken once from fstat; the buffer is sized to it before any read.
    file.size = static_cast<size_t>(status.st_size);
    file.bytes.reset(new char[file.size]);
    size_t done = 0;
    // read may return fewer bytes than asked, so it loops; a zero or negative return (end of file
    // or error) closes the descriptor and throws.
    while (done < file.size) {
        ssize_t got = read(fd, file.bytes.get() + done, file.size - done);
        if (got <= 0) {
            close(fd);
            throw std::runtime_error("cannot read " + path);
        }
        done += static_cast<size_t>(got);
    }
    close(fd);
    return file;
}

namespace {

long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        // Matches lines that start with "<field>:"; stol skips the padding and stops at the " kB"
        // unit.
        if (line.rfind(prefix, 0) == 0) {
            return std::stol(line.substr(prefix.size()));
        }
    }
    // -1 when the field is absent or the status file cannot be read.
    return -1;
}

}  // namespace

long PeakRssKb() {
    return StatusKb("VmHWM");
}

long RssKb() {
    return StatusKb("VmRSS");
}

}  // namespace quorvel_bench

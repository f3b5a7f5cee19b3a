// Benchmarks of the language manager and quorvel::Translator (texts, plural messages,
// formatted plural messages) against GNU gettext, Qt's QTranslator and a plain
// unordered_map reader, over catalogues written by gen_catalogs.py.
//
//   quorvel_bench --data=DIR [--mode=multi|single] [--sizes=1000,10000] [Google Benchmark flags]
//       every row at every size, each checked against the truth before it is timed;
//   quorvel_bench --data=DIR [--mode=..] --fresh=ROW --n=N
//       one load (and, for lookup rows, one pass over every tag) in this new process;
//       prints {"row":..,"n":..,"mode":..,"load_ns":..,"load_cpu_ns":..,"pass_ns":..,
//       "rss_kb":..,"steady_kb":..};
//   quorvel_bench --about
//       prints the compiler, glibc and Qt versions this program runs with, as JSON.
//
// Mode: the library's locks take a shortcut while the process has one thread (glibc's
// __libc_single_threaded, which is cleared when a second thread starts and never set
// again). "multi" (the default) starts and joins a helper thread before any row, so
// every row runs as in a program with threads; "single" leaves the process alone and
// registers no row with several threads. Every row checks that the mode still holds
// when it starts and when it ends, and fails otherwise.
//
// The process runs with LC_ALL en_US.UTF-8 (gettext translates only outside the C
// locale), LANGUAGE en_US and LC_CTYPE C.UTF-8 (the multibyte code of ToMBstring).

#include <benchmark/benchmark.h>
#include <gnu/libc-version.h>
#include <malloc.h>
#include <sys/single_threaded.h>
#include <unistd.h>

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_data.h"
#include "subjects.h"

namespace quorvel_bench {
namespace {

constexpr const char* kCtypeLocale = "C.UTF-8";
constexpr int kGettextLoadIterations = 100;  // each leaves a mapped catalogue behind

std::atomic<bool> anyCheckFailed{false};

enum class Mode { single, multi };
Mode mode = Mode::multi;

const char* ModeName() {
    return mode == Mode::single ? "single" : "multi";
}

// True while the process has had only one thread (what the library's locks look at).
bool ProcessAlone() {
    return __libc_single_threaded != 0;
}

// Empty when the process is in the mode this run measures; otherwise why not.
std::string ModeError() {
    if (mode == Mode::single && !ProcessAlone()) {
        return "the process became multi-threaded during a single-threaded run";
    }
    if (mode == Mode::multi && ProcessAlone()) {
        return "the process is single-threaded during a multi-threaded run";
    }
    return {};
}

// Fails the row when the process is not in the mode this run measures.
bool ModeHolds(benchmark::State& state, const std::string& key) {
    std::string error = ModeError();
    if (error.empty()) {
        return true;
    }
    std::cerr << "CHECK FAILED " << key << ": " << error << "\n";
    anyCheckFailed = true;
    state.SkipWithError(error.c_str());
    return false;
}

// Objects kept for the lookup rows, released before the process ends.
std::mutex cleanupMutex;
std::vector<std::function<void()>> cleanups;

// Switches LC_CTYPE for a scope; used only while no other thread runs.
class CtypeScope {
  public:
    explicit CtypeScope(const char* locale) {
        if (std::setlocale(LC_CTYPE, locale) == nullptr) {
            throw std::runtime_error(std::string("locale missing: ") + locale);
        }
    }
    ~CtypeScope() { std::setlocale(LC_CTYPE, kCtypeLocale); }
    CtypeScope(const CtypeScope&) = delete;
    CtypeScope& operator=(const CtypeScope&) = delete;
};

template <class X>
std::unique_ptr<X> Make(const Dataset& data) {
    if constexpr (requires { X::kLocale; }) {
        CtypeScope scope(X::kLocale);
        return std::make_unique<X>(data);
    } else {
        return std::make_unique<X>(data);
    }
}

// One loaded X per catalogue size, shared by every lookup row and thread.
template <class X>
X& Shared(const Dataset& data) {
    static std::mutex mutex;
    static std::map<size_t, std::unique_ptr<X>> loaded;
    std::lock_guard<std::mutex> hold(mutex);
    auto& slot = loaded[data.n];
    if (!slot) {
        if (loaded.size() == 1) {
            std::lock_guard<std::mutex> holdCleanups(cleanupMutex);
            cleanups.push_back([] {
                std::lock_guard<std::mutex> again(mutex);
                loaded.clear();
            });
        }
        slot = Make<X>(data);
    }
    return *slot;
}

// Runs a check once per key; later calls (other threads, repetitions) get its verdict.
// Marks the benchmark as failed when the check found a difference.
bool Checked(benchmark::State& state, const std::string& key,
             const std::function<std::string()>& check) {
    static std::mutex mutex;
    static std::map<std::string, std::string> verdicts;
    std::string verdict;
    {
        std::lock_guard<std::mutex> hold(mutex);
        auto found = verdicts.find(key);
        if (found == verdicts.end()) {
            try {
                verdict = check();
            } catch (const std::exception& error) {
                verdict = error.what();
            }
            verdicts.emplace(key, verdict);
            if (!verdict.empty()) {
                std::cerr << "CHECK FAILED " << key << ": " << verdict << "\n";
                anyCheckFailed = true;
            }
        } else {
            verdict = found->second;
        }
    }
    if (!verdict.empty()) {
        state.SkipWithError(verdict.c_str());
        return false;
    }
    return true;
}

std::string Key(const char* row, const Dataset& data) {
    return std::string(row) + "/" + std::to_string(data.n);
}

template <class X>
void BM_Load(benchmark::State& state, const char* row, const Dataset* data) {
    if (!ModeHolds(state, Key(row, *data)) ||
        !Checked(state, Key(row, *data), [&] { return Make<X>(*data)->Check(); })) {
        return;
    }
    std::unique_ptr<CtypeScope> scope;
    if constexpr (requires { X::kLocale; }) {
        scope = std::make_unique<CtypeScope>(X::kLocale);
    }
    for (auto _ : state) {
        auto loaded = std::make_unique<X>(*data);
        benchmark::DoNotOptimize(loaded.get());
        state.PauseTiming();
        loaded.reset();
        state.ResumeTiming();
    }
    ModeHolds(state, Key(row, *data));
}

// gettext keeps every catalogue it opened until the process ends, and opens a file once
// per domain: each timed load binds a new domain, a symbolic link to the same file.
// Every uncached lookup walks all bound domains, so bench/run.sh runs this row in a
// process of its own (--benchmark_filter), away from the lookup rows.
void BM_GettextLoad(benchmark::State& state, const char* row, const Dataset* data) {
    if (!ModeHolds(state, Key(row, *data)) ||
        !Checked(state, Key(row, *data), [&] { return Shared<Gettext>(*data).Check(); })) {
        return;
    }
    static int serial = 0;
    std::string modir = data->localeDir + "/en_US/LC_MESSAGES/";
    std::vector<std::string> domains;
    for (benchmark::IterationCount i = 0; i < state.max_iterations; ++i) {
        domains.push_back(data->domain + "_r" + std::to_string(serial++));
        std::string link = modir + domains.back() + ".mo";
        unlink(link.c_str());
        if (symlink((data->domain + ".mo").c_str(), link.c_str()) != 0) {
            state.SkipWithError("cannot make a symbolic link in the gettext directory");
            return;
        }
    }
    size_t next = 0;
    for (auto _ : state) {
        Gettext loaded(*data, domains[next++]);
        benchmark::DoNotOptimize(&loaded);
    }
    for (const std::string& domain : domains) {
        unlink((modir + domain + ".mo").c_str());
    }
    ModeHolds(state, Key(row, *data));
}

// One lookup per iteration, visiting the entries in the shuffled order; with several
// threads each starts at its own place in that order.
template <class X, auto Op, auto CheckOp = &X::Check>
void BM_Lookup(benchmark::State& state, const char* row, const Dataset* data) {
    if (!ModeHolds(state, Key(row, *data))) {
        return;
    }
    X& subject = Shared<X>(*data);
    if (!Checked(state, Key(row, *data), [&] { return (subject.*CheckOp)(); })) {
        return;
    }
    const size_t n = data->n;
    size_t k = static_cast<size_t>(state.thread_index()) * n / static_cast<size_t>(state.threads());
    for (auto _ : state) {
        benchmark::DoNotOptimize((subject.*Op)(data->order[k]));
        if (++k == n) {
            k = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
    ModeHolds(state, Key(row, *data));
}

double MinOf(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}
double MaxOf(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

// Row names as the report shows them; kept alive for the benchmarks' whole run.
struct RowNames {
    static constexpr const char* floor = "floor:read-bytes";
    static constexpr const char* plainLoad = "plain:load";
    static constexpr const char* plainPresent = "plain:present";
    static constexpr const char* plainMissing = "plain:missing";
    static constexpr const char* oursLoad = "ours:LoadLangFile";
    static constexpr const char* compiledLoad = "ours:LoadLangFile-compiled+first";
    static constexpr const char* compiledPresent = "ours:GetText-present-compiled";
    static constexpr const char* compiledText = "ours:text-present-compiled";
    static constexpr const char* compiledOpenFirst = "ours:Translator-open-compiled+first";
    static constexpr const char* compiledTextOne = "ours:text-present-compiled-one";
    static constexpr const char* qtLoadFirst = "qt:load+first";
    static constexpr const char* oursScan = "ours:SetLangPath";
    static constexpr const char* oursPresent = "ours:GetText-present";
    static constexpr const char* oursMissing = "ours:GetText-missing";
    static constexpr const char* oursMB = "ours:GetText+ToMBstring";
    static constexpr const char* textPresent = "ours:text-present";
    static constexpr const char* text16Present = "ours:text16-present";
    static constexpr const char* textMissing = "ours:text-missing";
    static constexpr const char* pluralOurs = "ours:plural";
    static constexpr const char* pluralGettext = "gettext:ngettext";
    static constexpr const char* formatOurs = "ours:format_plural";
    static constexpr const char* formatQt = "qt:tr-n";
    static constexpr const char* formatGettext = "gettext:ngettext+snprintf";
    static constexpr const char* gettextLoad = "gettext:load";
    static constexpr const char* gettextPresent = "gettext:dgettext-present";
    static constexpr const char* gettextMissing = "gettext:dgettext-missing";
    static constexpr const char* qtLoad = "qt:load";
    static constexpr const char* qtPresent = "qt:translate-present";
    static constexpr const char* qtMissing = "qt:translate-missing";
};

template <class Fn>
benchmark::internal::Benchmark* Register(const char* row, const Dataset& data, Fn fn) {
    std::string name = std::string(row) + "/" + std::to_string(data.n);
    return benchmark::RegisterBenchmark(name.c_str(), fn, row, &data)
        ->UseRealTime()
        ->Unit(benchmark::kNanosecond)
        ->ComputeStatistics("min", MinOf)
        ->ComputeStatistics("max", MaxOf);
}

void RegisterAll(const Dataset& d) {
    using R = RowNames;
    Register(R::floor, d, BM_Load<FloorBytes>);
    Register(R::plainLoad, d, BM_Load<PlainMap>);
    Register(R::oursLoad, d, BM_Load<OursFile>);
    Register(R::oursScan, d, BM_Load<OursScan>);
    Register(R::gettextLoad, d, BM_GettextLoad)->Iterations(kGettextLoadIterations);
    Register(R::qtLoad, d, BM_Load<QtTranslator>);
    Register(R::plainPresent, d, BM_Lookup<PlainMap, &PlainMap::Present>);
    auto* oursPresent = Register(R::oursPresent, d, BM_Lookup<OursFile, &OursFile::Present>);
    Register(R::gettextPresent, d, BM_Lookup<Gettext, &Gettext::Present>);
    Register(R::qtPresent, d, BM_Lookup<QtTranslator, &QtTranslator::Present>);
    PrepareCompiled(d);  // untimed
    Register(R::compiledPresent, d, BM_Lookup<OursCompiled, &OursCompiled::Present>);
    Register(R::compiledTextOne, d,
             BM_Lookup<OursCompiledOneTranslator, &OursCompiledOneTranslator::Present>);
    Register(R::plainMissing, d, BM_Lookup<PlainMap, &PlainMap::Missing>);
    Register(R::oursMissing, d, BM_Lookup<OursFile, &OursFile::Missing>);
    Register(R::gettextMissing, d, BM_Lookup<Gettext, &Gettext::Missing>);
    Register(R::qtMissing, d, BM_Lookup<QtTranslator, &QtTranslator::Missing>);
    auto* oursMB =
        Register(R::oursMB, d, BM_Lookup<OursFile, &OursFile::PresentMB, &OursFile::CheckMB>);
    auto* textPresent =
        Register(R::textPresent, d, BM_Lookup<OursTranslator, &OursTranslator::Present>);
    Register(R::text16Present, d,
             BM_Lookup<OursTranslator, &OursTranslator::Present16, &OursTranslator::Check16>);
    Register(R::textMissing, d, BM_Lookup<OursTranslator, &OursTranslator::Missing>);
    Register(R::pluralOurs, d, BM_Lookup<OursPlural, &OursPlural::Plural>);
    Register(R::pluralGettext, d, BM_Lookup<GettextPlural, &GettextPlural::Plural>);
    Register(R::formatOurs, d,
             BM_Lookup<OursPlural, &OursPlural::Format, &OursPlural::CheckFormat>);
    Register(R::formatQt, d, BM_Lookup<QtPlural, &QtPlural::Format>);
    Register(R::formatGettext, d,
             BM_Lookup<GettextPlural, &GettextPlural::Format, &GettextPlural::CheckFormat>);
    // Several threads on one manager; a second thread would end a single-threaded run.
    if (mode == Mode::multi) {
        for (auto* row : {oursPresent, oursMB, textPresent}) {
            row->Threads(1)->Threads(2)->Threads(4);
        }
    }
}

// ---- one load in a fresh process ----

struct FreshResult {
    long long loadNs = 0;     // wall clock
    long long loadCpuNs = 0;  // CPU time of the process, page faults included
    long long passNs = 0;     // wall clock of the pass over every tag
    long rssKb = 0;           // growth of the peak resident set
    long steadyKb = 0;        // growth of the resident set, freed memory given back
};

// Before a fresh row: the peak and the resident set to measure growth from.
struct MemoryMark {
    long peakKb;
    long residentKb;
};

// The peak is reset to the resident set now where the kernel allows it (writing 5 to
// clear_refs), so that the peaks of reading the dataset do not hide the row's own.
MemoryMark MarkMemory() {
    malloc_trim(0);
    if (FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
    long resident = RssKb();
    return {std::max(PeakRssKb(), resident), resident};
}

// After the row, with what it loaded still alive: the peak it reached, and what stays
// resident once the heap hands its free pages back (file buffers and the like freed).
void MeasureMemory(const MemoryMark& before, FreshResult& result) {
    result.rssKb = PeakRssKb() - before.peakKb;
    malloc_trim(0);
    result.steadyKb = RssKb() - before.residentKb;
}

long long CpuNs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

long long WallNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

template <class X>
std::unique_ptr<X> TimedLoad(const Dataset& data, FreshResult& result) {
    long long wall = WallNs();
    long long cpu = CpuNs();
    std::unique_ptr<X> loaded = Make<X>(data);
    result.loadCpuNs = CpuNs() - cpu;
    result.loadNs = WallNs() - wall;
    return loaded;
}

template <class X>
std::string FreshLoad(const Dataset& data, FreshResult& result) {
    MemoryMark before = MarkMemory();
    std::unique_ptr<X> loaded = TimedLoad<X>(data, result);
    MeasureMemory(before, result);
    return loaded->Check();
}

// Lookups of the entries order[from..to). Never inlined, so that a profiler can collect
// inside it alone: valgrind --tool=callgrind --toggle-collect='*LookupPass*'.
template <class X, auto Op>
[[gnu::noinline]] void LookupPass(const X& loaded, const Dataset& data, size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) {
        benchmark::DoNotOptimize((loaded.*Op)(data.order[k]));
    }
}

// The load, then every lookup once from `threads` threads; the peak includes both.
template <class X, auto Op, auto CheckOp = &X::Check>
std::string FreshPass(const Dataset& data, FreshResult& result, int threads = 1) {
    MemoryMark before = MarkMemory();
    std::unique_ptr<X> loaded = TimedLoad<X>(data, result);
    long long start = WallNs();
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) {
        workers.emplace_back(LookupPass<X, Op>, std::cref(*loaded), std::cref(data),
                             data.n * t / threads, data.n * (t + 1) / threads);
    }
    LookupPass<X, Op>(*loaded, data, 0, data.n / threads);
    for (std::thread& worker : workers) {
        worker.join();
    }
    result.passNs = WallNs() - start;
    MeasureMemory(before, result);
    return ((*loaded).*CheckOp)();
}

int RunFresh(const std::string& row, const Dataset& data) {
    using R = RowNames;
    const std::map<std::string, std::function<std::string(FreshResult&)>> rows = {
        {R::floor, [&](FreshResult& r) { return FreshLoad<FloorBytes>(data, r); }},
        {R::plainLoad, [&](FreshResult& r) { return FreshLoad<PlainMap>(data, r); }},
        {R::oursLoad, [&](FreshResult& r) { return FreshLoad<OursFile>(data, r); }},
        {R::oursScan, [&](FreshResult& r) { return FreshLoad<OursScan>(data, r); }},
        {R::compiledLoad, [&](FreshResult& r) { return FreshLoad<OursCompiled>(data, r); }},
        {R::compiledPresent,
         [&](FreshResult& r) { return FreshPass<OursCompiled, &OursCompiled::Present>(data, r); }},
        {R::compiledText,
         [&](FreshResult& r) {
             return FreshPass<OursCompiledTranslator, &OursCompiledTranslator::Present>(data, r);
         }},
        {R::compiledOpenFirst,
         [&](FreshResult& r) { return FreshLoad<OursCompiledOneTranslator>(data, r); }},
        {R::compiledTextOne,
         [&](FreshResult& r) {
             return FreshPass<OursCompiledOneTranslator, &OursCompiledOneTranslator::Present>(data,
                                                                                              r);
         }},
        {R::gettextLoad, [&](FreshResult& r) { return FreshLoad<Gettext>(data, r); }},
        {R::qtLoad, [&](FreshResult& r) { return FreshLoad<QtTranslator>(data, r); }},
        {R::qtLoadFirst, [&](FreshResult& r) { return FreshLoad<QtTranslatorFirst>(data, r); }},
        {R::plainPresent,
         [&](FreshResult& r) { return FreshPass<PlainMap, &PlainMap::Present>(data, r); }},
        {R::plainMissing,
         [&](FreshResult& r) { return FreshPass<PlainMap, &PlainMap::Missing>(data, r); }},
        {R::oursPresent,
         [&](FreshResult& r) { return FreshPass<OursFile, &OursFile::Present>(data, r); }},
        {std::string(R::oursPresent) + "/threads:2",
         [&](FreshResult& r) { return FreshPass<OursFile, &OursFile::Present>(data, r, 2); }},
        {std::string(R::oursPresent) + "/threads:4",
         [&](FreshResult& r) { return FreshPass<OursFile, &OursFile::Present>(data, r, 4); }},
        {R::oursMissing,
         [&](FreshResult& r) { return FreshPass<OursFile, &OursFile::Missing>(data, r); }},
        {R::oursMB,
         [&](FreshResult& r) {
             return FreshPass<OursFile, &OursFile::PresentMB, &OursFile::CheckMB>(data, r);
         }},
        {std::string(R::oursMB) + "/threads:2",
         [&](FreshResult& r) {
             return FreshPass<OursFile, &OursFile::PresentMB, &OursFile::CheckMB>(data, r, 2);
         }},
        {std::string(R::oursMB) + "/threads:4",
         [&](FreshResult& r) {
             return FreshPass<OursFile, &OursFile::PresentMB, &OursFile::CheckMB>(data, r, 4);
         }},
        {R::textPresent,
         [&](FreshResult& r) {
             return FreshPass<OursTranslator, &OursTranslator::Present>(data, r);
         }},
        {R::pluralOurs,
         [&](FreshResult& r) { return FreshPass<OursPlural, &OursPlural::Plural>(data, r); }},
        {R::formatOurs,
         [&](FreshResult& r) {
             return FreshPass<OursPlural, &OursPlural::Format, &OursPlural::CheckFormat>(data, r);
         }},
        {R::gettextPresent,
         [&](FreshResult& r) { return FreshPass<Gettext, &Gettext::Present>(data, r); }},
        {R::gettextMissing,
         [&](FreshResult& r) { return FreshPass<Gettext, &Gettext::Missing>(data, r); }},
        {R::qtPresent,
         [&](FreshResult& r) { return FreshPass<QtTranslator, &QtTranslator::Present>(data, r); }},
        {R::qtMissing,
         [&](FreshResult& r) { return FreshPass<QtTranslator, &QtTranslator::Missing>(data, r); }},
    };
    auto found = rows.find(row);
    if (found == rows.end()) {
        std::cerr << "quorvel_bench: no fresh row named " << row << "; rows:";
        for (const auto& entry : rows) {
            std::cerr << " " << entry.first;
        }
        std::cerr << "\n";
        return 2;
    }
    if (mode == Mode::single && row.find("/threads:") != std::string::npos) {
        std::cerr << "quorvel_bench: " << row << " starts threads; it has no single-threaded run\n";
        return 2;
    }
    if (row.find("compiled") != std::string::npos) {
        PrepareCompiled(data);  // once per data set; untimed
    }
    FreshResult result;
    std::string error = ModeError();
    if (error.empty()) {
        error = found->second(result);
    }
    // Rows with threads leave the process multi-threaded, as they should.
    if (error.empty() && row.find("/threads:") == std::string::npos) {
        error = ModeError();
    }
    if (!error.empty()) {
        std::cerr << "CHECK FAILED " << row << "/" << data.n << " (" << ModeName() << "): " << error
                  << "\n";
        return 1;
    }
    std::printf(
        "{\"row\":\"%s\",\"n\":%zu,\"mode\":\"%s\",\"load_ns\":%lld,\"load_cpu_ns\":%lld,"
        "\"pass_ns\":%lld,\"rss_kb\":%ld,\"steady_kb\":%ld}\n",
        row.c_str(), data.n, ModeName(), result.loadNs, result.loadCpuNs, result.passNs,
        result.rssKb, result.steadyKb);
    return 0;
}

struct Options {
    std::string dataDir;
    std::vector<size_t> sizes{1000, 10000, 100000};
    std::string fresh;
    size_t n = 0;
    bool about = false;
};

// Takes this program's own flags out of argv, leaving Google Benchmark's.
Options TakeOptions(int& argc, char** argv) {
    Options options;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* prefix) { return arg.substr(std::string(prefix).size()); };
        if (arg.rfind("--data=", 0) == 0) {
            options.dataDir = value("--data=");
        } else if (arg.rfind("--sizes=", 0) == 0) {
            options.sizes.clear();
            std::string list = value("--sizes=");
            for (size_t pos = 0; pos <= list.size();) {
                size_t comma = list.find(',', pos);
                options.sizes.push_back(std::stoul(list.substr(pos, comma - pos)));
                pos = comma == std::string::npos ? list.size() + 1 : comma + 1;
            }
        } else if (arg.rfind("--fresh=", 0) == 0) {
            options.fresh = value("--fresh=");
        } else if (arg.rfind("--n=", 0) == 0) {
            options.n = std::stoul(value("--n="));
        } else if (arg.rfind("--mode=", 0) == 0) {
            std::string name = value("--mode=");
            if (name != "single" && name != "multi") {
                throw std::runtime_error("--mode is single or multi, not " + name);
            }
            mode = name == "single" ? Mode::single : Mode::multi;
        } else if (arg == "--about") {
            options.about = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    if (options.about) {
        return options;
    }
    if (options.dataDir.empty()) {
        throw std::runtime_error("--data=DIR is required (the output of gen_catalogs.py)");
    }
    if (!options.fresh.empty() && options.n == 0) {
        throw std::runtime_error("--fresh=ROW needs --n=N");
    }
    return options;
}

void SetUpLocales() {
    setenv("LANGUAGE", "en_US", 1);
    if (std::setlocale(LC_ALL, "en_US.UTF-8") == nullptr ||
        std::setlocale(LC_CTYPE, kCtypeLocale) == nullptr) {
        throw std::runtime_error("locales en_US.UTF-8 and C.UTF-8 are needed (scripts/setup.sh)");
    }
}

// The versions of what the rows measure and are built with, for the report.
void PrintAbout() {
    std::printf("{\"compiler\":\"g++ %s\",\"glibc\":\"%s\",\"qt\":\"%s\"}\n", __VERSION__,
                gnu_get_libc_version(), qVersion());
}

int Run(int argc, char** argv) {
    Options options = TakeOptions(argc, argv);
    if (options.about) {
        PrintAbout();
        return 0;
    }
    SetUpLocales();
    if (mode == Mode::multi) {
        std::thread([] {}).join();  // from here on the process counts as multi-threaded
    }
    if (std::string error = ModeError(); !error.empty()) {
        throw std::runtime_error(error);
    }
    ERRMSG_Quorvel::TheErrMsgCenter->AddMember(&Reports());
    int status = 0;
    if (!options.fresh.empty()) {
        std::unique_ptr<Dataset> data = Dataset::Load(options.dataDir, options.n);
        status = RunFresh(options.fresh, *data);
    } else {
        std::vector<std::unique_ptr<Dataset>> datasets;
        for (size_t n : options.sizes) {
            datasets.push_back(Dataset::Load(options.dataDir, n));
            RegisterAll(*datasets.back());
        }
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
            return 2;
        }
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        for (auto& cleanup : cleanups) {
            cleanup();
        }
        status = anyCheckFailed ? 1 : 0;
    }
    ERRMSG_Quorvel::TheErrMsgCenter->RemoveMember(&Reports());
    return status;
}

}  // namespace
}  // namespace quorvel_bench

int main(int argc, char** argv) {
    try {
        return quorvel_bench::Run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "quorvel_bench: " << error.what() << "\n";
        return 2;
    }
}

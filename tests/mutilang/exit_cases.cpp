// Small programs, one per case, for what a test inside a GoogleTest run cannot show: lookups
// and conversions in destructors that run as threads and the process end, and lookups
// during reloads under a sandbox that forbids the kernel's process-wide barrier, which
// the library never calls (and, for comparison, without one). Each case exits 0 when
// every result was right; a wrong result exits 1, a crash kills the process. The test
// command runs every case in each build (sanitizers included).
//
//   mutilang_exit_cases CASE

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <quorvel/mutilang/muti_lang_base.h>
#include <quorvel/mutilang/published_index.h>
#include <quorvel/platform/err_msg.h>
#include "support/lang_files.h"

namespace {

using MUTILANG_Quorvel::MutiLang_Ptr;
using SMART_STRING_Quorvel::MBstring;
using SMART_STRING_Quorvel::UNICODEstring;

std::atomic<int> failures{0};

// ThreadSanitizer makes a thread cost a hundred times more: its runs start fewer.
#if defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedForThreads = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kSanitizedForThreads = true;
#else
constexpr bool kSanitizedForThreads = false;
#endif
#else
constexpr bool kSanitizedForThreads = false;
#endif

void Fail(const char* what) {
    std::fprintf(stderr, "exit case: %s\n", what);
    ++failures;
}

// Ends the process at once: destructors of statics run after main, where returning a
// status is no longer possible.
void FailNow(const char* what) {
    std::fprintf(stderr, "exit case: %s\n", what);
    _exit(1);
}

// Two language files in a directory of their own, removed again by main.
struct Files {
    Files() {
        char pattern[] = "/tmp/quorvel_exit_XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            FailNow("cannot make a temporary directory");
        }
        dir = pattern;
        a = dir + "/a.lang";
        b = dir + "/b.lang";
        if (!quorvel_test::WriteUtf16LE(
                a, quorvel_test::LangText(u"A", u"C", u"[Text]=\"Alpha\"\r\n")) ||
            !quorvel_test::WriteUtf16LE(
                b, quorvel_test::LangText(u"B", u"C", u"[Text]=\"Beta\"\r\n"))) {
            FailNow("cannot write the language files");
        }
    }
    ~Files() { std::filesystem::remove_all(dir); }
    std::string dir;
    std::string a;
    std::string b;
};

bool IsText(const UNICODEstring& text) {
    return !text.isNull() &&
           (std::wcscmp(text.get(), L"Alpha") == 0 || std::wcscmp(text.get(), L"Beta") == 0);
}

bool IsBytes(const MBstring& bytes) {
    return !bytes.isNull() &&
           (std::strcmp(bytes.get(), "Alpha") == 0 || std::strcmp(bytes.get(), "Beta") == 0);
}

// One lookup and its conversion, as a destructor at an end makes them; with `longText`,
// also the conversion of a text long enough to make an encoder grow its buffers.
bool LookUpAndConvert(MutiLang_Ptr& lang, bool longText = true) {
    UNICODEstring text = lang->GetText(L"Text");
    if (!IsText(text) || !IsBytes(lang->ToMBstring(text))) {
        return false;
    }
    if (!longText) {
        return true;
    }
    const std::wstring units(20000, L'x');
    UNICODEstring wide(units.c_str());
    MBstring bytes = lang->ToMBstring(wide);
    return !bytes.isNull() && std::strlen(bytes.get()) == units.size();
}

MutiLang_Ptr Loaded(const std::string& path) {
    MutiLang_Ptr lang(MUTILANG_Quorvel::CreateMutiLang());
    if (!lang->LoadLangFile(path.c_str())) {
        FailNow("the language file does not load");
    }
    return lang;
}

// ---- at the process's end ----

// Looks up and converts in its destructor, after main and after the main thread's
// thread-local objects are gone (the C locale: the per-thread encoder's path).
struct AtProcessEnd {
    MutiLang_Ptr lang;
    ~AtProcessEnd() {
        if (!lang.isNull() && !LookUpAndConvert(lang)) {
            FailNow("a static destructor got a wrong text");
        }
    }
} atProcessEnd;

int GlobalConverts() {
    Files files;
    atProcessEnd.lang = Loaded(files.a);
    // The main thread's encoder and slot exist before the end, as in any program.
    return LookUpAndConvert(atProcessEnd.lang) ? 0 : 1;
}

// ---- at threads' ends ----

// Made before the thread's first lookup or conversion, so destroyed after the library's
// thread-local objects; looks up and converts in its destructor.
struct AtThreadEnd {
    MutiLang_Ptr* lang = nullptr;
    bool longText = true;
    ~AtThreadEnd() {
        if (lang != nullptr && !LookUpAndConvert(*lang, longText)) {
            Fail("a thread-local destructor got a wrong text");
        }
    }
};
thread_local AtThreadEnd atThreadEnd;

// `threads` threads, `wave` at a time, each looking up in its life and at its end.
void ThreadsThatLookUpAtTheirEnd(MutiLang_Ptr& lang, int threads, int wave, bool longText) {
    for (int started = 0; started < threads; started += wave) {
        std::vector<std::thread> running;
        for (int t = 0; t < wave && started + t < threads; ++t) {
            running.emplace_back([&lang, longText] {
                atThreadEnd.lang = &lang;
                atThreadEnd.longText = longText;
                if (!LookUpAndConvert(lang, longText)) {
                    Fail("a thread got a wrong text");
                }
            });
        }
        for (std::thread& thread : running) {
            thread.join();
        }
    }
}

int ThreadLocalConverts() {
    Files files;
    MutiLang_Ptr lang = Loaded(files.a);
    ThreadsThatLookUpAtTheirEnd(lang, kSanitizedForThreads ? 100 : 500, 16, true);
    return failures.load() == 0 ? 0 : 1;
}

// Every ended thread let its reference to the index go, also the threads whose last lookup
// came from a destructor after the reference's own exit hook had run.
int ShortLivedThreads() {
    Files files;
    MutiLang_Ptr lang = Loaded(files.a);
    size_t before = MUTILANG_Quorvel::PublishedIndex::ThreadsKeepingAnIndex();
    ThreadsThatLookUpAtTheirEnd(lang, kSanitizedForThreads ? 2000 : 20000, 8, false);
    size_t after = MUTILANG_Quorvel::PublishedIndex::ThreadsKeepingAnIndex();
    if (after > before) {
        std::fprintf(stderr, "exit case: %zu threads keep an index after the threads, %zu before\n",
                     after, before);
        return 1;
    }
    return failures.load() == 0 ? 0 : 1;
}

// ---- under a sandbox ----

#if defined(__x86_64__)
constexpr uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "the seccomp filter of the exit cases knows x86-64 and AArch64"
#endif

// Installs a seccomp filter that answers the membarrier call with `action` (and kills a
// process that makes a call of another architecture).
void ForbidMembarrier(uint32_t action) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_membarrier, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, action),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) {
        FailNow("cannot install the seccomp filter");
    }
}

// Six readers look up and convert while the main thread reloads the two files in turn.
int ReloadStorm(MutiLang_Ptr& lang, const Files& files) {
    std::atomic<bool> done{false};
    std::atomic<long> lookups{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 6; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                if (!LookUpAndConvert(lang)) {
                    Fail("a reader got a wrong text during the reloads");
                }
                ++lookups;
            }
        });
    }
    for (int round = 0; round < 300; ++round) {
        if (!lang->LoadLangFile((round % 2 == 0 ? files.b : files.a).c_str())) {
            Fail("a reload failed");
        }
    }
    while (lookups.load() < 100) {
        std::this_thread::yield();
    }
    done = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    return failures.load() == 0 ? 0 : 1;
}

// Without a sandbox.
int ReloadStormAsItComes() {
    Files files;
    MutiLang_Ptr lang = Loaded(files.a);
    return ReloadStorm(lang, files);
}

int MembarrierUnavailable() {
    ForbidMembarrier(SECCOMP_RET_ERRNO | ENOSYS);
    Files files;
    MutiLang_Ptr lang = Loaded(files.a);
    return ReloadStorm(lang, files);
}

// The call would kill the process (SIGSYS): lookups and loads never make it, with or
// without the opt-outs.
int MembarrierTrapped() {
    ForbidMembarrier(SECCOMP_RET_TRAP);
    Files files;
    MutiLang_Ptr lang = Loaded(files.a);
    return ReloadStorm(lang, files);
}

int MembarrierTrappedOptedOutByEnvironment() {
    if (setenv("QUORVEL_NO_MEMBARRIER", "1", 1) != 0) {
        FailNow("cannot set the environment");
    }
    ForbidMembarrier(SECCOMP_RET_TRAP);
    Files files;
    MutiLang_Ptr lang = Loaded(files.a);
    return ReloadStorm(lang, files);
}

int MembarrierTrappedOptedOutByCall() {
    MUTILANG_Quorvel::LookupsWithoutMembarrier();
    ForbidMembarrier(SECCOMP_RET_TRAP);
    Files files;
    MutiLang_Ptr lang = Loaded(files.a);
    return ReloadStorm(lang, files);
}

// Allowed for the first lookup, then refused.
int MembarrierFailsAfterRegistration() {
    Files files;
    MutiLang_Ptr lang = Loaded(files.a);
    if (!LookUpAndConvert(lang)) {
        Fail("the first lookup got a wrong text");
    }
    ForbidMembarrier(SECCOMP_RET_ERRNO | EPERM);
    return ReloadStorm(lang, files);
}

// Opting out after lookups have started, then a sandbox that kills on the call.
int OptOutAfterTheFirstLookup() {
    Files files;
    MutiLang_Ptr lang = Loaded(files.a);
    if (!LookUpAndConvert(lang)) {
        Fail("the first lookup got a wrong text");
    }
    MUTILANG_Quorvel::LookupsWithoutMembarrier();
    ForbidMembarrier(SECCOMP_RET_TRAP);
    return ReloadStorm(lang, files);
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C");
    const std::map<std::string, std::function<int()>> cases = {
        {"global-converts", GlobalConverts},
        {"thread-local-converts", ThreadLocalConverts},
        {"short-lived-threads", ShortLivedThreads},
        {"reload-storm", ReloadStormAsItComes},
        {"membarrier-unavailable", MembarrierUnavailable},
        {"membarrier-trapped", MembarrierTrapped},
        {"membarrier-trapped-environment", MembarrierTrappedOptedOutByEnvironment},
        {"membarrier-trapped-call", MembarrierTrappedOptedOutByCall},
        {"membarrier-fails-after-registration", MembarrierFailsAfterRegistration},
        {"opt-out-after-first-lookup", OptOutAfterTheFirstLookup},
    };
    auto chosen = argc == 2 ? cases.find(argv[1]) : cases.end();
    if (chosen == cases.end()) {
        std::fprintf(stderr, "usage: mutilang_exit_cases CASE\n");
        return 2;
    }
    return chosen->second();
}

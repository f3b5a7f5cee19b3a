// The peak memory of the library's own load of one language file, the figure
// bench/check_scaling.sh sets the tool's peaks beside: a fresh process, CreateMutiLang and
// LoadLangFile, then the process's peak resident size.
//
//   quorvel_load_peak FILE.lang     prints "loaded PEAK_KIB" (or "failed PEAK_KIB", exit 1)
#include <sys/resource.h>

#include <cstdio>

#include <quorvel/mutilang/muti_lang_base.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorvel_load_peak FILE.lang\n");
        return 2;
    }
    MUTILANG_Quorvel::MutiLang_Ptr manager(MUTILANG_Quorvel::CreateMutiLang());
    bool loaded = manager->LoadLangFile(argv[1]);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s %ld\n", loaded ? "loaded" : "failed", usage.ru_maxrss);
    return loaded ? 0 : 1;
}

// Peak memory of converting one long text to the locale's multibyte code (ToMBstring's
// conversion, ConvertToMB). Each row runs in a child process of its own; the figure is
// the child's peak resident size above what it held with the input text built, next to
// the size of the result.
//
//   quorvel_convert_peak [units]        (default 50000000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <quorvel/strtok/locale_convert.h>

namespace {

// Resident size of this process now, in KiB.
long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Converts `units` copies of `unit`; prints the row and exits.
[[noreturn]] void MeasureRow(const char* name, size_t units, wchar_t unit) {
    std::wstring text(units, unit);
    long before = ResidentKiB();
    STRTOK_Quorvel::Strtok_MB result = ConvertToMB(text.c_str());
    long peak = PeakKiB();
    size_t bytes = result.isNull() ? 0 : std::strlen(result.get());
    std::printf("%-28s %12zu %14.1f %16.1f %12s\n", name, units, bytes / 1048576.0,
                (peak - before) / 1024.0, result.state == 0 ? "converted" : "failed");
    std::exit(result.state == 0 ? 0 : 1);
}

bool RunRow(const char* name, size_t units, wchar_t unit) {
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        MeasureRow(name, units, unit);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    size_t units = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 50000000;
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
        std::fprintf(stderr, "locale C.UTF-8 is missing\n");
        return 1;
    }
    std::printf("%-28s %12s %14s %16s %12s\n", "row (C.UTF-8)", "units", "result MiB",
                "peak above MiB", "outcome");
    bool ok = RunRow("convert peak: ASCII", units, L'a');
    ok = RunRow("convert peak: U+4E2D", units, static_cast<wchar_t>(0x4E2D)) && ok;
    return ok ? 0 : 1;
}

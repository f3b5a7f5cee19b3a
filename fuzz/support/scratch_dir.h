#pragma once
// A private directory for a fuzz target's input files: made at first use, removed with
// every file in it when the process exits.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quorvel_fuzz {

// Removes the files in `dir`, then `dir` itself.
inline void RemoveScratchDir(const std::string& dir) {
    if (DIR* listing = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(listing)) {
            std::string entryName = entry->d_name;
            if (entryName != "." && entryName != "..") {
                std::remove((dir + "/" + entryName).c_str());
            }
        }
        closedir(listing);
    }
    rmdir(dir.c_str());
}

// The directory's name, never destroyed: the exit handler that removes the directory
// runs after a static's destructor would have.
inline const std::string* scratchDirName = nullptr;

// /tmp/quorvel_fuzz_<name>_<pid>, one per process (a target asks with one name).
inline const std::string& ScratchDir(const char* name) {
    if (scratchDirName == nullptr) {
        auto* made = new std::string("/tmp/quorvel_fuzz_" + std::string(name) + "_" +
                                     std::to_string(getpid()));
        if (mkdir(made->c_str(), 0700) != 0 && errno != EEXIST) {
            std::perror(made->c_str());
            std::abort();
        }
        scratchDirName = made;
        std::atexit([] { RemoveScratchDir(*scratchDirName); });
    }
    return *scratchDirName;
}

}  // namespace quorvel_fuzz

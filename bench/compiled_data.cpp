// The compiled copies of the dataset's language files (subjects.h), apart from the Qt
// headers, whose keywords the catalog's headers do not survive.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include <quorvel/catalog/compiled.h>
#include "bench_data.h"

namespace quorvel_bench {

std::string CompiledLangFile(const Dataset& data) {
    return data.dir + "/compiled/en_US.lang";
}

std::string CompiledLangDir(const Dataset& data) {
    return data.dir + "/compiled/scan";
}

namespace {

// `from` linked as `to`, and `to` compiled, unless a fresh compiled form is there.
void LinkAndCompile(const std::string& from, const std::string& to) {
    if (CATALOG_Quorvel::CompiledCatalog::Inspect(to.c_str()) ==
        CATALOG_Quorvel::CompiledCatalog::State::kFresh) {
        return;
    }
    std::remove(to.c_str());
    std::string error;
    if (link(from.c_str(), to.c_str()) != 0 ||
        !CATALOG_Quorvel::CompileLanguageFile(to.c_str(), nullptr, error)) {
        throw std::runtime_error("cannot compile " + to + ": " + error);
    }
}

}  // namespace

void PrepareCompiled(const Dataset& data) {
    mkdir((data.dir + "/compiled").c_str(), 0755);
    mkdir(CompiledLangDir(data).c_str(), 0755);
    LinkAndCompile(data.langFile, CompiledLangFile(data));
    DIR* listing = opendir(data.langDir.c_str());
    if (listing == nullptr) {
        throw std::runtime_error("cannot list " + data.langDir);
    }
    while (const dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".lang") == 0) {
            LinkAndCompile(data.langDir + "/" + name, CompiledLangDir(data) + "/" + name);
        }
    }
    closedir(listing);
}

}  // namespace quorvel_bench

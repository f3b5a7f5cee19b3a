/*
 * Hands each file to the library's compiler with the single output path or none, and turns a
 * failed file into a message and exit status 2 without stopping the rest.
 */
#include "compile.h"

#include <quorvel/catalog/compiled.h>

namespace LANGTOOL_Quorvel {

int RunCompile(const std::vector<std::string>& files, const std::optional<std::string>& output,
               std::ostream& err) {
    // Exit 2 before anything is compiled, because one output path cannot hold the compiled form of
    // several files.
    if (output && files.size() != 1) {
        err << "quorvel-lang: -o names the output of one file only\n";
        return 2;
    }
    int status = 0;
    for (const std::string& file : files) {
        std::string error;
        if (!CATALOG_Quorvel::CompileLanguageFile(file.c_str(), output ? output->c_str() : nullptr,
                                                  error)) {
            err << "quorvel-lang: " << error << "\n";
            status = 2;
        }
    }
    return status;
}

}  // namespace LANGTOOL_Quorvel

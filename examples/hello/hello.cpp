// hello: prints one text in the user's language. The language files sit in "lang"
// beside the program; the user's locale (LANG, LC_ALL, ...) chooses among them, with
// English as the fallback. The text comes out in the locale's own code.

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>

#include <quorvel/mutilang/muti_lang_base.h>

using namespace MUTILANG_Quorvel;
using SMART_STRING_Quorvel::MBstring;
using SMART_STRING_Quorvel::UNICODEstring;

// The "lang" folder next to this program's executable.
static std::string LangDirBesideProgram() {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path(".") : program.parent_path()).append("lang").string();
}

int main() {
    // The library converts under the process's LC_CTYPE locale: take the user's.
    std::setlocale(LC_ALL, "");

    MutiLang_Ptr lang(CreateMutiLang());  // the handle owns the manager
    const std::string dir = LangDirBesideProgram();
    if (!lang->SetLangPath(dir.c_str())) {
        std::fprintf(stderr, "hello: no language file in %s fits the locale\n", dir.c_str());
        return 1;
    }

    UNICODEstring text = lang->GetText(L"Hello");  // a missing tag is reported, text null
    MBstring line = lang->ToMBstring(text);        // null when the locale cannot hold it
    if (line.isNull()) {
        return 1;
    }
    std::puts(line.get());
    return 0;
}

// hello: prints one text in the user's language (LANGUAGE, LC_ALL, LC_MESSAGES or LANG
// chooses), from the language files in "lang" beside the program, in the terminal's code.
// A text the language lacks comes from English; open throws if the folder is unreadable.

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string>

#include <quorvel/translator.h>

// The "lang" folder beside this program.
static std::string LangDirBesideProgram() {
    char program[4096];
    ssize_t length = readlink("/proc/self/exe", program, sizeof program);
    std::string path(program, length > 0 ? static_cast<size_t>(length) : 0);
    return path.substr(0, path.rfind('/') + 1) + "lang";
}

int main() {
    std::setlocale(LC_ALL, "");  // to_locale writes the locale's own code
    quorvel::Translator tr = quorvel::Translator::open(LangDirBesideProgram());
    std::puts(quorvel::to_locale(tr.text("Hello")).c_str());
}

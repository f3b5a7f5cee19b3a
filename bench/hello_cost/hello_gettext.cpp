// hello, written with GNU gettext: prints one text in the user's language (LANGUAGE,
// LC_ALL, LC_MESSAGES or LANG chooses), from the catalogs in "locale" beside the program,
// in the terminal's code. A text the language lacks is the English msgid itself.

#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string>

// The "locale" folder beside this program.
static std::string LocaleDirBesideProgram() {
    char program[4096];
    ssize_t length = readlink("/proc/self/exe", program, sizeof program);
    std::string path(program, length > 0 ? static_cast<size_t>(length) : 0);
    return path.substr(0, path.rfind('/') + 1) + "locale";
}

int main() {
    std::setlocale(LC_ALL, "");  // gettext writes the locale's own code
    bindtextdomain("hello", LocaleDirBesideProgram().c_str());
    textdomain("hello");
    std::puts(gettext("Hello, world!"));
}

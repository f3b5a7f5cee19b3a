#pragma once
// The demonstration's command line, in Qt's convention:
//   --help, -h          prints the usage and ends
//   --version, -v       prints the program's name and version and ends
//   --lang-dir DIR      the folder of the language files (default: lang under the
//                       working directory)
// Qt's own options (-platform, -style, ...) are taken by QApplication first.

#include <QString>
#include <QStringList>

namespace APP_Quorvel {

struct CommandLine {
    QString langDir;    // empty: the default, lang under the working directory
    bool done = false;  // the program ends here, with exitCode
    int exitCode = 0;
};

// Reads `arguments` (program name first). --help and --version are printed on standard
// output; an unknown option, a missing value or an argument that is no option is
// reported on standard error with exit code 1. With `helpAndVersionOnly` (before the
// QApplication has taken its own options, so that help needs no display) only --help
// and --version are acted on.
CommandLine ReadCommandLine(const QStringList& arguments, bool helpAndVersionOnly = false);

// The program's arguments as the C runtime received them.
QStringList Arguments(int argc, char** argv);

}  // namespace APP_Quorvel

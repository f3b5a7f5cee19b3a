/*
 * Turns the program's arguments into a CommandLine that tells the process entry either to stop,
 * with the exit code to return, or which language folder to use. ReadCommandLine is meant to run
 * twice: first on the raw argv from Arguments with helpAndVersionOnly set, before any QApplication
 * exists, then on the arguments that QApplication leaves after taking its own options. Help and
 * version are judged before any parse error, so they work while Qt's options are still present.
 */
#include "app/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

namespace APP_Quorvel {
namespace {

// The stream is flushed at once, so the text is not held back in the stdio buffer while start-up
// goes on or the process returns.
void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

}  // namespace

CommandLine ReadCommandLine(const QStringList& arguments, bool helpAndVersionOnly) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows its texts in the language that fits the locale and lets you switch "
                       "language with File/Open."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption langDir(
        QStringLiteral("lang-dir"),
        QStringLiteral("Folder of the language files (default: lang under the working "
                       "directory)."),
        QStringLiteral("DIR"));
    parser.addOption(langDir);

    CommandLine result;
    // The outcome is kept but looked at only after help and version. An option this parser does
    // not know, such as -style, must not hide --help.
    const bool parsed = parser.parse(arguments);
    QString usage = parser.helpText();
    if (!arguments.isEmpty()) {  // before the QApplication Qt does not know the name yet
        usage.replace(QStringLiteral("<executable_name>"), arguments.front());
    }
    // --help-all is tested by name next to the help option, so both print the same usage.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        Print(stdout, usage + QStringLiteral("\nQt's own options (-platform, -style, ...) "
                                             "are accepted as well.\n"));
        result.done = true;
    } else if (parser.isSet(version)) {
        Print(stdout, QCoreApplication::applicationName() + u' ' +
                          QCoreApplication::applicationVersion() + u'\n');
        result.done = true;
    } else if (helpAndVersionOnly) {
        // Qt's own options are still among the arguments: nothing else is judged yet.
    } else if (!parsed) {
        Print(stderr, parser.errorText() + QStringLiteral("\n\n") + usage);
        result.done = true;
        result.exitCode = 1;
    } else if (!parser.positionalArguments().isEmpty()) {
        Print(stderr, QStringLiteral("Unexpected argument: ") +
                          parser.positionalArguments().front() + QStringLiteral("\n\n") + usage);
        result.done = true;
        result.exitCode = 1;
    } else {
        // This is empty when --lang-dir is absent, and TForm1 then falls back to lang under the
        // working directory.
        result.langDir = parser.value(langDir);
    }
    return result;
}

// argv[0] comes first, in the same order as QCoreApplication::arguments, so both passes of
// ReadCommandLine see the same layout.
QStringList Arguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

}  // namespace APP_Quorvel

// quorvel-lang: the translator's tool. Parses the command line and hands over to the
// subcommand; every subcommand reads language files with the library itself.

#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "check.h"
#include "compile.h"
#include "convert.h"
#include "extract.h"
#include "survey.h"

namespace {

using namespace LANGTOOL_Quorvel;

// Printed to standard output with exit status 0 for --help, -h or help with no known command after
// it, and to standard error with status 2 when the command is missing or unknown.
constexpr const char* kProgramHelp =
    "Usage: quorvel-lang COMMAND ARGUMENTS...\n"
    "\n"
    "Checks, counts and converts the language files of programs that use Quorvel,\n"
    "reading them exactly as the library does.\n"
    "\n"
    "Commands:\n"
    "  check FILE...   report mistakes as file:line:column: error|warning: text\n"
    "  extract SOURCES... -o FILE\n"
    "                  the tags a C++ program asks for, into a language file or .pot\n"
    "  stats DIR       one row per language file: entries, plurals, missing, untranslated\n"
    "  which DIR       which file the language manager chooses for a locale, and why\n"
    "  convert IN OUT  convert between .lang, UTF-8 source text (.txt), .po and .pot\n"
    "  compile FILE... the compiled form the library loads instead of the text\n"
    "\n"
    "quorvel-lang COMMAND --help describes one command.\n";

// How main validates one subcommand's arguments before Run sees them.
struct Command {
    // Printed for --help and again after a wrong count of positional arguments.
    const char* help;
    // These take a value, either as the next argument or after "=". Parse splits at "=" only for
    // names starting with "--", so "-o=x" is not split.
    std::set<std::string> valueOptions;
    // These take no value; "--werror=1" falls through to the unknown-option error.
    std::set<std::string> flags;
    // The bounds are checked in main after parsing, which is why Run can index files[0] for stats
    // and which and files[1] for convert without a test.
    size_t minPositional;
    size_t maxPositional;
};

// The keys are the exact command names main matches. check's minimum is 0 because --sources alone
// is allowed, and Run then requires files or sources.
const std::map<std::string, Command> kCommands = {
    {"check",
     {"Usage: quorvel-lang check FILE... [--reference FILE] [--locale NAME | --own-locale]\n"
      "                          [--werror] [--max-errors N]\n"
      "                          [--sources PATH]... [--keyword NAME[:ARG]]...\n"
      "\n"
      "Reads each language file (UTF-16 LE .lang, or UTF-8 source .txt) as the library\n"
      "does and reports, as FILE:LINE:COLUMN: error|warning: TEXT, everything the library\n"
      "would read differently from what was meant: encoding (UTF-8 or big-endian files,\n"
      "no byte-order mark, an odd last byte, lone surrogates, U+0000), the head (missing,\n"
      "unclosed, empty locale name, no display name), text the reader ignores, texts cut\n"
      "short by an inner quotation mark or running on for want of one, a \"}\" or \"[\" in a\n"
      "note, tags and branches given twice, nesting deeper than the reader goes, entries\n"
      "cut off by the end of the file, a branch whose \"}\" seems missing (an entry\n"
      "indented like the branch, a top-level #ERR_ tag inside it, the top level never\n"
      "closed), a tag whose \"]\" seems missing (it runs past its line or holds =\"), and\n"
      "a carriage return inside a text (a file with CRLF line ends).\n"
      "\n"
      "  --reference FILE  also report tags and branches missing from, or extra to, FILE\n"
      "                    (pointing to the slip that took a tag away), and texts that\n"
      "                    differ from FILE's as msgfmt --check and --check-accelerators\n"
      "                    find: the accelerator \"&\" (\"&&\" is an ampersand), printf\n"
      "                    directives, message-pattern arguments {name}, line ends at\n"
      "                    either end\n"
      "  --sources PATH    a C or C++ source, or a folder of them: report the tags the\n"
      "                    program asks for that FILE of --reference lacks, at their use,\n"
      "                    and its texts no source asks for (FILE... may then be left out)\n"
      "  --keyword NAME[:ARG]  a function of the program's own whose calls name tags,\n"
      "                    as for extract (see quorvel-lang extract --help)\n"
      "  --locale NAME     also report texts that the code of locale NAME cannot hold\n"
      "                    (the library's conversion fails on them)\n"
      "  --own-locale      the same, for each file with the locale its head names\n"
      "  --werror          exit with 1 when there are warnings\n"
      "  --max-errors N    show at most N errors and N warnings per file, the first\n"
      "                    in the file, then one line on the rest (default 20; 0: all)\n"
      "\n"
      "Each message is one line: names and texts in it are cut after 40 characters\n"
      "(\"...\") and show line ends, tabs and invisible characters as \\n, \\r, \\t\n"
      "and \\uXXXX.\n"
      "\n"
      "Exit status: 0 clean (or warnings only), 1 warnings only with --werror, 2 errors.\n",
      {"--reference", "--locale", "--max-errors", "--sources", "--keyword"},
      {"--own-locale", "--werror"},
      0,
      SIZE_MAX}},
    {"compile",
     {"Usage: quorvel-lang compile FILE.lang... [-o OUT]\n"
      "\n"
      "Reads each language file as the library does and writes the catalog it gives to\n"
      "FILE.lang.qlc beside it (or to OUT, for one file). The library's language manager\n"
      "and quorvel::Translator then map that file instead of reading the text: a load\n"
      "without parsing, at the same texts. The compiled file records the language\n"
      "file's size, modification time and the hash of its first 4 KiB; while they match,\n"
      "it is used, otherwise (and when it is damaged or of another format version) the\n"
      "language file is read as before. Copy both with their times to the nanosecond\n"
      "(cp -p, install -p) or the text is read. check warns about a compiled file that no\n"
      "longer fits its language file. A file that does not load (no complete head, a\n"
      "branch named twice under one parent) is not compiled.\n"
      "\n"
      "  -o, --output OUT  the file to write (one FILE only)\n"
      "\n"
      "Exit status: 0 written, 2 when a file does not load or OUT cannot be written.\n",
      {"-o", "--output"},
      {},
      1,
      SIZE_MAX}},
    {"extract",
     {"Usage: quorvel-lang extract [--keyword NAME[:ARG]]... SOURCES... -o FILE [--prune]\n"
      "                            [--locale NAME] [--display-name NAME]\n"
      "\n"
      "Finds the tags a C++ program asks for, as xgettext and lupdate do: the string\n"
      "literals passed to GetText and to quorvel::Translator's text, text16, plural,\n"
      "format and format_plural, with the context when one is given (text(\"A/B\", \"Tag\")\n"
      "or text({\"A\", \"B\"}, \"Tag\"): the branch B inside A). Literals may be L\"\", u8\"\",\n"
      "u\"\", U\"\" and raw R\"x(...)x\" ones, several in a row are joined, escapes are undone;\n"
      "comments and preprocessor lines are passed over. SOURCES are C and C++ files or\n"
      "folders of them (folders starting with \".\" passed over).\n"
      "\n"
      "FILE, by its extension:\n"
      "  .lang, .txt  a reference language file (or its UTF-8 source), updated in place:\n"
      "               its texts, notes and layout stay; each new tag is added at the end\n"
      "               of its branch with the tag as its text, to be written there (a\n"
      "               warning names it); tags no source asks for are reported. A file\n"
      "               that does not exist is made.\n"
      "  .pot         a template in gettext's form: msgid the tag, msgctxt the branch path\n"
      "               with \"/\" between names, #: the places that ask for it\n"
      "\n"
      "  -o, --output FILE       the file to write\n"
      "  --keyword NAME[:ARG]    also calls of NAME, a function of the program's own, as\n"
      "                          xgettext takes keywords: ARG is the argument holding the\n"
      "                          tag (1 when left out); CTXc,ARG also names the argument\n"
      "                          holding the context; Nt the number of arguments a call\n"
      "                          must have; ARG,N (two plain numbers, as ngettext:1,2)\n"
      "                          makes the tag a plural message\n"
      "  --prune                 remove the tags no source asks for (never #ERR_ tags)\n"
      "  --locale NAME           the head of a language file made anew (en_US)\n"
      "  --display-name NAME     its display name (English)\n"
      "\n"
      "Exit status: 0 written, 2 when a source cannot be read or FILE cannot be written\n"
      "(then nothing is written).\n",
      {"--keyword", "-o", "--output", "--locale", "--display-name"},
      {"--prune"},
      1,
      SIZE_MAX}},
    {"stats",
     {"Usage: quorvel-lang stats DIR [--reference FILE]\n"
      "\n"
      "One row per file named *.lang in DIR: display name, locale name, number of texts,\n"
      "number of plural messages (branches whose texts are all named by plural\n"
      "categories, [one], [few], [other]...; each form counts as a text too), texts\n"
      "missing from and extra to the reference, texts identical to the reference's\n"
      "(likely untranslated), and whether the library records the file as a language.\n"
      "Without --reference the three comparisons show \"-\".\n",
      {"--reference"},
      {},
      1,
      1}},
    {"which",
     {"Usage: quorvel-lang which DIR [--locale NAME]\n"
      "\n"
      "Explains the language manager's choice for a process whose character-type locale\n"
      "is NAME (default: the locale the environment selects): for every entry of DIR in\n"
      "name order, the order the manager lists them, whether it is a language file,\n"
      "whether it is recorded, its locale name, whether it fits NAME and whether it is\n"
      "English; then the file chosen and the rule that chose it. A file fits when its\n"
      "locale name is NAME or a leading part of NAME ending just before \"_\", \".\" or\n"
      "\"@\" ([de] and [de_DE] fit de_DE.UTF-8@euro, [eu] does not); the last fitting\n"
      "file wins, else the last English one (en_US, en_GB or English_United).\n",
      {"--locale"},
      {},
      1,
      1}},
    {"convert",
     {"Usage: quorvel-lang convert IN OUT [--reference FILE] [--update EXISTING.po]\n"
      "                            [--keep-fuzzy] [--skip-invalid]\n"
      "\n"
      "Converts by the files' extensions between\n"
      "  .lang  a language file (UTF-16 LE with byte-order mark)\n"
      "  .txt   the same text in UTF-8, as the project keeps its sources\n"
      "  .po    a gettext catalog, in one of two forms:\n"
      "         bilingual (written with --reference; the header holds\n"
      "           X-Quorvel-Tags: msgctxt): msgctxt the tag with its branch path\n"
      "           ([Form2][OK->Hint]), msgid the reference text, msgstr the translation\n"
      "         gettext's (any other .po): msgid the tag, msgctxt the branch path with\n"
      "           \"/\" between names; entries of the top level have none\n"
      "         the header's Language gives the locale name, unless X-Quorvel-Locale names\n"
      "         one that fits it; X-Quorvel-Display-Name gives the display name\n"
      "  .pot   a template: bilingual, made from the reference language file itself\n"
      "A plural message (a branch of [one], [few], [other]... forms) is one plural entry\n"
      "(msgid_plural, msgstr[i]): the header's Plural-Forms says which CLDR category\n"
      "each index stands for; a .po written gets the language's standard Plural-Forms;\n"
      "one that disagrees with CLDR for some n up to 10,000 is named with a warning.\n"
      "Forms gettext has no index for (Russian [other], for fractions) stand in\n"
      "translator comments: # [other]=\"...\".\n"
      "Between .lang and .txt the text is kept as it is, notes and layout included. To\n"
      "and from a catalog the entries are converted as the library reads them. Into a\n"
      "language file, fuzzy and untranslated entries are left out, so that the program\n"
      "shows its fallback text for them, and obsolete ones skipped; a line sums up.\n"
      "A language file declares escapes (#escapes) only when a name holds \"]\" or a\n"
      "text a quotation mark. An entry the target cannot hold (U+0000, an empty\n"
      "branch for a .po) stops the conversion: every such entry is listed and\n"
      "nothing is written.\n"
      "\n"
      "  --reference FILE      write a bilingual .po: FILE's texts (usually English) as\n"
      "                        msgids, in FILE's order, IN's texts as msgstr\n"
      "  --update EXISTING.po  merge into the translator's EXISTING.po, as msgmerge does:\n"
      "                        its comments, flags, fuzzy and obsolete entries, previous\n"
      "                        msgids and header stay; an entry whose reference text\n"
      "                        changed becomes fuzzy; OUT may be EXISTING.po itself\n"
      "  --keep-fuzzy          convert fuzzy entries of a .po too\n"
      "  --skip-invalid        convert every entry that can be, list the others\n",
      {"--reference", "--update"},
      {"--keep-fuzzy", "--skip-invalid"},
      2,
      2}},
};

// Filled by Parse from the arguments after the command name.
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::vector<std::string>> values;  // every value of each option
    std::set<std::string> flags;
    // Set by --help or -h anywhere among the arguments. main honors it before the count check, so
    // "stats --help" prints help without a DIR.
    bool help = false;
};

// Parses the arguments after the command name; false (with a message) on a bad one.
bool Parse(const Command& command, int argc, char** argv, Arguments& parsed) {
    // Starts after the program name and the command name.
    for (int i = 2; i < argc; ++i) {
        std::string argument = argv[i];
        std::string value;
        size_t equals = argument.find('=');
        // Splits at the first "=", so "--reference=a=b.lang" gives the value "a=b.lang";
        // positional arguments such as "x=y" are never split.
        bool inlineValue = argument.rfind("--", 0) == 0 && equals != std::string::npos;
        if (inlineValue) {
            value = argument.substr(equals + 1);
            argument.resize(equals);
        }
        // "--help=x" also counts, because the inline value is dropped.
        if (argument == "--help" || argument == "-h") {
            parsed.help = true;
        } else if (command.valueOptions.count(argument) != 0) {
            // The next argument is taken whatever it looks like: in "-o --prune", "--prune"
            // becomes the output file.
            if (!inlineValue && i + 1 >= argc) {
                std::cerr << "quorvel-lang: " << argument << " needs a value\n";
                return false;
            }
            parsed.values[argument].push_back(inlineValue ? value : argv[++i]);
        } else if (command.flags.count(argument) != 0 && !inlineValue) {
            parsed.flags.insert(argument);
        } else if (argument.size() > 1 && argument[0] == '-') {
            std::cerr << "quorvel-lang: unknown option " << argv[i] << "\n";
            return false;
        } else {
            parsed.positional.push_back(argument);
        }
    }
    return true;
}

// The last value of an option, when it is given.
std::optional<std::string> Value(const Arguments& arguments, const std::string& option) {
    // The last value wins: "--locale a --locale b" gives b.
    auto found = arguments.values.find(option);
    return found == arguments.values.end() ? std::nullopt : std::optional(found->second.back());
}

// Every value, in command-line order, for options that may repeat, such as --keyword and
// --sources.
std::vector<std::string> Values(const Arguments& arguments, const std::string& option) {
    auto found = arguments.values.find(option);
    return found == arguments.values.end() ? std::vector<std::string>() : found->second;
}

// The default keywords and those given with --keyword; false (with a message) on a bad one.
bool Keywords(const Arguments& arguments, std::vector<Keyword>& keywords) {
    // The defaults come first and the given keywords are appended after them; the first bad
    // keyword stops the parse.
    keywords = DefaultKeywords();
    for (const std::string& text : Values(arguments, "--keyword")) {
        std::string error;
        std::optional<Keyword> keyword = ParseKeyword(text, error);
        if (!keyword) {
            std::cerr << "quorvel-lang: --keyword " << text << ": " << error << "\n";
            return false;
        }
        keywords.push_back(*keyword);
    }
    return true;
}

// A count given on the command line: decimal digits only.
std::optional<size_t> Count(const std::string& text) {
    // At most nine digits keeps the value below 10^9, so stoul cannot throw and the result fits
    // even a 32-bit size_t. Signs, spaces and "" are refused; "007" gives 7, and "0" is accepted.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return static_cast<size_t>(std::stoul(text));
}

// Called only with a key of kCommands and a positional count main has already checked.
int Run(const std::string& name, const Arguments& arguments) {
    const std::vector<std::string>& files = arguments.positional;
    if (name == "check") {
        CheckOptions options;
        options.reference = Value(arguments, "--reference");
        options.locale = Value(arguments, "--locale");
        options.ownLocale = arguments.flags.count("--own-locale") != 0;
        options.werror = arguments.flags.count("--werror") != 0;
        // Without --max-errors, CheckOptions keeps its own default.
        if (std::optional<std::string> count = Value(arguments, "--max-errors")) {
            std::optional<size_t> parsed = Count(*count);
            if (!parsed) {
                std::cerr << "quorvel-lang: --max-errors needs a number, not \"" << *count
                          << "\"\n";
                return 2;
            }
            options.maxErrors = *parsed;
        }
        // Tested after both options have been read, so their order on the command line does not
        // matter.
        if (options.locale && options.ownLocale) {
            std::cerr << "quorvel-lang: --locale and --own-locale exclude each other\n";
            return 2;
        }
        options.sources = Values(arguments, "--sources");
        // check accepts zero positional arguments, so the requirement of FILE or --sources is
        // enforced here. The help text goes to standard error with status 2.
        if (files.empty() && options.sources.empty()) {
            std::cerr << "quorvel-lang: wrong number of arguments (check needs a FILE, or "
                         "--sources with --reference)\n\n"
                      << kCommands.at("check").help;
            return 2;
        }
        if (!Keywords(arguments, options.keywords)) {
            return 2;
        }
        return RunCheck(files, options, std::cout, std::cerr);
    }
    if (name == "extract") {
        ExtractOptions options;
        std::optional<std::string> output = Value(arguments, "-o");
        // -o is preferred when both -o and --output are given; within each, the last value wins.
        output = output ? output : Value(arguments, "--output");
        if (!output) {
            std::cerr << "quorvel-lang: extract needs -o FILE, the file to write\n";
            return 2;
        }
        options.output = *output;
        options.prune = arguments.flags.count("--prune") != 0;
        // value_or keeps the defaults ExtractOptions starts with.
        options.locale = Value(arguments, "--locale").value_or(options.locale);
        options.displayName = Value(arguments, "--display-name").value_or(options.displayName);
        if (!Keywords(arguments, options.keywords)) {
            return 2;
        }
        return RunExtract(files, options, std::cerr);
    }
    if (name == "compile") {
        std::optional<std::string> output = Value(arguments, "-o");
        // RunCompile receives nothing when neither spelling is given; the rule of one FILE with
        // OUT is left to RunCompile.
        return RunCompile(files, output ? output : Value(arguments, "--output"), std::cerr);
    }
    if (name == "stats") {
        return RunStats(files[0], Value(arguments, "--reference"), std::cout, std::cerr);
    }
    if (name == "which") {
        return RunWhich(files[0], Value(arguments, "--locale"), std::cout, std::cerr);
    }
    // Only convert reaches this point, since main passes a kCommands key and every other key
    // returns above. Its exactly two positional arguments make files[1] valid.
    ConvertOptions options;
    options.reference = Value(arguments, "--reference");
    options.update = Value(arguments, "--update");
    options.keepFuzzy = arguments.flags.count("--keep-fuzzy") != 0;
    options.skipInvalid = arguments.flags.count("--skip-invalid") != 0;
    return RunConvert(files[0], files[1], std::cerr, options);
}

}  // namespace

int main(int argc, char** argv) {
    // Empty when the program is run with no arguments, which then leads only to the program help
    // on standard error.
    std::string name = argc > 1 ? argv[1] : "";
    if (name == "--help" || name == "-h" || name == "help") {
        // "help stats" prints that command's help; an unknown name after help falls back to the
        // program help, still with status 0.
        auto command = argc > 2 ? kCommands.find(argv[2]) : kCommands.end();
        std::cout << (command != kCommands.end() ? command->second.help : kProgramHelp);
        return 0;
    }
    auto command = kCommands.find(name);
    if (command == kCommands.end()) {
        // An empty name prints the help without the unknown-command line.
        if (!name.empty()) {
            std::cerr << "quorvel-lang: unknown command \"" << name << "\"\n\n";
        }
        std::cerr << kProgramHelp;
        return 2;
    }
    Arguments arguments;
    // Parse has already printed the reason; the hint follows it and the exit status is 2, as for
    // every usage error.
    if (!Parse(command->second, argc, argv, arguments)) {
        std::cerr << "Try: quorvel-lang " << name << " --help\n";
        return 2;
    }
    if (arguments.help) {
        std::cout << command->second.help;
        return 0;
    }
    size_t count = arguments.positional.size();
    // Checked only after help, so a bad count with --help still prints the help and exits with 0.
    if (count < command->second.minPositional || count > command->second.maxPositional) {
        std::cerr << "quorvel-lang: wrong number of arguments\n\n" << command->second.help;
        return 2;
    }
    return Run(name, arguments);
}

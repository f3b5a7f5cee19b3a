// Locale names: gettext's and BCP 47's language names as POSIX locale names, and check's
// warnings about heads no locale fits and heads two files of one folder carry.

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "check.h"
#include "locale_names.h"
#include "tools/convert_support.h"
#include "tools/tool_support.h"

namespace {

// Each row gives a name, the POSIX name PosixLocaleName must return and the reason it fills in. A
// name already in POSIX form, like de_DE or sr_RS@latin, leaves the reason empty. One with no
// POSIX form, like es-419, comes back unchanged.
TEST(LocaleNames, PosixNamesOfGettextAndBcp47Names) {
    struct Case {
        const char* language;
        const char* posix;
        const char* choice;
    };
    // Scripts map as glibc writes them: Hant gives zh_TW and Hans zh_CN, while an explicit
    // territory wins, so zh-Hant-HK gives zh_HK.
    const Case cases[] = {
        {"de_DE", "de_DE", ""},
        {"sr_RS@latin", "sr_RS@latin", ""},
        {"fr", "fr_FR", "the POSIX locale name, with gettext's principal territory of \"fr\""},
        {"pt", "pt_PT", "the POSIX locale name, with gettext's principal territory of \"pt\""},
        {"pt-BR", "pt_BR", "the POSIX locale name"},
        {"sr@latin", "sr_RS@latin",
         "the POSIX locale name, with gettext's principal territory of \"sr\""},
        {"sr-Latn-RS", "sr_RS@latin",
         "the POSIX locale name, with the script Latn as glibc writes it"},
        {"zh_Hant", "zh_TW", "the POSIX locale name, with the script Hant as glibc writes it"},
        {"zh-Hans", "zh_CN", "the POSIX locale name, with the script Hans as glibc writes it"},
        {"zh-Hant-HK", "zh_HK", "the POSIX locale name, with the script Hant as glibc writes it"},
        {"ca-valencia", "ca_ES@valencia",
         "the POSIX locale name, with the variant valencia as glibc writes it, gettext's "
         "principal territory of \"ca\""},
        {"uz_Cyrl", "uz_UZ@cyrillic",
         "the POSIX locale name, with the script Cyrl as glibc writes it, gettext's principal "
         "territory of \"uz\""},
        {"de_DE.UTF-8", "de_DE", "the POSIX locale name, with the codeset left out"},
        {"zu", "zu_ZA", "the POSIX locale name, with the only territory glibc knows for \"zu\""},
        {"en", "en",
         "it names no territory and gettext has no principal one for \"en\", so it fits every "
         "locale of the language"},
        {"es-419", "es-419", "it has no standard POSIX form"},
        {"zh_Hira", "zh_Hira", "it has no standard POSIX form"},
        {"English_United", "English_United", "it has no standard POSIX form"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.language);
        // choice starts empty for each row, so an expected "" proves nothing was written into it.
        std::string choice;
        EXPECT_EQ(LANGTOOL_Quorvel::PosixLocaleName(test.language, choice), test.posix);
        EXPECT_EQ(choice, test.choice);
    }
}

// Six files lie in two folders: b and c share de_DE in one, f carries de_DE alone in the other,
// and e's bare de draws no warning.
TEST(HeadNames, CheckWarnsOfHeadsNoLocaleFitsAndOfHeadsGivenTwiceInAFolder) {
    quorvel_test::TempDir dir("quorvel_heads");
    quorvel_test::TempDir other("quorvel_heads");
    // Each file is a minimal language file with the given head and one entry; the lambda returns
    // the path so the list is built from its calls.
    auto write = [](const std::string& path, const std::u16string& head) {
        // With "(D)[" before the head, its bracket is at column 4 and its name at column 5, the
        // two columns the warnings below use.
        quorvel_test::WriteBytes(path, quorvel_test::LangBytes(u"(D)[" + head + u"]{[A]=\"a\"}"));
        return path;
    };
    std::vector<std::string> files = {
        write(dir / "a.lang", u"sr@latin"), write(dir / "b.lang", u"de_DE"),
        write(dir / "c.lang", u"de_DE"),    write(dir / "d.lang", u"English_United"),
        write(dir / "e.lang", u"de"),       write(other / "f.lang", u"de_DE"),
    };
    std::ostringstream out;
    std::ostringstream err;
    // Warnings alone leave RunCheck's result at 0.
    EXPECT_EQ(LANGTOOL_Quorvel::RunCheck(files, {}, out, err), 0);
    // Both folders are stripped so the expected text holds bare file names.
    std::string shown =
        quorvel_test::WithoutFolder(quorvel_test::WithoutFolder(out.str(), dir), other);
    // The duplicate warning goes to c.lang, the later of the pair, with a note pointing back to
    // b.lang. sr@latin fits no locale though its POSIX name is given, and English_United is taken
    // only as the English fallback.
    EXPECT_EQ(shown,
              "a.lang:1:5: warning: the head [sr@latin] fits no locale installed here or known to "
              "glibc: no user's locale name contains it, so the language manager chooses this "
              "file for nobody (the POSIX name is sr_RS@latin)\n"
              "c.lang:1:4: warning: another file of this folder carries the head [de_DE] too: "
              "the language manager takes whichever of the two the folder lists last, which "
              "differs between copies of the folder\n"
              "b.lang:1:4: note: the same head here\n"
              "d.lang:1:5: warning: the head [English_United] fits no locale installed here or "
              "known to glibc: no user's locale name contains it, so the language manager takes "
              "this file only as the English fallback\n");
    // Nothing goes to the error stream.
    EXPECT_EQ(err.str(), "");
}

}  // namespace

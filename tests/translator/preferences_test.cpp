// Which language a Translator starts in: the environment variables and their order,
// LANGUAGE lists, the most specific file, a language without a territory, the fallback,
// and Options::preferred in place of the environment.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <quorvel/translator.h>

#include "translator/translator_test_support.h"

namespace {

using quorvel::Translator;
using quorvel_test::LangDir;
using quorvel_test::LangFileToWrite;
using quorvel_test::LocaleEnvironment;

// Files for many languages; each holds the tag "Code" with its locale name as the text.
LangFileToWrite Lang(const std::string& file, const std::u16string& locale) {
    return {file, locale, quorvel_test::Entry(u"Code", locale)};
}

class PreferencesTest : public ::testing::Test {
  protected:
    LangDir dir{Lang("de.lang", u"de"),       Lang("de_AT.lang", u"de_AT"),
                Lang("en_GB.lang", u"en_GB"), Lang("en_US.lang", u"en_US"),
                Lang("eu.lang", u"eu"),       Lang("fr_FR.lang", u"fr_FR"),
                Lang("ja_JP.lang", u"ja_JP"), Lang("pt_BR.lang", u"pt_BR"),
                Lang("zh_CN.lang", u"zh_CN"), Lang("zh_TW.lang", u"zh_TW")};

    // The code of the language a Translator opened on `dir` starts in ("-": none).
    std::string Chosen(const Translator::Options& options = {}) {
        Translator tr = Translator::open(dir.path(), options);
        return tr.current() != nullptr ? tr.current()->code : "-";
    }
};

struct EnvironmentCase {
    const char* what;
    std::vector<std::pair<const char*, const char*>> environment;
    const char* expected;
};

TEST_F(PreferencesTest, EnvironmentVariablesInGettextsOrder) {
    const EnvironmentCase cases[] = {
        {"LANG alone", {{"LANG", "de_AT.UTF-8"}}, "de_AT"},
        {"LC_MESSAGES before LANG",
         {{"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "de_AT.UTF-8"}},
         "ja_JP"},
        {"LC_ALL before LC_MESSAGES and LANG",
         {{"LC_ALL", "fr_FR.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "de_AT.UTF-8"}},
         "fr_FR"},
        {"an empty LC_ALL counts as unset", {{"LC_ALL", ""}, {"LANG", "ja_JP.UTF-8"}}, "ja_JP"},
        {"LANGUAGE before every locale variable",
         {{"LANGUAGE", "ja_JP"}, {"LC_ALL", "fr_FR.UTF-8"}, {"LANG", "de_AT.UTF-8"}},
         "ja_JP"},
        {"LANGUAGE is a list tried in turn",
         {{"LANGUAGE", "xx:de_AT:ja"}, {"LANG", "fr_FR"}},
         "de_AT"},
        {"empty entries of the list are passed over",
         {{"LANGUAGE", "::ja:"}, {"LANG", "fr_FR"}},
         "ja_JP"},
        {"an empty LANGUAGE counts as unset", {{"LANGUAGE", ""}, {"LANG", "fr_FR.UTF-8"}}, "fr_FR"},
        {"no entry of LANGUAGE fits: the fallback, as gettext gives the untranslated text",
         {{"LANGUAGE", "xx:yy"}, {"LANG", "fr_FR.UTF-8"}},
         "en_US"},
        {"LANGUAGE is ignored in the C locale", {{"LANGUAGE", "ja"}, {"LC_ALL", "C"}}, "en_US"},
        {"... and in POSIX", {{"LANGUAGE", "ja"}, {"LANG", "POSIX"}}, "en_US"},
        {"... and in C.UTF-8", {{"LANGUAGE", "ja"}, {"LANG", "C.UTF-8"}}, "en_US"},
        {"... and with no locale variable at all", {{"LANGUAGE", "ja"}}, "en_US"},
        {"nothing set: the fallback", {}, "en_US"},
    };
    for (const EnvironmentCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::initializer_list<std::pair<const char*, const char*>> none = {};
        LocaleEnvironment environment(none);
        for (const auto& [name, value] : c.environment) {
            setenv(name, value, 1);
        }
        EXPECT_EQ(Chosen(), c.expected);
    }
}

TEST_F(PreferencesTest, MostSpecificFileAndLocaleNameParts) {
    const std::pair<const char*, const char*> cases[] = {
        {"de_AT.UTF-8", "de_AT"},  // de_AT before de
        {"de_AT", "de_AT"},
        {"de_CH.UTF-8", "de"},       // the language alone when its territory has no file
        {"de_DE.UTF-8@euro", "de"},  // never "eu": a fit ends before "_", "." or "@"
        {"eu_ES.UTF-8", "eu"},
        {"ja_JP.eucJP", "ja_JP"},
        {"ja", "ja_JP"},  // no "ja": a territory of the language
        {"fr.UTF-8", "fr_FR"},
        {"en", "en_US"},  // English's main territory, though en_GB sorts first
        {"zh", "zh_CN"},
        {"pt", "pt_BR"},     // the only territory there is
        {"zh_HK", "en_US"},  // a territory given: no other territory stands in
        {"DE", "en_US"},     // names are compared exactly
        {"d", "en_US"},
    };
    for (const auto& [wanted, expected] : cases) {
        SCOPED_TRACE(wanted);
        EXPECT_EQ(Chosen({{wanted}}), expected);
    }
}

TEST_F(PreferencesTest, PreferredReplacesTheEnvironment) {
    LocaleEnvironment environment({{"LANGUAGE", "ja"}, {"LANG", "de_AT.UTF-8"}});
    EXPECT_EQ(Chosen(), "ja_JP");
    EXPECT_EQ(Chosen({{"fr", "ja"}}), "fr_FR");
    EXPECT_EQ(Chosen({{"xx", "zh_TW"}}), "zh_TW");
    EXPECT_EQ(Chosen({{"xx"}}), "en_US");  // not the environment's Japanese
}

TEST_F(PreferencesTest, FallbackLanguage) {
    EXPECT_EQ(Chosen({{"xx"}, "fr"}), "fr_FR");
    EXPECT_EQ(Chosen({{"xx"}, "en_GB"}), "en_GB");
    EXPECT_EQ(Chosen({{"xx"}, ""}), "-");       // no fallback: no language at all
    EXPECT_EQ(Chosen({{"xx"}, "xx_YY"}), "-");  // a fallback no file fits: the same
}

TEST_F(PreferencesTest, UseChoosesAsAPreferenceDoes) {
    Translator tr = Translator::open(dir.path(), {{"ja"}});
    EXPECT_TRUE(tr.use("de_CH"));
    EXPECT_EQ(tr.current()->code, "de");
    EXPECT_TRUE(tr.use("de_AT.UTF-8"));
    EXPECT_EQ(tr.current()->code, "de_AT");
    EXPECT_TRUE(tr.use("en"));
    EXPECT_EQ(tr.current()->code, "en_US");
    EXPECT_EQ(tr.text("Code"), "en_US");
    EXPECT_FALSE(tr.use("xx"));
    EXPECT_FALSE(tr.use(""));
    EXPECT_EQ(tr.current()->code, "en_US");
}

TEST(PreferencesFiles, LanguagesInFileNameOrderWithTheirHeads) {
    LangDir dir{{"b.lang", u"fr_FR", u"", u"Français"},
                {"a.lang", u"de_DE", u"", u"Deutsch"},
                {"c.lang", u"ja_JP", u"", u"日本語"},
                {"notes.txt", u"es_ES", u""},  // not a language file
                {"b.lang.bak", u"es_ES", u""}};
    ASSERT_TRUE(quorvel_test::WriteUtf16LE(dir / "nohead.lang", u"\uFEFF(X)\r\n{ }"));
    Translator tr = Translator::open(dir.path(), {{"xx"}, ""});
    const std::vector<quorvel::Language>& languages = tr.languages();
    ASSERT_EQ(languages.size(), 3u);
    const char* codes[] = {"de_DE", "fr_FR", "ja_JP"};
    const char* names[] = {"Deutsch", "Français", "日本語"};
    const char* files[] = {"a.lang", "b.lang", "c.lang"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(languages[i].code, codes[i]);
        EXPECT_EQ(languages[i].name, names[i]);
        EXPECT_EQ(languages[i].path, dir / files[i]);
    }
}

TEST(PreferencesFiles, EqualNamesGoToTheFirstFileInNameOrder) {
    LangDir dir{{"b.lang", u"de_DE", quorvel_test::Entry(u"File", u"b")},
                {"a.lang", u"de_DE", quorvel_test::Entry(u"File", u"a")}};
    Translator tr = Translator::open(dir.path(), {{"de_DE"}});
    EXPECT_EQ(tr.text("File"), "a");
}

}  // namespace

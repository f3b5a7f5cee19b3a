// Translators read by several threads while others switch languages and replace the
// handlers. Every lookup must give a text of one language, and each missing tag must be
// told once per language however many threads miss it at once. Run under ThreadSanitizer.

#include <quorvel/messages/message_args.h>
#include <quorvel/translator.h>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <quorvel/catalog/compiled.h>
#include <quorvel/translator/internal/probe.h>
#include "translator/translator_test_support.h"

namespace {

using quorvel::FormatError;
using quorvel::Language;
using quorvel::Missing;
using quorvel::Translator;
using quorvel_test::Branch;
using quorvel_test::Entry;
using quorvel_test::LangDir;

// de, fr and en, each "Probe" = its code and "Form/Probe" = its code and " form";
// "Partial" in German and English only.
void AddThreeLanguages(const LangDir& dir) {
    // Each locale name serves as both the head and the file name ("de_DE" gives de_DE.lang). The
    // two-letter code is the text itself, so a reader can tell which language answered.
    for (const auto& [code, locale] : {std::pair<std::u16string, std::u16string>{u"de", u"de_DE"},
                                       {u"fr", u"fr_FR"},
                                       {u"en", u"en_US"}}) {
        std::u16string body =
            Entry(u"Probe", code) + Branch(u"Form", Entry(u"Probe", code + u" form"));
        // French lacks "Partial", so a French lookup of it must come from the fallback; the
        // readers accept only "de partial" or "en partial".
        if (code != u"fr") {
            body += Entry(u"Partial", code + u" partial");
        }
        // The name is narrowed unit by unit, which works for these ASCII locale names.
        dir.Add({std::string(locale.begin(), locale.end()) + ".lang", locale, body});
    }
}

// Records every Missing told, from any thread.
class MissingLog {
  public:
    // Counts are keyed by (tag, language), so a second report of the same missing tag shows up as
    // a count of 2.
    void Add(const Missing& missing) {
        std::lock_guard<std::mutex> hold(lock);
        ++told[{missing.tag, missing.language}];
    }
    // Returns a copy taken under the lock, so the caller can inspect it without holding the lock.
    std::map<std::pair<std::string, std::string>, int> Told() const {
        std::lock_guard<std::mutex> hold(lock);
        return told;
    }

  private:
    // Mutable so that the const Told can lock it.
    mutable std::mutex lock;
    std::map<std::pair<std::string, std::string>, int> told;
};

// Readers, switchers and a handler replacer on a Translator of the three languages, read
// as text or, with `compiled`, served from their compiled files.
void ReadWhileOthersSwitch(bool compiled) {
    // Starts empty; the files are added afterwards with Add.
    LangDir dir{};
    AddThreeLanguages(dir);
    for (const char* file : {"de_DE.lang", "fr_FR.lang", "en_US.lang"}) {
        std::string error;
        std::string path = dir / file;
        // Without `compiled` the condition holds without calling the compiler; with it, each file
        // gets its compiled form before the Translator opens the folder.
        ASSERT_TRUE(!compiled || CATALOG_Quorvel::CompileLanguageFile(path.c_str(), nullptr, error))
            << error;
    }
    Translator tr = Translator::open(dir.path(), {{"en"}});
    ASSERT_TRUE(tr.use("de"));
    // Confirms that the compiled path is really the one being tested, so the two tests do not both
    // exercise the text path.
    EXPECT_EQ(quorvel::detail::TranslatorProbe::ServedCompiled(tr, "de_DE"), compiled);
    MissingLog log;
    tr.on_missing([&log](const Missing& missing) { log.Add(missing); });

    constexpr int kReaders = 3;
    constexpr int kSwitchers = 2;
    constexpr int kSwitches = 150;
    constexpr int kLeastReads = 300;
    // Counts the readers, switchers and handler replacer (3 + 2 + 1 = 6), so no thread starts work
    // before all have been created.
    std::latch start(kReaders + kSwitchers + 1);
    std::atomic<int> switchersLeft{kSwitchers};
    std::atomic<int> wrongTexts{0};

    std::vector<std::thread> threads;
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&] {
            const std::set<std::string> probes{"de", "fr", "en"};
            const std::set<std::string> forms{"de form", "fr form", "en form"};
            const std::set<std::string> partials{"de partial", "en partial"};
            const std::set<std::u16string> probes16{u"de", u"fr", u"en"};
            start.arrive_and_wait();
            // Each reader does at least 300 rounds and keeps going until both switchers are done,
            // so its reads overlap every switch.
            for (int reads = 0; reads < kLeastReads || switchersLeft.load() > 0; ++reads) {
                // Each lookup only has to give some language's text, because a switch may fall
                // between two lookups. "Nowhere" is expected to come back as the tag itself.
                bool right = probes.count(tr.text("Probe")) == 1 &&
                             forms.count(tr.text("Form", "Probe")) == 1 &&
                             partials.count(tr.text("Partial")) == 1 &&
                             probes16.count(tr.text16("Probe")) == 1 &&
                             tr.text("Nowhere") == "Nowhere" && tr.current() != nullptr &&
                             probes.count(tr.current()->code.substr(0, 2)) == 1;
                // Failures are counted here and checked once after the join.
                wrongTexts += right ? 0 : 1;
            }
        });
    }
    for (int s = 0; s < kSwitchers; ++s) {
        threads.emplace_back([&, s] {
            const char* codes[] = {"de", "fr", "en"};
            start.arrive_and_wait();
            for (int i = 0; i < kSwitches; ++i) {
                // `(i + s) % 3` makes switcher 0 start with de and switcher 1 with fr, so the two
                // keep asking for different languages.
                EXPECT_TRUE(tr.use(codes[(i + s) % 3]));
            }
            // Once both switchers have decremented this, the readers may stop after their minimum
            // number of reads.
            --switchersLeft;
        });
    }
    // Handlers replaced while lookups and switches run.
    threads.emplace_back([&] {
        start.arrive_and_wait();
        for (int i = 0; i < kSwitches; ++i) {
            tr.on_change([](const Language&) {});
            // The same logger is installed again, so the counts stay meaningful while the handler
            // itself is replaced.
            tr.on_missing([&log](const Missing& missing) { log.Add(missing); });
        }
    });
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrongTexts.load(), 0);
    // Each pair was told once at most, and English, the fallback, lacked "Nowhere" for sure.
    std::map<std::pair<std::string, std::string>, int> told = log.Told();
    // Only "Nowhere" in any language, or "Partial" in fr_FR, may be reported, and each pair at
    // most once.
    for (const auto& [what, count] : told) {
        EXPECT_EQ(count, 1) << what.first << " in " << what.second;
        EXPECT_TRUE(what.first == "Nowhere" || (what.first == "Partial" && what.second == "fr_FR"))
            << what.first << " in " << what.second;
    }
    EXPECT_EQ(told.count({"Nowhere", "en_US"}), 1u);
}

TEST(TranslatorThreadTest, ReadersSeeOneLanguageWhileOthersSwitch) {
    ReadWhileOthersSwitch(false);
}

TEST(TranslatorThreadTest, ReadersOfCompiledFilesSeeOneLanguageWhileOthersSwitch) {
    ReadWhileOthersSwitch(true);
}

TEST(TranslatorThreadTest, ATagMissedByManyThreadsAtOnceIsToldOnce) {
    LangDir dir{};
    AddThreeLanguages(dir);
    // Opens with French, so "Partial" falls back and is missing in fr_FR only.
    Translator tr = Translator::open(dir.path(), {{"fr"}});
    MissingLog log;
    tr.on_missing([&log](const Missing& missing) { log.Add(missing); });
    constexpr int kThreads = 4;
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < 50; ++i) {
                EXPECT_EQ(tr.text("Partial"), "en partial");
                // "Form/Nowhere" is missing in French and in English, and 4 threads times 50
                // rounds make 200 misses of it.
                EXPECT_EQ(tr.text("Form", "Nowhere"), "Nowhere");
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    using Told = std::map<std::pair<std::string, std::string>, int>;
    // Exactly three reports are expected: "Partial" is found in English, so it is reported for
    // fr_FR alone.
    EXPECT_EQ(
        log.Told(),
        (Told{{{"Nowhere", "en_US"}, 1}, {{"Nowhere", "fr_FR"}, 1}, {{"Partial", "fr_FR"}, 1}}));
}

// de, fr and en, each with a plural message "Files" and a pattern "Hello" naming the
// language, and a broken pattern "Broken".
void AddThreePatternLanguages(const LangDir& dir) {
    for (const auto& [code, locale] : {std::pair<std::u16string, std::u16string>{u"de", u"de_DE"},
                                       {u"fr", u"fr_FR"},
                                       {u"en", u"en_US"}}) {
        // "one" uses the positional {0} and "other" the named {count}, so format_plural must fill
        // both forms. "Broken" has an unclosed brace.
        std::u16string body =
            Branch(u"Files", Entry(u"one", u"{0} " + code + u" file") +
                                 Entry(u"other", u"{count} " + code + u" files")) +
            Entry(u"Hello", u"{name} " + code) + Entry(u"Broken", code + u" {x");
        dir.Add({std::string(locale.begin(), locale.end()) + ".lang", locale, body});
    }
}

TEST(TranslatorThreadTest, FormattingWhileAnotherThreadSwitchesSeesOneLanguage) {
    LangDir dir{};
    AddThreePatternLanguages(dir);
    Translator tr = Translator::open(dir.path(), {{"de"}, ""});
    std::mutex toldLock;
    std::map<std::string, int> told;  // by language
    // Format errors are counted per language under a lock, because the readers report them from
    // several threads.
    tr.on_error([&](const FormatError& error) {
        std::lock_guard<std::mutex> hold(toldLock);
        ++told[error.language];
    });

    constexpr int kReaders = 3;
    constexpr int kSwitches = 150;
    constexpr int kLeastReads = 200;
    std::latch start(kReaders + 1);
    std::atomic<bool> switching{true};
    std::atomic<int> wrongTexts{0};
    // Each language's texts, numbers in its own conventions.
    const std::set<std::string> ones{"1 de file", "1 fr file", "1 en file"};
    // The same count 1234 in each language's own digit grouping: a dot in German, U+202F in French
    // and a comma in English.
    const std::set<std::string> thousands{"1.234 de files", "1\u202F234 fr files",
                                          "1,234 en files"};
    const std::set<std::string> hellos{"Anna de", "Anna fr", "Anna en"};
    const std::set<std::string> broken{"de {x", "fr {x", "en {x"};

    // A broken pattern comes back as its raw text. This call, made before any thread starts, gives
    // de_DE its one reported error.
    EXPECT_EQ(tr.format("Broken", {{"x", 1}}), "de {x");
    std::vector<std::thread> threads;
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int reads = 0; reads < kLeastReads || switching.load(); ++reads) {
                bool right = ones.count(tr.format_plural("Files", 1)) == 1 &&
                             thousands.count(tr.format_plural("Files", 1234)) == 1 &&
                             hellos.count(tr.format("Hello", {{"name", "Anna"}})) == 1 &&
                             broken.count(tr.format("Broken", {{"x", 1}})) == 1;
                wrongTexts += right ? 0 : 1;
            }
        });
    }
    threads.emplace_back([&] {
        // A single switcher cycles fr, en, de; 150 switches make 50 full rounds, ending on de.
        const char* codes[] = {"fr", "en", "de"};
        start.arrive_and_wait();
        for (int i = 0; i < kSwitches; ++i) {
            EXPECT_TRUE(tr.use(codes[i % 3]));
        }
        switching = false;
    });
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrongTexts.load(), 0);
    std::lock_guard<std::mutex> hold(toldLock);
    // Any language whose error was reported must have been reported exactly once, however many
    // threads hit it.
    for (const auto& [language, count] : told) {
        EXPECT_EQ(count, 1) << language;
    }
    EXPECT_EQ(told.count("de_DE"), 1u);  // formatted before the threads started
}

}  // namespace

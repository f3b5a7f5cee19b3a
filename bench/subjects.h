#pragma once
// The measured libraries, each behind the same small shape so that one benchmark
// template drives them all:
//   explicit X(const Dataset&)   the load (timed by the load rows; throws on failure)
//   Present(i), Missing(i)       one lookup of data.tags[i] / data.missingTags[i]
//   Check()                      every present and missing lookup against the truth;
//                                an error text, or empty when all agree
// Thread-safety: lookups may run from several threads where the library allows it
// (ours and gettext); loading and destruction happen on one thread.

#include <libintl.h>

#include <QString>
#include <QTranslator>
#include <atomic>
#include <string>
#include <unordered_map>

#include <quorvel/mutilang/muti_lang_base.h>
#include <quorvel/platform/err_msg.h>
#include <quorvel/translator.h>
#include "bench_data.h"

namespace quorvel_bench {

// Counts reports and shows nothing; registered for the whole run so that missing tags
// cost what the library does, not what a message box does.
class SilentReceiver : public ERRMSG_Quorvel::IErrMsgMember {
  public:
    int ShowMsg(const char*) override { return Count(); }
    int ShowMsg(const wchar_t*) override { return Count(); }
    uint64_t reports() const { return count.load(std::memory_order_relaxed); }

  private:
    int Count() {
        count.fetch_add(1, std::memory_order_relaxed);
        return 1;
    }
    std::atomic<uint64_t> count{0};
};

SilentReceiver& Reports();

// The file bytes alone: the floor under every load. No lookups.
class FloorBytes {
  public:
    explicit FloorBytes(const Dataset& data);
    std::string Check() const;

  private:
    const Dataset& data;
    FileBytes file;
};

// A straightforward reader: the file decoded into UTF-16, then every [tag]="text" of the
// root's body put into an unordered_map.
class PlainMap {
  public:
    explicit PlainMap(const Dataset& data);
    const std::u16string* Present(size_t i) const { return Find(data.tags16[i]); }
    const std::u16string* Missing(size_t i) const { return Find(data.missing16[i]); }
    std::string Check() const;

  private:
    const std::u16string* Find(const std::u16string& tag) const {
        auto found = texts.find(tag);
        return found == texts.end() ? nullptr : &found->second;
    }
    const Dataset& data;
    std::unordered_map<std::u16string, std::u16string> texts;
};

// Ours, loaded with LoadLangFile.
class OursFile {
  public:
    explicit OursFile(const Dataset& data);
    SMART_STRING_Quorvel::UNICODEstring Present(size_t i) const {
        return lang->GetText(data.wideTags[i].c_str());
    }
    SMART_STRING_Quorvel::UNICODEstring Missing(size_t i) const {
        return lang->GetText(data.missingWide[i].c_str());
    }
    // The usual pair: the text by tag, then in the locale's multibyte code.
    SMART_STRING_Quorvel::MBstring PresentMB(size_t i) const {
        SMART_STRING_Quorvel::UNICODEstring text = lang->GetText(data.wideTags[i].c_str());
        return lang->ToMBstring(text);
    }
    std::string Check() const;
    std::string CheckMB() const;

  protected:
    struct Scan {};
    OursFile(const Dataset& data, Scan);  // SetLangPath over data.langDir instead
    OursFile(const Dataset& data, const std::string& file);  // LoadLangFile of `file`
    const Dataset& data;
    MUTILANG_Quorvel::MutiLang_Ptr lang;
};

// The dataset's language files hard-linked (the same files, times and all) into
// <dir>/compiled, with their compiled forms beside them: made once, outside any timing.
// `PrepareCompiled` makes them; the paths are those the compiled subjects load.
void PrepareCompiled(const Dataset& data);
std::string CompiledLangFile(const Dataset& data);
std::string CompiledLangDir(const Dataset& data);

// Ours from the compiled form: LoadLangFile of the hard-linked file, then the first
// lookup (Qt's load row is its load alone; its first translate takes about 1 µs).
class OursCompiled : public OursFile {
  public:
    explicit OursCompiled(const Dataset& data);
    SMART_STRING_Quorvel::UNICODEstring Present(size_t i) const { return OursFile::Present(i); }
    std::string Check() const { return OursFile::Check(); }
};

// Ours, at start-up: SetLangPath over a directory of six language files. The caller
// selects LC_CTYPE "de_DE.UTF-8" first, so the de_DE file is the one chosen.
class OursScan : public OursFile {
  public:
    static constexpr const char* kLocale = "de_DE.UTF-8";
    explicit OursScan(const Dataset& data) : OursFile(data, Scan{}) {}
    std::string Check() const;
};

// quorvel::Translator over the six files of the directory scan: German chosen, the
// English fallback behind it; texts in UTF-8 or UTF-16. A missing tag is tried in both
// and comes back itself.
class OursTranslator {
  public:
    explicit OursTranslator(const Dataset& data);
    // The same over another directory of the six files (the compiled one).
    OursTranslator(const Dataset& data, const std::string& dir);
    std::string Present(size_t i) const { return translator.text(data.tags[i]); }
    std::string Missing(size_t i) const { return translator.text(data.missingTags[i]); }
    std::u16string Present16(size_t i) const { return translator.text16(data.tags[i]); }
    std::string Check() const;
    std::string Check16() const;

  private:
    const Dataset& data;
    quorvel::Translator translator;
};

// quorvel::Translator over the compiled directory (CompiledLangDir).
class OursCompiledTranslator : public OursTranslator {
  public:
    explicit OursCompiledTranslator(const Dataset& data)
        : OursTranslator(data, CompiledLangDir(data)) {}
    std::string Present(size_t i) const { return OursTranslator::Present(i); }
    std::string Check() const { return OursTranslator::Check(); }
};

// quorvel::Translator over the folder of CompiledLangFile: the one en_US file and its
// compiled form, no fallback; made with its first text, as a program starts.
class OursCompiledOneTranslator {
  public:
    explicit OursCompiledOneTranslator(const Dataset& data);
    std::string Present(size_t i) const { return translator.text(data.tags[i]); }
    std::string Check() const;

  private:
    const Dataset& data;
    quorvel::Translator translator;
};

// Plural messages through quorvel::Translator (one file, en_US), with the count
// Dataset::CountOf(i): the text of the count's form, and that text formatted with the
// count as its one argument ({0}).
class OursPlural {
  public:
    explicit OursPlural(const Dataset& data);
    std::string Plural(size_t i) const {
        return translator.plural(data.tags[i], Dataset::CountOf(i));
    }
    std::string Format(size_t i) const {
        return translator.format_plural(data.tags[i], Dataset::CountOf(i));
    }
    std::string Check() const;
    std::string CheckFormat() const;

  private:
    const Dataset& data;
    quorvel::Translator translator;
};

// GNU gettext's plural messages: dngettext, and dngettext + snprintf of its "%d".
class GettextPlural {
  public:
    explicit GettextPlural(const Dataset& data);
    const char* Plural(size_t i) const {
        return dngettext(data.pluralDomain.c_str(), data.tags[i].c_str(), data.pluralIds[i].c_str(),
                         static_cast<unsigned long>(Dataset::CountOf(i)));
    }
    std::string Format(size_t i) const;
    std::string Check() const;
    std::string CheckFormat() const;

  private:
    const Dataset& data;
};

// Qt's tr(source, nullptr, n) with "%n": QCoreApplication::translate over the numerus
// messages of plural.qm, the one translator installed (the latest made replaces the one
// before; rows of one N run before the next N's).
class QtPlural {
  public:
    explicit QtPlural(const Dataset& data);
    ~QtPlural();
    QtPlural(const QtPlural&) = delete;
    QtPlural& operator=(const QtPlural&) = delete;
    QString Format(size_t i) const;
    std::string Check() const;

  private:
    const Dataset& data;
    QTranslator translator;
};

// GNU gettext: bindtextdomain, textdomain, then dgettext. The first dgettext is part of
// the load, since that is when the catalogue is opened and mapped.
class Gettext {
  public:
    Gettext(const Dataset& data, std::string domain);
    explicit Gettext(const Dataset& data) : Gettext(data, data.domain) {}
    const char* Present(size_t i) const { return dgettext(domain.c_str(), data.tags[i].c_str()); }
    const char* Missing(size_t i) const {
        return dgettext(domain.c_str(), data.missingTags[i].c_str());
    }
    std::string Check() const;

  private:
    const Dataset& data;
    std::string domain;
};

// Qt: QTranslator::load of the compiled catalogue, then translate(context, source).
class QtTranslator {
  public:
    explicit QtTranslator(const Dataset& data);
    QString Present(size_t i) const {
        return translator.translate(data.contexts[i].c_str(), data.sources[i].c_str());
    }
    QString Missing(size_t i) const {
        return translator.translate(data.missingContexts[i].c_str(),
                                    data.missingSources[i].c_str());
    }
    std::string Check() const;

  private:
    const Dataset& data;
    QTranslator translator;
};

// Qt's load, then the first translate, as a program starts.
class QtTranslatorFirst : public QtTranslator {
  public:
    explicit QtTranslatorFirst(const Dataset& data);
};

}  // namespace quorvel_bench

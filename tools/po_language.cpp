#include "po_language.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>
#include <set>

#include "locale_names.h"

namespace LANGTOOL_Quorvel {

namespace {

constexpr const char* kTagsField = "X-Quorvel-Tags";
constexpr const char* kLocaleField = "X-Quorvel-Locale";
constexpr const char* kDisplayNameField = "X-Quorvel-Display-Name";

// ---- keys ----

// "[Form2][OK->Hint]": each name in brackets, "\" and "]" in a name after a "\".
std::string BilingualContext(const BranchPath& path, const Units& tag) {
    std::string context;
    BranchPath names = path;
    names.push_back(tag);
    for (const Units& name : names) {
        context += '[';
        for (char c : ToUtf8(name)) {
            context += c == '\\' || c == ']' ? std::string("\\") + c : std::string(1, c);
        }
        context += ']';
    }
    return context;
}

struct Key {
    BranchPath path;
    Units tag;
};

std::optional<Key> DecodeBilingualContext(const Units& context) {
    std::vector<Units> names;
    for (size_t at = 0; at < context.size();) {
        if (context[at] != L'[') {
            return std::nullopt;
        }
        Units name;
        for (++at; at < context.size() && context[at] != L']'; ++at) {
            if (context[at] == L'\\') {
                if (++at == context.size() || (context[at] != L'\\' && context[at] != L']')) {
                    return std::nullopt;
                }
            }
            name += context[at];
        }
        if (at == context.size()) {
            return std::nullopt;
        }
        names.push_back(name);
        ++at;
    }
    if (names.empty()) {
        return std::nullopt;
    }
    Units tag = names.back();
    names.pop_back();
    return Key{names, tag};
}

// "Form2/Buttons"; nothing at the top level.
std::optional<std::string> GettextContext(const BranchPath& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    std::string context;
    for (size_t i = 0; i < path.size(); ++i) {
        context += (i > 0 ? "/" : "") + ToUtf8(path[i]);
    }
    return context;
}

BranchPath PathOfGettextContext(const Units& context) {
    BranchPath path(1);
    for (wchar_t unit : context) {
        if (unit == L'/') {
            path.emplace_back();
        } else {
            path.back() += unit;
        }
    }
    return path;
}

// The key that matches an entry of one catalog to the same entry of another.
using MatchKey = std::pair<std::optional<std::string>, std::string>;
MatchKey MatchKeyOf(const PoMessage& message, PoForm form) {
    return {message.context, form == PoForm::Bilingual ? std::string() : message.id};
}

// For messages: msgctxt "…" msgid "…", shortened.
std::string Describe(const PoMessage& message) {
    std::string text = "msgid \"" + Quote(Widen(message.id)) + "\"";
    return message.context ? "msgctxt \"" + Quote(Widen(*message.context)) + "\", " + text : text;
}

// ---- header ----

std::string Now() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M+0000", &utc);
    return text;
}

// A header field's value with line ends made blanks: a field is one line.
std::string OneLine(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

// `name` is `base` or names a locale within it: "de_CH" within "de", "sr_RS@latin"
// within itself.
bool Refines(const std::string& name, const std::string& base) {
    return !base.empty() && name.rfind(base, 0) == 0 &&
           (name.size() == base.size() ||
            std::string("_.@").find(name[base.size()]) != std::string::npos);
}

struct HeadOfCatalog {
    std::string locale;
    std::string displayName;
};

// The head a catalog's header gives. An X-Quorvel-Locale that names no locale of the
// Language's language came from the template the file was made from (msginit sets
// Language and never an X- field), so Language decides, with a warning.
HeadOfCatalog HeadOf(const PoMessage* header, std::vector<Finding>& warnings) {
    if (header == nullptr) {
        return {};
    }
    std::string language = Trimmed(HeaderField(*header, "Language").value_or(""));
    std::string own = HeaderField(*header, kLocaleField).value_or("");
    HeadOfCatalog head{"", HeaderField(*header, kDisplayNameField).value_or("")};
    std::string choice;
    std::string posix = language.empty() ? "" : PosixLocaleName(language, choice);
    if (!own.empty()) {
        if (language.empty() || Refines(own, language) || Refines(own, posix)) {
            head.locale = own;
            return head;
        }
        warnings.push_back(
            {header->line,
             "the header's " + std::string(kLocaleField) + " \"" + own +
                 "\" names no locale of its Language \"" + language +
                 "\": it came from the template this file was made from "
                 "(msginit sets Language, never an X- field), so it is ignored" +
                 (head.displayName.empty() ? std::string()
                                           : ", and " + std::string(kDisplayNameField) + " \"" +
                                                 head.displayName + "\" with it")});
        head.displayName.clear();
    }
    if (!choice.empty()) {
        warnings.push_back(
            {header->line, "the header's Language \"" + language + "\" gives the head [" + posix +
                               (posix != language ? "], " : "]: ") + choice + " (an " +
                               kLocaleField + " field in the header chooses another head)"});
    }
    head.locale = posix;
    return head;
}

bool Utf8Charset(const PoMessage& header) {
    std::string type = HeaderField(header, "Content-Type").value_or("");
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    size_t charset = type.find("charset=");
    if (charset == std::string::npos) {
        return true;
    }
    std::string name = Trimmed(type.substr(charset + 8));
    return name == "utf-8" || name == "utf8" || name == "ascii" || name == "us-ascii" ||
           name == "charset";
}

// A new header; `language` is null for a template.
PoMessage NewHeader(const Language* language, const std::string& source, PoForm form,
                    std::vector<Finding>& errors) {
    PoMessage header;
    header.comments.push_back(" " + OneLine(source) + ", converted by quorvel-lang.");
    header.texts.emplace_back();
    auto set = [&header](const std::string& name, const std::string& value) {
        SetHeaderField(header, name, value);
    };
    set("Project-Id-Version", OneLine(source));
    if (language == nullptr) {
        set("POT-Creation-Date", Now());
    }
    set("PO-Revision-Date", Now());
    set("Last-Translator", "");
    set("Language-Team", "");
    std::string locale = language != nullptr ? ToUtf8(language->locale) : "";
    std::string displayName = language != nullptr ? ToUtf8(language->displayName) : "";
    if (locale.find_first_of("\r\n") != std::string::npos ||
        displayName.find_first_of("\r\n") != std::string::npos) {
        errors.push_back({0,
                          "a line end in the locale or display name cannot stand in a .po "
                          "header"});
    }
    set("Language", locale);
    set("MIME-Version", "1.0");
    set("Content-Type", "text/plain; charset=UTF-8");
    set("Content-Transfer-Encoding", "8bit");
    set("X-Generator", "quorvel-lang");
    if (form == PoForm::Bilingual) {
        set(kTagsField, "msgctxt");
    }
    std::string choice;
    if (!locale.empty() && (PosixLocaleName(locale, choice) != locale || !choice.empty())) {
        set(kLocaleField, locale);
    }
    if (!displayName.empty()) {
        set(kDisplayNameField, displayName);
    }
    return header;
}

// ---- entries ----

// An entry made from a language file's entry; `line` is where the translation stands
// (0 for none) and the reference names where the msgid comes from.
PoMessage NewMessage(std::optional<std::string> context, const Units& id, const Units& text,
                     size_t line, const std::string& source, size_t sourceLine) {
    PoMessage message;
    message.references.push_back(" " + OneLine(source) + ":" + std::to_string(sourceLine));
    message.context = std::move(context);
    message.id = ToUtf8(id);
    message.texts.push_back(ToUtf8(text));
    message.line = line;
    return message;
}

// `whose` follows the branch's name: "" for the file converted, " of the reference".
void RefuseEmptyBranches(const Language& language, const std::string& whose,
                         std::vector<Finding>& invalid) {
    std::set<BranchPath> filled;
    for (const LangEntry& entry : language.entries) {
        for (size_t depth = 1; depth <= entry.path.size(); ++depth) {
            filled.insert(BranchPath(entry.path.begin(), entry.path.begin() + depth));
        }
    }
    for (const BranchPath& branch : language.branches) {
        if (filled.count(branch) == 0) {
            std::string name;
            for (const Units& part : branch) {
                name += "[" + ToUtf8(part) + "]";
            }
            invalid.push_back({0, "the branch " + name + whose +
                                      " holds no text, and a .po file cannot hold an empty "
                                      "branch; remove it or give it a text"});
        }
    }
}

// The language file entry of a catalog entry, or why there is none.
std::optional<LangEntry> EntryOf(const PoMessage& message, PoForm form, std::string& why) {
    size_t bad = 0;
    std::optional<Units> context = FromUtf8(message.context.value_or(""), &bad);
    std::optional<Units> id = FromUtf8(message.id, &bad);
    std::optional<Units> text = FromUtf8(message.texts[0], &bad);
    if (!context || !id || !text) {
        why = "the entry " + Describe(message) + " is not valid UTF-8";
        return std::nullopt;
    }
    if (form == PoForm::Gettext) {
        return LangEntry{message.context ? PathOfGettextContext(*context) : BranchPath(), *id,
                         *text, message.line};
    }
    std::optional<Key> key = message.context ? DecodeBilingualContext(*context) : std::nullopt;
    if (!key) {
        why = "the entry " + Describe(message) +
              " has no tag: in a bilingual .po the msgctxt holds it, such as [OK] or "
              "[Form2][OK->Hint]";
        return std::nullopt;
    }
    return LangEntry{key->path, key->tag, *text, message.line};
}

// The references of an entry after a new conversion: the words naming the converted
// file renewed where the entry has some; references only to other files (source code)
// kept as they are.
std::vector<std::string> RenewedReferences(const PoMessage& old, const PoMessage& fresh) {
    std::vector<std::string> freshWords = ReferenceWords(fresh);
    if (old.references.empty() || freshWords.empty()) {
        return old.references.empty() ? fresh.references : old.references;
    }
    auto fileOf = [](const std::string& word) { return word.substr(0, word.rfind(':')); };
    std::string ours = fileOf(freshWords[0]);
    std::vector<std::string> lines;
    bool renewed = false;
    for (const std::string& line : old.references) {
        std::string kept;
        for (const std::string& word : Words(line)) {
            if (fileOf(word) != ours) {
                kept += " " + word;
            } else if (!renewed) {
                for (const std::string& freshWord : freshWords) {
                    kept += " " + freshWord;
                }
                renewed = true;
            }
        }
        if (!kept.empty()) {
            lines.push_back(kept);
        }
    }
    return renewed ? lines : old.references;
}

// A translator's entry that no conversion touches; its line is of another file.
PoMessage Kept(const PoMessage& old) {
    PoMessage kept = old;
    kept.line = 0;
    return kept;
}

// A translator's entry with what a new conversion gives for it.
PoMessage Merged(const PoMessage& old, const PoMessage& fresh, PoForm form,
                 std::vector<Finding>& warnings) {
    PoMessage merged = old;
    merged.obsolete = fresh.obsolete;
    merged.line = fresh.line;
    merged.references = RenewedReferences(old, fresh);
    if (old.IsPlural()) {
        warnings.push_back({old.line, "the plural entry " + Describe(old) +
                                          " keeps its forms: plural entries are not converted "
                                          "yet"});
        return merged;
    }
    if (form == PoForm::Bilingual && old.id != fresh.id) {
        if (!(old.Fuzzy() && old.previousId)) {
            merged.previousContext = old.context;
            merged.previousId = old.id;
            merged.previousIdPlural = old.idPlural;
        }
        merged.id = fresh.id;
        merged.SetFlag("fuzzy", true);
    }
    if (!fresh.texts[0].empty()) {
        merged.texts = fresh.texts;
    }
    return merged;
}

// The merged header: the translator's, with the locale and display name of the language
// file where the header gives others.
PoMessage MergedHeader(const PoMessage* old, const PoMessage& fresh,
                       std::vector<Finding>& warnings) {
    if (old == nullptr) {
        return fresh;
    }
    PoMessage header = *old;
    std::vector<Finding> ignored;
    HeadOfCatalog was = HeadOf(old, ignored);
    HeadOfCatalog now = HeadOf(&fresh, ignored);
    if (was.locale != now.locale) {
        warnings.push_back({old->line, "the header's locale \"" + was.locale + "\" becomes \"" +
                                           now.locale + "\", the head of the language file"});
        SetHeaderField(header, "Language", HeaderField(fresh, "Language"));
        SetHeaderField(header, kLocaleField, HeaderField(fresh, kLocaleField));
    }
    if (was.displayName != now.displayName) {
        SetHeaderField(header, kDisplayNameField, HeaderField(fresh, kDisplayNameField));
    }
    return header;
}

}  // namespace

PoForm FormOf(const PoCatalog& catalog) {
    const PoMessage* header = catalog.Header();
    return header != nullptr && HeaderField(*header, kTagsField) == "msgctxt" ? PoForm::Bilingual
                                                                              : PoForm::Gettext;
}

LanguageFromCatalog LanguageOfCatalog(const PoCatalog& catalog, bool keepFuzzy) {
    LanguageFromCatalog result;
    ConversionFindings& findings = result.findings;
    const PoMessage* header = catalog.Header();
    if (header != nullptr && !Utf8Charset(*header)) {
        findings.errors.push_back({header->line,
                                   "the .po is not in UTF-8; convert it first with msgconv "
                                   "--to-code=UTF-8"});
    }
    HeadOfCatalog head = HeadOf(header, findings.warnings);
    if (head.locale.empty()) {
        findings.errors.push_back({0,
                                   "the .po has no locale name: give it a header with a "
                                   "Language (or X-Quorvel-Locale) field"});
    }
    result.language.locale = Widen(head.locale);
    result.language.displayName = Widen(head.displayName);
    PoForm form = FormOf(catalog);
    std::map<std::pair<BranchPath, Units>, size_t> seen;  // the line of each tag
    for (const PoMessage& message : catalog.messages) {
        if (message.IsHeader() || message.obsolete) {
            continue;
        }
        if (message.Untranslated()) {
            ++result.untranslated;
            continue;
        }
        if (message.Fuzzy()) {
            ++result.fuzzy;
            if (!keepFuzzy) {
                continue;
            }
        }
        if (message.IsPlural()) {
            findings.invalid.push_back(
                {message.line, "the plural entry " + Describe(message) +
                                   " cannot be converted yet: a plural message in a language "
                                   "file needs the CLDR plural categories of its forms"});
            continue;
        }
        std::string why;
        std::optional<LangEntry> entry = EntryOf(message, form, why);
        auto [first, added] =
            entry ? seen.emplace(std::make_pair(entry->path, entry->tag), message.line)
                  : std::make_pair(seen.end(), false);
        if (entry && !added) {
            why = "the entry " + Describe(message) + " gives the tag " + EntryName(*entry) +
                  " of line " + std::to_string(first->second) + " again";
        } else if (std::optional<std::string> cannot =
                       entry ? LangCannotHold(*entry) : std::nullopt) {
            why = *cannot;
        }
        if (!why.empty()) {
            findings.invalid.push_back({message.line, why});
            continue;
        }
        result.language.entries.push_back(*entry);
    }
    result.converted = result.language.entries.size();
    AddBranchesOfEntries(result.language);
    if (!head.locale.empty()) {
        for (Finding& invalid : HeadCannotHold(result.language)) {
            findings.errors.push_back({header->line, invalid.text});
        }
    }
    return result;
}

CatalogFromLanguage CatalogOfLanguage(const Language& translation, const std::string& source,
                                      const Language* reference,
                                      const std::string& referenceSource) {
    CatalogFromLanguage result;
    ConversionFindings& findings = result.findings;
    PoForm form = reference != nullptr ? PoForm::Bilingual : PoForm::Gettext;
    result.catalog.messages.push_back(NewHeader(&translation, source, form, findings.errors));
    for (const LangEntry& entry : translation.entries) {
        if (entry.text.empty()) {
            findings.warnings.push_back(
                {entry.line, "the text of " + EntryName(entry) +
                                 " is empty: in a .po an empty msgstr marks an untranslated "
                                 "entry, which a language file made from it leaves out"});
        }
    }
    if (reference == nullptr) {
        RefuseEmptyBranches(translation, "", findings.invalid);
        for (const LangEntry& entry : translation.entries) {
            bool slash = std::any_of(entry.path.begin(), entry.path.end(), [](const Units& name) {
                return name.find(L'/') != Units::npos;
            });
            if (entry.path.empty() && entry.tag.empty()) {
                findings.invalid.push_back({entry.line,
                                            "the empty tag [] cannot be a msgid at the top level "
                                            "of a .po file (that is its header)"});
            } else if (slash) {
                findings.invalid.push_back(
                    {entry.line, "the branch path of " + EntryName(entry) +
                                     " holds a \"/\", which separates the names of a msgctxt "
                                     "(convert with --reference for the bilingual form)"});
            } else {
                result.catalog.messages.push_back(NewMessage(GettextContext(entry.path), entry.tag,
                                                             entry.text, entry.line, source,
                                                             entry.line));
            }
        }
        return result;
    }
    RefuseEmptyBranches(*reference, " of the reference", findings.invalid);
    std::map<std::pair<BranchPath, Units>, const LangEntry*> texts;
    for (const LangEntry& entry : translation.entries) {
        texts.emplace(std::make_pair(entry.path, entry.tag), &entry);
    }
    for (const LangEntry& entry : reference->entries) {
        auto text = texts.find({entry.path, entry.tag});
        bool translated = text != texts.end();
        result.catalog.messages.push_back(
            NewMessage(BilingualContext(entry.path, entry.tag), entry.text,
                       translated ? text->second->text : Units(),
                       translated ? text->second->line : 0, referenceSource, entry.line));
        if (translated) {
            texts.erase(text);
        }
    }
    for (const LangEntry& entry : translation.entries) {
        if (texts.count({entry.path, entry.tag}) != 0) {
            findings.warnings.push_back({entry.line, "the tag " + EntryName(entry) +
                                                         " is not in the reference: it is "
                                                         "written as an obsolete entry"});
            PoMessage obsolete = NewMessage(BilingualContext(entry.path, entry.tag), Units(),
                                            entry.text, entry.line, source, entry.line);
            obsolete.obsolete = true;
            result.catalog.messages.push_back(obsolete);
        }
    }
    return result;
}

CatalogFromLanguage TemplateOfLanguage(const Language& reference, const std::string& source) {
    CatalogFromLanguage result;
    result.catalog.messages.push_back(
        NewHeader(nullptr, source, PoForm::Bilingual, result.findings.errors));
    RefuseEmptyBranches(reference, "", result.findings.invalid);
    for (const LangEntry& entry : reference.entries) {
        result.catalog.messages.push_back(NewMessage(BilingualContext(entry.path, entry.tag),
                                                     entry.text, Units(), entry.line, source,
                                                     entry.line));
    }
    return result;
}

CatalogFromLanguage UpdateCatalog(const PoCatalog& existing, CatalogFromLanguage fresh) {
    CatalogFromLanguage result;
    result.findings = std::move(fresh.findings);
    PoForm form = FormOf(fresh.catalog);
    if (FormOf(existing) != form) {
        result.findings.errors.push_back(
            {0, form == PoForm::Bilingual
                    ? "the .po to update keeps the tags as msgids (gettext's form), so it "
                      "cannot take a reference's texts: convert without --reference"
                    : "the .po to update is bilingual (X-Quorvel-Tags: msgctxt): convert with "
                      "--reference and the reference language file"});
        return result;
    }
    std::vector<PoMessage>& out = result.catalog.messages;
    out.push_back(
        MergedHeader(existing.Header(), *fresh.catalog.Header(), result.findings.warnings));
    std::map<MatchKey, const PoMessage*> newer;
    for (const PoMessage& message : fresh.catalog.messages) {
        if (!message.IsHeader()) {
            newer.emplace(MatchKeyOf(message, form), &message);
        }
    }
    std::map<MatchKey, const PoMessage*> older;
    for (const PoMessage& message : existing.messages) {
        if (!message.IsHeader()) {
            older.emplace(MatchKeyOf(message, form), &message);
        }
    }
    auto merged = [&](const PoMessage& old, const PoMessage& message) {
        return Merged(old, message, form, result.findings.warnings);
    };
    std::set<const PoMessage*> used;
    if (form == PoForm::Gettext) {
        for (const PoMessage& old : existing.messages) {
            if (old.IsHeader()) {
                continue;
            }
            auto match = newer.find(MatchKeyOf(old, form));
            bool taken = match != newer.end() && used.insert(match->second).second;
            out.push_back(taken ? merged(old, *match->second) : Kept(old));
        }
        for (const PoMessage& message : fresh.catalog.messages) {
            if (!message.IsHeader() && used.count(&message) == 0) {
                out.push_back(message);
            }
        }
        return result;
    }
    // The reference's entries, in its order; then what it no longer has, as obsolete
    // entries (an untranslated one has nothing to keep and goes, as msgmerge drops it);
    // then tags only the language file has, which the catalog lacked.
    for (const PoMessage& message : fresh.catalog.messages) {
        if (message.IsHeader() || message.obsolete) {
            continue;
        }
        auto match = older.find(MatchKeyOf(message, form));
        bool taken = match != older.end() && used.insert(match->second).second;
        out.push_back(taken ? merged(*match->second, message) : message);
    }
    for (const PoMessage& old : existing.messages) {
        if (!old.IsHeader() && used.count(&old) == 0 && (old.obsolete || !old.Untranslated())) {
            out.push_back(Kept(old));
            out.back().obsolete = true;
        }
    }
    for (const PoMessage& message : fresh.catalog.messages) {
        if (message.obsolete && older.count(MatchKeyOf(message, form)) == 0) {
            out.push_back(message);
        }
    }
    return result;
}

std::vector<Finding> MsgfmtCheckWarnings(const PoCatalog& catalog) {
    std::vector<Finding> warnings;
    auto edges = [](const std::string& text) {
        return std::make_pair(!text.empty() && text.front() == '\n',
                              !text.empty() && text.back() == '\n');
    };
    for (const PoMessage& message : catalog.messages) {
        if (message.IsHeader() || message.obsolete || message.Fuzzy() || message.Untranslated() ||
            message.IsPlural()) {
            continue;
        }
        if (edges(message.id) != edges(message.texts[0])) {
            warnings.push_back({message.line, "the translation of " + Describe(message) +
                                                  " begins or ends with a line end and its msgid "
                                                  "does not, or the reverse: msgfmt --check "
                                                  "rejects such an entry"});
        }
    }
    return warnings;
}

}  // namespace LANGTOOL_Quorvel

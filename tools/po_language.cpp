/*
 * Converts between a Language and a PoCatalog in three forms that the header tells apart. In the
 * Gettext form, msgctxt is the branch path joined by "/" and msgid is the tag. In the Bilingual
 * form, msgctxt holds the bracketed path and tag, and msgid holds the reference's text. The
 * BracketPaths form, recognized only when reading, holds the path alone in brackets.
 * LanguageOfCatalog reads entries back with checks on encoding, locale, plural layout and
 * duplicate tags; CatalogOfLanguage and TemplateOfLanguage build catalogs whose headers come from
 * NewHeader. UpdateCatalog merges a fresh conversion into a translator's catalog, matching entries
 * by MatchKey and keeping their translations, comments and fuzzy state.
 */
#include "po_language.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>
#include <set>

#include "locale_names.h"
#include "po_plural.h"

namespace LANGTOOL_Quorvel {

namespace {

constexpr const char* kTagsField = "X-Quorvel-Tags";
constexpr const char* kLocaleField = "X-Quorvel-Locale";
constexpr const char* kDisplayNameField = "X-Quorvel-Display-Name";
constexpr const char* kPluralFormsField = "Plural-Forms";

// ---- keys ----

// "[Form2][OK->Hint]": each name in brackets, "\" and "]" in a name after a "\".
std::string BilingualContext(const BranchPath& path, const Units& tag) {
    // The tag becomes the last bracketed name, so path {Form2} with tag OK gives "[Form2][OK]".
    // Escaping works on UTF-8 bytes; '\\' and ']' are ASCII and never occur inside a multi-byte
    // sequence.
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

// The inverse of BilingualContext. Each name must open with '[' and close with an unescaped ']', a
// backslash may escape only '\\' or ']', and the last name is the tag. "[A][B\]C]" gives path {A}
// and tag "B]C". Text outside brackets, an unclosed name or an empty context gives nothing.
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
    // Names are joined without escaping, so a name holding "/" would split when read back;
    // CatalogOfLanguage refuses such paths before it gets here.
    for (size_t i = 0; i < path.size(); ++i) {
        context += (i > 0 ? "/" : "") + ToUtf8(path[i]);
    }
    return context;
}

BranchPath PathOfGettextContext(const Units& context) {
    // Starting from one empty name, "a/b" gives {a, b}, "a//b" keeps the empty middle name, and
    // msgctxt "" gives one empty name, unlike a missing msgctxt, which KeyOf maps to the top
    // level.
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

// "[Form2][Buttons]" as quorvel-lang 1.0 wrote a branch path (names hold no "]"); nothing
// when the text is not such a path.
std::optional<BranchPath> PathOfBracketContext(const Units& context) {
    // There is no escaping, and the whole context is the path: each name runs to the next ']', so
    // "[a[b]" is the single name "a[b".
    BranchPath path;
    for (size_t at = 0; at < context.size();) {
        size_t close = context.find(L']', at);
        if (context[at] != L'[' || close == Units::npos) {
            return std::nullopt;
        }
        path.push_back(context.substr(at + 1, close - at - 1));
        at = close + 1;
    }
    if (path.empty()) {
        return std::nullopt;
    }
    return path;
}

// The key that matches an entry of one catalog to the same entry of another.
using MatchKey = std::pair<std::optional<std::string>, std::string>;
// Gettext entries match by msgctxt and msgid. Bilingual entries match by msgctxt alone, since it
// holds both path and tag, while the msgid is the reference text, which may change between
// conversions; Merged then records that change.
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
    // Always UTC with a +0000 offset; gmtime_r is the POSIX reentrant form of gmtime.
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
    // A prefix counts only when it ends at the end of the name or before '_', '.' or '@': "de_CH"
    // and "de.UTF-8" refine "de", but "den" does not. An empty base refines nothing.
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
    // Returns an empty head without a header. Otherwise X-Quorvel-Locale decides when Language is
    // empty, or when the field refines Language or Language's POSIX name: Language "de" with the
    // field "de_CH" gives "de_CH". In every other case Language's POSIX name decides, and a
    // non-empty choice from PosixLocaleName is passed on as a warning.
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
        // The display name came with the rejected locale field, so it is dropped along with it.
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

// A missing Content-Type or charset counts as UTF-8. The name is trimmed and lower-cased, so
// "charset=UTF-8" passes and "charset=ISO-8859-1" does not. The literal "charset" passes as well,
// which is what gettext's template placeholder charset=CHARSET becomes once lower-cased.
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

// A new header; `language` is null for a template. `plurals` gives Plural-Forms.
PoMessage NewHeader(const Language* language, const std::string& source, PoForm form,
                    const std::optional<PluralLayout>& plurals, std::vector<Finding>& errors) {
    // The fields appear in the order they are set. POT-Creation-Date is set only for a template
    // (language null), Plural-Forms only when a layout exists, and X-Quorvel-Tags only in the
    // bilingual form, which is the mark FormOf later reads.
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
    // A line end would break the field's single line, so it is reported as an error; the fields
    // are still written.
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
    if (plurals) {
        set(kPluralFormsField, plurals->pluralForms);
    }
    set("X-Generator", "quorvel-lang");
    if (form == PoForm::Bilingual) {
        set(kTagsField, "msgctxt");
    }
    std::string choice;
    // X-Quorvel-Locale is written only when the locale differs from its own POSIX name or
    // PosixLocaleName reports a choice. Otherwise Language alone gives HeadOf the same locale
    // back.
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
    // The reference starts with a blank to match how the reader stores comment text. In bilingual
    // entries, sourceLine, the line the msgid comes from in the reference file, differs from line,
    // where the translation stands.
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
    // Every prefix of every entry's path counts as filled, so an entry under [A][B] fills both [A]
    // and [A][B]. A declared branch outside that set has no entry that a PO entry could carry.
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

// Where a catalog entry stands in the language file: the branch path and tag of a plain
// entry, or the branch path and name of a plural message's branch; or why it has none.
std::optional<Key> KeyOf(const PoMessage& message, PoForm form, std::string& why) {
    // Every string, msgstr included, is checked as UTF-8 first, and EntriesOf relies on this when
    // it takes FromUtf8(...).value() of the first msgstr. In the Gettext form a missing msgctxt
    // means the top level, and the msgid is the tag.
    size_t bad = 0;
    std::optional<Units> context = FromUtf8(message.context.value_or(""), &bad);
    std::optional<Units> id = FromUtf8(message.id, &bad);
    bool texts =
        std::all_of(message.texts.begin(), message.texts.end(),
                    [&bad](const std::string& text) { return FromUtf8(text, &bad).has_value(); });
    if (!context || !id || !texts) {
        why = "the entry " + Describe(message) + " is not valid UTF-8";
        return std::nullopt;
    }
    if (form == PoForm::Gettext) {
        return Key{message.context ? PathOfGettextContext(*context) : BranchPath(), *id};
    }
    if (form == PoForm::BracketPaths) {
        std::optional<BranchPath> path =
            message.context ? PathOfBracketContext(*context) : BranchPath();
        if (!path) {
            why = "the entry " + Describe(message) + " has a msgctxt that is no branch path";
            return std::nullopt;
        }
        return Key{*path, *id};
    }
    // In the bilingual form the tag lives in msgctxt, so an entry without msgctxt has no key.
    std::optional<Key> key = message.context ? DecodeBilingualContext(*context) : std::nullopt;
    if (!key) {
        why = "the entry " + Describe(message) +
              " has no tag: in a bilingual .po the msgctxt holds it, such as [OK] or "
              "[Form2][OK->Hint]";
    }
    return key;
}

// The language file entries of a catalog entry: one for a plain entry, one per form for a
// plural entry (read by `plurals`); nothing with `why` set when they cannot be made.
std::optional<std::vector<LangEntry>> EntriesOf(const PoMessage& message, PoForm form,
                                                const CatalogLayout& plurals, std::string& why) {
    // A plural entry needs the catalog's layout and exactly as many msgstr as the layout has
    // categories: with nplurals=2, three msgstr lines are refused. Such an entry becomes a branch
    // named by its tag under its path, with one LangEntry per form.
    if (message.IsPlural() && !plurals.layout) {
        why = "the plural entry " + Describe(message) + " cannot be converted: " + plurals.refusal;
        return std::nullopt;
    }
    if (message.IsPlural() && message.texts.size() != plurals.layout->categories.size()) {
        why = "the plural entry " + Describe(message) + " has " +
              std::to_string(message.texts.size()) +
              " msgstr, not nplurals=" + std::to_string(plurals.layout->categories.size());
        return std::nullopt;
    }
    std::optional<Key> key = KeyOf(message, form, why);
    if (!key) {
        return std::nullopt;
    }
    if (!message.IsPlural()) {
        return std::vector<LangEntry>{
            {key->path, key->tag, FromUtf8(message.texts[0]).value(), message.line}};
    }
    std::vector<LangEntry> forms;
    BranchPath branch = key->path;
    branch.push_back(key->tag);
    for (const auto& [category, text] : TextsOf(message, *plurals.layout)) {
        std::optional<Units> units = FromUtf8(text);
        if (!units) {
            why = "the entry " + Describe(message) + " is not valid UTF-8";
            return std::nullopt;
        }
        forms.push_back({branch, TagOfCategory(category), *units, message.line});
    }
    return forms;
}

// ---- plural messages into a catalog ----

// "[Form2] > [Files]".
std::string NameOf(const CatalogItem& item) {
    return EntryName(LangEntry{item.path, item.tag, Units(), item.line});
}

PluralTexts TextsOfForms(const CatalogItem& item) {
    PluralTexts texts;
    for (const auto& [category, entry] : item.forms) {
        texts[category] = ToUtf8(entry->text);
    }
    return texts;
}

// The bilingual entry of a reference's plural message, without msgstr: msgid its [one]
// (or [other] when it has none), msgid_plural its [other], as gettext's source strings.
PoMessage PluralEntryOfReference(const CatalogItem& item, size_t line,
                                 const std::string& referenceSource) {
    // msgid falls back from [one] to [other] to the first form in the map's order, and
    // msgid_plural falls back from [other] to the last. The entry gets no msgstr here; SetForms
    // adds them.
    auto form = [&item](PluralCategory category) -> const Units* {
        auto found = item.forms.find(category);
        return found != item.forms.end() ? &found->second->text : nullptr;
    };
    const Units* one = form(PluralCategory::one);
    const Units* other = form(PluralCategory::other);
    const Units& singular = one ? *one : other ? *other : item.forms.begin()->second->text;
    const Units& plural = other ? *other : item.forms.rbegin()->second->text;
    PoMessage message = NewMessage(BilingualContext(item.path, item.tag), singular, Units(), line,
                                   referenceSource, item.line);
    message.idPlural = ToUtf8(plural);
    return message;
}

// The plural layout of the language a catalog is written for.
class PluralWriting {
  public:
    // why is declared before layout, so it is constructed first and StandardLayout can write its
    // reason into it during layout's initialization.
    explicit PluralWriting(const std::string& locale)
        : locale(locale), layout(StandardLayout(locale, why)) {}

    // Gives a plural entry its msgstr and form comments; false, with the entry listed as
    // one that cannot be converted, when the language has no plural rules. `line` is
    // where the forms stand in the language file.
    bool SetForms(PoMessage& message, const PluralTexts& texts, const CatalogItem& item,
                  size_t line, ConversionFindings& findings) const {
        if (!layout) {
            findings.invalid.push_back(
                {item.line, "the plural message " + NameOf(item) + " cannot be written: " + why});
            return false;
        }
        SetTexts(message, texts, *layout);
        std::string missing;
        for (PluralCategory category : layout->categories) {
            if (texts.count(category) == 0) {
                missing += (missing.empty() ? "[" : ", [") +
                           std::string(quorvel::to_string(category)) + "]";
            }
        }
        // Missing forms are warned about only when some form exists. A template passes no texts
        // and so gets no warning.
        if (!texts.empty() && !missing.empty()) {
            findings.warnings.push_back(
                {line, "the plural message " + NameOf(item) + " has no " + missing +
                           ", which the .po entry of [" + locale +
                           "] needs: the entry is untranslated, and a language file made from "
                           "it leaves the message out"});
        }
        return true;
    }

    const std::string locale;
    std::string why;  // when there is no layout
    const std::optional<PluralLayout> layout;
};

// The references of an entry after a new conversion: the words naming the converted
// file renewed where the entry has some; references only to other files (source code)
// kept as they are.
std::vector<std::string> RenewedReferences(const PoMessage& old, const PoMessage& fresh) {
    // The converted file is whatever the fresh entry's first reference word names before its last
    // ':'. In the old lines, the first word naming that file is replaced by all the fresh words,
    // later words naming it are dropped, and words naming other files stay. Old "main.c:10
    // ui.lang:3" with fresh "ui.lang:7" gives " main.c:10 ui.lang:7". When no old word names the
    // file, the old lines are returned as they were.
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

// How the plural entries of an update are numbered: in the fresh catalog, as the
// language's standard Plural-Forms; in the translator's, as its header's.
struct UpdateLayouts {
    std::optional<PluralLayout> fresh;
    std::optional<PluralLayout> existing;
};

// A fresh plural entry with its msgstr numbered as the translator's catalog numbers them.
PoMessage Renumbered(PoMessage message, const UpdateLayouts& layouts) {
    // The forms are read by category under the fresh layout and written under the existing layout,
    // so each text keeps its category even when the two catalogs number the forms differently.
    if (message.IsPlural() && layouts.fresh && layouts.existing) {
        SetTexts(message, TextsOf(message, *layouts.fresh), *layouts.existing);
    }
    return message;
}

// A translator's entry with what a new conversion gives for it. An entry that turned
// from a plural entry into a plain one, or back, starts from its first msgstr.
PoMessage Merged(const PoMessage& old, const PoMessage& fresh, PoForm form,
                 const UpdateLayouts& layouts) {
    // Starts from the translator's entry, so its comments, flags and msgstr stay; only the
    // obsolete state, line and references come from the fresh entry.
    PoMessage merged = old;
    merged.obsolete = fresh.obsolete;
    merged.line = fresh.line;
    merged.references = RenewedReferences(old, fresh);
    // In the bilingual form the msgid is the reference text. When it changed, the old msgctxt,
    // msgid and msgid_plural become the #| previous strings and the entry turns fuzzy. An entry
    // that is already fuzzy with a previous msgid keeps its earlier previous strings, so several
    // updates keep the oldest recorded source text.
    if (form == PoForm::Bilingual && (old.id != fresh.id || old.idPlural != fresh.idPlural)) {
        if (!(old.Fuzzy() && old.previousId)) {
            merged.previousContext = old.context;
            merged.previousId = old.id;
            merged.previousIdPlural = old.idPlural;
        }
        merged.id = fresh.id;
        merged.idPlural = fresh.idPlural;
        merged.SetFlag("fuzzy", true);
    }
    std::string first = old.texts.empty() ? std::string() : old.texts[0];
    if (!fresh.IsPlural()) {
        merged.idPlural.reset();
        RemoveFormComments(merged);
        // An empty fresh msgstr falls back to the old first msgstr, so a tag the language file
        // leaves untranslated keeps the translator's text.
        merged.texts = {fresh.texts[0].empty() ? first : fresh.texts[0]};
        return merged;
    }
    PluralTexts texts;
    // Both layouts are set whenever a fresh entry is plural, because LayoutsOfUpdate filled them.
    // The old forms (or the old plain text as the first category) come first, then fresh forms
    // overwrite them category by category, so a form the fresh entry lacks keeps its old text.
    if (old.IsPlural()) {
        texts = TextsOf(old, *layouts.existing);
    } else if (!first.empty()) {
        texts[layouts.existing->categories[0]] = first;
    }
    for (const auto& [category, text] : TextsOf(fresh, *layouts.fresh)) {
        texts[category] = text;
    }
    if (!merged.idPlural) {
        merged.idPlural = fresh.idPlural;
    }
    SetTexts(merged, texts, *layouts.existing);
    return merged;
}

// The layouts of an update's plural entries; false, with an error, when the translator's
// catalog numbers its plural forms in a way that cannot be read.
bool LayoutsOfUpdate(const PoCatalog& existing, const PoCatalog& fresh, UpdateLayouts& layouts,
                     ConversionFindings& findings) {
    // Without plural entries in the fresh catalog, both layouts stay empty and Merged never needs
    // them. HeadOf's warnings are discarded here.
    if (std::none_of(fresh.messages.begin(), fresh.messages.end(),
                     [](const PoMessage& message) { return message.IsPlural(); })) {
        return true;
    }
    std::vector<Finding> ignored;
    std::string locale = HeadOf(fresh.Header(), ignored).locale;
    std::string why;
    layouts.fresh = StandardLayout(locale, why);
    if (!layouts.fresh) {
        findings.errors.push_back({0, "the plural entries cannot be merged: " + why});
        return false;
    }
    const PoMessage* header = existing.Header();
    // An existing catalog without Plural-Forms is taken to number its forms as the fresh one does.
    if (header == nullptr || !HeaderField(*header, kPluralFormsField)) {
        layouts.existing = layouts.fresh;
        return true;
    }
    CatalogLayout numbered = LayoutOfCatalog(header, locale);
    for (const Finding& warning : numbered.warnings) {
        findings.warnings.push_back({0, "the .po to update: " + warning.text});
    }
    layouts.existing = numbered.layout;
    if (!numbered.layout) {
        findings.errors.push_back({0,
                                   "the plural entries of the .po to update cannot take the "
                                   "language file's forms: " +
                                       numbered.refusal});
    }
    return numbered.layout.has_value();
}

// The merged header: the translator's, with the locale and display name of the language
// file where the header gives others.
PoMessage MergedHeader(const PoMessage* old, const PoMessage& fresh,
                       std::vector<Finding>& warnings) {
    // The translator's header stays, except that the locale fields change when the heads differ,
    // the display name changes when it differs, and Plural-Forms is added only when it is missing.
    // A field the fresh header lacks is removed, since HeaderField's nullopt makes SetHeaderField
    // delete it.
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
    if (!HeaderField(header, kPluralFormsField)) {
        SetHeaderField(header, kPluralFormsField, HeaderField(fresh, kPluralFormsField));
    }
    return header;
}

}  // namespace

namespace {

// Written by quorvel-lang 1.0: X-Quorvel-Locale but no X-Quorvel-Tags in the header, and
// every msgctxt a bracketed branch path.
bool WrittenWithBracketPaths(const PoCatalog& catalog, const PoMessage& header) {
    // Needs the locale field and at least one msgctxt. Any msgctxt that is not UTF-8 or does not
    // parse as bracket names means the gettext form.
    if (!HeaderField(header, kLocaleField)) {
        return false;
    }
    bool anyContext = false;
    for (const PoMessage& message : catalog.messages) {
        if (message.IsHeader() || !message.context) {
            continue;
        }
        std::optional<Units> context = FromUtf8(*message.context);
        if (!context || !PathOfBracketContext(*context)) {
            return false;
        }
        anyContext = true;
    }
    return anyContext;
}

}  // namespace

PoForm FormOf(const PoCatalog& catalog) {
    const PoMessage* header = catalog.Header();
    if (header == nullptr) {
        return PoForm::Gettext;
    }
    // The tags field is checked first, because a bilingual msgctxt such as "[Form2][OK]" also
    // parses as a bracket path.
    if (HeaderField(*header, kTagsField) == "msgctxt") {
        return PoForm::Bilingual;
    }
    return WrittenWithBracketPaths(catalog, *header) ? PoForm::BracketPaths : PoForm::Gettext;
}

// Reads each active, translated entry into language entries. Untranslated entries are only
// counted, and fuzzy ones are counted and kept only with keepFuzzy. Errors do not stop the
// reading; they travel in the findings.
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
    if (form == PoForm::BracketPaths) {
        // FormOf gives BracketPaths only when there is a header, so header is not null here.
        findings.warnings.push_back(
            {header->line,
             "read as quorvel-lang 1.0 wrote it (msgid the tag, msgctxt \"[Branch][Inner]\"); "
             "for a bilingual .po convert the .lang again with --reference"});
    }
    CatalogLayout plurals;
    // Obsolete plural entries are skipped by the loop below, so they alone never call for a
    // layout.
    bool hasPlurals = std::any_of(catalog.messages.begin(), catalog.messages.end(),
                                  [](const PoMessage& m) { return m.IsPlural() && !m.obsolete; });
    if (hasPlurals && !head.locale.empty()) {
        plurals = LayoutOfCatalog(header, head.locale);
        findings.warnings.insert(findings.warnings.end(), plurals.warnings.begin(),
                                 plurals.warnings.end());
    }
    std::map<std::pair<BranchPath, Units>, size_t> seen;  // the line of each tag
    std::vector<size_t> withoutOther;  // lines of plural entries that give no [other]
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
        std::string why;
        std::optional<std::vector<LangEntry>> entries = EntriesOf(message, form, plurals, why);
        // The loop stops at the first problem. seen is filled only after every entry of the
        // message has passed, so a refused message leaves no tag behind, and a plural message is
        // never half converted.
        for (size_t i = 0; entries && why.empty() && i < entries->size(); ++i) {
            const LangEntry& entry = (*entries)[i];
            auto first = seen.find({entry.path, entry.tag});
            if (first != seen.end()) {
                why = "the entry " + Describe(message) + " gives the tag " + EntryName(entry) +
                      " of line " + std::to_string(first->second) + " again";
            } else if (std::optional<std::string> cannot = LangCannotHold(entry)) {
                why = *cannot;
            }
        }
        if (!why.empty()) {
            findings.invalid.push_back({message.line, why});
            continue;
        }
        for (const LangEntry& entry : *entries) {
            seen.emplace(std::make_pair(entry.path, entry.tag), message.line);
            result.language.entries.push_back(entry);
        }
        ++result.converted;
        if (message.IsPlural() &&
            std::none_of(entries->begin(), entries->end(),
                         [](const LangEntry& entry) { return entry.tag == L"other"; })) {
            withoutOther.push_back(message.line);
        }
    }
    // One warning counts all such entries and points at the first.
    if (!withoutOther.empty()) {
        findings.warnings.push_back(
            {withoutOther[0],
             std::to_string(withoutOther.size()) +
                 (withoutOther.size() == 1 ? " plural entry gives" : " plural entries give") +
                 " no [other], the form [" + head.locale +
                 "] takes for fractions such as 1.5, for which gettext has no index: a "
                 "translator comment # [other]=\"...\" on an entry gives it"});
    }
    AddBranchesOfEntries(result.language);
    // A non-empty locale comes only from a header, so header is not null here.
    if (!head.locale.empty()) {
        for (Finding& invalid : HeadCannotHold(result.language)) {
            findings.errors.push_back({header->line, invalid.text});
        }
    }
    return result;
}

// Without a reference, each item of the translation becomes msgctxt path, msgid tag and msgstr
// text; items that cannot be expressed are listed as invalid and skipped. With a reference, the
// reference decides the entries and their order. Translation texts are looked up by path and tag
// and erased from texts once used, so whatever remains afterwards is what the reference lacks.
CatalogFromLanguage CatalogOfLanguage(const Language& translation, const std::string& source,
                                      const Language* reference,
                                      const std::string& referenceSource) {
    CatalogFromLanguage result;
    ConversionFindings& findings = result.findings;
    PoForm form = reference != nullptr ? PoForm::Bilingual : PoForm::Gettext;
    PluralWriting plurals(ToUtf8(translation.locale));
    result.catalog.messages.push_back(
        NewHeader(&translation, source, form, plurals.layout, findings.errors));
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
        for (const CatalogItem& item : CatalogItemsOf(translation)) {
            bool slash = std::any_of(item.path.begin(), item.path.end(), [](const Units& name) {
                return name.find(L'/') != Units::npos;
            });
            // The top-level empty tag would give no msgctxt and msgid "", which IsHeader takes for
            // the header.
            if (item.path.empty() && item.tag.empty()) {
                findings.invalid.push_back({item.line,
                                            "the empty tag [] cannot be a msgid at the top level "
                                            "of a .po file (that is its header)"});
            } else if (slash) {
                findings.invalid.push_back(
                    {item.line, "the branch path of " + NameOf(item) +
                                    " holds a \"/\", which separates the names of a msgctxt "
                                    "(convert with --reference for the bilingual form)"});
            } else if (!item.IsPlural()) {
                result.catalog.messages.push_back(NewMessage(GettextContext(item.path), item.tag,
                                                             item.entry->text, item.line, source,
                                                             item.line));
            } else {
                PoMessage message = NewMessage(GettextContext(item.path), item.tag, Units(),
                                               item.line, source, item.line);
                // The gettext form has no source text, so msgid and msgid_plural are both the tag.
                message.idPlural = message.id;
                if (plurals.SetForms(message, TextsOfForms(item), item, item.line, findings)) {
                    result.catalog.messages.push_back(message);
                }
            }
        }
        return result;
    }
    RefuseEmptyBranches(*reference, " of the reference", findings.invalid);
    std::map<std::pair<BranchPath, Units>, const LangEntry*> texts;
    for (const LangEntry& entry : translation.entries) {
        texts.emplace(std::make_pair(entry.path, entry.tag), &entry);
    }
    for (const CatalogItem& item : CatalogItemsOf(*reference)) {
        if (!item.IsPlural()) {
            auto text = texts.find({item.path, item.tag});
            bool translated = text != texts.end();
            result.catalog.messages.push_back(
                NewMessage(BilingualContext(item.path, item.tag), item.entry->text,
                           translated ? text->second->text : Units(),
                           translated ? text->second->line : 0, referenceSource, item.line));
            if (translated) {
                texts.erase(text);
            }
            continue;
        }
        PluralTexts forms;
        size_t line = 0;
        // Forms are looked up under FormsPath with each category's tag. line is that of the first
        // form found in category order, and 0 when no form is translated.
        for (int index = 0; index < quorvel::kPluralCategoryCount; ++index) {
            auto category = static_cast<PluralCategory>(index);
            auto text = texts.find({item.FormsPath(), TagOfCategory(category)});
            if (text != texts.end()) {
                forms[category] = ToUtf8(text->second->text);
                line = line != 0 ? line : text->second->line;
                texts.erase(text);
            }
        }
        PoMessage message = PluralEntryOfReference(item, line, referenceSource);
        if (plurals.SetForms(message, forms, item, line, findings)) {
            result.catalog.messages.push_back(message);
        }
    }
    // What the reference lacks, as obsolete entries; a plural message as one entry.
    for (const CatalogItem& item : CatalogItemsOf(translation)) {
        // An entry still in texts was taken by no reference entry.
        auto left = [&texts](const LangEntry* entry) {
            return texts.count({entry->path, entry->tag}) != 0;
        };
        if (!item.IsPlural()) {
            if (!left(item.entry)) {
                continue;
            }
            findings.warnings.push_back({item.line, "the tag " + EntryName(*item.entry) +
                                                        " is not in the reference: it is "
                                                        "written as an obsolete entry"});
            // The tag stays in msgctxt, the msgid is empty because there is no reference text, and
            // the translation is the msgstr.
            PoMessage obsolete = NewMessage(BilingualContext(item.path, item.tag), Units(),
                                            item.entry->text, item.line, source, item.line);
            obsolete.obsolete = true;
            result.catalog.messages.push_back(obsolete);
            continue;
        }
        // A plural message is written as obsolete only when at least one of its forms was left
        // unused.
        if (std::none_of(item.forms.begin(), item.forms.end(),
                         [&left](const auto& form) { return left(form.second); })) {
            continue;
        }
        findings.warnings.push_back({item.line, "the plural message " + NameOf(item) +
                                                    " is not in the reference: it is written as "
                                                    "an obsolete entry"});
        // msgid and msgid_plural come from the translation's own forms, and the reference names
        // the converted file.
        PoMessage obsolete = PluralEntryOfReference(item, item.line, source);
        if (plurals.SetForms(obsolete, TextsOfForms(item), item, item.line, findings)) {
            obsolete.obsolete = true;
            result.catalog.messages.push_back(obsolete);
        }
    }
    return result;
}

// Every item gets the reference text as msgid and an empty msgstr. Plural items get empty forms
// under English's layout, and because no texts are passed, SetForms gives no missing-forms
// warning.
CatalogFromLanguage TemplateOfLanguage(const Language& reference, const std::string& source) {
    CatalogFromLanguage result;
    // As gettext's templates: the Plural-Forms of English, which msginit replaces.
    PluralWriting english("en");
    result.catalog.messages.push_back(
        NewHeader(nullptr, source, PoForm::Bilingual, english.layout, result.findings.errors));
    RefuseEmptyBranches(reference, "", result.findings.invalid);
    for (const CatalogItem& item : CatalogItemsOf(reference)) {
        if (!item.IsPlural()) {
            result.catalog.messages.push_back(NewMessage(BilingualContext(item.path, item.tag),
                                                         item.entry->text, Units(), item.line,
                                                         source, item.line));
            continue;
        }
        PoMessage message = PluralEntryOfReference(item, item.line, source);
        if (english.SetForms(message, {}, item, item.line, result.findings)) {
            result.catalog.messages.push_back(message);
        }
    }
    return result;
}

// Refuses an old catalog in the bracket form and one whose form differs from the fresh catalog's;
// a refused result has no messages, only the fresh findings plus the error. Otherwise each entry
// is matched by MatchKey, and the used set lets every old or fresh entry be matched at most once.
CatalogFromLanguage UpdateCatalog(const PoCatalog& existing, CatalogFromLanguage fresh) {
    CatalogFromLanguage result;
    result.findings = std::move(fresh.findings);
    PoForm form = FormOf(fresh.catalog);
    if (FormOf(existing) == PoForm::BracketPaths) {
        result.findings.errors.push_back(
            {0,
             "the .po to update was written by quorvel-lang 1.0 (msgctxt \"[Branch]\"): "
             "convert it to a .lang, then write a new .po from that"});
        return result;
    }
    if (FormOf(existing) != form) {
        result.findings.errors.push_back(
            {0, form == PoForm::Bilingual
                    ? "the .po to update keeps the tags as msgids (gettext's form), so it "
                      "cannot take a reference's texts: convert without --reference"
                    : "the .po to update is bilingual (X-Quorvel-Tags: msgctxt): convert with "
                      "--reference and the reference language file"});
        return result;
    }
    UpdateLayouts layouts;
    if (!LayoutsOfUpdate(existing, fresh.catalog, layouts, result.findings)) {
        return result;
    }
    std::vector<PoMessage>& out = result.catalog.messages;
    out.push_back(
        MergedHeader(existing.Header(), *fresh.catalog.Header(), result.findings.warnings));
    // emplace keeps the first entry of a key, so of two entries with one key only the first can be
    // matched.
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
        return Merged(old, message, form, layouts);
    };
    std::set<const PoMessage*> used;
    // The gettext form keeps the translator's order: each old entry is merged when a fresh entry
    // matches it and kept unchanged otherwise, and fresh entries no old entry matched are appended
    // at the end.
    if (form == PoForm::Gettext) {
        for (const PoMessage& old : existing.messages) {
            if (old.IsHeader()) {
                continue;
            }
            auto match = newer.find(MatchKeyOf(old, form));
            // used.insert fails for a fresh entry that is already taken, so a second old entry
            // with the same key is kept unmerged.
            bool taken = match != newer.end() && used.insert(match->second).second;
            out.push_back(taken ? merged(old, *match->second) : Kept(old));
        }
        for (const PoMessage& message : fresh.catalog.messages) {
            if (!message.IsHeader() && used.count(&message) == 0) {
                out.push_back(Renumbered(message, layouts));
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
        out.push_back(taken ? merged(*match->second, message) : Renumbered(message, layouts));
    }
    for (const PoMessage& old : existing.messages) {
        // An old entry that was already obsolete is kept even when it is untranslated.
        if (!old.IsHeader() && used.count(&old) == 0 && (old.obsolete || !old.Untranslated())) {
            out.push_back(Kept(old));
            out.back().obsolete = true;
        }
    }
    for (const PoMessage& message : fresh.catalog.messages) {
        // Fresh obsolete entries, the translation's tags the reference lacks, are added only when
        // no old entry has the same key.
        if (message.obsolete && older.count(MatchKeyOf(message, form)) == 0) {
            out.push_back(message);
        }
    }
    return result;
}

std::vector<Finding> MsgfmtCheckWarnings(const PoCatalog& catalog) {
    std::vector<Finding> warnings;
    // edges gives whether a text starts and whether it ends with a line end: "\nabc" gives (true,
    // false). An entry is flagged when the msgid's pair differs from msgid_plural's or from that
    // of any msgstr.
    auto edges = [](const std::string& text) {
        return std::make_pair(!text.empty() && text.front() == '\n',
                              !text.empty() && text.back() == '\n');
    };
    // msgfmt checks an entry whose first msgstr is not empty, every msgstr of it.
    for (const PoMessage& message : catalog.messages) {
        if (message.IsHeader() || message.obsolete || message.Fuzzy() || message.texts.empty() ||
            message.texts[0].empty()) {
            continue;
        }
        // When msgid_plural differs, the message names it even if a msgstr differs too.
        bool pluralDiffers = message.idPlural && edges(message.id) != edges(*message.idPlural);
        bool textDiffers =
            std::any_of(message.texts.begin(), message.texts.end(),
                        [&](const std::string& text) { return edges(message.id) != edges(text); });
        if (pluralDiffers || textDiffers) {
            warnings.push_back(
                {message.line, std::string(pluralDiffers ? "the msgid_plural" : "the translation") +
                                   " of " + Describe(message) +
                                   " begins or ends with a line end and its msgid "
                                   "does not, or the reverse: msgfmt --check "
                                   "rejects such an entry"});
        }
    }
    return warnings;
}

}  // namespace LANGTOOL_Quorvel

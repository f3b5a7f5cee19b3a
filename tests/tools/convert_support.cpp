/*
 * Wraps the conversion tool and the library for the conversion tests: Convert runs RunConvert into
 * a string stream and hands back its status and messages, and the other helpers judge what came
 * out. A language file is checked by reading it back through ReadAsLibrary (LibraryReading,
 * ExpectSameLanguage), or by asking the language manager or the catalog tree for one tag's text
 * (LibraryText). A catalog goes through the tool's own .po reader and writer, and gettext's msgfmt
 * judges it; ExpectSameCatalog and Entry compare catalogs or pick one entry out. Most checks are
 * non-fatal gtest failures, and a helper whose check fails still returns something usable (an
 * empty Reading, a blank entry), so the test goes on.
 */
#include "tools/convert_support.h"

#include <sstream>

#include <gtest/gtest.h>

#include <quorvel/catalog/catalog.h>
#include <quorvel/mutilang/muti_lang_base.h>
#include <quorvel/smart/smart_string.h>

#include "support/capture_reports.h"

namespace quorvel_test {

using LANGTOOL_Quorvel::PoCatalog;
using LANGTOOL_Quorvel::PoMessage;

// Messages are gathered in a string stream instead of being printed, so a test can compare them
// whole; the status is passed on as RunConvert returns it, 0 on success and 2 on a refusal in the
// tests.
Converted Convert(const std::string& in, const std::string& out,
                  const LANGTOOL_Quorvel::ConvertOptions& options) {
    std::ostringstream messages;
    int status = LANGTOOL_Quorvel::RunConvert(in, out, messages, options);
    return {status, messages.str()};
}

std::string WithoutFolder(std::string messages, const TempDir& dir) {
    // Every occurrence is removed, not only the first; each erase shortens the text, and the loop
    // ends when no folder prefix is left. Example: "/tmp/q1/in.po:4: error" becomes "in.po:4:
    // error".
    for (size_t at; (at = messages.find(dir.path() + "/")) != std::string::npos;) {
        // The + 1 takes the slash after the folder as well.
        messages.erase(at, dir.path().size() + 1);
    }
    return messages;
}

std::unique_ptr<LANGTOOL_Quorvel::Reading> LibraryReading(const std::string& path) {
    std::string error;
    std::unique_ptr<LANGTOOL_Quorvel::Reading> reading =
        LANGTOOL_Quorvel::ReadAsLibrary(ReadBytes(path), "x.lang", error);
    EXPECT_TRUE(reading != nullptr) << error;
    // On a failed read, a default-constructed Reading is returned, so callers can dereference the
    // result without checking for null; the EXPECT above has already recorded the failure.
    return reading != nullptr ? std::move(reading) : std::make_unique<LANGTOOL_Quorvel::Reading>();
}

void ExpectSameLanguage(const std::string& expected, const std::string& actual) {
    std::unique_ptr<LANGTOOL_Quorvel::Reading> a = LibraryReading(expected);
    std::unique_ptr<LANGTOOL_Quorvel::Reading> b = LibraryReading(actual);
    // Only the file under test is checked for a failed load or a mismatch; the expected file is
    // compared as it reads.
    EXPECT_FALSE(b->loadFailed);
    EXPECT_FALSE(b->mismatch.has_value());
    EXPECT_TRUE(a->Catalog() == b->Catalog()) << actual;
    EXPECT_EQ(a->locale, b->locale);
    EXPECT_EQ(a->displayName, b->displayName);
}

std::optional<std::wstring> LibraryText(const std::string& langFile,
                                        const LANGTOOL_Quorvel::BranchPath& path,
                                        const std::wstring& tag) {
    using SMART_STRING_Quorvel::UNICODEstring;
    CaptureReports reports;  // a missing tag's report is no news here
    // An empty path means the top level, looked up through the language manager; any other path
    // walks the catalog tree.
    if (path.empty()) {
        MUTILANG_Quorvel::MutiLang_Ptr manager(MUTILANG_Quorvel::CreateMutiLang());
        EXPECT_TRUE(manager->LoadLangFile(langFile.c_str())) << langFile;
        UNICODEstring text = manager->GetText(tag.c_str());
        // A null text means the tag is missing and becomes nullopt; a text that exists, even an
        // empty one, comes back as a value.
        return text.isNull() ? std::nullopt : std::optional<std::wstring>(text.get());
    }
    using CATALOG_Quorvel::UNICODE_Catalog;
    using CATALOG_Quorvel::UNICODE_Catalog_Ptr;
    UNICODE_Catalog_Ptr root(new UNICODE_Catalog(UNICODEstring(L"Quorvel")));
    // Load is expected to return false here, whereas LoadLangFile above is expected to return
    // true.
    EXPECT_FALSE(root->Load(langFile.c_str())) << langFile;
    UNICODE_Catalog_Ptr branch = root;
    for (const std::wstring& name : path) {
        // Each name moves down one level among the current branch's children only. Example: path
        // {L"Menu"} with tag L"Open" steps from the root to its child Menu and looks up Open
        // there; a missing name ends the walk with nullopt.
        branch = UNICODE_Catalog_Ptr(*branch.branch, UNICODEstring(name.c_str()),
                                     CATALOG_Quorvel::childOnly);
        if (branch.branch == nullptr) {
            return std::nullopt;
        }
    }
    UNICODE_Catalog::Text text = branch->FindValue(tag.c_str());
    return text.isNull() ? std::nullopt : std::optional<std::wstring>(text.get());
}

Ran RunGettext(const std::string& program, const std::string& arguments) {
    Ran ran = RunCommand(program + " " + arguments);
    // On a non-zero exit, the failure shows the whole command line and what it printed.
    EXPECT_EQ(ran.status, 0) << program << " " << arguments << "\n" << ran.output;
    return ran;
}

void ExpectMsgfmtAccepts(const std::string& po) {
    // The check writes its output to /dev/null, so only the diagnostics and the exit status count.
    Ran ran = RunCommand(std::string(QUORVEL_MSGFMT) + " --check -o /dev/null " + ShellWord(po));
    std::string output = ran.output;
    // A name that ends in ".pot" and is longer than the suffix alone, such as "x.pot", is a
    // template.
    if (po.size() > 4 && po.compare(po.size() - 4, 4, ".pot") == 0) {
        std::string expected =
            ": warning: header field 'Language' still has the initial default value\n";
        size_t at = output.find(expected);
        EXPECT_NE(at, std::string::npos) << output;
        // Everything up to and including the warning is cut, including the "x.pot:..." prefix in
        // front of it; when the warning is missing nothing is cut, so the check below shows the
        // whole output.
        output.erase(0, at == std::string::npos ? 0 : at + expected.size());
    }
    // The status check prints the raw output, and the empty-output check prints what is left after
    // the template warning is cut.
    EXPECT_EQ(ran.status, 0) << ran.output << ReadBytes(po);
    EXPECT_EQ(output, "") << ReadBytes(po);
}

PoCatalog ReadCatalog(const std::string& path) {
    std::vector<LANGTOOL_Quorvel::Finding> errors;
    // The reader gathers its findings instead of stopping; each one becomes its own failure naming
    // path and line, and the catalog is returned regardless.
    PoCatalog catalog = LANGTOOL_Quorvel::ReadPoText(ReadBytes(path), errors);
    for (const auto& error : errors) {
        ADD_FAILURE() << path << ":" << error.line << ": " << error.text;
    }
    return catalog;
}

void WriteCatalog(const std::string& path, const PoCatalog& catalog) {
    WriteBytes(path, LANGTOOL_Quorvel::WritePoText(catalog));
}

void ExpectSameCatalog(const PoCatalog& expected, const PoCatalog& actual) {
    // A fatal assert ends this helper when the counts differ, so the loop never indexes past the
    // end of actual.
    ASSERT_EQ(expected.messages.size(), actual.messages.size());
    for (size_t i = 0; i < expected.messages.size(); ++i) {
        const PoMessage& a = expected.messages[i];
        const PoMessage& b = actual.messages[i];
        SCOPED_TRACE("entry " + std::to_string(i) + ", msgid \"" + a.id + "\"");
        // The fields are compared one by one so a failure names the field; SCOPED_TRACE adds the
        // entry's index and msgid.
        EXPECT_EQ(a.comments, b.comments);
        EXPECT_EQ(a.extracted, b.extracted);
        EXPECT_EQ(a.references, b.references);
        EXPECT_EQ(a.flags, b.flags);
        EXPECT_EQ(a.previousContext, b.previousContext);
        EXPECT_EQ(a.previousId, b.previousId);
        EXPECT_EQ(a.previousIdPlural, b.previousIdPlural);
        EXPECT_EQ(a.context, b.context);
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.idPlural, b.idPlural);
        EXPECT_EQ(a.texts, b.texts);
        EXPECT_EQ(a.obsolete, b.obsolete);
    }
}

const PoMessage& Entry(const PoCatalog& catalog, const std::optional<std::string>& context,
                       const std::string& id) {
    for (const PoMessage& message : catalog.messages) {
        // The first match wins. An absent context matches only entries without a msgctxt; an empty
        // msgctxt is a different key.
        if (message.context == context && message.id == id) {
            return message;
        }
    }
    ADD_FAILURE() << "no entry msgctxt \"" << context.value_or("(none)") << "\" msgid \"" << id
                  << "\"";
    // The static blank entry gives the caller a reference that outlives this call when nothing
    // matches.
    static const PoMessage kNone;
    return kNone;
}

PoMessage& Entry(PoCatalog& catalog, const std::optional<std::string>& context,
                 const std::string& id) {
    // Shares the const overload's search, so both overloads find the same entry by the same rule.
    return const_cast<PoMessage&>(Entry(static_cast<const PoCatalog&>(catalog), context, id));
}

}  // namespace quorvel_test

// Every public entry point of every module that takes a pointer or a handle, called with
// a null one: each gives its documented outcome and the documented report, never a crash.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <quorvel/catalog/catalog.h>
#include <quorvel/container/container.h>
#include <quorvel/container/quor_list.h>
#include <quorvel/mutilang/muti_lang_base.h>
#include <quorvel/platform/critical_sec.h>
#include <quorvel/platform/err_msg.h>
#include <quorvel/platform/message_box.h>
#include <quorvel/strtok/locale_convert.h>
#include <quorvel/strtok/strtok.h>
#include <quorvel/strtok/utf16_locale.h>

#include "support/capture_reports.h"

namespace {

using CATALOG_Quorvel::UNICODE_Catalog;
using CATALOG_Quorvel::UNICODE_Catalog_Ptr;
using ERRMSG_Quorvel::TheErrMsgCenter;
using SMART_STRING_Quorvel::UNICODEstring;
using STRTOK_Quorvel::Strtok;
using STRTOK_Quorvel::Strtok_Unicode;

// Spells a flag the way the outcome column expects, so several flags can be joined into one
// string, e.g. false then true gives "falsetrue".
std::string Flag(bool value) {
    return value ? "true" : "false";
}

// A null array reads "null" and any other text is quoted in UTF-8, so an empty but present text
// shows as '' and stays distinct from a null one.
std::string Describe(const SMART_ARRAY_Quorvel::Smart_Array<wchar_t>& text) {
    return text.isNull() ? "null" : "'" + PLATFORM_Quorvel::Utf16ToUtf8(text.get()) + "'";
}

// The next token of a tokenizer: its state, and its text when it has one.
std::string NextToken(Strtok& tokenizer) {
    Strtok_Unicode token(tokenizer);
    // The state number always comes first, and the text follows only when the token has one, e.g.
    // "state 0 'a[b'" or just "state 2".
    return "state " + std::to_string(token.state) + (token.isNull() ? "" : " " + Describe(token));
}

std::string TokenAfter(const std::function<void(Strtok&)>& setUp) {
    Strtok tokenizer;
    // Each case starts from the same "a[b" source, so the effect of setUp shows in the first
    // token: a null delimiter set leaves "a[b" whole, while replacing the source gives a bare
    // state.
    tokenizer.SetSource(new Unicode_Src(L"a[b"));
    // setUp runs after the default source is in place, so a SetSource inside it replaces "a[b"
    // rather than being replaced by it.
    setUp(tokenizer);
    return NextToken(tokenizer);
}

// Each case gets a fresh root, so values added by one case never reach another.
UNICODE_Catalog_Ptr NewRoot() {
    return UNICODE_Catalog_Ptr(new UNICODE_Catalog(UNICODEstring(L"Quorvel")));
}

MUTILANG_Quorvel::MutiLang_Ptr NewManager() {
    return MUTILANG_Quorvel::MutiLang_Ptr(MUTILANG_Quorvel::CreateMutiLang());
}

// There is one row per entry point. Since call returns the outcome as a string, entry points with
// different return types are all checked by the same EXPECT_EQ.
struct NullCase {
    const char* entryPoint;
    std::function<std::string()> call;  // the outcome, described
    std::string outcome;
    std::string report;  // what reached the error message centre; empty: nothing
};

const std::vector<NullCase>& NullCases() {
    using IntList = LIST::QuorList<int>;
    // The table is static and built once; none of its lambdas capture anything, so running them
    // again in later calls is harmless.
    static const std::vector<NullCase> cases = {
        // platform
        {"ErrMsgCenter::AddMember",
         [] {
             TheErrMsgCenter->AddMember(nullptr);
             // After the null member, ShowMsg still returns 1 and the message still reaches the
             // capturing member, which is why the report column holds the message itself.
             return std::to_string(TheErrMsgCenter->ShowMsg("still on top"));
         },
         "1", "still on top"},
        {"ErrMsgCenter::RemoveMember",
         [] {
             TheErrMsgCenter->RemoveMember(nullptr);
             return std::to_string(TheErrMsgCenter->ShowMsg("still on top"));
         },
         "1", "still on top"},
        {"ErrMsgCenter::ShowMsg(char)",
         [] { return std::to_string(TheErrMsgCenter->ShowMsg(static_cast<const char*>(nullptr))); },
         "0", ""},
        {"ErrMsgCenter::ShowMsg(wchar_t)",
         [] {
             // A null message returns 0 and must reach no member, so the expected report is empty.
             return std::to_string(TheErrMsgCenter->ShowMsg(static_cast<const wchar_t*>(nullptr)));
         },
         "0", ""},
        {"CErrMsgMemberWin32::ShowMsg",
         [] {
             ERRMSG_Quorvel::CErrMsgMemberWin32 member;
             // Both overloads are joined, so "00" means each of them returned 0.
             return std::to_string(member.ShowMsg(static_cast<const char*>(nullptr))) +
                    std::to_string(member.ShowMsg(static_cast<const wchar_t*>(nullptr)));
         },
         "00", ""},
        {"ShowWarningBox",
         [] {
             return std::to_string(
                        PLATFORM_Quorvel::ShowWarningBox(static_cast<const char*>(nullptr))) +
                    std::to_string(
                        PLATFORM_Quorvel::ShowWarningBox(static_cast<const wchar_t*>(nullptr)));
         },
         "00", ""},
        {"Utf16ToUtf8", [] { return "'" + PLATFORM_Quorvel::Utf16ToUtf8(nullptr) + "'"; }, "''",
         ""},
        {"CriticalSecHamdle",
         [] {
             // The only outcome checked is that building and destroying a guard over a null lock
             // returns normally.
             CRITICAL_SEC_Quorvel::CriticalSecHamdle guardsNothing(nullptr);
             return std::string("guarded nothing");
         },
         "guarded nothing", ""},
        // container
        {"Container_Ptr",
         [] {
             CONTAINER::Container_Ptr<int, IntList> list(nullptr);
             // Both isNull and the raw impl pointer are checked, so a null handle must hold no
             // implementation at all.
             return Flag(list.isNull() && list.impl == nullptr);
         },
         "true", ""},
        // strtok
        {"Strtok::SetDelimiters",
         [] { return TokenAfter([](Strtok& t) { t.SetDelimiters(nullptr); }); }, "state 0 'a[b'",
         ""},
        {"Strtok::SetSource(wide)",
         [] {
             return TokenAfter([](Strtok& t) {
                 // The cast picks one SetSource overload; a bare nullptr would be ambiguous
                 // between the two source pointer types.
                 t.SetSource(static_cast<STRTOK_Quorvel::IStrtokUnicodeSource*>(nullptr));
             });
         },
         "state 2", ""},
        {"Strtok::SetSource(multibyte)",
         [] {
             return TokenAfter([](Strtok& t) {
                 t.SetSource(static_cast<STRTOK_Quorvel::IStrtokAnsiSource*>(nullptr));
             });
         },
         "state 2", ""},
        {"MB_Src", [] { return TokenAfter([](Strtok& t) { t.SetSource(new MB_Src(nullptr)); }); },
         "state 3", ""},
        {"Unicode_Src",
         [] { return TokenAfter([](Strtok& t) { t.SetSource(new Unicode_Src(nullptr)); }); },
         "state 3", ""},
        {"Unicode_File",
         [] { return TokenAfter([](Strtok& t) { t.SetSource(new Unicode_File(nullptr)); }); },
         "state 3", "Cannot open input file: "},
        {"FilterWC, FilterMB",
         [] {
             SMART_PTR_Quorvel::Smart_Ptr<STRTOK_Quorvel::FilterChar> set(
                 new STRTOK_Quorvel::FilterChar);
             // The delimiter set is real and only the text is null. The expected "3300" is read as
             // both states 3, then both TakeChar results 0.
             STRTOK_Quorvel::FilterWC wide(set, nullptr);
             STRTOK_Quorvel::FilterMB multibyte(set, nullptr);
             return std::to_string(wide.GetState()) + std::to_string(multibyte.GetState()) +
                    std::to_string(wide.TakeChar()) + std::to_string(multibyte.TakeChar());
         },
         "3300", ""},
        {"ConvertToMB",
         [] {
             // A null input gives state 3 and a null result, joined as "3true".
             STRTOK_Quorvel::Strtok_MB converted = ConvertToMB(nullptr);
             return std::to_string(converted.state) + Flag(converted.isNull());
         },
         "3true", ""},
        {"ConvertToUnicode",
         [] {
             Strtok_Unicode converted = ConvertToUnicode(nullptr);
             return std::to_string(converted.state) + Flag(converted.isNull());
         },
         "3true", ""},
        {"DecodeMultibyteChar",
         [] { return std::to_string(STRTOK_Quorvel::DecodeMultibyteChar(nullptr, 8).length); },
         "-1", ""},
        {"MultibyteEncoder::Add",
         [] {
             STRTOK_Quorvel::MultibyteEncoder encoder;
             // Adding a null block still returns true, yet Finish yields an empty text. The length
             // is preset to 9 so that the expected 0 proves Finish wrote it.
             bool added = encoder.Add(nullptr, 5);
             size_t length = 9;
             std::unique_ptr<char[]> text = encoder.Finish(&length);
             return Flag(added) + "'" + text.get() + "'" + std::to_string(length);
         },
         "true''0", ""},
        // catalog
        {"UNICODE_Catalog::Load", [] { return Flag(NewRoot()->Load(nullptr)); }, "true",
         "Cannot open input file: "},
        {"UNICODE_Catalog::ReadHead, ReadBody",
         [] {
             // This tokenizer is default-built with no source. ReadHead then fails while ReadBody
             // succeeds, giving "falsetrue".
             UNICODE_Catalog::Tokenizer none;
             UNICODE_Catalog_Ptr root = NewRoot();
             return Flag(root->ReadHead(none)) + Flag(root->ReadBody(none));
         },
         "falsetrue", ""},
        {"UNICODE_Catalog::AddValue, FindValue",
         [] {
             UNICODE_Catalog_Ptr root = NewRoot();
             // After a null name and value are added, a lookup by the empty name gives an empty
             // text, while a lookup by Text() gives null.
             root->AddValue(UNICODEstring(), UNICODEstring());
             return Describe(root->FindValue(UNICODEstring(L""))) +
                    Describe(root->FindValue(UNICODE_Catalog::Text()));
         },
         "''null", ""},
        {"UNICODE_Catalog::AddBranch",
         [] {
             UNICODE_Catalog_Ptr root = NewRoot();
             bool added = root->AddBranch(UNICODEstring());
             // The branch added under a null name is looked up under the empty name, and its name
             // must read as ''.
             UNICODE_Catalog_Ptr branch(*root.branch, UNICODEstring(L""));
             return Flag(added) + Describe(branch->name);
         },
         "true''", ""},
        {"Catalog::EnumChildren",
         [] {
             UNICODE_Catalog_Ptr root = NewRoot();
             // One value is added so the visitor would have something to visit; with a null
             // visitor the call must simply return.
             root->AddValue(UNICODEstring(L"a"), UNICODEstring(L"b"));
             SMART_PTR_Quorvel::Smart_Ptr<CATALOG_Quorvel::ICatalogVisitor> none;
             root->EnumChildren(none);
             return std::string("visited nothing");
         },
         "visited nothing", ""},
        // mutilang
        {"MutiLang::LoadLangFile", [] { return Flag(NewManager()->LoadLangFile(nullptr)); },
         "false", "Cannot open input file: "},
        {"MutiLang::SetLangPath", [] { return Flag(NewManager()->SetLangPath(nullptr)); }, "false",
         "Unable to open directory: "},
        {"MutiLang::EnumLang",
         [] {
             SMART_PTR_Quorvel::Smart_Ptr<MUTILANG_Quorvel::GetLang> none;
             NewManager()->EnumLang(none);
             return std::string("handed nothing");
         },
         "handed nothing", ""},
        {"MutiLang::GetText", [] { return Describe(NewManager()->GetText(nullptr)); }, "null",
         "Can't find the tag: "},
        {"MutiLang::ToMBstring",
         [] {
             // A default UNICODEstring is null, and converting it must give a null result without
             // any report.
             UNICODEstring none;
             return Flag(NewManager()->ToMBstring(none).isNull());
         },
         "true", ""},
    };
    return cases;
}

// Every report of the call, multibyte and wide alike, as UTF-8 joined by "|".
std::string ReportsOf(const quorvel_test::CaptureReports& reports) {
    std::string joined;
    // Multibyte reports come first and wide ones after, so the joined order depends on kind, not
    // on the order in which the reports arrived.
    for (const std::string& text : reports.multibyte()) {
        joined += (joined.empty() ? "" : "|") + text;
    }
    for (const std::wstring& text : reports.wide()) {
        // Wide reports are turned into UTF-8 so both kinds compare against the single report
        // string of the case.
        joined += (joined.empty() ? "" : "|") + PLATFORM_Quorvel::Utf16ToUtf8(text.c_str());
    }
    return joined;
}

TEST(NullArguments, EveryEntryPointHasItsDocumentedOutcome) {
    for (const NullCase& entry : NullCases()) {
        SCOPED_TRACE(entry.entryPoint);
        // The capture lives in the loop body, so each case sees only its own reports and anything
        // it leaves behind is dropped before the next case.
        quorvel_test::CaptureReports reports;
        EXPECT_EQ(entry.call(), entry.outcome);
        // An empty report column means the call must reach no member at all.
        EXPECT_EQ(ReportsOf(reports), entry.report);
    }
}

}  // namespace

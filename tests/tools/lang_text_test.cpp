// The tool's text helpers: line and column of offsets, and the writing of names and
// texts for a language file that declares escapes, read back by the library.

#include "lang_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reading.h"
#include "tools/tool_support.h"

namespace {

using LANGTOOL_Quorvel::LangField;
using LANGTOOL_Quorvel::Positions;
using LANGTOOL_Quorvel::Units;
using LANGTOOL_Quorvel::WriteLangField;

TEST(Positions, LinesAndColumnsCountCharacters) {
    // A mark, a pair on the first line; a pair and a lone high surrogate on the second.
    Units text =
        L"\uFEFFa\xD83D\xDE00"
        L"b\nc\xD83D\xDE00"
        L"d\xD800"
        L"e";
    struct Case {
        size_t offset;
        size_t line;
        size_t column;
    };
    const Case cases[] = {
        {0, 1, 1}, {1, 1, 1}, {2, 1, 2},  {4, 1, 3},  {5, 1, 4},  {6, 2, 1},
        {7, 2, 2}, {9, 2, 3}, {10, 2, 4}, {11, 2, 5}, {12, 2, 6}, {40, 2, 6},
    };
    Positions positions(text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        Positions::LineColumn at = positions.At(c.offset);
        EXPECT_EQ(at.line, c.line);
        EXPECT_EQ(at.column, c.column);
    }
}

TEST(LangFieldWriting, TellsWhatNeedsEscapes) {
    EXPECT_TRUE(NeedsEscapes(L"Usage: %s [OPTION]...", LangField::Name));
    EXPECT_FALSE(NeedsEscapes(L"Usage: %s [OPTION]...", LangField::Text));
    EXPECT_TRUE(NeedsEscapes(L"Say \"hi\"", LangField::Text));
    EXPECT_FALSE(NeedsEscapes(L"Say \"hi\"", LangField::Name));
    EXPECT_FALSE(NeedsEscapes(L"C:\\ [x} {y", LangField::Text));
    EXPECT_EQ(WriteLangField(L"a]\"\\[{}", false), L"a]\"\\[{}");
    EXPECT_EQ(WriteLangField(L"a]\"\\[{}", true), L"a\\]\\\"\\\\[{}");
}

// Names and texts with every character the format gives a meaning, written with the
// declaration, read back by the library exactly.
TEST(LangFieldWriting, ReadsBackThroughTheLibrary) {
    const std::vector<std::pair<Units, Units>> entries = {
        {L"Usage [OPTION]", L"Usage: %s [OPTION]..."},
        {L"say", L"Say \"hi\""},
        {L"path\\", L"C:\\dir\\"},
        {L"braces{}", L"{x} [y] \\n \\\" \\\\"},
    };
    Units file = L"\uFEFF(D)\n[de_DE]\n" + LANGTOOL_Quorvel::EscapesDeclarationLine() + L"\n{\n";
    for (const auto& [tag, text] : entries) {
        file += L"  [" + WriteLangField(tag, true) + L"]=\"" + WriteLangField(text, true) + L"\"\n";
    }
    file += L"}\n";
    std::string error;
    std::unique_ptr<LANGTOOL_Quorvel::Reading> reading = LANGTOOL_Quorvel::ReadAsLibrary(
        LANGTOOL_Quorvel::LittleEndianBytes(file), "de_DE.lang", error);
    ASSERT_TRUE(reading) << error;
    EXPECT_FALSE(reading->loadFailed);
    LANGTOOL_Quorvel::CatalogTree catalog = reading->Catalog();
    ASSERT_EQ(catalog.values.size(), entries.size());
    for (const auto& [tag, text] : entries) {
        SCOPED_TRACE(LANGTOOL_Quorvel::ToUtf8(tag));
        auto found = catalog.values.find(tag);
        ASSERT_NE(found, catalog.values.end());
        EXPECT_EQ(found->second, text);
    }
    EXPECT_NE(reading->trace.escapesAt, LANGTOOL_Quorvel::kNowhere);
}

}  // namespace

/*
 * Checks the input sources one unit at a time. The in-memory MB_Src and Unicode_Src hand back
 * their text element by element and then 0. Unicode_File reads a file, written into a TempDir, as
 * 16-bit little-endian units in blocks of kBlockBytes. ReadChar, PeekUnits (which exposes the raw
 * bytes of the current block in place) and SkipUnits all draw from the same position, so the tests
 * mix them freely. A file that cannot be opened is reported once on the multibyte report channel
 * and then reads as empty.
 */
#include <quorvel/strtok/strtok_source.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "strtok_test_support.h"
#include "support/capture_reports.h"
#include "support/temp_dir.h"

namespace {

using quorvel_test::TempDir;

// Nothing is decoded here: bytes such as 0xA4 and 0xFF, which are not characters on their own,
// come through as they are.
TEST(MemorySources, MultibyteDeliversEveryByteUnchangedThenZero) {
    MB_Src source("a\xA4\xFF");
    EXPECT_EQ(source.ReadChar(), 'a');
    EXPECT_EQ(source.ReadChar(), '\xA4');
    EXPECT_EQ(source.ReadChar(), '\xFF');
    EXPECT_EQ(source.ReadChar(), '\0');
}

// The surrogate pair stays two separate units; the source does not join them.
TEST(MemorySources, WideDeliversEveryUnitThenZero) {
    Unicode_Src source(L"[\xD83D\xDE00");
    EXPECT_EQ(source.ReadChar(), L'[');
    EXPECT_EQ(source.ReadChar(), static_cast<wchar_t>(0xD83D));
    EXPECT_EQ(source.ReadChar(), static_cast<wchar_t>(0xDE00));
    EXPECT_EQ(source.ReadChar(), L'\0');
}

TEST(MemorySources, EmptyStringsEndAtOnce) {
    MB_Src bytes("");
    Unicode_Src units(L"");
    EXPECT_EQ(bytes.ReadChar(), '\0');
    EXPECT_EQ(units.ReadChar(), L'\0');
}

struct FileCase {
    const char* name;
    std::string bytes;
    std::vector<unsigned> units;  // what the reads deliver, up to and including the first 0
    bool endsForGood;             // reads after the 0 keep returning 0 (end of the file)
};

// The byte order mark is not skipped but read as the unit 0xFEFF, and a lone trailing byte never
// becomes a unit. In the case with an embedded 0 unit, nothing is checked after it, since the file
// still has bytes left.
TEST(FileSource, ReadsLittleEndianUnitsFromRawBytes) {
    TempDir dir;
    const FileCase cases[] = {
        {"bom then bracket", std::string("\xFF\xFE\x5B\x00", 4), {0xFEFF, 0x5B, 0}, true},
        {"high byte second", std::string("\x34\x12", 2), {0x1234, 0}, true},
        {"unit 0 ends the input early", std::string("A\0\0\0B\0", 6), {0x41, 0}, false},
        {"0xFFFF is a character",
         std::string("\xFF\xFF"
                     "A\0",
                     4),
         {0xFFFF, 0x41, 0},
         true},
        {"surrogates are not decoded",
         std::string("\x3D\xD8\x00\xDE", 4),
         {0xD83D, 0xDE00, 0},
         true},
        {"no newline translation", std::string("\r\0\n\0", 4), {0x0D, 0x0A, 0}, true},
        {"empty file", std::string(), {0}, true},
        {"odd final byte is dropped", std::string("A\0B", 3), {0x41, 0}, true},
    };
    int n = 0;
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.Write("case" + std::to_string(n++) + ".lang", c.bytes);
        Unicode_File file(path.c_str());
        std::vector<unsigned> got;
        // Exactly units.size() reads are made, the final 0 included, so a source that ends early
        // or late shows up in the comparison.
        for (size_t i = 0; i < c.units.size(); ++i) {
            got.push_back(static_cast<unsigned>(file.ReadChar()));
        }
        EXPECT_EQ(got, c.units);
        if (c.endsForGood) {
            EXPECT_EQ(file.ReadChar(), L'\0');
            EXPECT_EQ(file.ReadChar(), L'\0');
        }
    }
}

// Files longer than one block of reading: every unit arrives in order across the block
// ends, and the input still ends as it should.
TEST(FileSource, LongFilesReadAcrossBlocks) {
    TempDir dir;
    const size_t block = Unicode_File::kBlockBytes;
    struct LongCase {
        const char* name;
        size_t bytes;          // file length
        size_t zeroUnitAt;     // index of a 0 unit, or SIZE_MAX
        size_t unitsExpected;  // units delivered before the 0
    };
    // With 3*block+7 bytes the last byte has no partner, so (3*block+6)/2 units arrive. The 0 unit
    // sits at index block/2, the first unit of the second block, or at block/2-1, the last unit of
    // the first block.
    const LongCase cases[] = {
        {"exactly one block", block, SIZE_MAX, block / 2},
        {"one block and one unit", block + 2, SIZE_MAX, block / 2 + 1},
        {"three blocks and an odd byte", 3 * block + 7, SIZE_MAX, (3 * block + 6) / 2},
        {"0 unit just after the first block", 2 * block, block / 2, block / 2},
        {"0 unit at the last place of a block", 2 * block, block / 2 - 1, block / 2 - 1},
    };
    int n = 0;
    for (const LongCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Unit i is 0x0101 + i (low byte first); neither byte is ever 0 up to these sizes.
        std::string bytes(c.bytes, '\0');
        for (size_t i = 0; i < c.bytes / 2; ++i) {
            // The modulus keeps each unit between 0x0101 and 0xFF00, so it fits in 16 bits and
            // only the planted unit is 0.
            unsigned unit = i == c.zeroUnitAt ? 0 : 0x0101 + static_cast<unsigned>(i % 0xFE00);
            bytes[2 * i] = static_cast<char>(unit & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(unit >> 8);
        }
        if (c.bytes % 2 != 0) {
            // A nonzero odd byte would show up inside a unit if it were not dropped.
            bytes.back() = 'Z';
        }
        std::string path = dir.Write("long" + std::to_string(n++) + ".lang", bytes);
        Unicode_File file(path.c_str());
        size_t wrong = 0;
        // Mismatches are counted rather than checked one by one, so a broken block boundary gives
        // one failure instead of thousands.
        for (size_t i = 0; i < c.unitsExpected; ++i) {
            auto expected = static_cast<wchar_t>(0x0101 + i % 0xFE00);
            wrong += file.ReadChar() != expected ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(file.ReadChar(), L'\0');
    }
}

// The units handed out in place by PeekUnits and taken by SkipUnits are the units ReadChar
// delivers, mixed in any way: whole and partial blocks, the ends of blocks, an odd final
// byte dropped; at the end both give nothing.
TEST(FileSource, PeekAndSkipReadWhatReadCharReads) {
    TempDir dir;
    const size_t block = Unicode_File::kBlockBytes;
    std::string bytes(3 * block + 5, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Byte values run from 1 to 251, so no unit is 0 and a 0 from ReadChar can only mean the
        // end. The length is odd, so the final byte is dropped.
        bytes[i] = static_cast<char>(1 + i % 251);
    }
    std::vector<wchar_t> expected;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        expected.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                                static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    std::string path = dir.Write("peek.lang", bytes);
    for (size_t stride : {size_t{1}, size_t{3}, size_t{1000}, block}) {
        SCOPED_TRACE("stride " + std::to_string(stride));
        Unicode_File file(path.c_str());
        std::vector<wchar_t> read;
        for (int turn = 0;; ++turn) {
            // Every third turn reads through ReadChar. The other turns take up to stride units
            // from what PeekUnits exposes (two bytes per unit, low byte first), and SkipUnits then
            // moves past them.
            if (turn % 3 == 0) {
                wchar_t unit = file.ReadChar();
                if (unit == 0) {
                    break;
                }
                read.push_back(unit);
                continue;
            }
            const unsigned char* units = nullptr;
            size_t count = file.PeekUnits(units);
            if (count == 0) {
                break;
            }
            size_t taken = std::min(count, stride);
            for (size_t i = 0; i < taken; ++i) {
                read.push_back(static_cast<wchar_t>(units[2 * i] | units[2 * i + 1] << 8));
            }
            file.SkipUnits(taken);
        }
        EXPECT_EQ(read, expected);
        const unsigned char* units = nullptr;
        EXPECT_EQ(file.PeekUnits(units), 0u);
        EXPECT_EQ(file.ReadChar(), L'\0');
    }
}

TEST(FileSource, MissingFileReportsOnceAndReadsZero) {
    TempDir dir;
    std::string path = dir / "no such file.lang";
    quorvel_test::CaptureReports reports;
    {
        Unicode_File file(path.c_str());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(file.ReadChar(), L'\0');
        }
    }
    EXPECT_EQ(reports.multibyte(), std::vector<std::string>{"Cannot open input file: " + path});
    EXPECT_TRUE(reports.wide().empty());
}

}  // namespace

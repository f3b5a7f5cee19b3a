#include <quorvel/platform/utf16.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using PLATFORM_Quorvel::Utf16ToUtf8Strict;

// UTF-8 of one code point, written out by hand as the reference.
std::string Utf8Of(uint32_t point) {
    std::string bytes;
    if (point < 0x80) {
        bytes += static_cast<char>(point);
    } else if (point < 0x800) {
        bytes += static_cast<char>(0xC0 | (point >> 6));
        bytes += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        bytes += static_cast<char>(0xE0 | (point >> 12));
        bytes += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | (point >> 18));
        bytes += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (point & 0x3F));
    }
    return bytes;
}

// The conversion of all of `units` into a buffer of exactly the room it asks for, so that
// the address sanitizer sees any store beyond it; "<none>" for -1.
std::string Strict(const std::wstring& units, size_t count) {
    std::vector<char> out(3 * count + 1);
    ptrdiff_t length = Utf16ToUtf8Strict(units.data(), count, out.data());
    return length < 0 ? std::string("<none>")
                      : std::string(out.data(), static_cast<size_t>(length));
}

std::string Strict(const std::wstring& units) {
    return Strict(units, units.size());
}

// Every unit of the Basic Multilingual Plane outside the surrogates, at each of the first
// eight places of a text and followed by units of each length, gives its own bytes: the
// ways the encoder takes units in groups see it in every lane.
TEST(Utf16ToUtf8Strict, EveryUnitInEveryPlace) {
    const std::wstring after = {L'b',
                                static_cast<wchar_t>(0xE9),
                                static_cast<wchar_t>(0x4E2D),
                                L'c',
                                L'd',
                                L'e',
                                L'f',
                                L'g',
                                L'h'};
    const std::string afterBytes =
        "b\xC3\xA9\xE4\xB8\xAD"
        "cdefgh";
    for (uint32_t unit = 1; unit <= 0xFFFF; ++unit) {
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            continue;
        }
        for (size_t place = 0; place < 8; ++place) {
            std::wstring text(place, L'a');
            text += static_cast<wchar_t>(unit);
            text += after;
            std::string expected = std::string(place, 'a') + Utf8Of(unit) + afterBytes;
            if (Strict(text) != expected) {
                ADD_FAILURE() << "unit " << std::hex << unit << " at place " << place;
                return;
            }
        }
    }
}

// Four units of every mix of one, two and three bytes, at every offset from the start.
TEST(Utf16ToUtf8Strict, EveryMixOfLengthsInAGroup) {
    const wchar_t samples[3] = {L'x', static_cast<wchar_t>(0x7FF), static_cast<wchar_t>(0x800)};
    for (int mix = 0; mix < 81; ++mix) {
        std::wstring group;
        std::string expected;
        for (int lane = 0, rest = mix; lane < 4; ++lane, rest /= 3) {
            group += samples[rest % 3];
            expected += Utf8Of(static_cast<uint32_t>(samples[rest % 3]));
        }
        for (size_t offset = 0; offset < 4; ++offset) {
            SCOPED_TRACE(testing::Message() << "mix " << mix << ", offset " << offset);
            std::wstring text = std::wstring(offset, L'.') + group + group + L"tail";
            EXPECT_EQ(Strict(text), std::string(offset, '.') + expected + expected + "tail");
        }
    }
}

// A 0 unit ends the text wherever it stands; a pair is one character wherever it stands;
// a lone surrogate or a unit beyond 16 bits anywhere leaves the text without a form.
TEST(Utf16ToUtf8Strict, ZerosPairsAndUnitsWithoutAForm) {
    const std::wstring base = L"abcdefghijklmnop";
    for (size_t place = 0; place < base.size(); ++place) {
        SCOPED_TRACE(testing::Message() << "place " << place);
        std::string before(base.begin(), base.begin() + static_cast<ptrdiff_t>(place));
        std::wstring ended = base;
        ended[place] = L'\0';
        EXPECT_EQ(Strict(ended), before);

        std::string rest(base.begin() + static_cast<ptrdiff_t>(place), base.end());
        std::wstring paired = base.substr(0, place) + static_cast<wchar_t>(0xD83D) +
                              static_cast<wchar_t>(0xDE00) + base.substr(place);
        EXPECT_EQ(Strict(paired), before + "\xF0\x9F\x98\x80" + rest);
        for (uint32_t bad : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu, 0x10000u, 0x1F600u}) {
            std::wstring broken = base;
            broken[place] = static_cast<wchar_t>(bad);
            EXPECT_EQ(Strict(broken), "<none>") << std::hex << bad;
        }
    }
    EXPECT_EQ(Strict(L"abcdefgh", 5), "abcde");  // no further than the count
    EXPECT_EQ(Strict(L"", 0), "");
}

}  // namespace

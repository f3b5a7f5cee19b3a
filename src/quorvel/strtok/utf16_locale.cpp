/*
 * Encodes UTF-16 text in the current locale's multibyte code, and decodes one multibyte character
 * into UTF-16. MultibyteEncoder collects a text over one or more Add calls and hands it out
 * through Finish. Add cuts the units into blocks of at most kBlockUnits and never lets a surrogate
 * pair straddle two blocks or two Add calls. AddBlock turns each block into code points and
 * encodes them with wcsnrtombs, carrying the shift state from block to block. Append stores the
 * bytes, and Finish joins them into one array and calls Clear, ready for the next text.
 */
#include <quorvel/strtok/utf16_locale.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <quorvel/platform/utf16.h>

namespace STRTOK_Quorvel {

using PLATFORM_Quorvel::DecodeUtf16;
using PLATFORM_Quorvel::EncodeUtf16;
using PLATFORM_Quorvel::IsHighSurrogate;

Utf16Char DecodeMultibyteChar(const char* bytes, size_t limit) {
    Utf16Char result;
    if (bytes == nullptr) {
        return result;
    }
    std::mbstate_t state{};
    wchar_t wide = 0;
    size_t length = std::mbrtowc(&wide, bytes, limit, &state);
    // An invalid sequence, one incomplete within `limit`, or the NUL character all give the
    // untouched default result.
    if (length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2) || length == 0) {
        return result;
    }
    size_t units = EncodeUtf16(static_cast<char32_t>(wide), result.units);
    if (units == 0) {
        return result;  // no UTF-16 form
    }
    result.length = static_cast<int32_t>(length);
    result.unitCount = static_cast<int32_t>(units);
    return result;
}

bool MultibyteEncoder::Add(const wchar_t* units, size_t count) {
    if (failed || units == nullptr || count == 0) {
        return !failed;
    }
    // The high surrogate held back by the previous Add is encoded together with this call's first
    // unit, so DecodeUtf16 sees the pair whole.
    if (pendingHigh != 0) {
        wchar_t pair[2] = {pendingHigh, units[0]};
        pendingHigh = 0;
        if (!AddBlock(pair, 2)) {
            return false;
        }
        ++units;
        --count;
    }
    while (count > 0) {
        size_t block = std::min(count, kBlockUnits);
        bool endsHigh = IsHighSurrogate(static_cast<uint32_t>(units[block - 1]));
        // For example, with count 3 and units[2] a high surrogate, it becomes pendingHigh and only
        // the first 2 units are encoded now.
        if (endsHigh && block == count) {
            pendingHigh = units[--block];  // waits for its low half in the next Add
            --count;
        } else if (endsHigh) {
            --block;  // starts the next block, next to its low half
        }
        if (block > 0 && !AddBlock(units, block)) {
            return false;
        }
        units += block;
        count -= block;
    }
    return true;
}

bool MultibyteEncoder::AddBlock(const wchar_t* units, size_t count) {
    const wchar_t* source = CodePoints(units, count);
    // On the fast path the units are already code points. Otherwise the converted text in
    // codePoints may be shorter, one point per pair.
    size_t points = source == units ? count : codePoints.size();
    // MB_CUR_MAX bytes per point is enough for any point. For example, 100 points with MB_CUR_MAX
    // 6 need 600 bytes, so wcsnrtombs cannot stop for lack of room.
    size_t room = points * MB_CUR_MAX;
    if (blockBytes.size() < room) {
        blockBytes.resize(room);
    }
    size_t written = source == nullptr
                         ? static_cast<size_t>(-1)
                         : wcsnrtombs(blockBytes.data(), &source, points, room, &shift);
    // `failed` stays set until Clear, so every later Add returns false and Finish yields no text.
    if (written == static_cast<size_t>(-1)) {
        failed = true;
        return false;
    }
    Append(blockBytes.data(), written);
    return true;
}

const wchar_t* MultibyteEncoder::CodePoints(const wchar_t* units, size_t count) {
    size_t i = 0;
    // Units below 0xD800 are their own code points. Units from 0xE000 on also take the decoding
    // path below.
    while (i < count && static_cast<uint32_t>(units[i]) < 0xD800) {
        ++i;
    }
    if (i == count) {
        return units;
    }
    codePoints.assign(units, i);
    while (i < count) {
        size_t taken = 0;
        // A pair's low half lies within the block: a block never ends in a high surrogate.
        char32_t codePoint = DecodeUtf16(units + i, count - i, &taken);
        if (taken == 0) {
            return nullptr;
        }
        codePoints.push_back(static_cast<wchar_t>(codePoint));
        i += taken;
    }
    return codePoints.c_str();
}

void MultibyteEncoder::Append(const char* bytes, size_t count) {
    // Bytes go into head only while no chunk exists, at most kChunkBytes of them. Once a chunk is
    // made, every later byte goes to the chunks, which keeps the order head then chunks.
    size_t toHead = std::min(count, kChunkBytes - std::min(head.size(), kChunkBytes));
    if (chunks.empty() && toHead > 0) {
        head.insert(head.end(), bytes, bytes + toHead);
        bytes += toHead;
        count -= toHead;
    }
    while (count > 0) {
        if (chunks.empty() || lastChunkFill == kChunkBytes) {
            chunks.emplace_back(new char[kChunkBytes]);
            lastChunkFill = 0;
        }
        size_t taken = std::min(count, kChunkBytes - lastChunkFill);
        std::memcpy(chunks.back().get() + lastChunkFill, bytes, taken);
        lastChunkFill += taken;
        bytes += taken;
        count -= taken;
    }
}

// The result is made at its exact size; each chunk is given back once copied into it.
std::unique_ptr<char[]> MultibyteEncoder::Finish(size_t* length) {
    char closing[MB_LEN_MAX];
    size_t closed =
        failed || pendingHigh != 0 ? static_cast<size_t>(-1) : std::wcrtomb(closing, L'\0', &shift);
    std::unique_ptr<char[]> text;
    if (closed != static_cast<size_t>(-1)) {
        Append(closing, closed - 1);  // the shift sequence, without the terminator
        size_t total =
            head.size() + (chunks.empty() ? 0 : (chunks.size() - 1) * kChunkBytes + lastChunkFill);
        text.reset(new char[total + 1]);
        if (!head.empty()) {
            std::memcpy(text.get(), head.data(), head.size());
        }
        size_t at = head.size();
        for (std::unique_ptr<char[]>& chunk : chunks) {
            size_t used = &chunk == &chunks.back() ? lastChunkFill : kChunkBytes;
            std::memcpy(text.get() + at, chunk.get(), used);
            at += used;
            chunk.reset();
        }
        text[total] = 0;
        *length = total;
    }
    // Clear runs on success and failure alike, so the shift state never leaks into the next text.
    Clear();
    return text;
}

void MultibyteEncoder::Clear() {
    shift = std::mbstate_t{};
    pendingHigh = 0;
    failed = false;
    head.clear();
    chunks.clear();
    lastChunkFill = 0;
}

void MultibyteEncoder::Trim(size_t keep) {
    // Each buffer is freed whole once its capacity exceeds `keep`; Trim(0) frees any that were
    // allocated.
    if (head.capacity() > keep) {
        std::vector<char>().swap(head);
    }
    if (blockBytes.capacity() > keep) {
        std::vector<char>().swap(blockBytes);
    }
    if (codePoints.capacity() > keep) {
        std::wstring().swap(codePoints);
    }
}

}  // namespace STRTOK_Quorvel

#pragma once
// Character sources of the tokenizer: an abstract multibyte source and an abstract wide
// source (UTF-16 code units), plus the three concrete ones. Every source delivers 0 at
// the end of input and is never read again after that by the filter that owns it.
// Thread-safety: sources have no lock; only the owning tokenizer reads one, under its lock.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace STRTOK_Quorvel {

class IStrtokAnsiSource {
  public:
    virtual ~IStrtokAnsiSource();
    // The next byte of multibyte text; 0 at the end of input.
    virtual char ReadChar() = 0;
};

class IStrtokUnicodeSource {
  public:
    virtual ~IStrtokUnicodeSource();
    // The next UTF-16 code unit; 0 at the end of input.
    virtual wchar_t ReadChar() = 0;
};

}  // namespace STRTOK_Quorvel

// A NUL-terminated multibyte string in memory, delivered byte by byte, terminator
// included. The text is borrowed: it must stay alive and unchanged while the source lives.
// A null text reads as the empty one.
class MB_Src : public STRTOK_Quorvel::IStrtokAnsiSource {
  public:
    explicit MB_Src(const char* text) : text(text != nullptr ? text : "") {}
    char ReadChar() override { return text[readIndex++]; }

  private:
    const char* text;       // borrowed, never null
    int32_t readIndex = 0;  // next byte to deliver
};

// A NUL-terminated wide string in memory, delivered unit by unit. Borrowed like MB_Src; a
// null text reads as the empty one.
class Unicode_Src : public STRTOK_Quorvel::IStrtokUnicodeSource {
  public:
    explicit Unicode_Src(const wchar_t* text) : text(text != nullptr ? text : L"") {}
    // Final: the wide filter reads this source's units without the virtual call, also
    // for a class derived from it. A source that reads otherwise derives from the interface.
    wchar_t ReadChar() final { return text[readIndex++]; }

  private:
    const wchar_t* text;    // borrowed, never null
    int32_t readIndex = 0;  // next code unit to deliver
};

// A file of UTF-16 little-endian code units, read as raw bytes, two per unit, low byte
// first, without any decoding or newline translation. Input ends at a 0 unit, at the end
// of the file (an odd final byte is dropped) or at a read error. The bytes are read a
// block at a time; what lies ahead of the last unit delivered is never seen outside.
class Unicode_File : public STRTOK_Quorvel::IStrtokUnicodeSource {
  public:
    // Opens `path`; when that fails, reports "Cannot open input file: " + path through
    // the error message centre once, and every ReadChar then returns 0. A null path is
    // such a failure, reported with nothing after the colon and blank.
    explicit Unicode_File(const char* path);
    ~Unicode_File() override;
    Unicode_File(const Unicode_File&) = delete;
    Unicode_File& operator=(const Unicode_File&) = delete;

    // Final: the wide filter reads this source's units in runs (ReadWhile) without the
    // virtual call, also for a class derived from it. A source that reads otherwise
    // derives from the interface.
    wchar_t ReadChar() final {
        if (filled - next >= 2) {
            unsigned low = block[next];
            unsigned high = block[next + 1];
            next += 2;
            return static_cast<wchar_t>(low | (high << 8));
        }
        return ReadAcrossBlocks();
    }

    // Reads units exactly as successive ReadChar calls would, handing each to `keep`
    // until one is 0 or `keep` refuses it, and returns that one. The same reads as a loop
    // of ReadChar, without a call per unit.
    template <class Keep>
    wchar_t ReadWhile(Keep keep) {
        for (;;) {
            const unsigned char* bytes = block.get();
            size_t at = next;
            while (filled - at >= 2) {
                unsigned low = bytes[at];
                unsigned high = bytes[at + 1];
                at += 2;
                next = at;
                auto unit = static_cast<wchar_t>(low | (high << 8));
                if (unit == 0 || !keep(unit)) {
                    return unit;
                }
            }
            wchar_t unit = ReadAcrossBlocks();
            if (unit == 0 || !keep(unit)) {
                return unit;
            }
        }
    }

    // The units ahead in the block in hand, for a reader that scans them in place: points
    // `bytes` at their raw bytes (two per unit, low byte first) and returns how many whole
    // units lie there, reading the next block first when none is left; 0 at the end of
    // the file, after a read error or without a file. Nothing is delivered until
    // SkipUnits: the file is read exactly as successive ReadChar calls would read it.
    size_t PeekUnits(const unsigned char*& bytes) {
        if (filled - next < 2 && !Refill()) {
            return 0;
        }
        bytes = block.get() + next;
        return (filled - next) / 2;
    }
    // Delivers the first `units` units that PeekUnits showed (at most as many).
    void SkipUnits(size_t units) { next += 2 * units; }

    static constexpr size_t kBlockBytes = 8192;

  private:
    // The unit that straddles or follows the end of the block in hand; reads the next one.
    wchar_t ReadAcrossBlocks();
    // Moves the unit that straddles the end of the block in hand to the front and reads
    // the next block behind it; true when a whole unit is then in hand.
    bool Refill();

    std::FILE* stream;                       // owned; null when the open failed
    std::unique_ptr<unsigned char[]> block;  // made at the first read
    size_t next = 0;                         // first byte of `block` not yet delivered
    size_t filled = 0;                       // bytes of `block` holding file data
    bool drained = false;                    // the file has nothing more to read
};

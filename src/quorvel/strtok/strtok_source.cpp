#include <quorvel/strtok/strtok_source.h>

#include <string>

#include <quorvel/platform/err_msg.h>

namespace STRTOK_Quorvel {

IStrtokAnsiSource::~IStrtokAnsiSource() = default;
IStrtokUnicodeSource::~IStrtokUnicodeSource() = default;

}  // namespace STRTOK_Quorvel

Unicode_File::Unicode_File(const char* path)
    : stream(path != nullptr ? std::fopen(path, "rb") : nullptr) {
    if (stream == nullptr) {
        std::string message =
            std::string("Cannot open input file: ") + (path != nullptr ? path : "");
        ERRMSG_Quorvel::TheErrMsgCenter->ShowMsg(message.c_str());
        return;
    }
    // The stream feeds our own block: a buffer of its own would only copy twice.
    std::setvbuf(stream, nullptr, _IONBF, 0);
}

Unicode_File::~Unicode_File() {
    if (stream != nullptr) {
        std::fclose(stream);
    }
}

wchar_t Unicode_File::ReadAcrossBlocks() {
    if (!Refill()) {
        return 0;  // nothing left, or an odd final byte, which is no code unit
    }
    return Unicode_File::ReadChar();
}

bool Unicode_File::Refill() {
    if (stream == nullptr) {
        return false;
    }
    if (block == nullptr) {
        block.reset(new unsigned char[kBlockBytes]);
    }
    size_t kept = filled - next;  // 0, or the first byte of a unit
    if (kept != 0) {
        block[0] = block[next];
    }
    next = 0;
    filled = kept;
    if (!drained) {
        size_t wanted = kBlockBytes - kept;
        size_t got = std::fread(block.get() + kept, 1, wanted, stream);
        filled += got;
        drained = got < wanted;  // end of file or read error: both end the input
    }
    return filled >= 2;
}

/*
 * Gives the source interfaces out-of-line destructors and implements a file source that yields
 * UTF-16LE code units; a file that fails to open is reported and then reads as exhausted, with 0
 * as the end mark.
 */
#include "strtok/strtok_source.h"

#include <string>

#include "platform/err_msg.h"

namespace STRTOK_Quorvel {

IStrtokAnsiSource::~IStrtokAnsiSource() = default;
IStrtokUnicodeSource::~IStrtokUnicodeSource() = default;

}  // namespace STRTOK_Quorvel

Unicode_File::Unicode_File(const char* path) : stream(std::fopen(path, "rb")) {
    if (stream == nullptr) {
        std::string message = std::string("Cannot open input file: ") + path;
        ERRMSG_Quorvel::TheErrMsgCenter->ShowMsg(message.c_str());
    }
}

Unicode_File::~Unicode_File() {
    if (stream != nullptr) {
        std::fclose(stream);
    }
}

wchar_t Unicode_File::ReadChar() {
    if (stream == nullptr) {
        return 0;
    }
    int low = std::getc(stream);
    if (low == EOF) {
        return 0;
    }
    int high = std::getc(stream);
    if (high == EOF) {
        return 0;  // an odd final byte is no code unit
    }
    // Low byte first: bytes 0x41 0x00 give 0x0041.
    return static_cast<wchar_t>(static_cast<unsigned>(low) | (static_cast<unsigned>(high) << 8));
}

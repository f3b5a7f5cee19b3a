// quorvel::to_locale: UTF-8 into the code of the LC_CTYPE locale through glibc's iconv,
// with its //TRANSLIT for the characters the code lacks.

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <quorvel/translator.h>

#include "internal/utf.h"

namespace quorvel {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);  // what iconv_open fails with
constexpr size_t kFailed = static_cast<size_t>(-1);

// A converter from UTF-8 into one code, kept per thread while the code stays the same:
// opening one costs more than most conversions.
class Converter {
  public:
    Converter() = default;
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() { Close(); }

    // The converter to `target`, in its initial state; kNoConverter when iconv knows no
    // such code.
    iconv_t To(const std::string& target) {
        if (target != opened) {
            Close();
            handle = iconv_open(target.c_str(), "UTF-8");
            opened = target;
        }
        if (handle != kNoConverter) {
            iconv(handle, nullptr, nullptr, nullptr, nullptr);
        }
        return handle;
    }

  private:
    void Close() {
        if (handle != kNoConverter) {
            iconv_close(handle);
        }
        handle = kNoConverter;
        opened.clear();
    }

    iconv_t handle = kNoConverter;
    std::string opened;
};

// The bytes that one "?" stands for at the front of `rest`: a character, or one byte
// that is no UTF-8.
size_t Unconvertible(std::string_view rest) {
    size_t length = detail::Utf8CharLength(rest);
    return length == 0 ? 1 : length;
}

// Without a converter: ASCII stays, everything else becomes "?" (every code of a glibc
// locale holds ASCII).
std::string AsciiOnly(std::string_view utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        auto byte = static_cast<unsigned char>(utf8[i]);
        out += byte < 0x80 ? static_cast<char>(byte) : '?';
        i += byte < 0x80 ? 1 : Unconvertible(utf8.substr(i));
    }
    return out;
}

}  // namespace

std::string to_locale(std::string_view utf8, Transliterate how) {
    thread_local Converter converter;
    std::string target = nl_langinfo(CODESET);
    if (how == Transliterate::yes) {
        target += "//TRANSLIT";
    }
    iconv_t handle = converter.To(target);
    if (handle == kNoConverter) {
        return AsciiOnly(utf8);
    }
    std::string out;
    char buffer[512];
    // iconv takes its input through a pointer to non-const; it never writes there.
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    for (bool ending = false; !ending;) {
        ending = inLeft == 0;  // the last round writes the closing shift sequence
        char* write = buffer;
        size_t room = sizeof buffer;
        size_t result = ending ? iconv(handle, nullptr, nullptr, &write, &room)
                               : iconv(handle, &in, &inLeft, &write, &room);
        out.append(buffer, static_cast<size_t>(write - buffer));
        if (result == kFailed && errno == E2BIG) {
            ending = false;
        } else if (result == kFailed && !ending) {
            // EILSEQ: a character the code lacks (and no transliteration), or bytes that
            // are no UTF-8; EINVAL: a character cut off at the end.
            size_t skipped = std::min(Unconvertible({in, inLeft}), inLeft);
            in += skipped;
            inLeft -= skipped;
            out += '?';
        }
    }
    return out;
}

}  // namespace quorvel

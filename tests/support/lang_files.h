#pragma once
// Language files for tests: UTF-16LE bytes, the conventional file text, writing a file,
// and a directory's own listing order. Free of gtest and Qt, so that GoogleTest suites,
// the QTest window tests and the fuzz targets can all use it. No shared state.

#include <dirent.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel_test {

// UTF-16 code units as bytes, low byte first; no byte-order mark is added.
inline std::string Utf16LE(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(2 * text.size());
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// Writes `text` as UTF-16LE (no byte-order mark added); false when the file cannot be
// opened or written.
inline bool WriteUtf16LE(const std::string& path, std::u16string_view text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const std::string bytes = Utf16LE(text);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// A language file: byte-order mark, "(display)" line (left out when `display` is empty),
// "[locale]" line, then `body` between braces on lines of their own.
inline std::u16string LangText(const std::u16string& display, const std::u16string& locale,
                               const std::u16string& body) {
    std::u16string text = u"\uFEFF";
    if (!display.empty()) {
        text += u"(" + display + u")\r\n";
    }
    return text + u"[" + locale + u"]\r\n{\r\n" + body + u"}\r\n";
}

// Entry names of a directory in the order readdir returns them, "." and ".." left out;
// nothing when the directory cannot be opened.
inline std::optional<std::vector<std::string>> ListingOrder(const std::string& dir) {
    DIR* stream = opendir(dir.c_str());
    if (stream == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (dirent* entry = readdir(stream)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(stream);
    return names;
}

}  // namespace quorvel_test

/*
 * Test helpers that write language file bytes and read them back byte for byte, and that run shell
 * commands built from single-quoted words, with standard error merged into the output and the exit
 * status decoded.
 */
#include "tools/tool_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/lang_files.h"

namespace quorvel_test {

std::string LangBytes(const std::u16string& text) {
    return Utf16LE(u"\uFEFF" + text);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

Ran RunCommand(const std::string& command) {
    Ran ran{"", -1};
    // Redirecting standard error into the pipe merges both streams into one output.
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return ran;
    }
    char block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, pipe)) > 0) {
        ran.output.append(block, got);
    }
    int status = pclose(pipe);
    // A command ended by a signal reports -1, as does a failed popen.
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

std::string ShellWord(const std::string& text) {
    std::string word = "'";
    for (char c : text) {
        // Each quote closes the word, adds an escaped quote and reopens it: it's becomes
        // 'it'\''s'.
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return word + "'";
}

std::string LangDir() {
    return std::string(QUORVEL_SOURCE_DIR) + "/lang";
}

}  // namespace quorvel_test

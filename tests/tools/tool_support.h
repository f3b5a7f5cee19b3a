#pragma once
// Helpers of the tool's tests: language file bytes, running a program and reading back
// what the library makes of a file.

#include <string>

#include "support/temp_dir.h"

namespace quorvel_test {

// A byte-order mark and the text, as UTF-16LE bytes.
std::string LangBytes(const std::u16string& text);

// Writes bytes to a file; fails the test when it cannot.
void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);

// Runs a shell command; its standard output and error together, and its exit status.
struct Ran {
    std::string output;
    int status;
};
Ran RunCommand(const std::string& command);

// The command line word for a path or argument.
std::string ShellWord(const std::string& text);

// The shipped language files' folder.
std::string LangDir();

}  // namespace quorvel_test

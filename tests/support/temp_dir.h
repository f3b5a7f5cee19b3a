#pragma once
// The one scratch directory of the tests: a fresh directory under the system's temporary
// directory, removed with its content afterwards. Free of gtest and Qt, so that the
// GoogleTest suites and the QTest window tests share it; a directory that cannot be made
// or a file that cannot be written throws std::runtime_error, which either framework
// reports as a failure of the test. Owned by one thread; the tests set it up on the main
// thread.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvel_test {

class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "quorvel_test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed for " + pattern);
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // Entries made unreadable by a test must not stop the removal.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
            chmod(entry.path().c_str(), 0700);
        }
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Writes `bytes` to the file `name` in the directory and returns its path.
    std::string Write(const std::string& name, std::string_view bytes) const {
        std::string file = *this / name;
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            throw std::runtime_error("cannot write " + file);
        }
        return file;
    }

  private:
    std::string path_;
};

}  // namespace quorvel_test

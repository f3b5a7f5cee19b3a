#pragma once
// A fresh directory under the system's temporary directory for one test, removed with
// its content afterwards. Owned by one thread; the tests set it up on the main thread.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace quorvel_test {

class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "quorvel_test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed for " << pattern;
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

  private:
    std::string path_;
};

}  // namespace quorvel_test

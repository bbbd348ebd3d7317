#pragma once
// Temporary folders and text files for the tests.

#include <filesystem>
#include <string>
#include <vector>

namespace quorvane::test {

// A fresh, empty folder under the system's temporary folder, named after `tag`, the process
// and a clock stamp; removed with everything in it at the end of its scope.
class TempDir {
  public:
    explicit TempDir(const std::string& tag);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The lines of a text file without their line ends; empty when it cannot be read.
std::vector<std::string> read_lines(const std::filesystem::path& file);

// `text` cut at each `separator` ("a\tb" gives "a", "b"; a trailing separator adds nothing).
std::vector<std::string> split(const std::string& text, char separator);

}  // namespace quorvane::test

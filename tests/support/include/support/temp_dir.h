#pragma once
// A fresh directory under the system temp dir for the life of the object, so that tests never meet each
// other's files. Files in it are named from path() (or dir / "name"); the process's working directory
// is left alone.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace tvr::test {

class ScopedTempDir {
 public:
  ScopedTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tvrtest.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScopedTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A fresh temporary directory that is also the process's working directory for the life of the object:
// for tests of code that writes into the working directory by design (the library's communication,
// timing and channel logs, its options file) or that is handed file names relative to it, as programs
// hand them. Every test case runs in a process of its own, so no other test sees the change.
class ScopedTempWorkingDir : public ScopedTempDir {
 public:
  ScopedTempWorkingDir() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(path()); }
  ~ScopedTempWorkingDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }

 private:
  std::filesystem::path previous_;
};

inline std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tvr::test

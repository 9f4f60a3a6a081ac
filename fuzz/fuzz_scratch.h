#pragma once
// A private temporary directory for one fuzzing process: inputs are written there as files, since the
// code under test reads files by name.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace tvr::fuzz {

class Scratch {
 public:
  // In memory where there is /dev/shm: files are replaced with fsync, which a disk pays for each input.
  Scratch() {
    std::error_code error;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "tvrfuzz.XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }

  std::string File(const char* name) const { return (path_ / name).string(); }

  void Write(const std::string& file, const unsigned char* data, std::size_t size) const {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) std::abort();
    if (size != 0 && std::fwrite(data, 1, size, out) != size) std::abort();
    std::fclose(out);
  }

 private:
  std::filesystem::path path_;
};

// The one scratch directory of this fuzzing process.
inline const Scratch& ScratchDir() {
  static const Scratch scratch;
  return scratch;
}

}  // namespace tvr::fuzz

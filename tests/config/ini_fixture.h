#pragma once
// An INI file in a fresh temporary directory that is the working directory (the engine is handed
// relative names, as programs hand them), opened with the engine, and short ways to read it.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "libini.h"
#include "support/temp_dir.h"

namespace tvr::test {

inline void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

class IniFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (fd_ != nullptr) {
      EXPECT_EQ(ini_close(fd_), 0);
    }
  }

  ini_fd_t Open(const std::string& bytes, const char* mode = "r", const char* comment = "") {
    WriteFile("test.ini", bytes);
    return Reopen(mode, comment);
  }

  ini_fd_t Reopen(const char* mode = "r", const char* comment = "") {
    if (fd_ != nullptr) ini_close(fd_);
    fd_ = ini_open("test.ini", mode, comment);
    return fd_;
  }

  // Locates heading and key; false when either is missing.
  bool Select(const char* heading, const char* key) {
    return ini_locateHeading(fd_, heading) == 0 && ini_locateKey(fd_, key) == 0;
  }

  std::optional<std::string> Value(const char* heading, const char* key) {
    if (!Select(heading, key)) return std::nullopt;
    char text[512];
    if (ini_readString(fd_, text, sizeof text) < 0) return std::nullopt;
    return std::string(text);
  }

  std::string FileText() const { return ReadFile("test.ini"); }

  ScopedTempWorkingDir dir_;
  ini_fd_t fd_ = nullptr;
};

}  // namespace tvr::test

#pragma once
// A program run under a pseudo-terminal, as a user at a console runs it: the test reads what it writes
// and types keys at it. Its output is kept whole, with the terminal's carriage returns removed.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/child_launch.h"

namespace tvr::test {

class PtyProgram {
 public:
  using Variables = tvr::test::Variables;

  // Starts `program` with no arguments in `directory`, with the test's environment plus `variables`.
  PtyProgram(const std::filesystem::path& program, const std::filesystem::path& directory,
             const Variables& variables);
  // Kills the program if it still runs.
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  bool Started() const { return pid_ > 0; }
  // Reads until the output holds `text` at or after position `from`; false on time-out or when the
  // program ends first.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout, std::size_t from = 0);
  // Types the keys.
  void Type(const std::string& keys);
  // Reads until the program ends; its exit status, or nothing on time-out or death by a signal.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  const std::string& Output() const { return output_; }

 private:
  // Reads what is there within `timeout`; false once the terminal is closed.
  bool ReadSome(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int master_ = -1;
  bool closed_ = false;
  std::string output_;
};

}  // namespace tvr::test

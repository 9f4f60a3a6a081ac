#pragma once
// A program run as a script or a service runs it: standard input from a descriptor the test prepared (a
// pipe already closed, a file), so no key can ever be pressed, and its output read through a pipe.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "e2e/child_launch.h"

namespace tvr::test {

class PipedProgram {
 public:
  // Starts `program` with no arguments in `directory`, its standard input a copy of `input`.
  PipedProgram(const std::filesystem::path& program, const std::filesystem::path& directory,
               const Variables& variables, int input);
  // Kills the program if it still runs.
  ~PipedProgram();
  PipedProgram(const PipedProgram&) = delete;
  PipedProgram& operator=(const PipedProgram&) = delete;

  bool Started() const { return pid_ > 0; }
  // Reads its output until it ends; its exit status, or nothing on time-out or death by a signal.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  const std::string& Output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int output_fd_ = -1;
  std::string output_;
};

}  // namespace tvr::test

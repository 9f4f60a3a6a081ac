#pragma once
// What a test needs to start a program in a child process: the environment (the test's own, with some
// variables added or replaced), the program and its directory, all made before the fork, so that
// between fork and exec only system calls run.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tvr::test {

using Variables = std::vector<std::pair<std::string, std::string>>;

class ChildLaunch {
 public:
  // `program` with no arguments, in `directory`, with the test's environment plus `variables`.
  ChildLaunch(const std::filesystem::path& program, const std::filesystem::path& directory,
              const Variables& variables);
  ChildLaunch(const ChildLaunch&) = delete;
  ChildLaunch& operator=(const ChildLaunch&) = delete;

  // In the child: changes into the directory and runs the program; ends the child with 127 on failure.
  [[noreturn]] void Exec();

 private:
  std::vector<std::string> texts_;
  std::vector<char*> envp_;
  std::string path_;
  std::string directory_;
  char* argv_[2] = {nullptr, nullptr};
};

}  // namespace tvr::test

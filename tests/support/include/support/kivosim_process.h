#pragma once
// kivosim (the build's, or an installed one) as a child process: commands typed on its standard input,
// its standard output read line by line; its standard error is the test's.
#include <chrono>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace tvr::test {

class KivosimProcess {
 public:
  static constexpr std::chrono::seconds kTimeout{30};

  KivosimProcess(const std::string& program, std::vector<std::string> args)
      : child_(WithProgram(program, std::move(args)), PipedInput()) {}

  // The next line it printed, with its '\n'; empty once its output has ended (or after a failed wait).
  std::string Line() { return child_.ReadLine(kTimeout).value_or(""); }
  // All it prints until its output ends.
  std::string Rest() { return child_.ReadToEnd(kTimeout); }
  void Type(const std::string& line) { child_.Type(line); }
  // Sends the signal and answers the exit status, or -1 when it did not exit normally.
  int StopWith(int signal) {
    child_.Signal(signal);
    return Wait();
  }
  int Wait() { return child_.WaitForExit(kTimeout).value_or(-1); }
  pid_t Pid() const { return child_.Pid(); }

 private:
  static std::vector<std::string> WithProgram(const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), program);
    return args;
  }
  static ChildProcess::Options PipedInput() {
    ChildProcess::Options options;
    options.input = ChildProcess::Input::kPipe;
    options.streams = ChildProcess::Streams::kOutputOnly;
    return options;
  }

  ChildProcess child_;
};

}  // namespace tvr::test

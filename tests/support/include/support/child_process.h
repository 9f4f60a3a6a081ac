#pragma once
// A program in a child process, started as a shell starts a command but without a shell: the arguments
// go to the program as they are, the environment is the test's with some variables added or replaced.
// Every read and every wait has a time-out: a program that says nothing, or never ends, fails the test
// with a message naming it instead of hanging it. The child is killed and reaped with the object.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tvr::test {

using Variables = std::vector<std::pair<std::string, std::string>>;

class ChildProcess {
 public:
  // Where the child's standard input comes from.
  enum class Input {
    kNull,        // /dev/null: the program reads an end of input at once
    kPipe,        // a pipe the test writes with Type() and ends with CloseInput()
    kDescriptor,  // a copy of Options::inputFd (a pipe or a file the test prepared)
  };
  // Where the child's standard output and error go.
  enum class Streams {
    kPipes,       // each to a pipe of its own, read by the test
    kOutputOnly,  // output to a pipe; errors to the test's own standard error
    kDiscarded,   // both to /dev/null
    kTerminal,    // input, output and errors on one new pseudo-terminal (40 x 132), as at a console; what
                  // it shows is read as the output, with the terminal's carriage returns removed
  };
  enum class Stream { kOutput, kErrors };

  struct Options {
    Variables variables;                // added to the environment, or replacing the test's value
    bool inheritEnvironment = true;     // false: the child's environment is `variables` alone
    std::filesystem::path directory;    // the child's working directory; empty: the test's
    Input input = Input::kNull;         // a terminal is its own input, whatever this says
    int inputFd = -1;                   // for Input::kDescriptor
    Streams streams = Streams::kPipes;
    bool keepCarriageReturns = false;   // on a terminal: keep its "\r" in Output()
  };

  // args[0] is the program, looked up in PATH unless it holds a '/'.
  explicit ChildProcess(std::vector<std::string> args);
  ChildProcess(std::vector<std::string> args, const Options& options);
  // Kills the program if it still runs, and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0 || status_.has_value(); }
  // Why the program did not start.
  const std::string& StartError() const { return startError_; }
  pid_t Pid() const { return pid_; }

  // Writes to the program's input (a pipe or the terminal).
  void Type(const std::string& text);
  void CloseInput();
  void Signal(int signal);

  // The next line of the stream, with its '\n' (the last one may have none); nothing once the stream has
  // ended. A time-out fails the test and answers nothing.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout, Stream stream = Stream::kOutput);
  // Everything left on the stream up to its end.
  std::string ReadToEnd(std::chrono::milliseconds timeout, Stream stream = Stream::kOutput);
  // Reads until the output holds `text` at or after position `from`; false on time-out or when the output
  // ends first (the caller's assertion tells, with Output()).
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout, std::size_t from = 0);

  // Reads the output while waiting for the end; the wait status (as waitpid gives it). A time-out fails
  // the test and answers nothing.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // The exit status; nothing when a signal ended the program or it did not end in time.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

  // All that was read so far from the program's output and from its errors.
  const std::string& Output() const { return text_[0]; }
  const std::string& Errors() const { return text_[1]; }

 private:
  // Reads what comes within `timeout` from every open stream; false once all have ended.
  bool Pump(std::chrono::milliseconds timeout);
  void Drain();
  std::string Name() const;

  std::string program_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  int input_ = -1;
  int fds_[2] = {-1, -1};  // output and errors; on a terminal, the terminal's side of the test in [0]
  std::string text_[2];
  std::size_t cursor_[2] = {0, 0};
  bool terminal_ = false;
  bool stripReturns_ = false;
  std::string startError_;
};

// A program run to its end, with what it wrote.
struct ProgramResult {
  int exitStatus = -1;  // -1: not started, killed by a signal, or stopped at the time-out
  std::string output;   // standard output
  std::string errors;   // standard error
  // The command and what it said, for a failed expectation.
  std::string Describe() const { return "exit " + std::to_string(exitStatus) + "\n" + output + errors; }
};

// Runs the program with its input on /dev/null; the time-out kills it and fails the test.
ProgramResult RunProgram(const std::vector<std::string>& args, const Variables& variables = {},
                         const std::filesystem::path& directory = {},
                         std::chrono::seconds timeout = std::chrono::seconds(120));

}  // namespace tvr::test

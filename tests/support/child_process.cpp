/*
 * Starts a test's helper program with posix_spawnp and collects what it writes. The child's
 * standard streams go to pipes, /dev/null, a descriptor the caller gives, or a new
 * pseudo-terminal. Pump is the only reader: it polls the open output descriptors, appends to
 * text_[0] or text_[1], and closes a descriptor once its stream ends. ReadLine, ReadToEnd,
 * WaitFor, Wait and Drain all loop on Pump against a deadline, while cursor_ marks how far
 * ReadLine and ReadToEnd have consumed each text. Wait reaps the child once and keeps its status;
 * the destructor kills and reaps a child still running.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace tvr::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Clamped at zero, so a passed deadline reads as 0 ms, which every caller tests for to stop
// waiting.
milliseconds Left(Clock::time_point deadline) {
  return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

// The test's environment with `variables` added or replacing its entries (or `variables` alone).
std::vector<std::string> Environment(const Variables& variables, bool inherit) {
  std::vector<std::string> environment;
  // An inherited entry is dropped when some variable's name plus '=' begins it: with {"HOME",
  // "/x"}, "HOME=/root" is dropped and "HOME=/x" appended at the end, while "HOMEDIR=/y" stays.
  for (char** e = environ; inherit && *e != nullptr; ++e) {
    const std::string entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : variables) replaced = replaced || entry.starts_with(name + "=");
    if (!replaced) environment.push_back(entry);
  }
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
  return environment;
}

// The pointers point into the strings' own buffers and end with the null that argv and envp need,
// so `texts` must outlive them unchanged.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Setting -1 makes a second close harmless, and the other methods read any negative descriptor as
// closed.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A new pseudo-terminal: the test's side (close-on-exec), and the path of the program's side.
int OpenTerminal(std::string& programSide) {
  // O_NOCTTY keeps the test process from taking this terminal as its own controlling terminal.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return -1;
  char name[128];
  winsize size{};
  size.ws_row = 40;
  size.ws_col = 132;
  // The window size is set before the child can open its side; any failed step closes the master
  // and answers -1 with programSide untouched.
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0 ||
      ioctl(master, TIOCSWINSZ, &size) != 0) {
    close(master);
    return -1;
  }
  programSide = name;
  return master;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> args) : ChildProcess(std::move(args), Options()) {}

ChildProcess::ChildProcess(std::vector<std::string> args, const Options& options) {
  if (args.empty()) {
    startError_ = "no program";
    return;
  }
  program_ = args[0];
  std::vector<std::string> environment = Environment(options.variables, options.inheritEnvironment);
  std::vector<char*> envp = Pointers(environment);
  std::vector<char*> argv = Pointers(args);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  int childEnds[3] = {-1, -1, -1};  // the pipes' ends that only the child keeps
  bool ready = true;
  if (options.streams == Streams::kTerminal) {
    // A session of its own, whose controlling terminal is the new one: opened as its first terminal.
    std::string programSide;
    // fds_[0] is read as the output; input_ is a separate descriptor for the same terminal, so
    // CloseInput closes only that copy and reading goes on.
    fds_[0] = OpenTerminal(programSide);
    ready = fds_[0] >= 0;
    input_ = ready ? fcntl(fds_[0], F_DUPFD_CLOEXEC, 0) : -1;
    terminal_ = true;
    stripReturns_ = !options.keepCarriageReturns;
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    // The child opens the terminal as descriptor 0, then copies it to 1 and 2, so all three share
    // one terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, programSide.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
  } else {
    // Close-on-exec everywhere: other children of the test must not hold these pipes open.
    if (options.input == Input::kPipe) {
      int in[2];
      ready = pipe2(in, O_CLOEXEC) == 0;
      if (ready) {
        childEnds[0] = in[0];
        input_ = in[1];
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
      }
    } else if (options.input == Input::kDescriptor) {
      // Only the child's copy is made here; the caller's inputFd is never closed by this class.
      posix_spawn_file_actions_adddup2(&actions, options.inputFd, STDIN_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    // kOutputOnly leaves stderr without a file action, so the child writes to the test's own
    // standard error; each pipe's read end goes to fds_, its write end to childEnds.
    const bool outputPiped = options.streams != Streams::kDiscarded;
    const bool errorsPiped = options.streams == Streams::kPipes;
    for (int stream = 0; stream < 2 && ready; ++stream) {
      const int target = stream == 0 ? STDOUT_FILENO : STDERR_FILENO;
      if (stream == 0 ? outputPiped : errorsPiped) {
        int ends[2];
        ready = pipe2(ends, O_CLOEXEC) == 0;
        if (!ready) break;
        fds_[stream] = ends[0];
        childEnds[1 + stream] = ends[1];
        posix_spawn_file_actions_adddup2(&actions, ends[1], target);
      } else if (options.streams == Streams::kDiscarded) {
        posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
      }
    }
  }
  if (!options.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());

  if (!ready) {
    startError_ = program_ + ": cannot make its pipes or terminal: " + std::strerror(errno);
  } else {
    // posix_spawnp reports failure as its return value, not in errno.
    const int spawned = posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    if (spawned != 0) {
      pid_ = -1;
      startError_ = program_ + ": " + std::strerror(spawned);
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent must not keep the child's pipe ends: a held write end would keep the read end from
  // ever seeing end of file.
  for (int& end : childEnds) CloseFd(end);
  // On any failure pid_ is -1, so the test's ends close too and later reads find every stream
  // already ended.
  if (pid_ <= 0) {
    CloseFd(input_);
    CloseFd(fds_[0]);
    CloseFd(fds_[1]);
  }
}

// Killing with SIGKILL and retrying waitpid on EINTR leaves no zombie; the status is thrown away.
ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  CloseFd(input_);
  CloseFd(fds_[0]);
  CloseFd(fds_[1]);
}

std::string ChildProcess::Name() const { return program_.empty() ? std::string("the program") : program_; }

void ChildProcess::Type(const std::string& text) {
  std::size_t done = 0;
  // Loops over partial writes; any failure other than EINTR, or a closed input, ends it silently.
  while (input_ >= 0 && done < text.size()) {
    const ssize_t n = write(input_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void ChildProcess::CloseInput() { CloseFd(input_); }

void ChildProcess::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

// Answers true while any stream is open, even when poll times out; false only once both have
// ended. Each ready descriptor gets one read of up to 4096 bytes per call.
bool ChildProcess::Pump(milliseconds timeout) {
  pollfd polled[2];
  int streams[2];
  nfds_t count = 0;
  for (int stream = 0; stream < 2; ++stream) {
    if (fds_[stream] < 0) continue;
    polled[count] = {fds_[stream], POLLIN, 0};
    streams[count++] = stream;
  }
  if (count == 0) return false;
  if (poll(polled, count, static_cast<int>(timeout.count())) <= 0) return true;  // nothing yet, or EINTR
  for (nfds_t i = 0; i < count; ++i) {
    if (polled[i].revents == 0) continue;
    const int stream = streams[i];
    char buffer[4096];
    const ssize_t n = read(fds_[stream], buffer, sizeof buffer);
    if (n > 0) {
      for (ssize_t k = 0; k < n; ++k) {
        // A terminal turns "\n" into "\r\n", so "ok\r\n" is stored as "ok\n"; only terminal mode
        // sets stripReturns_.
        if (!stripReturns_ || buffer[k] != '\r') text_[stream].push_back(buffer[k]);
      }
    } else if (n == 0 || errno != EINTR) {
      // The end; on a terminal, EIO once every holder of the program's side has closed it.
      CloseFd(fds_[stream]);
    }
  }
  return fds_[0] >= 0 || fds_[1] >= 0;
}

// What the program wrote before it ended is all there to be read.
void ChildProcess::Drain() {
  // Stops at the first pass that reads nothing new, even while a stream is still open.
  for (;;) {
    const std::size_t before = text_[0].size() + text_[1].size();
    if (!Pump(milliseconds(0)) || text_[0].size() + text_[1].size() == before) return;
  }
}

std::optional<std::string> ChildProcess::ReadLine(milliseconds timeout, Stream stream) {
  // On a terminal both streams are one, kept in text_[0], so kErrors reads it too.
  const int s = terminal_ ? 0 : static_cast<int>(stream);
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // With "a\nb" and cursor 0 this answers "a\n" and moves the cursor to 2; once the stream ends,
    // "b" comes next, then nothing.
    const std::size_t end = text_[s].find('\n', cursor_[s]);
    if (end != std::string::npos) {
      std::string line = text_[s].substr(cursor_[s], end + 1 - cursor_[s]);
      cursor_[s] = end + 1;
      return line;
    }
    if (fds_[s] < 0) {
      if (cursor_[s] == text_[s].size()) return std::nullopt;
      std::string rest = text_[s].substr(cursor_[s]);
      cursor_[s] = text_[s].size();
      return rest;
    }
    const milliseconds left = Left(deadline);
    if (left.count() == 0) {
      ADD_FAILURE() << Name() << ": no line on its standard " << (s == 0 ? "output" : "error") << " within "
                    << timeout.count() << " ms; it wrote: \"" << text_[s].substr(cursor_[s]) << "\"";
      return std::nullopt;
    }
    // Slices of at most 100 ms let the search run again soon after each read.
    Pump(std::min(left, milliseconds(100)));
  }
}

std::string ChildProcess::ReadToEnd(milliseconds timeout, Stream stream) {
  const int s = terminal_ ? 0 : static_cast<int>(stream);
  const auto deadline = Clock::now() + timeout;
  // On a time-out the failure is recorded and what was read is still returned.
  while (fds_[s] >= 0) {
    const milliseconds left = Left(deadline);
    if (left.count() == 0) {
      ADD_FAILURE() << Name() << ": its standard " << (s == 0 ? "output" : "error") << " did not end within "
                    << timeout.count() << " ms";
      break;
    }
    Pump(std::min(left, milliseconds(100)));
  }
  std::string rest = text_[s].substr(cursor_[s]);
  cursor_[s] = text_[s].size();
  return rest;
}

// Searches the whole output from `from`, not from cursor_, and moves no cursor.
bool ChildProcess::WaitFor(const std::string& text, milliseconds timeout, std::size_t from) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (text_[0].find(text, from) != std::string::npos) return true;
    const milliseconds left = Left(deadline);
    // After the deadline or the stream's end, one last search counts what the final Pump read.
    if (left.count() == 0 || !Pump(std::min(left, milliseconds(100)))) {
      return text_[0].find(text, from) != std::string::npos;
    }
  }
}

std::optional<int> ChildProcess::Wait(milliseconds timeout) {
  // Once reaped, the status is cached and later calls answer it without waiting or failing.
  if (status_) return status_;
  if (pid_ <= 0) {
    ADD_FAILURE() << Name() << " did not start: " << startError_;
    return std::nullopt;
  }
  const auto deadline = Clock::now() + timeout;
  // waitpid with WNOHANG lets the loop keep reading; with no stream left to read, a 10 ms sleep
  // replaces poll's wait so the loop does not spin.
  for (;;) {
    int status = 0;
    const pid_t reaped = waitpid(pid_, &status, WNOHANG);
    if (reaped == pid_) {
      // Clearing pid_ keeps the destructor and Signal from hitting a process id that may be
      // reused.
      pid_ = -1;
      status_ = status;
      Drain();
      return status_;
    }
    const milliseconds left = Left(deadline);
    if (left.count() == 0) {
      ADD_FAILURE() << Name() << " did not end within " << timeout.count() << " ms";
      return std::nullopt;
    }
    // Reading keeps a program that writes much from blocking on a full pipe.
    if (!Pump(std::min(left, milliseconds(20)))) std::this_thread::sleep_for(std::min(left, milliseconds(10)));
  }
}

std::optional<int> ChildProcess::WaitForExit(milliseconds timeout) {
  const std::optional<int> status = Wait(timeout);
  // A program ended by a signal answers nothing, just as a time-out does.
  if (!status || !WIFEXITED(*status)) return std::nullopt;
  return WEXITSTATUS(*status);
}

// The options keep the defaults of input from /dev/null and a pipe for each output stream. The
// child object is destroyed on return, so a timed-out program is killed there.
ProgramResult RunProgram(const std::vector<std::string>& args, const Variables& variables,
                         const std::filesystem::path& directory, std::chrono::seconds timeout) {
  ProgramResult result;
  // Empty args give the default result, exit status -1, without failing the test.
  if (args.empty()) return result;
  ChildProcess::Options options;
  options.variables = variables;
  options.directory = directory;
  ChildProcess child(args, options);
  // A start failure is reported only through `errors`; Wait is not called, so no test failure is
  // added here.
  if (!child.Started()) {
    result.errors = child.StartError();
    return result;
  }
  const std::optional<int> status = child.Wait(timeout);
  result.output = child.Output();
  result.errors = child.Errors();
  if (!status) {
    result.errors += "\n[stopped after " + std::to_string(timeout.count()) + " s]";
  } else if (WIFEXITED(*status)) {
    result.exitStatus = WEXITSTATUS(*status);
  }
  return result;
}

}  // namespace tvr::test

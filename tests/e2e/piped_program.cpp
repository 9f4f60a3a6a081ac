/*
 * Starts a program with standard input copied from a given descriptor and standard output sent
 * into a pipe. WaitForExit drains that pipe to its end and then reaps the child. The destructor
 * kills and reaps a child that has not yet been reaped.
 */
#include "piped_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace tvr::test {

PipedProgram::PipedProgram(const std::filesystem::path& program, const std::filesystem::path& directory,
                           const Variables& variables, int input) {
  ChildLaunch launch(program, directory, variables);
  int out[2];
  // O_CLOEXEC keeps the pipe's ends out of the executed program, and dup2 gives it a copy without
  // that flag as standard output.
  if (pipe2(out, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    if (dup2(input, STDIN_FILENO) < 0 || dup2(out[1], STDOUT_FILENO) < 0) _exit(127);
    launch.Exec();
  }
  // The parent must close its write end, or reading would never see the output end.
  close(out[1]);
  if (pid_ < 0) {
    close(out[0]);
    return;
  }
  output_fd_ = out[0];
}

PipedProgram::~PipedProgram() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (output_fd_ >= 0) close(output_fd_);
}

std::optional<int> PipedProgram::WaitForExit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The output ends when the program (and whatever inherited its output) has closed it.
  while (output_fd_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{output_fd_, POLLIN, 0};
    // A time-out, an interruption or a poll error loops back to the deadline check.
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(output_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(output_fd_);
      output_fd_ = -1;
      break;
    }
    output_.append(buffer, static_cast<std::size_t>(n));
  }
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // A poll with no descriptors serves as a 10 ms sleep between WNOHANG checks.
    poll(nullptr, 0, 10);
  }
}

}  // namespace tvr::test

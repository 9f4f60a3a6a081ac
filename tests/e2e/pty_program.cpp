/*
 * Runs a program on a 40-row by 132-column pseudo-terminal whose master side the parent keeps.
 * ReadSome appends what arrives there without carriage returns, WaitFor and WaitForExit call it in
 * a loop against a deadline, and Type writes keys to it. The destructor kills and reaps a child
 * that is still running.
 */
#include "pty_program.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace tvr::test {

PtyProgram::PtyProgram(const std::filesystem::path& program, const std::filesystem::path& directory,
                       const Variables& variables) {
  ChildLaunch launch(program, directory, variables);

  winsize size{};
  size.ws_row = 40;
  size.ws_col = 132;
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) launch.Exec();
  // When forkpty fails, -1 makes ReadSome report the terminal closed and Type do nothing.
  if (pid_ < 0) master_ = -1;
}

PtyProgram::~PtyProgram() {
  if (pid_ > 0) {
    int status = 0;
    // WNOHANG comes first, so a child that has already ended is reaped without a signal.
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  if (master_ >= 0) close(master_);
}

bool PtyProgram::ReadSome(std::chrono::milliseconds timeout) {
  if (closed_ || master_ < 0) return false;
  pollfd fd{master_, POLLIN, 0};
  const int ready = poll(&fd, 1, static_cast<int>(timeout.count()));
  // A time-out or an interruption counts as still open; other poll errors return false without
  // setting closed_.
  if (ready <= 0) return ready == 0 || errno == EINTR;
  char buffer[4096];
  const ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) {
    // EIO: every holder of the terminal's other side has closed it; the program has ended.
    if (n < 0 && errno == EINTR) return true;
    closed_ = true;
    return false;
  }
  for (ssize_t i = 0; i < n; ++i) {
    if (buffer[i] != '\r') output_.push_back(buffer[i]);
  }
  return true;
}

bool PtyProgram::WaitFor(const std::string& text, std::chrono::milliseconds timeout, std::size_t from) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (output_.find(text, from) != std::string::npos) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Each read waits at most 100 ms, so, for example, with 250 ms left the next read waits 100 ms
    // and the text is searched again.
    if (left.count() <= 0 || !ReadSome(std::min(left, std::chrono::milliseconds(100)))) {
      return output_.find(text, from) != std::string::npos;
    }
  }
}

void PtyProgram::Type(const std::string& keys) {
  if (master_ < 0) return;
  std::size_t done = 0;
  while (done < keys.size()) {
    const ssize_t n = write(master_, keys.data() + done, keys.size() - done);
    // A partial write resumes at done and EINTR retries; any other failure gives up without a
    // report.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::optional<int> PtyProgram::WaitForExit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Once the child is reaped, what is still queued in the master is read without waiting,
      // until ReadSome finds the terminal closed.
      while (ReadSome(std::chrono::milliseconds(0)) && !closed_) {
        pollfd fd{master_, POLLIN, 0};
        if (poll(&fd, 1, 0) <= 0) break;  // all that the program wrote has been read
      }
      pid_ = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // Once the terminal is closed there is nothing to read: wait for the process to be reaped.
    if (!ReadSome(std::chrono::milliseconds(20))) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace tvr::test

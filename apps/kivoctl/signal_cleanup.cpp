#include "signal_cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <atomic>
#include <cstring>

namespace kivoctl {
namespace {

// Written before the flag is set, read only while it is.
std::array<char, 4096> folderPath{};
std::atomic<bool> folderSet{false};
std::atomic<bool> progressShown{false};

// Removes the files of the folder and the folder; getdents64 and unlinkat are plain system calls.
void RemoveFolder(const char* folder) {
  const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    alignas(8) char entries[4096];
    for (;;) {
      const long got = syscall(SYS_getdents64, fd, entries, sizeof entries);
      if (got <= 0) break;
      for (long at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) unlinkat(fd, name, 0);
        at += entry->d_reclen;
      }
    }
    close(fd);
  }
  rmdir(folder);
}

void OnSignal(int signal) {
  const int saved = errno;
  if (progressShown) {
    static constexpr char kClearLine[] = "\r\033[K";
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, kClearLine, sizeof kClearLine - 1);
  }
  if (folderSet) RemoveFolder(folderPath.data());
  errno = saved;
  // End as the signal would have ended the program, so that the shell sees it.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

}  // namespace

void InstallSignalCleanup() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void RemoveOnSignal(const std::string& folder) {
  folderSet = false;
  if (folder.size() >= folderPath.size()) return;  // no temporary folder is that deep
  std::memcpy(folderPath.data(), folder.c_str(), folder.size() + 1);
  folderSet = true;
}

void ForgetFolderOnSignal() { folderSet = false; }

void SetProgressLineShown(bool shown) { progressShown = shown; }

}  // namespace kivoctl

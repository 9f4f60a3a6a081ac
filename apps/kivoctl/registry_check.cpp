/*
 * Checks the registry file before the library reads it. stat decides whether the file exists and
 * is a regular file. The whole file is then read in 64 KiB blocks looking for a NUL byte, and a
 * read error or a NUL becomes a PlainFailure naming the path.
 */
#include "registry_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "status_text.h"

namespace kivoctl {

void CheckRegistryFile(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    // ENOTDIR (a path component is a file) counts as missing, like ENOENT.
    if (errno == ENOENT || errno == ENOTDIR) return;
    throw PlainFailure("cannot read the registry " + path + ": " + std::strerror(errno));
  }
  // Directories and other non-regular files pass unread.
  if (!S_ISREG(info.st_mode)) return;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw PlainFailure("cannot read the registry " + path + ": " + std::strerror(errno));
  std::array<char, 65536> block{};
  std::size_t offset = 0;
  for (;;) {
    const ssize_t got = read(fd, block.data(), block.size());
    // A read interrupted by a signal is retried rather than taken as a failure.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // errno is saved before close can change it.
      const int error = errno;
      close(fd);
      throw PlainFailure("cannot read the registry " + path + ": " + std::strerror(error));
    }
    if (got == 0) break;
    if (const void* nul = std::memchr(block.data(), '\0', static_cast<std::size_t>(got))) {
      close(fd);
      // offset counts the bytes of earlier blocks. If the first read returned 65536 bytes, a NUL
      // 10 bytes into the second block is reported at 65546.
      const auto at = offset + static_cast<std::size_t>(static_cast<const char*>(nul) - block.data());
      throw PlainFailure("the registry " + path + " is malformed: a NUL byte at offset " + std::to_string(at));
    }
    offset += static_cast<std::size_t>(got);
  }
  close(fd);
}

}  // namespace kivoctl

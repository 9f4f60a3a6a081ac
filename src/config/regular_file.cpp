// Opening configuration files only when they are regular, and replacing them by rename.
#include "config/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "common/bounded_text.h"

namespace tvr::config {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  bool Close() { return ::close(release()) == 0; }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// A name beside name that nothing else uses, created exclusively (so never through a link).
int CreateSibling(const std::string& name, std::string& sibling) {
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    common::FormatText(suffix, ".new%ld.%u", static_cast<long>(::getpid()), serial.fetch_add(1));
    sibling = name + suffix;
    const int fd = ::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

File OpenRegularForReading(const char* name, Links links, struct stat* info) {
  const int noFollow = links == Links::Refuse ? O_NOFOLLOW : 0;
  // A look before the open keeps device nodes from being opened at all (an open may act on a device).
  struct stat seen {};
  if ((links == Links::Refuse ? ::lstat(name, &seen) : ::stat(name, &seen)) != 0) return nullptr;
  if (S_ISLNK(seen.st_mode)) {
    errno = ELOOP;
    return nullptr;
  }
  if (!S_ISREG(seen.st_mode)) {
    errno = EINVAL;
    return nullptr;
  }
  // The name may have changed since: O_NONBLOCK keeps a FIFO put there now from blocking the open, and
  // fstat tells what was really opened.
  Descriptor fd(::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | noFollow));
  if (fd.get() < 0) return nullptr;
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return nullptr;
  if (!S_ISREG(opened.st_mode)) {
    errno = EINVAL;
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd.get(), "rb");
  if (file == nullptr) return nullptr;
  fd.release();
  if (info != nullptr) *info = opened;
  return File(file);
}

bool ReplaceFile(const std::string& name, std::string_view bytes, struct stat* info) {
  // A file the process may not write is not replaced either, though the directory would allow it.
  if (::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0 && errno != ENOENT) {
    return false;
  }
  std::string sibling;
  Descriptor fd(CreateSibling(name, sibling));
  if (fd.get() < 0) return false;
  struct stat old {};
  if (::lstat(name.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    ::fchmod(fd.get(), old.st_mode & 07777);
    [[maybe_unused]] const int owned = ::fchown(fd.get(), old.st_uid, old.st_gid);  // only root may
  }
  struct stat written {};
  const bool ok = WriteAll(fd.get(), bytes) && ::fsync(fd.get()) == 0 && ::fstat(fd.get(), &written) == 0 &&
                  fd.Close() && ::rename(sibling.c_str(), name.c_str()) == 0;
  if (!ok) {
    const int error = errno;
    ::unlink(sibling.c_str());
    errno = error;
    return false;
  }
  if (info != nullptr) *info = written;
  return true;
}

}  // namespace tvr::config

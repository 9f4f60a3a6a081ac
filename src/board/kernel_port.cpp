// The system-call port and the switch between it and an installed one.
#include "board/kernel_port.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tvr::board {
namespace {

// Forwards each call unchanged to the system call of the same name, so results and errno are
// exactly the system's.
class SystemKernelPort final : public KernelPort {
 public:
  constexpr SystemKernelPort() = default;
  int Open(const char* path, int flags) override { return ::open(path, flags); }
  int Close(int fd) override { return ::close(fd); }
  int Ioctl(int fd, unsigned long request, void* argument) override { return ::ioctl(fd, request, argument); }
  void* Mmap(void* address, std::size_t length, int protection, int flags, int fd, off64_t offset) override {
    return ::mmap64(address, length, protection, flags, fd, offset);
  }
  int Munmap(void* address, std::size_t length) override { return ::munmap(address, length); }
  off64_t Lseek64(int fd, off64_t offset, int whence) override { return ::lseek64(fd, offset, whence); }
  ssize_t Read(int fd, void* buffer, std::size_t count) override { return ::read(fd, buffer, count); }
  ssize_t Write(int fd, const void* buffer, std::size_t count) override { return ::write(fd, buffer, count); }
};

// Both objects are constant-initialised, so Kernel() works even from another file's static
// initialiser, before any dynamic initialisation runs.
constinit SystemKernelPort systemPort;
constinit KernelPort* currentPort = &systemPort;

}  // namespace

KernelPort& Kernel() noexcept { return *currentPort; }

// Saving the port in use lets nested scopes unwind in reverse: with A then B installed, B's end
// restores A and A's end restores the system port.
ScopedKernelPort::ScopedKernelPort(KernelPort& port) noexcept : previous_(currentPort) { currentPort = &port; }

ScopedKernelPort::~ScopedKernelPort() { currentPort = previous_; }

}  // namespace tvr::board

#pragma once
// The kernel device layer's only road to the kernel: the calls it makes on a board's device node. The
// default is the system calls; a test installs a simulated board driver with ScopedKernelPort. The port
// is consulted when a device is opened, mapped, unmapped or closed and for the bulk of a DMA transfer,
// never per register access.
#include <sys/types.h>

#include <cstddef>

namespace tvr::board {

class KernelPort {
 public:
  virtual ~KernelPort() = default;
  // Each call has the contract of the system call of the same name (-1 / MAP_FAILED and errno on failure).
  virtual int Open(const char* path, int flags) = 0;
  virtual int Close(int fd) = 0;
  virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
  virtual void* Mmap(void* address, std::size_t length, int protection, int flags, int fd, off64_t offset) = 0;
  virtual int Munmap(void* address, std::size_t length) = 0;
  virtual off64_t Lseek64(int fd, off64_t offset, int whence) = 0;
  virtual ssize_t Read(int fd, void* buffer, std::size_t count) = 0;
  virtual ssize_t Write(int fd, const void* buffer, std::size_t count) = 0;
};

// The port in use: the system calls unless a ScopedKernelPort is alive.
KernelPort& Kernel() noexcept;

// Installs a port for its own lifetime and puts the previous one back. Install and remove while no
// device is open: a descriptor or mapping belongs to the port that made it.
class ScopedKernelPort {
 public:
  explicit ScopedKernelPort(KernelPort& port) noexcept;
  ~ScopedKernelPort();
  ScopedKernelPort(const ScopedKernelPort&) = delete;
  ScopedKernelPort& operator=(const ScopedKernelPort&) = delete;

 private:
  KernelPort* previous_;
};

}  // namespace tvr::board

#pragma once
// Small POSIX pieces the UDP front end is built from: an owned descriptor, IPv4 text, binding.
#include <netinet/in.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tvr::sim::unit {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Reset(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Dotted IPv4 text to a host-order address; empty for anything that is not exactly four numbers 0..255.
std::optional<std::uint32_t> ParseIpv4(std::string_view text);
std::string FormatIpv4(std::uint32_t hostOrder);

sockaddr_in MakeSocketAddress(std::uint32_t ipHostOrder, std::uint16_t port);

// A non-blocking IPv4 datagram socket bound to the address and port (0 = the system picks). Answers 0
// with the socket and its bound port, or a negative errno.
int BindUdpSocket(std::uint32_t ipHostOrder, std::uint16_t port, FileDescriptor& socket, std::uint16_t& boundPort);

}  // namespace tvr::sim::unit

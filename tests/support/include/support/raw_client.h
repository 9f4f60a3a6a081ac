#pragma once
// A bare UDP client for the simulator tests: it builds request messages by hand from the documented
// wire layout (not with the simulator's own encoder) and talks to the unit over loopback only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tvr::test {

using Bytes = std::vector<std::uint8_t>;

struct Datagram {
  Bytes bytes;
  std::uint16_t fromPort = 0;
};

inline void PutLe16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A request header: version 0 is command, offset (16 bits), count; version 1 is command, count, then
// the 24-bit offset with the debug byte on top.
inline Bytes Header(unsigned version, std::uint16_t command, std::uint32_t offset, std::uint16_t count,
                    std::uint8_t debug = 0) {
  Bytes out;
  PutLe16(out, static_cast<std::uint16_t>(command | (version << 13)));
  if (version == 0) {
    PutLe16(out, static_cast<std::uint16_t>(offset));
    PutLe16(out, count);
  } else {
    PutLe16(out, count);
    PutLe16(out, static_cast<std::uint16_t>(offset));
    PutLe16(out, static_cast<std::uint16_t>(((offset >> 16) & 0xFF) | (debug << 8)));
  }
  return out;
}

inline std::size_t HeaderBytes(unsigned version) { return version == 0 ? 6 : 8; }

// Command words: module in bits 0..2, write 0x08, word 0x10, interrupt channel 0x20, EOM clear 0x40.
inline std::uint16_t ReadBytesCmd(unsigned module) { return static_cast<std::uint16_t>(module); }
inline std::uint16_t WriteBytesCmd(unsigned module) { return static_cast<std::uint16_t>(0x08 | module); }
inline std::uint16_t ReadWordsCmd(unsigned module) { return static_cast<std::uint16_t>(0x10 | module); }
inline std::uint16_t WriteWordsCmd(unsigned module) { return static_cast<std::uint16_t>(0x18 | module); }

inline Bytes WriteWords(unsigned version, unsigned module, std::uint32_t offset,
                        const std::vector<std::uint16_t>& words) {
  Bytes out = Header(version, WriteWordsCmd(module), offset, static_cast<std::uint16_t>(words.size()));
  for (std::uint16_t w : words) PutLe16(out, w);
  return out;
}

inline Bytes WriteBytes(unsigned version, unsigned module, std::uint32_t offset, const Bytes& body) {
  Bytes out = Header(version, WriteBytesCmd(module), offset, static_cast<std::uint16_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

class RawClient {
 public:
  RawClient() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket");
    sockaddr_in address = Loopback(0);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("bind");
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  std::uint16_t Port() const { return port_; }

  void Send(std::uint16_t port, const Bytes& bytes) {
    const sockaddr_in to = Loopback(port);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  std::optional<Datagram> Receive(std::chrono::milliseconds timeout = std::chrono::milliseconds(500)) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
    Datagram d;
    d.bytes.resize(65536);
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(fd_, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) return std::nullopt;
    d.bytes.resize(static_cast<std::size_t>(n));
    d.fromPort = ntohs(from.sin_port);
    return d;
  }

  // Everything that arrives until the line has been quiet for `quiet`.
  std::vector<Datagram> ReceiveUntilQuiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(60)) {
    std::vector<Datagram> all;
    while (auto d = Receive(quiet)) all.push_back(std::move(*d));
    return all;
  }

  // Sends a request and answers the first reply.
  std::optional<Datagram> Ask(std::uint16_t port, const Bytes& request,
                              std::chrono::milliseconds timeout = std::chrono::milliseconds(500)) {
    Send(port, request);
    return Receive(timeout);
  }

 private:
  static sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
};

inline std::uint16_t WordAt(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes.at(at) | (bytes.at(at + 1) << 8));
}

}  // namespace tvr::test

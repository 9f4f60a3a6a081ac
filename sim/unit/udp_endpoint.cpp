/*
 * Thin wrappers over POSIX socket calls: IPv4 text converts to and from a host-order address,
 * which MakeSocketAddress puts into network order for bind. BindUdpSocket hands its descriptor out
 * only once every step has succeeded.
 */
#include "sim/unit/udp_endpoint.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace tvr::sim::unit {

std::optional<std::uint32_t> ParseIpv4(std::string_view text) {
  // inet_pton needs a NUL-terminated string, which a string_view does not promise.
  const std::string copy(text);
  in_addr address{};
  if (inet_pton(AF_INET, copy.c_str(), &address) != 1) return std::nullopt;
  return ntohl(address.s_addr);
}

std::string FormatIpv4(std::uint32_t hostOrder) {
  // The top octet prints first: each shift brings one octet down and the mask drops the ones above
  // it.
  return std::to_string(hostOrder >> 24) + "." + std::to_string((hostOrder >> 16) & 0xFF) + "." +
         std::to_string((hostOrder >> 8) & 0xFF) + "." + std::to_string(hostOrder & 0xFF);
}

sockaddr_in MakeSocketAddress(std::uint32_t ipHostOrder, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(ipHostOrder);
  return address;
}

int BindUdpSocket(std::uint32_t ipHostOrder, std::uint16_t port, FileDescriptor& socket, std::uint16_t& boundPort) {
  // If any later step fails, fd closes the socket as it leaves scope, and the caller's socket and
  // boundPort stay as they were.
  FileDescriptor fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return -errno;
  const sockaddr_in address = MakeSocketAddress(ipHostOrder, port);
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return -errno;
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) return -errno;
  boundPort = ntohs(bound.sin_port);
  socket = std::move(fd);
  return 0;
}

}  // namespace tvr::sim::unit

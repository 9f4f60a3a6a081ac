/*
 * Implements httplib::Stream over a raw socket with a byte budget and a read deadline. Every read
 * first polls until the deadline fixed at construction, then takes at most the bytes left in the
 * budget. Writes poll with a separate fixed time-out on each call. Peer and local addresses are
 * decoded as IPv4 only.
 */
#include "scope/bounded_stream.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace kivoctl::scope {
namespace {

void AddressOf(const sockaddr_in& address, std::string& ip, int& port) {
  char text[INET_ADDRSTRLEN] = {};
  // A failed conversion leaves the address empty.
  ip = inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) != nullptr ? text : "";
  port = ntohs(address.sin_port);
}

}  // namespace

BoundedStream::BoundedStream(socket_t fd, std::size_t maxBytes, Clock::duration maxTime,
                             std::chrono::milliseconds writeTimeout)
    : socket_(fd), left_(maxBytes), deadline_(Clock::now() + maxTime), writeTimeout_(writeTimeout) {}

bool BoundedStream::Wait(short events, bool reading) const {
  pollfd entry{socket_, events, 0};
  for (;;) {
    // Reads wait only for what is left of the one deadline, so a client that sends a byte at a
    // time still runs out. Each write gets the full time-out.
    const auto left = reading ? std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now())
                              : writeTimeout_;
    // A deadline already passed, or a zero time-out, counts as not ready without calling poll.
    if (left.count() <= 0) return false;
    // The wait passed to poll is capped at 60000 ms so it fits in int. After EINTR the loop
    // recomputes what is left.
    const int ready = poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

// An exhausted budget reports unreadable at once, without polling.
bool BoundedStream::is_readable() const { return left_ > 0 && Wait(POLLIN, true); }

bool BoundedStream::is_writable() const { return Wait(POLLOUT, false); }

ssize_t BoundedStream::read(char* ptr, size_t size) {
  if (left_ == 0 || !Wait(POLLIN, true)) return -1;
  ssize_t got;
  do {
    // recv never asks for more than the budget: with 100 bytes left and a 4096-byte buffer, at
    // most 100 are read.
    got = recv(socket_, ptr, std::min(size, left_), 0);
  } while (got < 0 && errno == EINTR);
  // Only received bytes reduce the budget; 0 (peer closed) and errors leave it unchanged.
  if (got > 0) left_ -= static_cast<std::size_t>(got);
  return got;
}

ssize_t BoundedStream::write(const char* ptr, size_t size) {
  if (!Wait(POLLOUT, false)) return -1;
  ssize_t sent;
  do {
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE.
    sent = send(socket_, ptr, size, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent;
}

void BoundedStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  // When getpeername fails, ip and port are left unchanged.
  if (getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) AddressOf(address, ip, port);
}

void BoundedStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) AddressOf(address, ip, port);
}

}  // namespace kivoctl::scope

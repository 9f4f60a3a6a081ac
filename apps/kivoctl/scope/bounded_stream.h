#pragma once
// One HTTP connection's socket as cpp-httplib reads and writes it, with bounds the library lacks: all the
// connection may send (request line, headers and body together) and the time it may take, from accept
// to the last byte read. Past either, reading fails and the connection is dropped unanswered.
#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace kivoctl::scope {

class BoundedStream : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;

  BoundedStream(socket_t fd, std::size_t maxBytes, Clock::duration maxTime,
                std::chrono::milliseconds writeTimeout);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return socket_; }

 private:
  // Waits for the socket to be ready for `events` until the deadline (or the write time-out).
  bool Wait(short events, bool reading) const;

  socket_t socket_;
  std::size_t left_;
  Clock::time_point deadline_;
  std::chrono::milliseconds writeTimeout_;
};

}  // namespace kivoctl::scope

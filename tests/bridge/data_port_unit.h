#pragma once
// A simulated unit that answers on its data port only, served from one loopback socket by a thread of
// the test. The port above it stays silent: either a socket this object holds and never reads, or, for
// data port 65535, port 0, where no datagram can be sent at all.
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "sim/unit/udp_endpoint.h"
#include "sim/unit/unit_model.h"

namespace tvr::test {

class DataPortUnit {
 public:
  static constexpr std::uint32_t kLoopback = 0x7F000001;

  // port 0: a system-chosen data port whose upper neighbour this object binds and leaves silent.
  explicit DataPortUnit(std::uint16_t port = 0) {
    for (int attempt = 0; attempt < 20 && !Started(); ++attempt) {
      data_.Reset();
      silent_.Reset();
      if (sim::unit::BindUdpSocket(kLoopback, port, data_, port_) != 0) return;
      if (port != 0) break;
      std::uint16_t silentPort = 0;
      if (port_ == 0xFFFF || sim::unit::BindUdpSocket(kLoopback, port_ + 1, silent_, silentPort) != 0) data_.Reset();
    }
    if (Started()) thread_ = std::thread([this] { Serve(); });
  }
  ~DataPortUnit() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  DataPortUnit(const DataPortUnit&) = delete;
  DataPortUnit& operator=(const DataPortUnit&) = delete;

  bool Started() const { return data_.Valid(); }
  std::uint16_t Port() const { return port_; }
  sim::unit::UnitModel& Model() { return model_; }

 private:
  void Serve() {
    std::vector<std::uint8_t> request(2048), reply;
    while (!stop_) {
      pollfd watch{data_.Get(), POLLIN, 0};
      if (poll(&watch, 1, 20) <= 0) continue;
      sockaddr_in from{};
      socklen_t size = sizeof from;
      const ssize_t n =
          recvfrom(data_.Get(), request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
      if (n <= 0) continue;
      const sim::unit::ClientAddress client{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
      if (model_.HandleRequest({request.data(), static_cast<std::size_t>(n)}, client, reply))
        sendto(data_.Get(), reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), size);
    }
  }

  sim::unit::UnitModel model_;
  sim::unit::FileDescriptor data_;
  sim::unit::FileDescriptor silent_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tvr::test

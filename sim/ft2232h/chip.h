#pragma once
// The FT2232H in front of a Kivo unit, as both emulations of it behave: interface A carries the
// request/reply blocks, interface B the interrupt channel, each with 512-byte high-speed bulk packets.
// Every packet towards the host starts with the chip's two modem-status bytes; a packet shorter than
// 512 bytes ends the transfer; while an interface has nothing to send it sends a packet of status
// alone every latency period. The chip holds what the unit sent until the host reads it.
// Not thread-safe: each front end calls it under its own lock.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "sim/unit/unit_model.h"

namespace tvr::sim::ft2232h {

inline constexpr std::uint16_t kVendorId = 0x0403;  // FTDI
inline constexpr unsigned kInterfaces = 2;
inline constexpr std::size_t kPacketSize = 512;  // high-speed bulk
inline constexpr std::size_t kStatusBytes = 2;
inline constexpr std::uint8_t kModemStatus = 0x31;  // CTS and DSR up, as the unit's chip reports
inline constexpr std::uint8_t kLineStatus = 0x60;   // transmitter empty
inline constexpr std::uint8_t kDefaultLatencyMs = 16;

class Chip {
 public:
  using Clock = std::chrono::steady_clock;

  // `model` is the unit behind the chip; null for a chip with no unit (a power interface).
  explicit Chip(std::shared_ptr<unit::UnitModel> model);

  unit::UnitModel* Model() const { return model_.get(); }
  bool Plugged() const { return plugged_; }
  void SetPlugged(bool plugged) { plugged_ = plugged; }

  // The unit's time-driven work due by now, while plugged: the notifications it produced.
  std::vector<unit::Notification> PollUnit();
  // When the unit next needs PollUnit(); empty when unplugged or with no unit.
  std::optional<Clock::time_point> UnitDeadline() const;

  // Bytes the unit sent, queued behind what the interface holds.
  void ToHost(unsigned interfaceIndex, std::span<const std::uint8_t> bytes);
  void ClearToHost(unsigned interfaceIndex) { interfaces_[interfaceIndex].toHost.clear(); }
  void ClearAllToHost();

  std::uint8_t LatencyMs(unsigned interfaceIndex) const { return interfaces_[interfaceIndex].latencyMs; }
  void SetLatencyMs(unsigned interfaceIndex, std::uint8_t milliseconds);
  // The latency period starts again now (an interface just opened).
  void RestartLatency(unsigned interfaceIndex, Clock::time_point now);
  // When the interface sends its next status-only packet unless data comes first.
  Clock::time_point StatusDue(unsigned interfaceIndex) const;

  // Fills `raw` with packets of queued data, each led by the status bytes, up to a short packet or the
  // end of `raw` (whose last packet may be cut short). Answers the bytes written; 0 when the queue is
  // empty (nothing is written then). `raw` must hold at least the status bytes.
  std::size_t TakeData(unsigned interfaceIndex, std::span<std::uint8_t> raw, Clock::time_point now);
  // Writes a status-only packet; answers its length. `raw` must hold the status bytes.
  std::size_t TakeStatus(unsigned interfaceIndex, std::span<std::uint8_t> raw, Clock::time_point now);

 private:
  struct Interface {
    std::deque<std::uint8_t> toHost;
    std::uint8_t latencyMs = kDefaultLatencyMs;
    Clock::time_point lastPacket = Clock::now();
  };

  std::shared_ptr<unit::UnitModel> model_;
  bool plugged_ = true;
  std::array<Interface, kInterfaces> interfaces_;
};

}  // namespace tvr::sim::ft2232h

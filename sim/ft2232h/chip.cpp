/*
 * Keeps, per interface, the bytes the unit sent and hands them to the host as packets of at most
 * 512 bytes, each led by the two status bytes, while passing polls and deadlines to the unit model
 * only when plugged. TakeData and TakeStatus both set lastPacket, so any packet sent, data or
 * status alone, pushes StatusDue a full latency period later. RestartLatency does the same when an
 * interface opens.
 */
#include "sim/ft2232h/chip.h"

#include <algorithm>

namespace tvr::sim::ft2232h {

Chip::Chip(std::shared_ptr<unit::UnitModel> model) : model_(std::move(model)) {}

std::vector<unit::Notification> Chip::PollUnit() {
  // An unplugged chip runs none of the unit's time-driven work, so nothing it would have produced
  // is reported.
  if (model_ == nullptr || !plugged_) return {};
  return model_->Poll();
}

std::optional<Chip::Clock::time_point> Chip::UnitDeadline() const {
  if (model_ == nullptr || !plugged_) return std::nullopt;
  return model_->NextDeadline();
}

void Chip::ToHost(unsigned interfaceIndex, std::span<const std::uint8_t> bytes) {
  std::deque<std::uint8_t>& queue = interfaces_[interfaceIndex].toHost;
  queue.insert(queue.end(), bytes.begin(), bytes.end());
}

void Chip::ClearAllToHost() {
  for (Interface& i : interfaces_) i.toHost.clear();
}

void Chip::SetLatencyMs(unsigned interfaceIndex, std::uint8_t milliseconds) {
  interfaces_[interfaceIndex].latencyMs = milliseconds;
}

void Chip::RestartLatency(unsigned interfaceIndex, Clock::time_point now) {
  interfaces_[interfaceIndex].lastPacket = now;
}

Chip::Clock::time_point Chip::StatusDue(unsigned interfaceIndex) const {
  const Interface& i = interfaces_[interfaceIndex];
  return i.lastPacket + std::chrono::milliseconds(i.latencyMs);
}

std::size_t Chip::TakeData(unsigned interfaceIndex, std::span<std::uint8_t> raw, Clock::time_point now) {
  Interface& i = interfaces_[interfaceIndex];
  if (i.toHost.empty()) return 0;
  std::size_t at = 0;
  // Example: 1200 queued bytes and a 1030-byte raw give two full packets of 510 data bytes (at
  // 1024), then a 6-byte packet with 4 data bytes; 1030 returned, 176 left queued. If the queue
  // empties exactly at a full packet, the next pass writes a status-only packet, which is the
  // short packet that ends the transfer.
  while (at + kStatusBytes <= raw.size()) {
    const std::size_t packet = std::min(kPacketSize, raw.size() - at);
    raw[at++] = kModemStatus;
    raw[at++] = kLineStatus;
    const std::size_t n = std::min(packet - kStatusBytes, i.toHost.size());
    std::copy_n(i.toHost.begin(), n, raw.begin() + static_cast<std::ptrdiff_t>(at));
    i.toHost.erase(i.toHost.begin(), i.toHost.begin() + static_cast<std::ptrdiff_t>(n));
    at += n;
    // n falls short either because the queue ran dry or because raw cut the packet.
    if (n < kPacketSize - kStatusBytes) break;  // a short packet ends the transfer
  }
  // Sending data restarts the latency period, so no status-only packet is due until latencyMs
  // after this.
  i.lastPacket = now;
  return at;
}

std::size_t Chip::TakeStatus(unsigned interfaceIndex, std::span<std::uint8_t> raw, Clock::time_point now) {
  raw[0] = kModemStatus;
  raw[1] = kLineStatus;
  interfaces_[interfaceIndex].lastPacket = now;
  return kStatusBytes;
}

}  // namespace tvr::sim::ft2232h

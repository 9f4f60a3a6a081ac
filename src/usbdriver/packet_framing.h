#pragma once
// Framing of the FTDI chips' bulk IN transfers: every packet of a transfer starts with two modem-status
// bytes, which carry no data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tvr::usbdriver {

inline constexpr std::size_t kModemStatusBytes = 2;

// Hands take() the data of each packet of a bulk IN transfer, in order: raw is a run of packets of
// packetSize bytes (the last may be short), each headed by two modem-status bytes, which are dropped. A
// packet of status alone hands nothing.
template <typename Take>
void ForEachPacketData(std::span<const std::uint8_t> raw, std::size_t packetSize, Take take) {
  if (packetSize <= kModemStatusBytes) return;
  for (std::size_t at = 0; at < raw.size(); at += packetSize) {
    const std::size_t end = std::min(raw.size(), at + packetSize);
    if (end - at > kModemStatusBytes) take(raw.subspan(at + kModemStatusBytes, end - at - kModemStatusBytes));
  }
}

}  // namespace tvr::usbdriver

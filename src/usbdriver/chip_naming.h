#pragma once
// Pure rules of the FTDI chips: which USB devices are ours, the chip type from the release number, how
// each interface is named in the device list, descriptor parsing and the modem-status bytes that head
// every bulk IN packet.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tvr::usbdriver {

inline constexpr std::uint16_t kFtdiVendorId = 0x0403;
inline constexpr std::size_t kModemStatusBytes = 2;

// FTDI's serial engines (FT232R, FT2232, FT4232H, FT232H, FT-X) under FTDI's vendor id.
bool IsFtdiChip(std::uint16_t vendorId, std::uint16_t productId);

// The device-list type of a chip from bcdDevice: 0x0700 is an FT2232H, 0x1000 an FT-X; anything else
// is of no type this library uses.
unsigned ChipTypeFromRelease(std::uint16_t release);

// Interface i of a chip with several interfaces carries the letter 'A' + i: serial "<chip serial>A",
// description "<product> A". A single-interface chip is listed under its own serial and product.
std::string InterfaceSerial(const std::string& chipSerial, unsigned interfaceIndex, unsigned interfaceCount);
std::string InterfaceDescription(const std::string& product, unsigned interfaceIndex, unsigned interfaceCount);

struct DeviceDescriptor {
  std::uint16_t vendorId;
  std::uint16_t productId;
  std::uint16_t release;
  std::uint8_t productIndex;  // string descriptor indexes; 0 means none
  std::uint8_t serialIndex;
};
// The 18-byte standard device descriptor; empty when it is short or not a device descriptor.
std::optional<DeviceDescriptor> ParseDeviceDescriptor(std::span<const std::uint8_t> bytes);
// A string descriptor (UTF-16LE) as 8-bit text: characters above 0xFF become '?'. Empty when malformed.
std::optional<std::string> ParseStringDescriptor(std::span<const std::uint8_t> bytes);
// bNumInterfaces of a configuration descriptor; empty when malformed.
std::optional<unsigned> ParseInterfaceCount(std::span<const std::uint8_t> bytes);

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

// Appends the data of a bulk IN transfer to out (as ForEachPacketData); answers the data bytes appended.
std::size_t StripModemStatus(std::span<const std::uint8_t> raw, std::size_t packetSize, std::vector<std::uint8_t>& out);

}  // namespace tvr::usbdriver

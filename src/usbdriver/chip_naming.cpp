#include "usbdriver/chip_naming.h"

#include <algorithm>
#include <array>

#include "ftd2xx.h"

namespace tvr::usbdriver {
namespace {

constexpr std::array<std::uint16_t, 5> kFtdiProducts = {0x6001, 0x6010, 0x6011, 0x6014, 0x6015};
constexpr std::uint8_t kDeviceDescriptorType = 1;
constexpr std::uint8_t kConfigDescriptorType = 2;
constexpr std::uint8_t kStringDescriptorType = 3;

std::uint16_t Le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace

bool IsFtdiChip(std::uint16_t vendorId, std::uint16_t productId) {
  return vendorId == kFtdiVendorId &&
         std::find(kFtdiProducts.begin(), kFtdiProducts.end(), productId) != kFtdiProducts.end();
}

unsigned ChipTypeFromRelease(std::uint16_t release) {
  switch (release) {
    case 0x0700:
      return FT_DEVICE_2232H;
    case 0x1000:
      return FT_DEVICE_X_SERIES;
    default:
      return FT_DEVICE_UNKNOWN;
  }
}

std::string InterfaceSerial(const std::string& chipSerial, unsigned interfaceIndex, unsigned interfaceCount) {
  if (interfaceCount <= 1) return chipSerial;
  return chipSerial + static_cast<char>('A' + std::min(interfaceIndex, 25u));
}

std::string InterfaceDescription(const std::string& product, unsigned interfaceIndex, unsigned interfaceCount) {
  if (interfaceCount <= 1) return product;
  return product + ' ' + static_cast<char>('A' + std::min(interfaceIndex, 25u));
}

std::optional<DeviceDescriptor> ParseDeviceDescriptor(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 18 || bytes[0] < 18 || bytes[1] != kDeviceDescriptorType) return std::nullopt;
  return DeviceDescriptor{Le16(bytes, 8), Le16(bytes, 10), Le16(bytes, 12), bytes[15], bytes[16]};
}

std::optional<std::string> ParseStringDescriptor(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2 || bytes[1] != kStringDescriptorType || bytes[0] < 2 || bytes[0] > bytes.size() ||
      bytes[0] % 2 != 0)
    return std::nullopt;
  std::string text;
  for (std::size_t at = 2; at + 1 < bytes[0]; at += 2) {
    const std::uint16_t unit = Le16(bytes, at);
    text.push_back(unit <= 0xFF ? static_cast<char>(unit) : '?');
  }
  return text;
}

std::optional<unsigned> ParseInterfaceCount(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 9 || bytes[0] < 9 || bytes[1] != kConfigDescriptorType) return std::nullopt;
  return bytes[4];
}

std::size_t StripModemStatus(std::span<const std::uint8_t> raw, std::size_t packetSize,
                             std::vector<std::uint8_t>& out) {
  std::size_t added = 0;
  ForEachPacketData(raw, packetSize, [&](std::span<const std::uint8_t> data) {
    out.insert(out.end(), data.begin(), data.end());
    added += data.size();
  });
  return added;
}

}  // namespace tvr::usbdriver

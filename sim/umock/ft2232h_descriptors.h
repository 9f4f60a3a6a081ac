#pragma once
// The descriptors an FT2232H presents: a high-speed device with two vendor-specific interfaces, each
// with one bulk IN and one bulk OUT endpoint of 512 bytes (A: 0x81/0x02, B: 0x83/0x04), and its
// manufacturer, product and serial strings.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tvr::sim {

inline constexpr std::uint8_t kStringManufacturer = 1;
inline constexpr std::uint8_t kStringProduct = 2;
inline constexpr std::uint8_t kStringSerial = 3;

struct Ft2232hIdentity {
  std::uint16_t vendorId = 0x0403;
  std::uint16_t productId = 0x6010;
  std::uint16_t release = 0x0700;  // bcdDevice: FT2232H
  std::string product;
  std::string serial;
};

std::vector<std::uint8_t> DeviceDescriptor(const Ft2232hIdentity& identity);
std::vector<std::uint8_t> ConfigurationDescriptor();
// What sysfs shows as the device's `descriptors` attribute: the device descriptor, then the configuration.
std::vector<std::uint8_t> SysfsDescriptors(const Ft2232hIdentity& identity);
// String descriptor `index` (0: the language list); empty when the chip has no such string.
std::optional<std::vector<std::uint8_t>> StringDescriptor(const Ft2232hIdentity& identity, std::uint8_t index);

// Bulk endpoint addresses of interface 0 (A) and 1 (B); the interface of an endpoint, or empty.
std::uint8_t BulkInEndpoint(unsigned interfaceIndex);
std::uint8_t BulkOutEndpoint(unsigned interfaceIndex);
std::optional<unsigned> InterfaceOfEndpoint(std::uint8_t endpoint);

}  // namespace tvr::sim

#pragma once
// The descriptors an FT2232H presents: a high-speed device with two vendor-specific interfaces, each
// with one bulk IN and one bulk OUT endpoint of 512 bytes (A: 0x81/0x02, B: 0x83/0x04), and its
// manufacturer, product and serial strings.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/ft2232h/usb_unit_spec.h"

namespace tvr::sim::ft2232h {

inline constexpr std::uint8_t kStringManufacturer = 1;
inline constexpr std::uint8_t kStringProduct = 2;
inline constexpr std::uint8_t kStringSerial = 3;

std::vector<std::uint8_t> DeviceDescriptor(const UsbUnitSpec& unit);
std::vector<std::uint8_t> ConfigurationDescriptor();
// What sysfs shows as the device's `descriptors` attribute: the device descriptor, then the configuration.
std::vector<std::uint8_t> SysfsDescriptors(const UsbUnitSpec& unit);
// String descriptor `index` (0: the language list); empty when the chip has no such string.
std::optional<std::vector<std::uint8_t>> StringDescriptor(const UsbUnitSpec& unit, std::uint8_t index);

// Bulk endpoint addresses of interface 0 (A) and 1 (B); the interface of an endpoint, or empty.
std::uint8_t BulkInEndpoint(unsigned interfaceIndex);
std::uint8_t BulkOutEndpoint(unsigned interfaceIndex);
std::optional<unsigned> InterfaceOfEndpoint(std::uint8_t endpoint);

}  // namespace tvr::sim::ft2232h

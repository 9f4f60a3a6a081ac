/*
 * Builds the byte images of the FT2232H's USB descriptors, writing every 16-bit field low byte
 * first through PutWord. SysfsDescriptors is the device descriptor followed by the configuration
 * descriptor. Endpoint addresses are derived from the interface index, and InterfaceOfEndpoint
 * inverts that mapping.
 */
#include "sim/ft2232h/descriptors.h"

#include <algorithm>

#include "sim/ft2232h/chip.h"

namespace tvr::sim::ft2232h {
namespace {

void PutWord(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

std::vector<std::uint8_t> TextDescriptor(const std::string& text) {
  // At most 126 characters fit the one-byte length of a string descriptor.
  const std::size_t length = std::min<std::size_t>(text.size(), 126);
  // Byte 0 is the total length (2 header bytes plus 2 per character), byte 1 the string type 3;
  // "FTDI" gives length 10.
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(2 + 2 * length), 3};
  // Each character becomes one UTF-16 unit with a zero high byte; the cast to uint8_t first keeps
  // bytes above 0x7F from sign-extending.
  for (std::size_t i = 0; i < length; ++i) PutWord(out, static_cast<std::uint8_t>(text[i]));
  return out;
}

}  // namespace

std::vector<std::uint8_t> DeviceDescriptor(const UsbUnitSpec& unit) {
  // Length 18, descriptor type 1 (device).
  std::vector<std::uint8_t> out{18, 1};
  PutWord(out, 0x0200);               // USB 2.0
  out.insert(out.end(), {0, 0, 0, 64});  // class per interface; 64-byte control endpoint
  PutWord(out, kVendorId);
  PutWord(out, unit.productId);
  PutWord(out, unit.release);
  // The three string indexes, then a count of one configuration.
  out.insert(out.end(), {kStringManufacturer, kStringProduct, kStringSerial, 1});
  return out;
}

std::vector<std::uint8_t> ConfigurationDescriptor() {
  std::vector<std::uint8_t> out{9, 2};
  // Total length of the configuration with all its interfaces and endpoints: 9 + 2 × (9 + 2 × 7) =
  // 55.
  PutWord(out, static_cast<std::uint16_t>(9 + kInterfaces * (9 + 2 * 7)));
  out.insert(out.end(), {kInterfaces, 1, 0, 0x80, 50});  // configuration 1, bus powered, 100 mA
  for (unsigned i = 0; i < kInterfaces; ++i) {
    // Interface descriptor: number i, alternate setting 0, two endpoints, class, subclass and
    // protocol all 0xFF (vendor-specific), named by the product string.
    out.insert(out.end(), {9, 4, static_cast<std::uint8_t>(i), 0, 2, 0xFF, 0xFF, 0xFF, kStringProduct});
    for (const std::uint8_t endpoint : {BulkInEndpoint(i), BulkOutEndpoint(i)}) {
      // Endpoint descriptor: length 7, type 5, attributes 2 (bulk), then a 512-byte maximum packet
      // and an interval of 0.
      out.insert(out.end(), {7, 5, endpoint, 2});
      PutWord(out, static_cast<std::uint16_t>(kPacketSize));
      out.push_back(0);
    }
  }
  return out;
}

std::vector<std::uint8_t> SysfsDescriptors(const UsbUnitSpec& unit) {
  std::vector<std::uint8_t> out = DeviceDescriptor(unit);
  const std::vector<std::uint8_t> configuration = ConfigurationDescriptor();
  out.insert(out.end(), configuration.begin(), configuration.end());
  return out;
}

std::optional<std::vector<std::uint8_t>> StringDescriptor(const UsbUnitSpec& unit, std::uint8_t index) {
  switch (index) {
    case 0:
      return std::vector<std::uint8_t>{4, 3, 0x09, 0x04};  // US English
    case kStringManufacturer:
      return TextDescriptor("FTDI");
    case kStringProduct:
      return TextDescriptor(unit.product);
    case kStringSerial:
      return TextDescriptor(unit.serial);
    default:
      return std::nullopt;
  }
}

// Interface 0 gets IN 0x81 and OUT 0x02, interface 1 gets IN 0x83 and OUT 0x04.
std::uint8_t BulkInEndpoint(unsigned interfaceIndex) { return static_cast<std::uint8_t>(0x81 + 2 * interfaceIndex); }
std::uint8_t BulkOutEndpoint(unsigned interfaceIndex) { return static_cast<std::uint8_t>(0x02 + 2 * interfaceIndex); }

// Any address outside the four bulk endpoints, endpoint 0 included, yields empty.
std::optional<unsigned> InterfaceOfEndpoint(std::uint8_t endpoint) {
  for (unsigned i = 0; i < kInterfaces; ++i) {
    if (endpoint == BulkInEndpoint(i) || endpoint == BulkOutEndpoint(i)) return i;
  }
  return std::nullopt;
}

}  // namespace tvr::sim::ft2232h

// The FTDI chips: which are ours, their type, how their interfaces are listed.
#include "usbdriver/chip_naming.h"

#include <algorithm>
#include <array>

#include "ftd2xx.h"

namespace tvr::usbdriver {
namespace {
// Only these five product ids are accepted, and only under kFtdiVendorId.
constexpr std::array<std::uint16_t, 5> kFtdiProducts = {0x6001, 0x6010, 0x6011, 0x6014, 0x6015};
}  // namespace

// Both ids must match; an FTDI product id under any other vendor id is rejected.
bool IsFtdiChip(std::uint16_t vendorId, std::uint16_t productId) {
  return vendorId == kFtdiVendorId &&
         std::find(kFtdiProducts.begin(), kFtdiProducts.end(), productId) != kFtdiProducts.end();
}

// Compared exactly, so a release of 0x0701 is FT_DEVICE_UNKNOWN.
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

// The letter stops at 'Z': interface 1 of 2 gives "<serial>B", and interface 30 also gives
// "<serial>Z". A count of 0 or 1 leaves the serial bare.
std::string InterfaceSerial(const std::string& chipSerial, unsigned interfaceIndex, unsigned interfaceCount) {
  if (interfaceCount <= 1) return chipSerial;
  return chipSerial + static_cast<char>('A' + std::min(interfaceIndex, 25u));
}

// Same lettering with a space before it, e.g. interface 0 of 2 gives "<product> A".
std::string InterfaceDescription(const std::string& product, unsigned interfaceIndex, unsigned interfaceCount) {
  if (interfaceCount <= 1) return product;
  return product + ' ' + static_cast<char>('A' + std::min(interfaceIndex, 25u));
}

}  // namespace tvr::usbdriver

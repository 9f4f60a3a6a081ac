#pragma once
// Pure rules of the FTDI chips: which USB devices are ours, the chip type from the release number and
// how each interface is named in the device list.
#include <cstdint>
#include <string>

namespace tvr::usbdriver {

inline constexpr std::uint16_t kFtdiVendorId = 0x0403;

// FTDI's serial engines (FT232R, FT2232, FT4232H, FT232H, FT-X) under FTDI's vendor id.
bool IsFtdiChip(std::uint16_t vendorId, std::uint16_t productId);

// The device-list type of a chip from bcdDevice: 0x0700 is an FT2232H, 0x1000 an FT-X; anything else
// is of no type this library uses.
unsigned ChipTypeFromRelease(std::uint16_t release);

// Interface i of a chip with several interfaces carries the letter 'A' + i: serial "<chip serial>A",
// description "<product> A". A single-interface chip is listed under its own serial and product.
std::string InterfaceSerial(const std::string& chipSerial, unsigned interfaceIndex, unsigned interfaceCount);
std::string InterfaceDescription(const std::string& product, unsigned interfaceIndex, unsigned interfaceCount);

}  // namespace tvr::usbdriver

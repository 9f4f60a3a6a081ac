#pragma once
// How the device registry says a Kivo unit is reached, read and checked for a connection.
#include <array>

#include "RegTools.h"
#include "TvrKivoMs.h"

namespace tvr::bridge {

using RegistryText = std::array<char, TVR_REG_TEXT_LENGTH>;

struct NetUnitEntry {
  RegistryText macAddress{};  // read with the others, not used
  RegistryText ipAddress{};
  WORD port = 0;
};
// 0, the registry's status, or eMissingNetRegData when the address is not a dotted IPv4 address other
// than 0.0.0.0 (a connection without a destination would take whoever answers first for the unit) or the
// port is 0.
int ReadNetUnit(WORD device, NetUnitEntry& unit);

struct UsbUnitEntry {
  RegistryText vendorIdText{};
  RegistryText productIdText{};
  RegistryText serialNumber{};  // "*": whichever single unit is attached
  WORD vendorId = 0;
  WORD productId = 0;
};
// 0, the registry's status, or eMissingUsbRegData when an id is not 1 to 4 hexadecimal digits (with or
// without "0x") of a non-zero value or the serial number is empty.
int ReadUsbUnit(WORD device, UsbUnitEntry& unit);

}  // namespace tvr::bridge

#pragma once
// Everything the device registry says about one device, read in one opening of the file into a typed
// record: whether it is a Kivo unit, which of its modules are logged, and how the unit is reached. Each
// part keeps the status its exported query (RegTools.h) would have given, so callers report the same
// codes as those queries.
#include <array>

#include "RegTools.h"
#include "WinTypes.h"

namespace tvr::config {

using RegistryText = std::array<char, TVR_REG_TEXT_LENGTH>;

struct NetUnitData {
  int status = 0;             // GetNetInfo's
  RegistryText macAddress{};  // read with the others, not used
  RegistryText ipAddress{};
  WORD port = 0;       // UDPPort cut to 16 bits
  DWORD address = 0;   // ipAddress as a host-order address; 0 when it is not a dotted IPv4 address
};

struct UsbUnitData {
  int status = 0;  // GetUsbInfo's
  RegistryText vendorIdText{};
  RegistryText productIdText{};
  RegistryText serialNumber{};  // "*": whichever single unit is attached
  WORD vendorId = 0;            // 0 unless the text is 1 to 4 hexadecimal digits, with or without "0x"
  WORD productId = 0;
};

struct UnitRecord {
  bool remote = false;      // IsRemote reads 1
  DWORD debugModules = 0;   // DebugTheseModules, 0 when absent
  int connectionStatus = 0;  // GetConnectionType's
  ConnectionType connectionType = CONNECT_TYPE_NONE;
  RegistryText deviceType{};  // empty when absent
  NetUnitData net;
  UsbUnitData usb;

  // Bit (module mod 32) of DebugTheseModules; never for a negative module.
  bool DebugModule(int module) const noexcept;
  // 0, the registry's status, or eMissingNetRegData when the address is missing, malformed or 0.0.0.0 (a
  // connection without a destination would take whoever answers first for the unit) or the port is 0.
  int NetStatus() const noexcept;
  // 0, the registry's status, or eMissingUsbRegData when an id is missing, malformed or 0 or the serial
  // number is empty.
  int UsbStatus() const noexcept;
};

// Reads every part for the device from one opening of the registry. A missing or unreadable registry
// gives a record of a local device whose parts carry eTvrRegKeyNotOpened.
UnitRecord ReadUnitRecord(WORD device) noexcept;

}  // namespace tvr::config

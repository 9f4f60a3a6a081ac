// Reading a unit's connection data from the device registry.
#include "bridge/unit_registry.h"

#include <cstdlib>
#include <cstring>

#include "UdpLink2Ram.h"

namespace tvr::bridge {
namespace {

// Examples: "0x04B4" loses its prefix, has 4 digits and gives 0x04B4; "12345" has 5 digits, "12g"
// stops before its end and "0x" has no digits, so all three give 0. Because 0 also means failure,
// an id of 0 reads as missing.
WORD ParseUsbId(const char* text) {
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  const std::size_t digits = std::strspn(text, "0123456789abcdefABCDEF");
  if (digits == 0 || digits > 4 || text[digits] != '\0') return 0;
  return static_cast<WORD>(std::strtoul(text, nullptr, 16));
}

}  // namespace

// A negative registry status is passed on as it is; otherwise the text must convert to a non-zero
// address and the port must be non-zero.
int ReadNetUnit(WORD device, NetUnitEntry& unit) {
  if (const int status = GetNetInfo(device, unit.macAddress.data(), unit.ipAddress.data(), &unit.port); status < 0)
    return status;
  DWORD address = 0;
  CUdpLink2Ram::IP_Str2UI(unit.ipAddress.data(), &address);
  return address == 0 || unit.port == 0 ? eMissingNetRegData : 0;
}

// Both ids are parsed even when the first one fails; the result is eMissingUsbRegData if either id
// is 0 or the serial text is empty.
int ReadUsbUnit(WORD device, UsbUnitEntry& unit) {
  if (const int status =
          GetUsbInfo(device, unit.vendorIdText.data(), unit.productIdText.data(), unit.serialNumber.data());
      status < 0)
    return status;
  unit.vendorId = ParseUsbId(unit.vendorIdText.data());
  unit.productId = ParseUsbId(unit.productIdText.data());
  return unit.vendorId == 0 || unit.productId == 0 || unit.serialNumber[0] == '\0' ? eMissingUsbRegData : 0;
}

}  // namespace tvr::bridge

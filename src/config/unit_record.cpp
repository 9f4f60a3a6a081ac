// A unit's registry record, from one opening of the registry file.
#include "config/unit_record.h"

#include <cstdlib>
#include <cstring>

#include "Link2Ram_Error.h"
#include "common/dotted_quad.h"
#include "config/registry.h"

namespace tvr::config {
namespace {

// Accepts 1 to 4 hexadecimal digits after an optional 0x or 0X and nothing else, otherwise 0:
// "0x0403" gives 0x403, while "12345" (five digits), "04g3" (stops at g) and "0x" or "" (no
// digits) give 0. text must not be null.
WORD ParseUsbId(const char* text) {
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  const std::size_t digits = std::strspn(text, "0123456789abcdefABCDEF");
  if (digits == 0 || digits > 4 || text[digits] != '\0') return 0;
  return static_cast<WORD>(std::strtoul(text, nullptr, 16));
}

int ReadText(RegistryQuery& query, WORD device, const char* key, RegistryText& text) {
  return query.ReadText(device, key, static_cast<int>(text.size()), text.data());
}

// The first failure ends the reading, as in GetNetInfo and GetUsbInfo.
NetUnitData ReadNet(RegistryQuery& query, WORD device) {
  NetUnitData net;
  DWORD port = 0;
  net.status = ReadText(query, device, "MACAddress", net.macAddress);
  if (net.status == eSuccessfulCompletion) net.status = ReadText(query, device, "IPAddress", net.ipAddress);
  if (net.status == eSuccessfulCompletion) net.status = query.ReadNumber(device, "UDPPort", port);
  // On any failure a fresh record carrying only the status is returned, so text already read is
  // dropped and port and address stay 0.
  if (net.status != eSuccessfulCompletion) return NetUnitData{.status = net.status};
  net.port = static_cast<WORD>(port);
  net.address = common::ParseDottedQuad(net.ipAddress.data());
  return net;
}

UsbUnitData ReadUsb(RegistryQuery& query, WORD device) {
  UsbUnitData usb;
  usb.status = ReadText(query, device, "VendorID", usb.vendorIdText);
  if (usb.status == eSuccessfulCompletion) usb.status = ReadText(query, device, "ProductID", usb.productIdText);
  if (usb.status == eSuccessfulCompletion) usb.status = ReadText(query, device, "Serial_Number", usb.serialNumber);
  if (usb.status != eSuccessfulCompletion) return UsbUnitData{.status = usb.status};
  usb.vendorId = ParseUsbId(usb.vendorIdText.data());
  usb.productId = ParseUsbId(usb.productIdText.data());
  return usb;
}

}  // namespace

bool UnitRecord::DebugModule(int module) const noexcept {
  return module >= 0 && ((debugModules >> (static_cast<unsigned>(module) % 32u)) & 1u) != 0;
}

int UnitRecord::NetStatus() const noexcept {
  // A failed read passes its status through; a record that read fully can still be refused here
  // when its parsed values are zero.
  if (net.status < 0) return net.status;
  return net.address == 0 || net.port == 0 ? eMissingNetRegData : 0;
}

int UnitRecord::UsbStatus() const noexcept {
  if (usb.status < 0) return usb.status;
  return usb.vendorId == 0 || usb.productId == 0 || usb.serialNumber[0] == '\0' ? eMissingUsbRegData : 0;
}

UnitRecord ReadUnitRecord(WORD device) noexcept {
  // One query serves every read below, so all values come from the same file. Each read locates
  // the DEVn heading and its key afresh, and without an opened registry each read returns
  // eTvrRegKeyNotOpened.
  RegistryQuery query;
  UnitRecord record;
  DWORD remote = 0;
  record.remote = query.ReadNumber(device, "IsRemote", remote) == eSuccessfulCompletion && remote == 1;
  // Reset on failure, so an absent or unreadable mask means no modules are logged.
  if (query.ReadNumber(device, "DebugTheseModules", record.debugModules) != eSuccessfulCompletion)
    record.debugModules = 0;
  RegistryText type{};
  record.connectionStatus = ReadText(query, device, "ConnectType", type);
  if (record.connectionStatus == eSuccessfulCompletion) {
    if (std::strcmp(type.data(), "USB") == 0) {
      record.connectionType = CONNECT_TYPE_USB;
    } else if (std::strcmp(type.data(), "NET") == 0) {
      record.connectionType = CONNECT_TYPE_NET;
    } else {
      // The status records the unknown text, while connectionType stays CONNECT_TYPE_NONE.
      record.connectionStatus = eInvalidKivoConnectType;
    }
  }
  if (ReadText(query, device, "DeviceType", record.deviceType) != eSuccessfulCompletion) record.deviceType[0] = '\0';
  // The net and USB parts are both read whatever ConnectType says, each keeping its own status.
  record.net = ReadNet(query, device);
  record.usb = ReadUsb(query, device);
  return record;
}

}  // namespace tvr::config

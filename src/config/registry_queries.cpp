// The questions the library asks the registry about one device. A query that needs several values
// reads them all from one opening of the registry, so they always come from the same file.
#include <array>
#include <cstring>

#include "Link2Ram_Error.h"
#include "RegTools.h"
#include "common/bounded_text.h"
#include "config/registry.h"

using tvr::config::RegistryQuery;

namespace tvr::config {
namespace {

using RegText = std::array<char, TVR_REG_TEXT_LENGTH>;

// Copies the text into out, which is treated as a buffer of TVR_REG_TEXT_LENGTH characters, the
// same size as the RegText the text came from.
void CopyOut(char* out, const RegText& text) { tvr::common::CopyText({out, TVR_REG_TEXT_LENGTH}, text.data()); }

}  // namespace
}  // namespace tvr::config

using namespace tvr::config;

// The temporary query opens the registry for this one read, or takes the file a caller handed over
// with OpenIniFile, and closes it when the statement ends.
int GetRegVal_SZ(WORD deviceNumber, LPCSTR key, int size, char* value) {
  return RegistryQuery().ReadText(deviceNumber, key, size, value);
}

// The number lands in a local first, so *value is written only after a successful read, and a
// registry failure is returned before value is even looked at.
int GetRegVal_DWORD(WORD deviceNumber, LPCSTR key, DWORD* value) {
  RegistryQuery query;
  DWORD number = 0;
  const int status = query.ReadNumber(deviceNumber, key, number);
  if (status != eSuccessfulCompletion) return status;
  if (value == nullptr) return eTvrRegValNotRead;
  *value = number;
  return eSuccessfulCompletion;
}

// Only a value of exactly 1 counts as remote: a missing key, a failed read or a value such as 2
// all give FALSE.
BOOL IsRemoteDevice(WORD deviceNumber) {
  DWORD remote = 0;
  return GetRegVal_DWORD(deviceNumber, "IsRemote", &remote) == eSuccessfulCompletion && remote == 1 ? TRUE : FALSE;
}

// Matching is exact and case-sensitive, so "usb" or "NET " gives eInvalidKivoConnectType and *type
// keeps whatever it held.
int GetConnectionType(WORD deviceNumber, ConnectionType* type) {
  RegText text{};
  const int status = GetRegVal_SZ(deviceNumber, "ConnectType", static_cast<int>(text.size()), text.data());
  if (status != eSuccessfulCompletion) return status;
  ConnectionType found;
  if (std::strcmp(text.data(), "USB") == 0) {
    found = CONNECT_TYPE_USB;
  } else if (std::strcmp(text.data(), "NET") == 0) {
    found = CONNECT_TYPE_NET;
  } else {
    return eInvalidKivoConnectType;
  }
  if (type == nullptr) return eTvrRegValNotRead;
  *type = found;
  return eSuccessfulCompletion;
}

int GetDeviceTypeReg(WORD deviceNumber, char* deviceType) {
  RegistryQuery query;
  if (deviceType == nullptr) return eTvrRegValNotRead;
  // Emptied first, so any failure below leaves an empty string rather than earlier contents.
  deviceType[0] = '\0';
  RegText text{};
  const int status = query.ReadText(deviceNumber, "DeviceType", static_cast<int>(text.size()), text.data());
  if (status != eSuccessfulCompletion) return status;
  CopyOut(deviceType, text);
  return eSuccessfulCompletion;
}

int GetNetInfo(WORD deviceNumber, char* macAddress, char* ipAddress, WORD* udpPort) {
  RegistryQuery query;
  RegText mac{};
  RegText ip{};
  DWORD port = 0;
  // Reads stop at the first failure, in the order MAC, IP, port, and that status is returned; the
  // outputs are written only when all three reads succeeded, so a caller never gets a partial set.
  int status = query.ReadText(deviceNumber, "MACAddress", static_cast<int>(mac.size()), mac.data());
  if (status == eSuccessfulCompletion) {
    status = query.ReadText(deviceNumber, "IPAddress", static_cast<int>(ip.size()), ip.data());
  }
  if (status == eSuccessfulCompletion) status = query.ReadNumber(deviceNumber, "UDPPort", port);
  if (status != eSuccessfulCompletion) return status;
  if (macAddress == nullptr || ipAddress == nullptr || udpPort == nullptr) return eTvrRegValNotRead;
  CopyOut(macAddress, mac);
  CopyOut(ipAddress, ip);
  *udpPort = static_cast<WORD>(port);  // the unit's port is 16 bits: a larger number wraps
  return eSuccessfulCompletion;
}

int GetUsbInfo(WORD deviceNumber, char* vendorId, char* productId, char* serialNumber) {
  RegistryQuery query;
  RegText vendor{};
  RegText product{};
  RegText serial{};
  // Vendor, product and serial are read in that order from one opening, and nothing is copied out
  // unless all three were read.
  int status = query.ReadText(deviceNumber, "VendorID", static_cast<int>(vendor.size()), vendor.data());
  if (status == eSuccessfulCompletion) {
    status = query.ReadText(deviceNumber, "ProductID", static_cast<int>(product.size()), product.data());
  }
  if (status == eSuccessfulCompletion) {
    status = query.ReadText(deviceNumber, "Serial_Number", static_cast<int>(serial.size()), serial.data());
  }
  if (status != eSuccessfulCompletion) return status;
  if (vendorId == nullptr || productId == nullptr || serialNumber == nullptr) return eTvrRegValNotRead;
  CopyOut(vendorId, vendor);
  CopyOut(productId, product);
  CopyOut(serialNumber, serial);
  return eSuccessfulCompletion;
}

// Any nonzero mask counts as enabled; a missing key or a failed read gives FALSE.
BOOL IsDebugDeviceEnabled(WORD deviceNumber) {
  DWORD modules = 0;
  return GetRegVal_DWORD(deviceNumber, "DebugTheseModules", &modules) == eSuccessfulCompletion && modules != 0
             ? TRUE
             : FALSE;
}

BOOL IsDebugModuleEnabled(WORD deviceNumber, int moduleNumber) {
  DWORD modules = 0;
  if (GetRegVal_DWORD(deviceNumber, "DebugTheseModules", &modules) != eSuccessfulCompletion) return FALSE;
  if (moduleNumber < 0) return FALSE;
  // Bit positions wrap at 32: module 3 and module 35 both test bit 3, so with a mask of 0x8 both
  // give TRUE.
  return (modules >> (static_cast<unsigned>(moduleNumber) % 32u)) & 1u ? TRUE : FALSE;
}

int GetSharedUsbInfo(WORD, char*, WORD*) { return eSuccessfulCompletion; }

int SetSharedUsbInfo(WORD, LPCSTR, WORD) { return eSuccessfulCompletion; }

int SetRegVal_SZ(WORD, LPCSTR, LPCSTR) { return eSuccessfulCompletion; }

int SetRegVal_DWORD(WORD, LPCSTR, DWORD) { return eSuccessfulCompletion; }

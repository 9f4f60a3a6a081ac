#ifndef TVR_REGTOOLS_H
#define TVR_REGTOOLS_H

// The device registry: for each device number, whether the device is a remote Kivo unit and how to
// reach it. It is the read-only INI file "/etc/TavrinDevices.ini", one heading "DEV<n>" per device,
// written by TvrConfig or by hand:
//
//   [DEV0]                      [DEV1]
//   IsRemote=1                  IsRemote=1
//   ConnectType=NET             ConnectType=USB
//   DeviceType=<unit type>      VendorID=0403
//   IPAddress=192.0.2.10        ProductID=6010
//   UDPPort=5459                Serial_Number=<serial>
//   MACAddress=<mac>            DebugTheseModules=5
//
// Headings and keys match without regard to case; values are trimmed. A device without a heading is
// local. When the environment variable TAVRIN_DEVICES_INI is set and not empty, the file it names is
// read instead of "/etc/TavrinDevices.ini" (for tests, the demo, and users without root).
//
// Every query opens the file, reads one value and closes it again: edits are seen by the next query.
// Queries may be made from any number of threads at once: each parses the file into a handle of its
// own. Only a regular file (or a link to one) is read: a FIFO, device or directory under the name counts
// as a missing registry, without waiting for a writer. Results are 0 or a status code of Link2Ram_Error.h:
// eTvrRegKeyNotOpened (no readable registry), eTvrRegKeyNotFound (no such heading or key),
// eTvrRegValNotRead (the value is not of the asked kind, or an out pointer is null),
// eInvalidKivoConnectType. Out values are left untouched on failure.
#include "TvrExport.h"
#include "WinTypes.h"

typedef enum { CONNECT_TYPE_NONE = 0, CONNECT_TYPE_NET = 1, CONNECT_TYPE_USB = 2 } ConnectionType;

// Size of every text the registry hands out: a value is cut to 254 characters.
#define TVR_REG_TEXT_LENGTH 255

TVR_BEGIN_C
// The value of key under the device's heading, trimmed, at most size - 1 characters.
TVR_API int GetRegVal_SZ(WORD deviceNumber, LPCSTR key, int size, char* value);
// The value as a decimal number from -2147483648 to 4294967295, stored as 32-bit unsigned (-1 and
// 4294967295 both give 0xFFFFFFFF); an empty value or one outside that range is eTvrRegValNotRead.
TVR_API int GetRegVal_DWORD(WORD deviceNumber, LPCSTR key, DWORD* value);
// 1 only when IsRemote reads 1.
TVR_API BOOL IsRemoteDevice(WORD deviceNumber);
// ConnectType "NET" or "USB", exactly (case matters).
TVR_API int GetConnectionType(WORD deviceNumber, ConnectionType* type);
// deviceType holds TVR_REG_TEXT_LENGTH characters; it is emptied first.
TVR_API int GetDeviceTypeReg(WORD deviceNumber, char* deviceType);
// Texts of TVR_REG_TEXT_LENGTH characters each; the port is UDPPort cut to 16 bits (70000 gives 4464).
TVR_API int GetNetInfo(WORD deviceNumber, char* macAddress, char* ipAddress, WORD* udpPort);
// Texts of TVR_REG_TEXT_LENGTH characters each; VendorID and ProductID are hexadecimal texts.
TVR_API int GetUsbInfo(WORD deviceNumber, char* vendorId, char* productId, char* serialNumber);
// 1 when DebugTheseModules reads non-zero.
TVR_API BOOL IsDebugDeviceEnabled(WORD deviceNumber);
// 1 when bit (moduleNumber mod 32) of DebugTheseModules is set; 0 for a negative module.
TVR_API BOOL IsDebugModuleEnabled(WORD deviceNumber, int moduleNumber);
// The registry is read-only here: these do nothing and answer 0.
TVR_API int GetSharedUsbInfo(WORD deviceNumber, char* text, WORD* port);
TVR_API int SetSharedUsbInfo(WORD deviceNumber, LPCSTR text, WORD port);
TVR_API int SetRegVal_SZ(WORD deviceNumber, LPCSTR key, LPCSTR value);
TVR_API int SetRegVal_DWORD(WORD deviceNumber, LPCSTR key, DWORD value);
// Opens name as the registry for the next query (made by any thread), which uses it and closes it.
// 1 when opened.
TVR_API BOOL OpenIniFile(LPCSTR name);
TVR_API void CloseIniFile(void);
TVR_END_C

#endif

#ifndef TVR_FTD2XX_H
#define TVR_FTD2XX_H

// The USB chip driver calls the library is built on: the device list, open and close, reset, purge,
// time-outs, latency timer, block transfers and port cycling of FTDI USB serial engines (the FT2232H of
// a Kivo unit: interfaces A and B; the FT-X power interface of some units). Written for this library,
// over libusb-1.0/libftdi1 or a simulated chip; the names are the ones the procedural USB layer calls.
// They are the library's own internals: applications use the USB device layer (Bulkwire.h).
#include "WinTypes.h"

typedef PVOID FT_HANDLE;
typedef ULONG FT_STATUS;
typedef ULONG FT_DEVICE;

// Status values, in the driver's order.
enum {
  FT_OK = 0,
  FT_INVALID_HANDLE = 1,
  FT_DEVICE_NOT_FOUND = 2,
  FT_DEVICE_NOT_OPENED = 3,
  FT_IO_ERROR = 4,
  FT_INSUFFICIENT_RESOURCES = 5,
  FT_INVALID_PARAMETER = 6,
  FT_INVALID_BAUD_RATE = 7,
  FT_DEVICE_NOT_OPENED_FOR_ERASE = 8,
  FT_DEVICE_NOT_OPENED_FOR_WRITE = 9,
  FT_FAILED_TO_WRITE_DEVICE = 10,
  FT_EEPROM_READ_FAILED = 11,
  FT_EEPROM_WRITE_FAILED = 12,
  FT_EEPROM_ERASE_FAILED = 13,
  FT_EEPROM_NOT_PRESENT = 14,
  FT_EEPROM_NOT_PROGRAMMED = 15,
  FT_INVALID_ARGS = 16,
  FT_NOT_SUPPORTED = 17,
  FT_OTHER_ERROR = 18,
  FT_DEVICE_LIST_NOT_READY = 19
};

// FT_OpenEx: what its first argument names.
#define FT_OPEN_BY_SERIAL_NUMBER 1
#define FT_OPEN_BY_DESCRIPTION 2

// FT_Purge mask.
#define FT_PURGE_RX 1
#define FT_PURGE_TX 2

// Flags of a device-list entry.
#define FT_FLAGS_OPENED 1
#define FT_FLAGS_HISPEED 2

// Chip types, from the USB device release number (bcdDevice).
enum {
  FT_DEVICE_UNKNOWN = 3,
  FT_DEVICE_2232H = 6,   // 0x0700: one entry per interface, A and B
  FT_DEVICE_X_SERIES = 9 // 0x1000
};

// FT_SetTimeouts: a time-out of this many milliseconds waits without limit.
#define FT_WAIT_WITHOUT_LIMIT 0xFFFFFFFFu

#define FT_SERIAL_NUMBER_LENGTH 16
#define FT_DESCRIPTION_LENGTH 64

// One interface of the device list. SerialNumber and Description are terminated texts, cut to fit.
typedef struct {
  ULONG Flags;
  ULONG Type;
  ULONG ID;  // vendor id << 16 | product id
  DWORD LocId;
  char SerialNumber[FT_SERIAL_NUMBER_LENGTH];
  char Description[FT_DESCRIPTION_LENGTH];
  FT_HANDLE ftHandle;  // our handle when this process has the interface open, else null
} FT_DEVICE_LIST_INFO_NODE;

#ifdef __cplusplus
extern "C" {
#endif

// Takes a fresh list of the attached interfaces; *lpdwNumDevs receives their number.
FT_STATUS FT_CreateDeviceInfoList(LPDWORD lpdwNumDevs);
// Copies the list of the last FT_CreateDeviceInfoList into pDest, at most *lpdwNumDevs entries (in: the
// room of pDest; out: the entries copied).
FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* pDest, LPDWORD lpdwNumDevs);
// One entry of that list. Serial buffer: 16 bytes; description buffer: 64 bytes. Any out pointer may be
// null.
FT_STATUS FT_GetDeviceInfoDetail(DWORD dwIndex, LPDWORD lpdwFlags, LPDWORD lpdwType, LPDWORD lpdwID,
                                 LPDWORD lpdwLocId, LPVOID lpSerialNumber, LPVOID lpDescription,
                                 FT_HANDLE* pftHandle);

// Opens the interface at that index of the current list.
FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* pHandle);
// Opens the interface whose whole serial number (FT_OPEN_BY_SERIAL_NUMBER) or description
// (FT_OPEN_BY_DESCRIPTION) is the text pArg; FT_DEVICE_NOT_FOUND when none is.
FT_STATUS FT_OpenEx(PVOID pArg, DWORD dwFlags, FT_HANDLE* pHandle);
FT_STATUS FT_Close(FT_HANDLE ftHandle);

FT_STATUS FT_ResetDevice(FT_HANDLE ftHandle);
FT_STATUS FT_Purge(FT_HANDLE ftHandle, ULONG dwMask);
FT_STATUS FT_SetTimeouts(FT_HANDLE ftHandle, ULONG dwReadTimeout, ULONG dwWriteTimeout);
// How long the chip holds a short IN packet back (1..255 ms).
FT_STATUS FT_SetLatencyTimer(FT_HANDLE ftHandle, UCHAR ucLatency);
// Identity of an open interface: type, vendor << 16 | product, serial (16 bytes) and description
// (64 bytes); any pointer may be null, the last argument is ignored.
FT_STATUS FT_GetDeviceInfo(FT_HANDLE ftHandle, FT_DEVICE* lpftDevice, LPDWORD lpdwID, char* SerialNumber,
                           char* Description, LPVOID Dummy);

// Block transfers. FT_Write answers FT_OK with the bytes accepted (fewer on a write time-out). FT_Read
// waits until dwBytesToRead data bytes have arrived or the read time-out has run out, and answers FT_OK
// with what it has; bytes beyond the request stay for the next read.
FT_STATUS FT_Write(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToWrite, LPDWORD lpBytesWritten);
FT_STATUS FT_Read(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToRead, LPDWORD lpBytesReturned);

// The chip drops off the bus and enumerates again; the handle is then spent (close it).
FT_STATUS FT_CyclePort(FT_HANDLE ftHandle);

#ifdef __cplusplus
}
#endif

#endif

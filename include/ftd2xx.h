#ifndef TVR_FTD2XX_H
#define TVR_FTD2XX_H

/** @file ftd2xx.h
 * The USB chip driver calls the library is built on: the device list, open and close, reset, purge,
 * time-outs, latency timer, block transfers and port cycling of FTDI USB serial engines (the FT2232H of
 * a Kivo unit: interfaces A and B; the FT-X power interface of some units). Written for this library,
 * over libusb-1.0/libftdi1 or a simulated chip; the names are the ones the procedural USB layer calls.
 * They are the library's own internals, not exported: applications use the USB device layer
 * (Bulkwire.h). Every call answers an FT_STATUS, FT_OK for success; a call that runs out of memory
 * answers FT_INSUFFICIENT_RESOURCES and any other internal failure FT_OTHER_ERROR. Any thread may call
 * them; calls on one handle are serialised inside the driver.
 */
#include "WinTypes.h"

/** Handle of an open interface; null for none. */
typedef PVOID FT_HANDLE;
/** Result of a driver call: FT_OK or one of the failure statuses. */
typedef ULONG FT_STATUS;
/** Chip type of an interface (FT_DEVICE_2232H, FT_DEVICE_X_SERIES, ...). */
typedef ULONG FT_DEVICE;

/** Status values, in the driver's order. */
enum {
  FT_OK = 0,  ///< Success.
  FT_INVALID_HANDLE = 1,  ///< The handle is not an open interface.
  FT_DEVICE_NOT_FOUND = 2,  ///< No such interface.
  FT_DEVICE_NOT_OPENED = 3,  ///< The interface could not be opened.
  FT_IO_ERROR = 4,  ///< A transfer failed, or the interface is gone.
  FT_INSUFFICIENT_RESOURCES = 5,  ///< Out of memory or other resources.
  FT_INVALID_PARAMETER = 6,  ///< An argument is not valid.
  FT_INVALID_BAUD_RATE = 7,  ///< Not used here.
  FT_DEVICE_NOT_OPENED_FOR_ERASE = 8,  ///< Not used here.
  FT_DEVICE_NOT_OPENED_FOR_WRITE = 9,  ///< Not used here.
  FT_FAILED_TO_WRITE_DEVICE = 10,  ///< Not used here.
  FT_EEPROM_READ_FAILED = 11,  ///< Not used here.
  FT_EEPROM_WRITE_FAILED = 12,  ///< Not used here.
  FT_EEPROM_ERASE_FAILED = 13,  ///< Not used here.
  FT_EEPROM_NOT_PRESENT = 14,  ///< Not used here.
  FT_EEPROM_NOT_PROGRAMMED = 15,  ///< Not used here.
  FT_INVALID_ARGS = 16,  ///< The arguments do not fit together.
  FT_NOT_SUPPORTED = 17,  ///< Not supported by the chip.
  FT_OTHER_ERROR = 18,  ///< Any other failure.
  FT_DEVICE_LIST_NOT_READY = 19  ///< The device list is not ready.
};

/** FT_OpenEx: its first argument is the interface's whole serial number. */
#define FT_OPEN_BY_SERIAL_NUMBER 1
/** FT_OpenEx: its first argument is the interface's whole description. */
#define FT_OPEN_BY_DESCRIPTION 2

/** FT_Purge mask: discard received data not yet read. */
#define FT_PURGE_RX 1
/** FT_Purge mask: discard data not yet sent. */
#define FT_PURGE_TX 2

/** Flag of a device-list entry: the interface is open. */
#define FT_FLAGS_OPENED 1
/** Flag of a device-list entry: the chip runs at high speed. */
#define FT_FLAGS_HISPEED 2

/** Chip types, from the USB device release number (bcdDevice). */
enum {
  FT_DEVICE_UNKNOWN = 3,  ///< Any other chip.
  FT_DEVICE_2232H = 6,   ///< 0x0700: one entry per interface, A and B.
  FT_DEVICE_X_SERIES = 9 ///< 0x1000: an FT-X chip, a unit's power interface.
};

/** FT_SetTimeouts: a time-out of this many milliseconds waits without limit. */
#define FT_WAIT_WITHOUT_LIMIT 0xFFFFFFFFu

/** Room of an interface's serial number, terminator included. */
#define FT_SERIAL_NUMBER_LENGTH 16
/** Room of an interface's description, terminator included. */
#define FT_DESCRIPTION_LENGTH 64

/** One interface of the device list. SerialNumber and Description are terminated texts, cut to fit. */
typedef struct {
  ULONG Flags;  ///< FT_FLAGS_OPENED, FT_FLAGS_HISPEED.
  ULONG Type;   ///< Chip type: FT_DEVICE_2232H, FT_DEVICE_X_SERIES or FT_DEVICE_UNKNOWN.
  ULONG ID;  ///< vendor id << 16 | product id
  DWORD LocId;  ///< Where the chip sits on the bus.
  char SerialNumber[FT_SERIAL_NUMBER_LENGTH];  ///< The chip's serial followed by the interface letter.
  char Description[FT_DESCRIPTION_LENGTH];  ///< The chip's product text, a blank and the interface letter.
  FT_HANDLE ftHandle;  ///< our handle when this process has the interface open, else null
} FT_DEVICE_LIST_INFO_NODE;

#ifdef __cplusplus
extern "C" {
#endif

/** Takes a fresh list of the attached interfaces.
 * @param[out] lpdwNumDevs Receives their number; null is allowed.
 * @retval FT_OK Listed.
 * @retval FT_IO_ERROR The bus could not be listed.
 * @retval FT_INSUFFICIENT_RESOURCES Out of memory.
 * @retval FT_OTHER_ERROR Any other failure of the listing.
 * @par On failure
 * The list is emptied; lpdwNumDevs is left untouched.
 * @par Threads
 * Any thread; the list is shared by the process.
 */
FT_STATUS FT_CreateDeviceInfoList(LPDWORD lpdwNumDevs);
/** Copies the list of the last FT_CreateDeviceInfoList.
 * @param[out] pDest Receives the entries.
 * @param[in,out] lpdwNumDevs In: the room of pDest in entries; out: the entries copied.
 * @retval FT_OK Copied.
 * @retval FT_INVALID_PARAMETER A null argument.
 * @par On failure
 * Nothing is written.
 * @par Threads
 * Any thread.
 */
FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* pDest, LPDWORD lpdwNumDevs);
/** One entry of the list of the last FT_CreateDeviceInfoList. Any out pointer may be null.
 * @param[in] dwIndex Index in the list.
 * @param[out] lpdwFlags Receives the entry's flags.
 * @param[out] lpdwType Receives its chip type.
 * @param[out] lpdwID Receives vendor id << 16 | product id.
 * @param[out] lpdwLocId Receives its bus location.
 * @param[out] lpSerialNumber Receives its serial number; 16 bytes.
 * @param[out] lpDescription Receives its description; 64 bytes.
 * @param[out] pftHandle Receives the handle when this process has it open, else null.
 * @retval FT_OK Given.
 * @retval FT_DEVICE_NOT_FOUND The index is beyond the list.
 * @par On failure
 * Nothing is written.
 * @par Threads
 * Any thread.
 */
FT_STATUS FT_GetDeviceInfoDetail(DWORD dwIndex, LPDWORD lpdwFlags, LPDWORD lpdwType, LPDWORD lpdwID,
                                 LPDWORD lpdwLocId, LPVOID lpSerialNumber, LPVOID lpDescription,
                                 FT_HANDLE* pftHandle);

/** Opens the interface at an index of the current list.
 * @param[in] deviceNumber Index in the list of the last FT_CreateDeviceInfoList.
 * @param[out] pHandle Receives the handle.
 * @retval FT_OK Opened.
 * @retval FT_INVALID_PARAMETER A null pHandle or a negative index.
 * @retval FT_DEVICE_NOT_FOUND No such index, or the interface has gone.
 * @retval FT_DEVICE_NOT_OPENED The interface is in use or cannot be claimed.
 * @par On failure
 * pHandle is left untouched.
 * @par Threads
 * Any thread.
 */
FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* pHandle);
/** Opens the interface whose whole serial number or description is a text.
 * @param[in] pArg The text.
 * @param[in] dwFlags FT_OPEN_BY_SERIAL_NUMBER or FT_OPEN_BY_DESCRIPTION.
 * @param[out] pHandle Receives the handle.
 * @retval FT_OK Opened.
 * @retval FT_INVALID_PARAMETER A null argument or another flag.
 * @retval FT_DEVICE_NOT_FOUND No interface has that text.
 * @retval FT_DEVICE_NOT_OPENED The interface is in use or cannot be claimed.
 * @par On failure
 * pHandle receives null (when it is not null itself).
 * @par Threads
 * Any thread.
 */
FT_STATUS FT_OpenEx(PVOID pArg, DWORD dwFlags, FT_HANDLE* pHandle);
/** Releases an interface; the handle is no longer valid.
 * @param[in] ftHandle The handle.
 * @retval FT_OK Closed.
 * @retval FT_INVALID_HANDLE Not an open interface.
 * @par On failure
 * Nothing changes.
 * @par Threads
 * Any thread; transfers under way on the handle finish first.
 */
FT_STATUS FT_Close(FT_HANDLE ftHandle);

/** Resets the interface.
 * @param[in] ftHandle The handle.
 * @retval FT_OK Reset.
 * @retval FT_INVALID_HANDLE Not an open interface.
 * @retval FT_IO_ERROR The chip did not take it, or it has gone (FT_DEVICE_NOT_FOUND, FT_DEVICE_NOT_OPENED
 *         when the chip's link reports so).
 * @par On failure
 * The interface stays open.
 * @par Threads
 * Any thread.
 */
FT_STATUS FT_ResetDevice(FT_HANDLE ftHandle);
/** Discards pending data.
 * @param[in] ftHandle The handle.
 * @param[in] dwMask FT_PURGE_RX, FT_PURGE_TX or both.
 * @retval FT_OK Purged.
 * @retval FT_INVALID_HANDLE Not an open interface.
 * @retval FT_INVALID_PARAMETER Other bits in the mask.
 * @retval FT_IO_ERROR The chip did not take it, or it has gone (FT_DEVICE_NOT_FOUND, FT_DEVICE_NOT_OPENED
 *         when the chip's link reports so).
 * @par On failure
 * The interface stays open.
 * @par Threads
 * Any thread.
 */
FT_STATUS FT_Purge(FT_HANDLE ftHandle, ULONG dwMask);
/** Sets how long later reads and writes wait; FT_WAIT_WITHOUT_LIMIT waits without limit.
 * @param[in] ftHandle The handle.
 * @param[in] dwReadTimeout Read time-out in milliseconds.
 * @param[in] dwWriteTimeout Write time-out in milliseconds.
 * @retval FT_OK Set.
 * @retval FT_INVALID_HANDLE Not an open interface.
 * @par On failure
 * The time-outs stay as they were.
 * @par Threads
 * Any thread.
 */
FT_STATUS FT_SetTimeouts(FT_HANDLE ftHandle, ULONG dwReadTimeout, ULONG dwWriteTimeout);
/** Sets how long the chip holds a short IN packet back.
 * @param[in] ftHandle The handle.
 * @param[in] ucLatency Milliseconds, 1..255.
 * @retval FT_OK Set.
 * @retval FT_INVALID_PARAMETER A latency of 0.
 * @retval FT_INVALID_HANDLE Not an open interface.
 * @retval FT_IO_ERROR The chip did not take it, or it has gone (FT_DEVICE_NOT_FOUND, FT_DEVICE_NOT_OPENED
 *         when the chip's link reports so).
 * @par On failure
 * The latency stays as it was.
 * @par Threads
 * Any thread.
 */
FT_STATUS FT_SetLatencyTimer(FT_HANDLE ftHandle, UCHAR ucLatency);
/** Identity of an open interface. Any out pointer may be null.
 * @param[in] ftHandle The handle.
 * @param[out] lpftDevice Receives the chip type.
 * @param[out] lpdwID Receives vendor id << 16 | product id.
 * @param[out] SerialNumber Receives the interface's serial number; 16 bytes.
 * @param[out] Description Receives its description; 64 bytes.
 * @param[in] Dummy Ignored.
 * @retval FT_OK Given.
 * @retval FT_INVALID_HANDLE Not an open interface.
 * @par On failure
 * Nothing is written.
 * @par Threads
 * Any thread.
 */
FT_STATUS FT_GetDeviceInfo(FT_HANDLE ftHandle, FT_DEVICE* lpftDevice, LPDWORD lpdwID, char* SerialNumber,
                           char* Description, LPVOID Dummy);

/** Sends a block of bytes.
 * @param[in] ftHandle The handle.
 * @param[in] lpBuffer The bytes.
 * @param[in] dwBytesToWrite Their number.
 * @param[out] lpBytesWritten Receives the bytes accepted: fewer than asked when the write time-out ran out.
 * @retval FT_OK Sent, or partly sent at the time-out.
 * @retval FT_INVALID_PARAMETER A null lpBytesWritten, or a null buffer with bytes to send.
 * @retval FT_INVALID_HANDLE Not an open interface.
 * @retval FT_IO_ERROR The transfer failed, or the interface has gone.
 * @par On failure
 * lpBytesWritten holds what went out before the failure.
 * @par Threads
 * Any thread; writes on one handle are serialised.
 */
FT_STATUS FT_Write(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToWrite, LPDWORD lpBytesWritten);
/** Receives data bytes: waits until dwBytesToRead have arrived or the read time-out has run out, and
 * answers FT_OK with what it has; bytes beyond the request stay for the next read.
 * @param[in] ftHandle The handle.
 * @param[out] lpBuffer Receives the bytes.
 * @param[in] dwBytesToRead The number wanted.
 * @param[out] lpBytesReturned Receives the number received (fewer at a time-out).
 * @retval FT_OK Received, or the time-out ran out.
 * @retval FT_INVALID_PARAMETER A null lpBytesReturned, or a null buffer with bytes to read.
 * @retval FT_INVALID_HANDLE Not an open interface.
 * @retval FT_IO_ERROR The transfer failed, or the interface has gone.
 * @par On failure
 * lpBytesReturned holds the bytes received before the failure.
 * @par Threads
 * Any thread; reads on one handle are serialised.
 */
FT_STATUS FT_Read(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToRead, LPDWORD lpBytesReturned);

/** Makes the chip drop off the bus and enumerate again; the handle is then spent (close it).
 * @param[in] ftHandle The handle.
 * @retval FT_OK Cycled.
 * @retval FT_INVALID_HANDLE Not an open interface.
 * @retval FT_IO_ERROR The chip did not take it, or it has gone (FT_DEVICE_NOT_FOUND, FT_DEVICE_NOT_OPENED
 *         when the chip's link reports so).
 * @par On failure
 * The handle stays open.
 * @par Threads
 * Any thread.
 */
FT_STATUS FT_CyclePort(FT_HANDLE ftHandle);

#ifdef __cplusplus
}
#endif

#endif

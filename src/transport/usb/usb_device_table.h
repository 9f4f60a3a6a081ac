#pragma once
// The USB device layer (UsbVk table), its process-wide state: the table of open interfaces, the names
// of the USB chip driver's (FT_*) status codes, and the helpers its operations share. Entries are taken
// and given back, and the names written, under TableMutex(); transfers on other threads look their
// entry up at any time, so its fields are read and written atomically.
#include <mutex>

#include "Bulkwire.h"
#include "ftd2xx.h"

namespace tvr::transport::usb {

// One entry of the interface table.
struct t_DEVINFO_FTD2xx_USBVK {
  int allocated;       // 1 while the entry belongs to an open (or opening) interface
  FT_HANDLE ftHandle;  // the USB chip driver's handle; null when none is open in this entry
};

extern t_DEVINFO_FTD2xx_USBVK usbVkDev[USBVK_MAX_INTERFACES];
extern int usbvk_instance_inited;
extern char FT_STATUS_TEXT[USBVK_FT_STATUS_TEXTS][USBVK_FT_STATUS_TEXT_LENGTH];

std::mutex& TableMutex();
// Stores into an entry that other threads may be looking up.
void SetEntryHandle(TVR_USB_HANDLE handle, FT_HANDLE ftHandle);
void SetEntryAllocated(TVR_USB_HANDLE handle, int allocated);

// -3200 - min(s, 20).
int MapFtStatus(FT_STATUS status);
// The chip driver status's name, copied into scratch; for a status beyond the table, a text naming its number.
const char* FtStatusName(FT_STATUS status, char* scratch, unsigned int scratchLength);
const char* FtStatusNameLocked(FT_STATUS status, char* scratch, unsigned int scratchLength);  // TableMutex held
bool FtInterfaceLogOn();
// The chip driver handle of an allocated entry; null for a handle out of range or a free entry.
FT_HANDLE AllocatedHandle(TVR_USB_HANDLE handle, bool* allocated);

// What has arrived, without waiting for a count (see usbdriver/waiting_input.h); at most 512 bytes.
int ReadWaiting_UsbVk(TVR_USB_HANDLE handle, BYTE* pBuffer, unsigned int maxCharsToRead, unsigned int waitMillisec,
                      unsigned int* pNumCharsRead);

}  // namespace tvr::transport::usb

// Opening and releasing an interface of a unit, and its time-outs.
#include <cinttypes>
#include <cstring>

#include "KivoTiming.h"
#include "Link2Ram_Error.h"
#include "common/bounded_text.h"
#include "transport/usb/usb_device_table.h"

using namespace tvr::transport::usb;

namespace tvr::transport::usb {
namespace {

constexpr std::size_t kDescriptionTypeLength = 16;  // the type string padded with blanks, then the letter
// The data interface A gets 1 ms read and write time-outs. Interface B waits without limit.
constexpr DWORD kDataChannelTimeoutMs = 1;

// Both with TableMutex held.
void ClearTableOnFirstUse() {
  // This runs once per process. Every entry starts free and without a handle before the first one
  // is taken.
  if (usbvk_instance_inited != 0) return;
  usbvk_instance_inited = 1;
  for (int i = 0; i < USBVK_MAX_INTERFACES; ++i) {
    SetEntryHandle(i, nullptr);
    SetEntryAllocated(i, 0);
  }
}

// The entry is marked allocated before it has a handle, so two concurrent Init_UsbVk calls cannot
// take the same one. Until the handle is stored, AllocatedHandle returns null for it. A full table
// gives -1.
int TakeFreeEntry() {
  for (int i = 0; i < USBVK_MAX_INTERFACES; ++i) {
    if (usbVkDev[i].allocated == 0) {
      SetEntryAllocated(i, 1);
      return i;
    }
  }
  return -1;
}

// Opens the interface: by description for "*", else by serial number.
FT_STATUS OpenInterface(const char* pDeviceTypeString, const char* pSerialNum, char letter, FT_HANDLE* pFtHandle) {
  // Any letter other than upper-case A or B is refused. Init_UsbVk then releases the entry and
  // maps the status.
  if (letter != 'A' && letter != 'B') return FT_INVALID_ARGS;
  char name[FT_DESCRIPTION_LENGTH + 256] = {};
  if (std::strcmp(pSerialNum, "*") == 0) {
    char type[kDescriptionTypeLength + 1];
    // For example, type "ABC" with letter 'B' opens "ABC" followed by 13 blanks and then 'B'. A
    // longer type is cut to 16 characters.
    std::memset(type, ' ', kDescriptionTypeLength);
    type[kDescriptionTypeLength] = '\0';
    const std::size_t length = tvr::common::BoundedLength(pDeviceTypeString, kDescriptionTypeLength);
    if (length > 0) std::memcpy(type, pDeviceTypeString, length);
    tvr::common::FormatText(name, "%s%c", type, letter);
    return FT_OpenEx(name, FT_OPEN_BY_DESCRIPTION, pFtHandle);
  }
  // The serial is cut to 255 characters and followed by the letter, so "1234" with 'B' opens
  // "1234B".
  tvr::common::FormatText(name, "%.255s%c", pSerialNum, letter);
  return FT_OpenEx(name, FT_OPEN_BY_SERIAL_NUMBER, pFtHandle);
}

}  // namespace
}  // namespace tvr::transport::usb


extern "C" int Init_UsbVk(const char* pDeviceTypeString, const char* pSerialNum, char dataOrIntFlag,
                          unsigned int maxDevIdLen, char* pDeviceIdString, TVR_USB_HANDLE* pEUHandle,
                          unsigned int maxAltSerNumsStringLen, char* pAltSerNumsString) {
  // This check comes before any entry is taken, so nothing needs releasing.
  if (pEUHandle == nullptr) return MapFtStatus(FT_INVALID_PARAMETER);
  if (pDeviceTypeString == nullptr) pDeviceTypeString = "";
  if (pSerialNum == nullptr) pSerialNum = "";
  Init_Error_Text();
  int handle = -1;
  {
    // The lock is held only while an entry is taken. The driver calls that follow run unlocked.
    std::lock_guard lock(TableMutex());
    ClearTableOnFirstUse();
    handle = TakeFreeEntry();
  }
  if (handle < 0) return eDeviceTooMany;
  if (FtInterfaceLogOn()) DisplayDevInfo();

  FT_HANDLE ftHandle = nullptr;
  const FT_STATUS opened = OpenInterface(pDeviceTypeString, pSerialNum, dataOrIntFlag, &ftHandle);
  if (opened != FT_OK) {
    if (FtInterfaceLogOn())
      TimeStampFPrint("FT_OpenEx failed to open the interface, with status = %d\n", static_cast<int>(opened));
    // Only a not-found failure fills the caller's list of attached serials, so they can see what
    // was there.
    if (opened == FT_DEVICE_NOT_FOUND) GetDevSerNums(maxAltSerNumsStringLen, pAltSerNumsString);
    // No handle is stored yet, so this frees the entry without a close.
    Release_UsbVk(handle);
    return MapFtStatus(opened);
  }
  // From here on, Release_UsbVk closes the interface, as in the reset failure below.
  SetEntryHandle(handle, ftHandle);
  const FT_STATUS reset = FT_ResetDevice(ftHandle);
  if (reset != FT_OK) {
    if (FtInterfaceLogOn()) TimeStampFPrint("Interface failed to reset, with status = %d\n", static_cast<int>(reset));
    Release_UsbVk(handle);
    return MapFtStatus(reset);
  }
  const FT_STATUS purged = FT_Purge(ftHandle, FT_PURGE_RX | FT_PURGE_TX);
  // A purge failure is only logged and the open goes on.
  if (purged != FT_OK && FtInterfaceLogOn())
    TimeStampFPrint("Interface failed to purge its buffers, with status = %d\n", static_cast<int>(purged));

  FT_DEVICE type = 0;
  DWORD id = 0;
  char serial[256] = {};
  char description[FT_DESCRIPTION_LENGTH] = {};
  const FT_STATUS queried = FT_GetDeviceInfo(ftHandle, &type, &id, serial, description, nullptr);
  // A failed query still leaves the open successful, with an ID of 0 and empty texts.
  if (queried != FT_OK) {
    id = 0;
    serial[0] = '\0';
    description[0] = '\0';
  }
  // For example, ID 0x12345678 with serial "S" gives "Vid_1234&Pid_5678#S".
  if (pDeviceIdString != nullptr && maxDevIdLen > 0)
    tvr::common::FormatText(std::span<char>(pDeviceIdString, maxDevIdLen), "Vid_%04x&Pid_%04x#%s", id >> 16, id & 0xFFFF,
                    serial);
  if (FtInterfaceLogOn()) {
    if (queried == FT_OK) {
      TimeStampFPrint("\nInterface opened successfully:\n");
      JustFPrint(" ftHandle=0x%08" PRIXPTR "\n", reinterpret_cast<std::uintptr_t>(ftHandle));
      JustFPrint(" VID&PID=0x%08X\n", id);
      JustFPrint(" SerialNumber=%s\n", serial);
      JustFPrint(" Description=%s\n", description);
    } else {
      TimeStampFPrint("Interface opened successfully, but could not obtain interface info\n");
    }
    JustFPrint("\n");
    DisplayDevInfo();
  }
  *pEUHandle = handle;
  // The handle is handed out before the time-outs are set, and the time-out call's result becomes
  // the open's result.
  return SetRWTimeouts_UsbVk(handle, dataOrIntFlag == 'A' ? kDataChannelTimeoutMs : USBVK_WAIT_WITHOUT_LIMIT);
}

extern "C" int Release_UsbVk(TVR_USB_HANDLE EUHandle) {
  // The whole release runs under the table lock, so the entry cannot be taken again halfway. That
  // is why the Locked status-name variant is used below.
  std::lock_guard lock(TableMutex());
  bool allocated = false;
  const FT_HANDLE ftHandle = AllocatedHandle(EUHandle, &allocated);
  if (!allocated) return eBadHandle;
  int result = 0;
  // An entry freed during a failed open has no handle, so the close is skipped.
  if (ftHandle != nullptr) {
    const FT_STATUS closed = FT_Close(ftHandle);
    if (closed != FT_OK) {
      result = MapFtStatus(closed);
      if (FtInterfaceLogOn()) {
        char scratch[USBVK_FT_STATUS_TEXT_LENGTH];
        TimeStampFPrint("Error %s encountered when trying to close the Interface\n",
                        FtStatusNameLocked(closed, scratch, sizeof scratch));
      }
    } else if (FtInterfaceLogOn()) {
      TimeStampFPrint("\nInterface closed successfully:\n");
    }
    // The handle is cleared before the entry is freed, so an entry that is taken again never shows
    // the old handle.
    SetEntryHandle(EUHandle, nullptr);
  }
  // The entry is freed even when FT_Close fails; only the result reports the failure.
  SetEntryAllocated(EUHandle, 0);
  if (FtInterfaceLogOn()) DisplayDevInfo();
  return result;
}

extern "C" int SetRWTimeouts_UsbVk(TVR_USB_HANDLE EUHandle, DWORD rwTimeoutsMillisec) {
  bool allocated = false;
  const FT_HANDLE ftHandle = AllocatedHandle(EUHandle, &allocated);
  if (!allocated) return eBadHandle;
  // The same time-out is used for both reads and writes.
  const FT_STATUS status = FT_SetTimeouts(ftHandle, rwTimeoutsMillisec, rwTimeoutsMillisec);
  if (status != FT_OK) {
    if (FtInterfaceLogOn()) {
      char scratch[USBVK_FT_STATUS_TEXT_LENGTH];
      TimeStampFPrint("SetRWTimeouts_UsbVk Error %s: unable to set the Interface timeouts\n",
                      FtStatusName(status, scratch, sizeof scratch));
    }
    // This is a fixed code, not one mapped from the driver status.
    return eLibFt_SetTimeouts;
  }
  if (FtInterfaceLogOn())
    TimeStampFPrint("SetRWTimeouts_UsbVk Success: Interface Timeouts are set to %u ms\n", rwTimeoutsMillisec);
  return 0;
}

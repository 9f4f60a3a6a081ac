// The USB device layer (UsbVk table): the interface table and the USB chip driver's status names.
#include "transport/usb/usb_device_table.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "IniOptions.h"
#include "Link2Ram_Error.h"
#include "common/bounded_text.h"

namespace tvr::transport::usb {

// This is indexed by the handle Init_UsbVk hands out. An entry is free while allocated is 0.
t_DEVINFO_FTD2xx_USBVK usbVkDev[USBVK_MAX_INTERFACES];
// This is set on the first Init_UsbVk, under TableMutex.
int usbvk_instance_inited = 0;
char FT_STATUS_TEXT[USBVK_FT_STATUS_TEXTS][USBVK_FT_STATUS_TEXT_LENGTH];

namespace {
// Position i holds the name of driver status i and is copied to FT_STATUS_TEXT[i], so the order
// must follow the driver's status numbering.
constexpr std::array<const char*, 19> kStatusNames = {
    "FT_OK",
    "FT_INVALID_HANDLE",
    "FT_DEVICE_NOT_FOUND",
    "FT_DEVICE_NOT_OPENED",
    "FT_IO_ERROR",
    "FT_INSUFFICIENT_RESOURCES",
    "FT_INVALID_PARAMETER",
    "FT_INVALID_BAUD_RATE",
    "FT_DEVICE_NOT_OPENED_FOR_ERASE",
    "FT_DEVICE_NOT_OPENED_FOR_WRITE",
    "FT_FAILED_TO_WRITE_DEVICE",
    "FT_EEPROM_READ_FAILED",
    "FT_EEPROM_WRITE_FAILED",
    "FT_EEPROM_ERASE_FAILED",
    "FT_EEPROM_NOT_PRESENT",
    "FT_EEPROM_NOT_PROGRAMMED",
    "FT_INVALID_ARGS",
    "FT_NOT_SUPPORTED",
    "FT_OTHER_ERROR",
};
// Every status above this maps to the same code.
constexpr FT_STATUS kHighestMappedStatus = 20;
}  // namespace

std::mutex& TableMutex() {
  // A function-local static is constructed on first use, whatever order the files' statics are
  // initialised in.
  static std::mutex mutex;
  return mutex;
}

void SetEntryHandle(TVR_USB_HANDLE handle, FT_HANDLE ftHandle) {
  // The release store pairs with the acquire load in AllocatedHandle.
  std::atomic_ref<FT_HANDLE>(usbVkDev[handle].ftHandle).store(ftHandle, std::memory_order_release);
}

void SetEntryAllocated(TVR_USB_HANDLE handle, int allocated) {
  std::atomic_ref<int>(usbVkDev[handle].allocated).store(allocated, std::memory_order_release);
}

int MapFtStatus(FT_STATUS status) {
  // For example, FT_DEVICE_NOT_FOUND (2) gives ekappluey - 2, while 20 and 25 both give ekappluey
  // - 20. FT_OK gives ekappluey, not 0, so callers test for FT_OK before mapping.
  return ekappluey - static_cast<int>(std::min<FT_STATUS>(status, kHighestMappedStatus));
}

const char* FtStatusNameLocked(FT_STATUS status, char* scratch, unsigned int scratchLength) {
  const std::span<char> out(scratch, scratchLength);
  // The names are present only after Init_Error_Text has run, and Init_UsbVk calls it.
  if (status < USBVK_FT_STATUS_TEXTS) {
    common::CopyText(out, FT_STATUS_TEXT[status]);
  } else {
    common::FormatText(out, "FT_STATUS %lu (unknown)", static_cast<unsigned long>(status));
  }
  return scratch;
}

const char* FtStatusName(FT_STATUS status, char* scratch, unsigned int scratchLength) {
  // std::mutex is not recursive, so code that already holds TableMutex, such as Release_UsbVk,
  // must call the Locked variant.
  std::lock_guard lock(TableMutex());
  return FtStatusNameLocked(status, scratch, scratchLength);
}

bool FtInterfaceLogOn() { return iniOptions.option_Debug_FTInterface == 1; }

FT_HANDLE AllocatedHandle(TVR_USB_HANDLE handle, bool* allocated) {
  *allocated = handle >= 0 && handle < USBVK_MAX_INTERFACES &&
               std::atomic_ref<int>(usbVkDev[handle].allocated).load(std::memory_order_acquire) != 0;
  return *allocated ? std::atomic_ref<FT_HANDLE>(usbVkDev[handle].ftHandle).load(std::memory_order_acquire) : nullptr;
}

}  // namespace tvr::transport::usb

extern "C" void Init_Error_Text(void) {
  using tvr::transport::usb::FT_STATUS_TEXT;
  // This runs on every Init_UsbVk and rewrites the names under the same lock that their readers
  // take.
  std::lock_guard lock(tvr::transport::usb::TableMutex());
  for (std::size_t i = 0; i < tvr::transport::usb::kStatusNames.size(); ++i) tvr::common::CopyText(FT_STATUS_TEXT[i], tvr::transport::usb::kStatusNames[i]);
}

// Opening, closing and controlling one interface.
#include <cstring>

#include "common/bounded_text.h"
#include "usbdriver/chip_naming.h"
#include "usbdriver/ft_interfaces.h"

namespace tvr::usbdriver {
// Reads the list kept by FT_CreateDeviceInfoList; defined in ft_device_list.cpp.
bool ListedAt(DWORD index, ListedInterface* listed);
}  // namespace tvr::usbdriver

using tvr::usbdriver::FindInterface;
using tvr::usbdriver::FtInterface;
using tvr::usbdriver::Guarded;
using tvr::usbdriver::ListedInterface;
using tvr::usbdriver::StatusOf;

// The index refers to the last FT_CreateDeviceInfoList. Before any such call, or after a failed
// one, every index gives FT_DEVICE_NOT_FOUND. A negative number is refused before the cast to
// DWORD.
extern "C" FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* pHandle) {
  if (pHandle == nullptr || deviceNumber < 0) return FT_INVALID_PARAMETER;
  return Guarded([&]() -> FT_STATUS {
    ListedInterface listed{};
    if (!tvr::usbdriver::ListedAt(static_cast<DWORD>(deviceNumber), &listed)) return FT_DEVICE_NOT_FOUND;
    return tvr::usbdriver::OpenListed(listed, pHandle);
  });
}

// Unlike FT_Open, this takes a fresh listing and does not touch the stored list. It opens the
// first entry whose serial or description equals the text exactly. *pHandle is nulled first, so
// every failure after the parameter checks leaves it null.
extern "C" FT_STATUS FT_OpenEx(PVOID pArg, DWORD dwFlags, FT_HANDLE* pHandle) {
  if (pHandle == nullptr || pArg == nullptr) return FT_INVALID_PARAMETER;
  if (dwFlags != FT_OPEN_BY_SERIAL_NUMBER && dwFlags != FT_OPEN_BY_DESCRIPTION) return FT_INVALID_PARAMETER;
  *pHandle = nullptr;
  return Guarded([&]() -> FT_STATUS {
    // The wanted text is compared whole; a longer one than any listed name can never match.
    const char* wanted = static_cast<const char*>(pArg);
    const std::size_t capacity = dwFlags == FT_OPEN_BY_SERIAL_NUMBER ? FT_SERIAL_NUMBER_LENGTH : FT_DESCRIPTION_LENGTH;
    // A text of capacity characters or more leaves no room for the terminator that every listed
    // name keeps.
    if (tvr::common::BoundedLength(wanted, capacity) >= capacity) return FT_DEVICE_NOT_FOUND;
    std::vector<ListedInterface> listed;
    const FT_STATUS status = tvr::usbdriver::ListInterfaces(&listed);
    if (status != FT_OK) return status;
    for (const ListedInterface& entry : listed) {
      const char* name = dwFlags == FT_OPEN_BY_SERIAL_NUMBER ? entry.node.SerialNumber : entry.node.Description;
      if (std::strcmp(name, wanted) == 0) return tvr::usbdriver::OpenListed(entry, pHandle);
    }
    return FT_DEVICE_NOT_FOUND;
  });
}

// Unregistering first makes new table lookups miss at once, and a second close of the same handle
// gives FT_INVALID_HANDLE. Any cached copies in other threads see spent and refuse work.
extern "C" FT_STATUS FT_Close(FT_HANDLE ftHandle) {
  const std::shared_ptr<FtInterface> ftInterface = tvr::usbdriver::UnregisterInterface(ftHandle);
  if (ftInterface == nullptr) return FT_INVALID_HANDLE;
  // A transfer still running on another thread ends now; once none is left the chip's interface is
  // let go, so it can be opened again at once.
  ftInterface->spent = true;
  // Cancel comes before locking, because a blocked transfer holds its mutex. Locking first would
  // wait out that transfer's timeout.
  ftInterface->link->Cancel();
  // Takes all three mutexes together, in an order that cannot deadlock with users that each hold
  // one.
  const std::scoped_lock users(ftInterface->readMutex, ftInterface->writeMutex, ftInterface->controlMutex);
  ftInterface->link.reset();
  return FT_OK;
}

namespace tvr::usbdriver {
namespace {

// Discards bytes held back from earlier reads.
void DropPending(FtInterface& ftInterface) {
  std::lock_guard lock(ftInterface.queueMutex);
  ftInterface.pending.clear();
  ftInterface.pendingAt = 0;
  ftInterface.hasPending = false;
}

// Runs action under controlMutex and only while the interface is not spent. The check happens
// under that lock, so FT_Close, which also needs controlMutex, cannot reset the link while action
// runs.
template <typename Action>
FT_STATUS OnLiveInterface(FT_HANDLE ftHandle, Action action) {
  const std::shared_ptr<FtInterface>& ftInterface = FindInterface(ftHandle);
  if (ftInterface == nullptr) return FT_INVALID_HANDLE;
  return Guarded([&] {
    std::lock_guard lock(ftInterface->controlMutex);
    return ftInterface->spent ? FT_STATUS{FT_IO_ERROR} : action(*ftInterface);
  });
}

}  // namespace
}  // namespace tvr::usbdriver

using namespace tvr::usbdriver;

extern "C" FT_STATUS FT_ResetDevice(FT_HANDLE ftHandle) {
  // Held data is dropped before the reset, so nothing read before it is handed out afterwards.
  return OnLiveInterface(ftHandle, [](FtInterface& f) {
    DropPending(f);
    return StatusOf(f.link->Reset());
  });
}

extern "C" FT_STATUS FT_Purge(FT_HANDLE ftHandle, ULONG dwMask) {
  // Any bit other than FT_PURGE_RX or FT_PURGE_TX is refused. A mask of 0 passes and asks the
  // backend to purge neither side.
  if ((dwMask & ~static_cast<ULONG>(FT_PURGE_RX | FT_PURGE_TX)) != 0) return FT_INVALID_PARAMETER;
  return OnLiveInterface(ftHandle, [dwMask](FtInterface& f) {
    const bool receive = (dwMask & FT_PURGE_RX) != 0;
    if (receive) DropPending(f);
    return StatusOf(f.link->Purge(receive, (dwMask & FT_PURGE_TX) != 0));
  });
}

// Stored atomically without a lock, for later transfers to read. No spent check is made, so a
// cycled handle still accepts new values.
extern "C" FT_STATUS FT_SetTimeouts(FT_HANDLE ftHandle, ULONG dwReadTimeout, ULONG dwWriteTimeout) {
  const std::shared_ptr<FtInterface>& ftInterface = FindInterface(ftHandle);
  if (ftInterface == nullptr) return FT_INVALID_HANDLE;
  ftInterface->readTimeoutMs = dwReadTimeout;
  ftInterface->writeTimeoutMs = dwWriteTimeout;
  return FT_OK;
}

extern "C" FT_STATUS FT_SetLatencyTimer(FT_HANDLE ftHandle, UCHAR ucLatency) {
  // 0 is refused; any other value goes to the backend.
  if (ucLatency == 0) return FT_INVALID_PARAMETER;
  return OnLiveInterface(ftHandle, [ucLatency](FtInterface& f) { return StatusOf(f.link->SetLatencyTimer(ucLatency)); });
}

// Answers from the recorded chip description without using the link, so it also works on a spent
// handle. The strings follow the same lettering as the device list.
extern "C" FT_STATUS FT_GetDeviceInfo(FT_HANDLE ftHandle, FT_DEVICE* lpftDevice, LPDWORD lpdwID, char* SerialNumber,
                                      char* Description, LPVOID /*Dummy*/) {
  const std::shared_ptr<FtInterface>& ftInterface = FindInterface(ftHandle);
  if (ftInterface == nullptr) return FT_INVALID_HANDLE;
  return Guarded([&]() -> FT_STATUS {
    const tvr::usbdriver::ChipDescription& chip = ftInterface->chip;
    if (lpftDevice != nullptr) *lpftDevice = tvr::usbdriver::ChipTypeFromRelease(chip.release);
    if (lpdwID != nullptr) *lpdwID = (static_cast<DWORD>(chip.vendorId) << 16) | chip.productId;
    if (SerialNumber != nullptr)
      tvr::common::CopyText(std::span<char>(SerialNumber, FT_SERIAL_NUMBER_LENGTH),
                    tvr::usbdriver::InterfaceSerial(chip.serial, ftInterface->interfaceIndex, chip.interfaceCount).c_str());
    if (Description != nullptr)
      tvr::common::CopyText(std::span<char>(Description, FT_DESCRIPTION_LENGTH),
                    tvr::usbdriver::InterfaceDescription(chip.product, ftInterface->interfaceIndex, chip.interfaceCount).c_str());
    return FT_OK;
  });
}

// After success the handle stays registered but spent. Later transfers and controls fail with
// FT_IO_ERROR until FT_Close removes it.
extern "C" FT_STATUS FT_CyclePort(FT_HANDLE ftHandle) {
  return OnLiveInterface(ftHandle, [](FtInterface& f) {
    const FT_STATUS status = StatusOf(f.link->CyclePort());
    if (status == FT_OK) f.spent = true;  // the chip comes back as a new device
    return status;
  });
}

#pragma once
// The open interfaces behind FT_HANDLEs, and the device list of the last FT_CreateDeviceInfoList.
// A handle is a number that is never reused, so a closed or made-up handle is refused rather than
// taken for another interface. FT_Close lets go of the chip's interface once the transfers still
// running on other threads have ended; the record itself lives while any thread still refers to it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "ftd2xx.h"
#include "usbdriver/usb_backend.h"

namespace tvr::usbdriver {

struct FtInterface {
  ChipDescription chip;
  unsigned interfaceIndex = 0;
  // Set while the handle is open. Every user holds readMutex, writeMutex or controlMutex and finds
  // `spent` false first; FT_Close sets `spent` and resets the link holding all three.
  std::unique_ptr<InterfaceLink> link;
  std::atomic<std::uint32_t> readTimeoutMs{FT_WAIT_WITHOUT_LIMIT};
  std::atomic<std::uint32_t> writeTimeoutMs{FT_WAIT_WITHOUT_LIMIT};
  std::atomic<bool> spent{false};  // closed or cycled: transfers fail

  std::mutex readMutex;   // one reader at a time
  std::mutex writeMutex;  // one writer at a time
  std::mutex controlMutex;  // reset, purge, latency timer, port cycling
  // Data that arrived beyond what earlier reads asked for; under queueMutex (never held while blocked).
  std::mutex queueMutex;
  std::vector<std::uint8_t> pending;
  std::size_t pendingAt = 0;
  // Whether pending holds anything: lets a read that finds nothing held skip the lock. Written under
  // queueMutex.
  std::atomic<bool> hasPending{false};
  std::vector<std::uint8_t> raw;  // bulk IN scratch; under readMutex
};

FT_HANDLE RegisterInterface(std::shared_ptr<FtInterface> ftInterface);
// The live interface of a handle, or an empty pointer. The reference stays good until the calling
// thread's next lookup.
const std::shared_ptr<FtInterface>& FindInterface(FT_HANDLE handle);
// Removes the handle; answers its interface (null when it was not a live handle).
std::shared_ptr<FtInterface> UnregisterInterface(FT_HANDLE handle);
// The live handle of interface i of a chip, or null.
FT_HANDLE HandleOfInterface(std::uint64_t chipKey, unsigned interfaceIndex);

// One entry of the device list, with what it takes to open it again.
struct ListedInterface {
  FT_DEVICE_LIST_INFO_NODE node;
  ChipDescription chip;
  unsigned interfaceIndex;
};
// Every interface of every FTDI chip the backend lists now, in the backend's order.
FT_STATUS ListInterfaces(std::vector<ListedInterface>* listed);
// Opens one listed interface and answers its handle.
FT_STATUS OpenListed(const ListedInterface& listed, FT_HANDLE* handle);

FT_STATUS StatusOf(LinkStatus status);

// Runs an FT_* body; a failed allocation inside becomes FT_INSUFFICIENT_RESOURCES.
template <typename Body>
FT_STATUS Guarded(Body body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return FT_INSUFFICIENT_RESOURCES;
  } catch (...) {
    return FT_OTHER_ERROR;
  }
}

}  // namespace tvr::usbdriver

// The device records: lazy initialisation, reference-counted open and close of the device nodes.
#include <fcntl.h>

#include <array>
#include <atomic>
#include <mutex>

#include "board/kernel_devices.h"
#include "board/kernel_port.h"
#include "common/bounded_text.h"
#include "common/unit_facts.h"

t_devinfo DevInfo[TVR_MAX_KERNEL_DEVICES];
BOOL fInitialized = FALSE;

namespace tvr::board {

std::recursive_mutex& KernelTableLock() {
  static std::recursive_mutex lock;
  return lock;
}

void EnsureKernelTableInitialized() {
  if (std::atomic_ref(fInitialized).load(std::memory_order_acquire)) return;
  const std::lock_guard lock(KernelTableLock());
  if (!fInitialized) mInitialize();
}

t_devinfo* OpenDeviceRecord(int device) {
  if (!DeviceNumberInRange(device)) return nullptr;
  EnsureKernelTableInitialized();
  t_devinfo& record = DevInfo[device];
  return record.fDeviceOpen ? &record : nullptr;
}

}  // namespace tvr::board

void mInitialize(void) {
  const std::lock_guard lock(tvr::board::KernelTableLock());
  for (t_devinfo& record : DevInfo) {
    record.fDeviceOpen = FALSE;
    record.dwRefCount = 0;
    record.dwDPRLength = 0;
  }
  std::atomic_ref(fInitialized).store(TRUE, std::memory_order_release);
}

int OpenKernelDevice(int device) {
  if (!tvr::board::DeviceNumberInRange(device)) return ekernelbadparam;
  tvr::board::EnsureKernelTableInitialized();
  const std::lock_guard lock(tvr::board::KernelTableLock());
  t_devinfo& record = DevInfo[device];
  if (record.fDeviceOpen) {
    ++record.dwRefCount;
    return 0;
  }

  std::array<char, 32> node{};
  tvr::common::FormatText(node, TVR_DEVICE_NODE_FORMAT, device);
  record.iHandle = tvr::board::Kernel().Open(node.data(), O_RDWR);
  if (record.iHandle < 0) {
    record.iHandle = -1;
    return eopenkernel;
  }
  record.fDeviceOpen = TRUE;
  ++record.dwRefCount;
  for (PVOID& mapping : record.physMem) mapping = nullptr;

  uint64_t ramSize = 0;
  GetRamSize(device, &ramSize);
  record.dwDPRLength = static_cast<DWORD>(ramSize);

  // One shared result: a query that fails (module 8 always does) repeats the type recorded before it.
  // When every query fails the records hold the "no type" code, which no transfer rule treats as special.
  WORD type = tvr::common::kModuleTypeNotRead;
  for (WORD module = 0; module < TVR_BANKS_PER_BOARD; ++module) {
    GetModuleType(static_cast<WORD>(device), module, &type);
    record.dwDPRType[module] = type;
  }
  return 0;
}

int CloseKernelDevice(int device) {
  const std::lock_guard lock(tvr::board::KernelTableLock());
  t_devinfo* record = tvr::board::OpenDeviceRecord(device);
  if (record == nullptr) return ekernelbadparam;
  if (--record->dwRefCount == 0) {
    UnMapMemory(device);
    tvr::board::Kernel().Close(record->iHandle);
    record->fDeviceOpen = FALSE;
  }
  return 0;
}

int Tvr_Get_Last_Kernel_Error(int device) {
  const t_devinfo* record = tvr::board::OpenDeviceRecord(device);
  return record == nullptr ? ekernelbadparam : static_cast<int>(record->krnlError);
}

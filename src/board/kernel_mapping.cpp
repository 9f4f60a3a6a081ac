// Bank mapping. The driver maps board memory by physical address, a page at a time: a bank that starts
// inside a page is mapped from the start of that page, and the caller's pointer is moved forward by the
// bank's offset inside it. The system chooses each mapping's address, so a mapping can never land on
// memory that something else owns, and an unmap returns the range to the system.
#include <sys/mman.h>

#include "board/kernel_devices.h"
#include "board/kernel_port.h"

namespace tvr::board {

bool RequestBankInfo(const t_devinfo& record, int bank, TvrBankInfo& info) {
  info = TvrBankInfo{static_cast<uint32_t>(bank), 0, 0};
  return Kernel().Ioctl(record.iHandle, TVR_IOCTL_BANK_INFO, &info) == 0;
}

void UnmapBank(t_devinfo& record, int bank) {
  if (record.physMem[bank] == nullptr) return;
  Kernel().Munmap(record.physMem[bank], record.dwLength[bank]);
  record.physMem[bank] = nullptr;
}

}  // namespace tvr::board

int MapMemory(int device, PVOID* bankStart, int bank) {
  const std::lock_guard lock(tvr::board::KernelTableLock());
  t_devinfo* record = tvr::board::OpenDeviceRecord(device);
  if (record == nullptr || !tvr::board::BankNumberInRange(bank)) return ekernelbadparam;
  if (bankStart == nullptr) return ekernelbadpointer;
  if (record->physMem[bank] != nullptr) {
    *bankStart = static_cast<BYTE*>(record->physMem[bank]) + record->dwPhysAdjustFactor[bank];
    return 0;
  }

  TvrBankInfo info;
  if (!tvr::board::RequestBankInfo(*record, bank, info)) return ekernelcantmap;
  const DWORD adjust = info.dwAddress % tvr::board::kKernelPageSize;
  record->dwPhysAdjustFactor[bank] = adjust;
  record->dwLength[bank] = static_cast<uint64_t>(info.dwLength) + adjust;

  void* mapping = tvr::board::Kernel().Mmap(nullptr, record->dwLength[bank], PROT_READ | PROT_WRITE, MAP_SHARED,
                                            record->iHandle, static_cast<off64_t>(info.dwAddress - adjust));
  if (mapping == MAP_FAILED || mapping == nullptr) {
    record->physMem[bank] = nullptr;
    return ekernelcantmap;
  }
  record->physMem[bank] = mapping;
  *bankStart = static_cast<BYTE*>(mapping) + adjust;

  TvrBankInfo bankZero;
  if (!tvr::board::RequestBankInfo(*record, 0, bankZero)) return ekernelcantmap;
  record->offsetFromStartOfCard[bank] = info.dwAddress - bankZero.dwAddress;
  return 0;
}

int UnMapMemory(int device) {
  const std::lock_guard lock(tvr::board::KernelTableLock());
  t_devinfo* record = tvr::board::OpenDeviceRecord(device);
  if (record == nullptr) return ekernelbadparam;
  for (int bank = 0; bank < TVR_BANKS_PER_BOARD; ++bank) tvr::board::UnmapBank(*record, bank);
  return 0;
}

int GetRamSize(int device, uint64_t* size) {
  const t_devinfo* record = tvr::board::OpenDeviceRecord(device);
  if (record == nullptr) return ekernelbadparam;
  if (size == nullptr) return ekernelbadpointer;
  *size = record->dwLength[0] - record->dwPhysAdjustFactor[0];
  return 0;
}

int GetBankRamSize(int device, uint64_t* size, int bank) {
  const t_devinfo* record = tvr::board::OpenDeviceRecord(device);
  if (record == nullptr || !tvr::board::BankNumberInRange(bank)) return ekernelbadparam;
  if (size == nullptr) return ekernelbadpointer;
  TvrBankInfo info;
  if (!tvr::board::RequestBankInfo(*record, bank, info)) return ekernelcantmap;
  *size = info.dwLength;
  return 0;
}

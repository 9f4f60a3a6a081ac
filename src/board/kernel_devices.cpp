// The kernel device table: one record per /dev/morwel%d, lazily initialised; reference-counted open and
// close of the device nodes, bank mapping, and the queries of an open board.
//
// Bank mapping: the driver maps board memory by physical address, a page at a time. A bank that starts
// inside a page is mapped from the start of that page, and the caller's pointer is moved forward by the
// bank's offset inside it. The system chooses each mapping's address, so a mapping can never land on
// memory that something else owns, and an unmap returns the range to the system.
#include <fcntl.h>
#include <sys/mman.h>

#include <array>
#include <atomic>
#include <mutex>

#include "board/kernel_devices.h"
#include "board/kernel_port.h"
#include "common/bounded_text.h"
#include "common/unit_facts.h"
#include "tvr7100.h"

t_devinfo DevInfo[TVR_MAX_KERNEL_DEVICES];
BOOL fInitialized = FALSE;

namespace tvr::board {
namespace {

// The driver maps whole pages; a bank's physical address need not be page aligned.
constexpr DWORD kKernelPageSize = 4096;

// Held while a device record is opened, closed, mapped or unmapped, so threads that open the same board
// at once share one device node and one mapping of each bank. Recursive: opening a device reads its
// module types through the record it is filling in.
std::recursive_mutex& KernelTableLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Request 1 for one bank of the open device; false when the driver refuses it.
bool RequestBankInfo(const t_devinfo& record, int bank, TvrBankInfo& info) {
  info = TvrBankInfo{static_cast<uint32_t>(bank), 0, 0};
  return Kernel().Ioctl(record.iHandle, TVR_IOCTL_BANK_INFO, &info) == 0;
}

// Unmaps one bank if it is mapped.
void UnmapBank(t_devinfo& record, int bank) {
  if (record.physMem[bank] == nullptr) return;
  Kernel().Munmap(record.physMem[bank], record.dwLength[bank]);
  record.physMem[bank] = nullptr;
}

}  // namespace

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

int GetModuleType(WORD device, WORD module, WORD* type) {
  if (module > tvr::common::kHighestModule) return emodnum;
  if (!tvr::board::DeviceNumberInRange(device)) return ekernelbadparam;
  if (!DevInfo[device].fDeviceOpen) return ekerneldevicenotopen;
  if (type == nullptr) return ekernelbadpointer;

  t_devinfo& record = DevInfo[device];
  // Another user may be working through bank 4 (a board handle keeps it mapped for its lifetime): only a
  // mapping made for this query is taken down again.
  const bool wasMapped = record.physMem[TVR_GLOBAL_REGISTER_BANK] != nullptr;
  PVOID bank = nullptr;
  if (const int status = MapMemory(device, &bank, TVR_GLOBAL_REGISTER_BANK); status != 0) return status;
  auto* registers = static_cast<t_Tvr7100MemoryMap*>(bank);
  if (Verify7100SeriesBoard(registers) != 0) return ekernelnot7100card;

  const WORD word = module < 4 ? registers->moduleInfo[module] : registers->moduleInfoSecondGroup[module - 4];
  *type = word & tvr::common::kModuleTypeMask;
  if (!wasMapped) tvr::board::UnmapBank(record, TVR_GLOBAL_REGISTER_BANK);
  return 0;
}

int Get_IRQ_Number(int device, int* irq) {
  const t_devinfo* record = tvr::board::OpenDeviceRecord(device);
  if (record == nullptr) return ekernelbadparam;
  if (irq == nullptr) return ekernelbadpointer;
  uint32_t number = 0;
  if (tvr::board::Kernel().Ioctl(record->iHandle, TVR_IOCTL_IRQ_NUMBER, &number) != 0) return egetirq;
  *irq = static_cast<int>(number);
  return 0;
}

int ChangeCurrentDevice(int /*device*/) { return 0; }

BOOL WriteIOByte(int /*device*/, unsigned long /*offset*/, BYTE /*value*/) { return FALSE; }

BOOL ReadIOByte(int /*device*/, unsigned long /*offset*/, BYTE* /*value*/) { return FALSE; }

int WriteAttributeMemory(int /*device*/, unsigned long /*offset*/, WORD /*value*/) { return 0; }

int ReadAttributeMemory(int /*device*/, unsigned long /*offset*/, WORD* /*value*/) { return 0; }

// The 7100-series signature check: the family code in the high byte of the board signature.

int Verify7100SeriesBoard(t_Tvr7100MemoryMap* globalRegisters) {
  if (globalRegisters == nullptr) return ekernelcantmap;
  const WORD family = globalRegisters->boardSigId & 0xFF00;
  return family == 0x4000 || family == 0x4E00 || family == 0xAF00 ? 0 : ekernelnot7100card;
}

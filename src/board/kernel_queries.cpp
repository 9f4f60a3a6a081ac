// Queries of an open board (module type, IRQ number) and the operations that other platforms need and
// this one keeps only for their callers.
#include "board/kernel_devices.h"
#include "board/kernel_port.h"
#include "common/unit_facts.h"
#include "tvr7100.h"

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

// Board handles: Init_Timers_7100 hands out an entry per device and keeps the device open (a local
// board's bank 4 stays mapped) until the matching last Release_Timers_7100.
#include "board/board_handles.h"

#include "TvrKivoMs.h"
#include "board/board_remote.h"
#include "deviceio.h"

INSTANCE_TVR7100 tvr7100card[TVR_MAX_BOARD_HANDLES];
int m_firsttimeTimers = 1;

namespace {

// Timers and IRIG-B need interface revision 0x22 or later; 0xFF is what an unprogrammed interface reads.
bool RevisionSupportsTimers(WORD revision) { return revision != 0xFF && revision > 0x21; }

int BindLocalBoard(WORD device, int handle, WORD boardType) {
  INSTANCE_TVR7100& entry = tvr7100card[handle];
  if (const int status = OpenKernelDevice(device); status != 0) return status;
  PVOID bank = nullptr;
  if (const int status = MapMemory(device, &bank, TVR_GLOBAL_REGISTER_BANK); status != 0) {
    CloseKernelDevice(device);
    return status;
  }
  entry.globreg = static_cast<t_Tvr7100MemoryMap*>(bank);
  tvr::board::remote::Unbind(tvr::board::BoardModuleHandle(handle));
  b2drmSetBaseAddress(reinterpret_cast<DWORD_PTR>(entry.globreg), tvr::board::BoardModuleHandle(handle));
  if (!RevisionSupportsTimers(entry.globreg->fpgaRevision) && !IsPciExpress_7100(boardType)) {
    entry.globreg = nullptr;
    CloseKernelDevice(device);
    return enotimersirig;
  }
  return 0;
}

}  // namespace

namespace tvr::board {

INSTANCE_TVR7100* BoardHandleEntry(int handle) {
  if (handle < 0 || handle >= TVR_MAX_BOARD_HANDLES || tvr7100card[handle].allocCounter == 0) return nullptr;
  return &tvr7100card[handle];
}

}  // namespace tvr::board

int Init_Timers_7100(WORD device, int* handle) {
  if (handle == nullptr) return ekernelbadpointer;
  WORD boardType = 0;
  if (const int status = Get_7100Board_Type(device, &boardType); status < 0) return status;

  if (m_firsttimeTimers) {
    // Whatever the table held before the first call is not a handle of this process.
    for (INSTANCE_TVR7100& entry : tvr7100card) entry.allocCounter = 0;
    m_firsttimeTimers = 0;
  } else {
    for (int h = 0; h < TVR_MAX_BOARD_HANDLES; ++h) {
      if (tvr7100card[h].device_num == device && tvr7100card[h].allocCounter > 0) {
        ++tvr7100card[h].allocCounter;
        *handle = h;
        return 0;
      }
    }
  }

  int h = 0;
  while (h < TVR_MAX_BOARD_HANDLES && tvr7100card[h].allocCounter != 0) ++h;
  if (h == TVR_MAX_BOARD_HANDLES) return edevtoomany;

  INSTANCE_TVR7100& entry = tvr7100card[h];
  if (tvr::board::remote::IsRemoteDevice(device)) {
    // A unit's registers are addressed by byte offset: its base address is 0.
    entry.globreg = nullptr;
    b2drmSetBaseAddress(0, tvr::board::BoardModuleHandle(h));
    if (const int status = tvr::board::remote::Bind(device, tvr::board::BoardModuleHandle(h)); status < 0)
      return status;
  } else if (const int status = BindLocalBoard(device, h, boardType); status != 0) {
    return status;
  }
  entry.device_num = device;
  ++entry.allocCounter;
  *handle = h;
  return 0;
}

int Release_Timers_7100(int handle) {
  INSTANCE_TVR7100* entry = tvr::board::BoardHandleEntry(handle);
  if (entry == nullptr) return ebaddevhandle;
  if (--entry->allocCounter > 0) return 0;
  const WORD device = static_cast<WORD>(entry->device_num);
  // The handle knows what it bound: a unit has no mapped bank, whatever the registry says by now.
  if (entry->globreg == nullptr) {
    tvr::board::remote::Release(device, tvr::board::BoardModuleHandle(handle));
  } else {
    CloseKernelDevice(device);
  }
  entry->globreg = nullptr;  // the mapping may be gone: nothing may reach it through a free entry
  return 0;
}

int Get_PtrBoardInstance_7100(int handle, INSTANCE_TVR7100** instance) {
  if (instance == nullptr) return ekernelbadpointer;
  *instance = tvr::board::BoardHandleEntry(handle);
  return *instance != nullptr ? 0 : ebaddevhandle;
}

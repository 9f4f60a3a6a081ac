// Board handles: Init_Timers_7100 hands out an entry per device and keeps the device open (a local
// board's bank 4 stays mapped) until the matching last Release_Timers_7100.
#include "board/board_handles.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "TvrKivoMs.h"
#include "board/board_remote.h"
#include "deviceio.h"

INSTANCE_TVR7100 tvr7100card[TVR_MAX_BOARD_HANDLES];
int m_firsttimeTimers = 1;

namespace tvr::board {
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
  tvr::board::UnbindRemote(tvr::board::BoardModuleHandle(handle));
  b2drmSetBaseAddress(reinterpret_cast<DWORD_PTR>(entry.globreg), tvr::board::BoardModuleHandle(handle));
  if (!RevisionSupportsTimers(entry.globreg->fpgaRevision) && !IsPciExpress_7100(boardType)) {
    entry.globreg = nullptr;
    CloseKernelDevice(device);
    return enotimersirig;
  }
  return 0;
}

// Handle users: read lock-free by every call through a handle, changed only under the table lock.
std::atomic_ref<int> Users(INSTANCE_TVR7100& entry) { return std::atomic_ref<int>(entry.allocCounter); }

// Opening and releasing handles take the table lock. A unit's connect can take the engine's whole retry
// time, so it runs outside the lock on an entry marked as binding; another opener of the same device waits
// for that bind rather than binding the entry a second time under a reader's feet.
std::mutex tableLock;
std::condition_variable bindEnded;
std::array<bool, TVR_MAX_BOARD_HANDLES> binding{};

// The entry already serving the device (in use, or being bound by another thread), or -1.
int EntryOfDevice(WORD device) {
  for (int h = 0; h < TVR_MAX_BOARD_HANDLES; ++h) {
    INSTANCE_TVR7100& entry = tvr7100card[h];
    if (entry.device_num == device && (Users(entry).load() > 0 || binding[h])) return h;
  }
  return -1;
}

int FreeEntry() {
  for (int h = 0; h < TVR_MAX_BOARD_HANDLES; ++h)
    if (Users(tvr7100card[h]).load() == 0 && !binding[h]) return h;
  return -1;
}

int BindEntry(WORD device, int h, WORD boardType) {
  INSTANCE_TVR7100& entry = tvr7100card[h];
  if (!tvr::board::IsRemoteDevice(device)) return BindLocalBoard(device, h, boardType);
  // A unit's registers are addressed by byte offset: its base address is 0.
  entry.globreg = nullptr;
  b2drmSetBaseAddress(0, tvr::board::BoardModuleHandle(h));
  const int status = tvr::board::BindRemote(device, tvr::board::BoardModuleHandle(h));
  return status < 0 ? status : 0;
}

}  // namespace
}  // namespace tvr::board

using namespace tvr::board;

namespace tvr::board {

INSTANCE_TVR7100* BoardHandleEntry(int handle) {
  if (handle < 0 || handle >= TVR_MAX_BOARD_HANDLES) return nullptr;
  INSTANCE_TVR7100& entry = tvr7100card[handle];
  return Users(entry).load(std::memory_order_acquire) > 0 ? &entry : nullptr;
}

}  // namespace tvr::board

int Init_Timers_7100(WORD device, int* handle) {
  if (handle == nullptr) return ekernelbadpointer;
  WORD boardType = 0;
  if (const int status = Get_7100Board_Type(device, &boardType); status < 0) return status;

  std::unique_lock lock(tableLock);
  if (m_firsttimeTimers) {
    // Whatever the table held before the first call is not a handle of this process.
    for (INSTANCE_TVR7100& entry : tvr7100card) Users(entry).store(0);
    m_firsttimeTimers = 0;
  }
  int h = EntryOfDevice(device);
  while (h >= 0 && binding[h]) {
    bindEnded.wait(lock);
    h = EntryOfDevice(device);
  }
  if (h >= 0) {
    Users(tvr7100card[h]).fetch_add(1);
    *handle = h;
    return 0;
  }

  h = FreeEntry();
  if (h < 0) return edevtoomany;
  binding[h] = true;
  tvr7100card[h].device_num = device;
  lock.unlock();
  const int status = BindEntry(device, h, boardType);
  lock.lock();
  binding[h] = false;
  if (status == 0) Users(tvr7100card[h]).store(1, std::memory_order_release);
  bindEnded.notify_all();
  if (status != 0) return status;
  *handle = h;
  return 0;
}

int Release_Timers_7100(int handle) {
  // Under the table lock the last release ends before its entry can be bound again.
  const std::lock_guard lock(tableLock);
  INSTANCE_TVR7100* entry = tvr::board::BoardHandleEntry(handle);
  if (entry == nullptr) return ebaddevhandle;
  if (Users(*entry).fetch_sub(1) > 1) return 0;
  const WORD device = static_cast<WORD>(entry->device_num);
  // The handle knows what it bound: a unit has no mapped bank, whatever the registry says by now.
  if (entry->globreg == nullptr) {
    tvr::board::ReleaseRemote(device, tvr::board::BoardModuleHandle(handle));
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

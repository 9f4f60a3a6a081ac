// The timer's interrupt is the interrupt of module 4, the global register bank, of a board in the host's
// bus; the kernel interrupt services wait for it and count it. A Kivo unit's interrupts arrive over its
// interrupt channel, which these helpers do not reach: a unit's handle gets enotforkivo for a wait or a
// count rather than the kernel's bad-parameter answer for a device number it never opened.
#include "board/board_handles.h"
#include "common/unit_facts.h"
#include "deviceio.h"
#include "tvr7100.h"

namespace tvr::board {
namespace {

constexpr int kRegisterBankModule = tvr::common::kRegisterBankModule;

// The device behind a handle in use, or -1.
int DeviceOf(int handle) {
  const INSTANCE_TVR7100* entry = tvr::board::BoardHandleEntry(handle);
  return entry != nullptr ? entry->device_num : -1;
}

// A unit's handle has no mapped bank: its registers are byte offsets.
bool IsUnit(int handle) { return tvr::board::BoardHandleEntry(handle)->globreg == nullptr; }

}  // namespace
}  // namespace tvr::board

using namespace tvr::board;

int InitializeInterrupt_P7100(int handle) {
  const int device = DeviceOf(handle);
  if (device < 0) return ebaddevhandle;
  return Tvr_Initialize_Interrupt_For_Module(device, kRegisterBankModule);
}

int Wait_for_Interrupt_P7100(int handle, DWORD timeoutMs) {
  const int device = DeviceOf(handle);
  if (device < 0) return ebaddevhandle;
  if (IsUnit(handle)) return enotforkivo;
  return Tvr_Wait_For_Module_Interrupt(device, kRegisterBankModule, timeoutMs);
}

int Get_Interrupt_Count_P7100(int handle, DWORD* count) {
  const int device = DeviceOf(handle);
  if (device < 0) return ebaddevhandle;
  if (count == nullptr) return ekernelbadpointer;
  if (IsUnit(handle)) return enotforkivo;
  return Tvr_Get_Channel_Interrupt_Count(device, kRegisterBankModule, count);
}

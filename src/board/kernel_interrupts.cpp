// Interrupts of a board: the counts the driver keeps, and the waits.
//
// Waits: the driver blocks the calling thread until a module (or any of several) interrupts or
// the time-out passes. This layer holds no lock while a request blocks, so any number of threads may wait.
#include <algorithm>
#include <iterator>

#include "board/kernel_devices.h"
#include "board/kernel_port.h"

namespace tvr::board {
namespace {

// The driver refused a wait (no board text; the library lookup explains it).
constexpr int kInterruptWaitFailed = -1105;
constexpr int kBoardAsAWhole = 255;
constexpr DWORD kNoTimeLimit = 0xFFFFFFFFu;

bool ModuleOrBoard(int module) { return tvr::board::BankNumberInRange(module) || module == kBoardAsAWhole; }

// Request 9 on the descriptor of the first pair's device; the mask is written only on an interrupt.
int WaitForPairs(const t_devinfo& carrier, const t_TvrDevModPair* pairs, int count, DWORD timeout, DWORD& mask,
                 int refusedStatus) {
  TvrMultipleIRQMultipleDeviceRequest request{};
  std::fill(std::begin(request.DevModPairs), std::end(request.DevModPairs), t_TvrDevModPair{-1, -1});
  std::copy_n(pairs, count, request.DevModPairs);
  request.numpairs = static_cast<uint32_t>(count);
  request.timeout = timeout;
  // A refused request is no interrupt, whatever the record says.
  if (tvr::board::Kernel().Ioctl(carrier.iHandle, TVR_IOCTL_WAIT_FOR_MULTIPLE_INTERRUPTS, &request) != 0)
    return refusedStatus;
  if (request.timedOut != 0) return ekerneltimeout;
  mask = request.modulesInterrupting;
  return 0;
}

}  // namespace
}  // namespace tvr::board

using namespace tvr::board;

int Tvr_Wait_For_Interrupt(int device) {
  const t_devinfo* record = tvr::board::OpenDeviceRecord(device);
  if (record == nullptr) return ekernelbadparam;
  return tvr::board::Kernel().Ioctl(record->iHandle, TVR_IOCTL_WAIT_FOR_INTERRUPT, nullptr) == 0 ? 0 : egeteventhand1;
}

int Tvr_Wait_For_Interrupt_Timeout(int device, DWORD /*timeout*/) { return Tvr_Wait_For_Interrupt(device); }

int Tvr_Wait_For_Module_Interrupt(int device, int module, DWORD timeout) {
  if (!tvr::board::DeviceNumberInRange(device) || !ModuleOrBoard(module)) return ekernelbadparam;
  const t_devinfo* record = tvr::board::OpenDeviceRecord(device);
  if (record == nullptr) return ekernelbadparam;

  if (module == kBoardAsAWhole) {
    // The board-wide request has no time-out; a limited wait for the board goes as a one-pair wait.
    if (timeout == kNoTimeLimit) return Tvr_Wait_For_Interrupt(device);
    const t_TvrDevModPair board{device, kBoardAsAWhole};
    DWORD mask = 0;
    return WaitForPairs(*record, &board, 1, timeout, mask, egeteventhand1);
  }

  TvrIRQRequest request{static_cast<uint32_t>(module), timeout, 0};
  if (tvr::board::Kernel().Ioctl(record->iHandle, TVR_IOCTL_WAIT_FOR_MODULE_INTERRUPT, &request) != 0)
    return kInterruptWaitFailed;
  return request.timedOut != 0 ? ekerneltimeout : 0;
}

int Tvr_Wait_For_Multiple_Interrupts(int count, t_TvrDevModPair* pairs, DWORD timeout, DWORD* mask) {
  if (count < 1 || count > TVR_MAX_DEVMOD_PAIRS) return ekernelbadparam;
  if (pairs == nullptr || mask == nullptr) return ekernelbadpointer;
  for (int i = 0; i < count; ++i)
    if (!tvr::board::DeviceNumberInRange(pairs[i].nDevice) || !ModuleOrBoard(pairs[i].nModule)) return ekernelbadparam;
  // Only the first device carries the request; the driver watches the others whether open or not.
  const t_devinfo* carrier = tvr::board::OpenDeviceRecord(pairs[0].nDevice);
  if (carrier == nullptr) return ekerneldevicenotopen;

  DWORD interrupting = 0;
  const int status = WaitForPairs(*carrier, pairs, count, timeout, interrupting, kInterruptWaitFailed);
  *mask = status == 0 ? interrupting : 0;
  return status;
}

int Tvr_Get_Interrupt_Count(int device, DWORD* count) {
  const t_devinfo* record = tvr::board::OpenDeviceRecord(device);
  if (record == nullptr) return ekernelbadparam;
  if (count == nullptr) return ekernelbadpointer;
  return tvr::board::Kernel().Ioctl(record->iHandle, TVR_IOCTL_INTERRUPT_COUNT, count) == 0 ? 0 : egetintcount;
}

int Tvr_Get_Channel_Interrupt_Count(int device, unsigned channel, DWORD* count) {
  const t_devinfo* record = tvr::board::OpenDeviceRecord(device);
  if (record == nullptr) return ekernelbadparam;
  if (count == nullptr) return ekernelbadpointer;
  uint32_t value = channel;  // in: the channel; out: its count
  if (tvr::board::Kernel().Ioctl(record->iHandle, TVR_IOCTL_CHANNEL_INTERRUPT_COUNT, &value) != 0) return egetchintcount;
  *count = value;
  return 0;
}

int Tvr_Get_Interrupt_Channels(int device, BYTE* channels) {
  const t_devinfo* record = tvr::board::OpenDeviceRecord(device);
  if (record == nullptr) return ekernelbadparam;
  if (channels == nullptr) return ekernelbadpointer;
  return tvr::board::Kernel().Ioctl(record->iHandle, TVR_IOCTL_INTERRUPT_CHANNELS, channels) == 0 ? 0 : egetintchannels;
}

// Notification through event handles: the Linux driver wakes the waiting thread itself, so the calling
// sequence of other platforms (request, wait, cancel) stays valid without effect.
int Tvr_Initialize_Interrupt_For_Module(int /*device*/, int /*module*/) { return 0; }
int Tvr_Request_Interrupt_Notification(int /*device*/, int /*module*/, HANDLE /*event*/) { return 0; }
int Tvr_Cancel_Interrupt_Notification(int /*device*/, int /*module*/) { return 0; }
int Get_Event_Handle(int /*device*/, HANDLE* /*event*/) { return 0; }
int Release_Event_Handle(int /*device*/) { return 0; }
int Release_Event_Handle_For_Module(int /*device*/, int /*module*/) { return 0; }

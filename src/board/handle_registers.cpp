#include "board/handle_registers.h"

#include <array>
#include <mutex>

#include "Link2Ram.h"
#include "TvrKivoMs.h"
#include "board/board_handles.h"

namespace tvr::board {
namespace {

// Threads that open the same device share its board handle and so one data channel, whose status is
// the last error of whichever transfer ran last. A transfer and the reading of its status are one step
// per handle, so each call reports its own transfer's outcome.
std::array<std::mutex, TVR_MAX_BOARD_HANDLES> transferTurns;

}  // namespace

HandleRegisters::HandleRegisters(int handle) : handle_(handle), entry_(BoardHandleEntry(handle)) {
  if (entry_ == nullptr) status_ = ebaddevhandle;
}

int HandleRegisters::Ready() const {
  if (status_ != 0) return status_;
  if (!IsUnit()) return 0;
  const t_RemoteDeviceInfo& bridgeEntry = remoteDevices[BoardModuleHandle(handle_)];
  return bridgeEntry.remoteAccess && bridgeEntry.pHostToDeviceRawMemory != nullptr ? 0 : eDevNotReady;
}

int HandleRegisters::TransferStatus() const {
  if (!IsUnit()) return 0;
  const CLink2Ram* channel = remoteDevices[BoardModuleHandle(handle_)].pHostToDeviceRawMemory;
  return channel != nullptr ? channel->GetLastError() : eDevNotReady;
}

// globreg is the mapped bank of a local board and null for a unit, whose registers are byte offsets.
DWORD_PTR HandleRegisters::Address(WORD offset) const {
  return reinterpret_cast<DWORD_PTR>(entry_->globreg) + offset;
}

int HandleRegisters::Read(WORD offset, const char* description, WORD* value) const {
  if (const int status = Ready(); status != 0) return status;
  std::unique_lock turn(transferTurns[static_cast<std::size_t>(handle_)], std::defer_lock);
  if (IsUnit()) turn.lock();
  const WORD word = b2drmReadWordFromDpr(Address(offset), description, BoardModuleHandle(handle_));
  if (const int status = TransferStatus(); status != 0) return status;
  *value = word;
  return 0;
}

int HandleRegisters::Write(WORD offset, WORD value, const char* description) const {
  if (const int status = Ready(); status != 0) return status;
  std::unique_lock turn(transferTurns[static_cast<std::size_t>(handle_)], std::defer_lock);
  if (IsUnit()) turn.lock();
  b2drmWriteWordToDpr(Address(offset), value, description, BoardModuleHandle(handle_));
  return TransferStatus();
}

}  // namespace tvr::board

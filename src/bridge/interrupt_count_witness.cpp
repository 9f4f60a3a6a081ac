#include "bridge/interrupt_count_witness.h"

#include <array>
#include <mutex>
#include <optional>

#include "Link2Ram.h"
#include "UdpLink2Ram.h"
#include "bridge/device_table.h"
#include "common/unit_facts.h"

namespace tvr::bridge {
namespace {

// What a handle last saw of its module's counter, and on which interrupt connection.
struct LastCount {
  const CLink2Ram* channel = nullptr;
  DWORD count = 0;
};

// Constant-initialised: the table initialiser resets entries while the library loads.
constinit std::mutex lastCountsMutex;
constinit std::array<LastCount, REMOTE_DEVICE_HANDLE_COUNT> lastCounts{};

std::optional<DWORD> Recalled(int handle, const CLink2Ram* channel) {
  const std::lock_guard lock(lastCountsMutex);
  const LastCount& last = lastCounts[static_cast<std::size_t>(handle)];
  if (last.channel != channel) return std::nullopt;
  return last.count;
}

void Remember(int handle, const CLink2Ram* channel, DWORD count) {
  const std::lock_guard lock(lastCountsMutex);
  lastCounts[static_cast<std::size_t>(handle)] = LastCount{channel, count};
}

void Forget(int handle) {
  const std::lock_guard lock(lastCountsMutex);
  lastCounts[static_cast<std::size_t>(handle)] = LastCount{};
}

std::optional<DWORD> ReadCounter(const t_RemoteDeviceInfo& entry) {
  DWORD count = 0;
  if (ReadInterruptCounter(entry, &count) != 0) return std::nullopt;
  return count;
}

bool InTable(int handle) { return static_cast<unsigned>(handle) < REMOTE_DEVICE_HANDLE_COUNT; }

}  // namespace

InterruptCountWitness::InterruptCountWitness(int handle, t_RemoteDeviceInfo& entry)
    : active_(InTable(handle) && entry.pHostToDeviceRawMemory != nullptr &&
              entry.moduleType != unit::kModuleTypeNotRead &&
              dynamic_cast<const CUdpLink2Ram*>(entry.pHostToDeviceInterrupt) != nullptr),
      handle_(handle),
      entry_(entry) {}

void InterruptCountWitness::Prime() {
  if (!active_ || Recalled(handle_, entry_.pHostToDeviceInterrupt)) return;
  if (const std::optional<DWORD> count = ReadCounter(entry_)) Remember(handle_, entry_.pHostToDeviceInterrupt, *count);
}

bool InterruptCountWitness::Confirms() {
  if (!active_) return true;
  const std::optional<DWORD> count = ReadCounter(entry_);
  if (!count) {
    Forget(handle_);
    return true;
  }
  const std::optional<DWORD> last = Recalled(handle_, entry_.pHostToDeviceInterrupt);
  if (!last) {
    Remember(handle_, entry_.pHostToDeviceInterrupt, *count);
    return true;
  }
  // Each notification taken accounts for one step of the counter, so that two interrupts whose
  // notifications arrive together are both reported.
  const DWORD ahead = *count - *last;
  if (ahead == 0) return false;
  if (ahead > 0x7FFFFFFFu) {
    // The counter went back: the unit restarted (or a narrower counter wrapped) and counts afresh. Its
    // count is all there is to go by: none means a notification from before; some stand for one
    // interrupt at most, since the handle cannot tell which of them it was already told of.
    Remember(handle_, entry_.pHostToDeviceInterrupt, *count);
    return *count != 0;
  }
  Remember(handle_, entry_.pHostToDeviceInterrupt, *last + 1);
  return true;
}

int ReadInterruptCounter(const t_RemoteDeviceInfo& entry, DWORD* count,
                         void (*whileHeld)(const CLink2Ram& channel, int status, DWORD count)) {
  const SectionLock lock(exclusiveIntCount);
  CLink2Ram* data = entry.pHostToDeviceRawMemory;
  if (data == nullptr) return eDeviceNotConnected;
  data->Get_Module_Interrupt_Count(entry.currentModuleNum, unit::InterruptOffsetsOf(entry.moduleType).counter, count);
  const int status = data->GetLastError();
  if (whileHeld != nullptr) whileHeld(*data, status, *count);
  return status;
}

void ForgetInterruptCount(int handle) noexcept {
  if (InTable(handle)) Forget(handle);
}

}  // namespace tvr::bridge

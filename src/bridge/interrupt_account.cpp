#include "bridge/interrupt_account.h"

#include <array>
#include <chrono>
#include <mutex>
#include <optional>

#include "Link2Ram.h"
#include "bridge/device_table.h"
#include "common/unit_facts.h"

namespace tvr::bridge {
namespace {

using Clock = std::chrono::steady_clock;

// How long after an interrupt was reported from the counter its own notification may still arrive (held
// up on the network or in a loaded host) and is told apart by reading the counter again.
constexpr Clock::duration kLateNotificationWindow = std::chrono::seconds(1);

// The counter value a handle has accounted for, and on which interrupt connection; and how many
// interrupts reported from the counter may still see their notification arrive, until when.
struct Accounted {
  const CLink2Ram* channel = nullptr;
  DWORD count = 0;
  DWORD recoveredUnnotified = 0;
  Clock::time_point lateUntil{};
};

// Constant-initialised: the table initialiser resets entries while the library loads.
constinit std::mutex accountsMutex;
constinit std::array<Accounted, REMOTE_DEVICE_HANDLE_COUNT> accounts{};

bool InTable(int handle) { return static_cast<unsigned>(handle) < REMOTE_DEVICE_HANDLE_COUNT; }

std::optional<DWORD> ReadCounter(const t_RemoteDeviceInfo& entry) {
  DWORD count = 0;
  if (ReadInterruptCounter(entry, &count) != 0) return std::nullopt;
  return count;
}

}  // namespace

InterruptAccount::InterruptAccount(int handle, const t_RemoteDeviceInfo& entry)
    : active_(InTable(handle) && &entry == &remoteDevices[handle] && entry.pHostToDeviceRawMemory != nullptr &&
              entry.pHostToDeviceInterrupt != nullptr &&
              tvr::common::InterruptOffsetsOf(entry.moduleType).counter != 0),
      handle_(handle),
      entry_(entry) {}

void InterruptAccount::Prime() {
  if (!active_) return;
  {
    const std::lock_guard lock(accountsMutex);
    if (accounts[static_cast<std::size_t>(handle_)].channel == entry_.pHostToDeviceInterrupt) return;
  }
  const std::optional<DWORD> count = ReadCounter(entry_);
  if (!count) return;
  const std::lock_guard lock(accountsMutex);
  accounts[static_cast<std::size_t>(handle_)] = Accounted{entry_.pHostToDeviceInterrupt, *count};
}

void InterruptAccount::Notified() {
  if (!active_) return;
  const std::lock_guard lock(accountsMutex);
  Accounted& accounted = accounts[static_cast<std::size_t>(handle_)];
  if (accounted.channel == entry_.pHostToDeviceInterrupt) ++accounted.count;
}

bool InterruptAccount::RecoversLost() {
  if (!active_) return false;
  const std::optional<DWORD> count = ReadCounter(entry_);
  if (!count) return false;
  const std::lock_guard lock(accountsMutex);
  Accounted& accounted = accounts[static_cast<std::size_t>(handle_)];
  if (accounted.channel != entry_.pHostToDeviceInterrupt) {
    accounted = Accounted{entry_.pHostToDeviceInterrupt, *count};
    return false;
  }
  const auto ahead = static_cast<int32_t>(*count - accounted.count);
  // Behind: notifications the counter never showed (a copy made by the network, a unit that does not
  // count, or one that restarted): what it shows now is the new reference. Ahead: interrupts never
  // reported here; one wait reports them together, as one notification would have ended it. Their
  // notifications may only be late, not lost.
  accounted.count = *count;
  if (ahead <= 0) return false;
  accounted.recoveredUnnotified += static_cast<DWORD>(ahead);
  accounted.lateUntil = Clock::now() + kLateNotificationWindow;
  return true;
}

bool InterruptAccount::IsLateNotificationOfRecovered() {
  if (!active_) return false;
  {
    const std::lock_guard lock(accountsMutex);
    Accounted& accounted = accounts[static_cast<std::size_t>(handle_)];
    if (accounted.channel != entry_.pHostToDeviceInterrupt || accounted.recoveredUnnotified == 0) return false;
    if (Clock::now() > accounted.lateUntil) {
      accounted.recoveredUnnotified = 0;
      return false;
    }
  }
  // Unknown (the read failed): reported, since a second report is better than a lost interrupt.
  const std::optional<DWORD> count = ReadCounter(entry_);
  if (!count) return false;
  const std::lock_guard lock(accountsMutex);
  Accounted& accounted = accounts[static_cast<std::size_t>(handle_)];
  if (accounted.channel != entry_.pHostToDeviceInterrupt || accounted.recoveredUnnotified == 0) return false;
  // The counter moved on: a new interrupt, which Notified accounts for.
  if (static_cast<int32_t>(*count - accounted.count) > 0) return false;
  accounted.count = *count;
  --accounted.recoveredUnnotified;
  return true;
}

int ReadInterruptCounter(const t_RemoteDeviceInfo& entry, DWORD* count,
                         void (*whileHeld)(const CLink2Ram& channel, int status, DWORD count)) {
  const SectionLock lock(exclusiveIntCount);
  CLink2Ram* data = entry.pHostToDeviceRawMemory;
  if (data == nullptr) return eDeviceNotConnected;
  data->Get_Module_Interrupt_Count(entry.currentModuleNum, common::InterruptOffsetsOf(entry.moduleType).counter, count);
  const int status = data->GetLastError();
  if (whileHeld != nullptr) whileHeld(*data, status, *count);
  return status;
}

void ForgetInterruptCount(int handle) noexcept {
  if (!InTable(handle)) return;
  const std::lock_guard lock(accountsMutex);
  accounts[static_cast<std::size_t>(handle)] = Accounted{};
}

}  // namespace tvr::bridge

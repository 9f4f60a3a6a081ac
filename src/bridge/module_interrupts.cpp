// Waiting for one remote module's interrupt and reading its interrupt counter. The wait travels on the
// handle's interrupt channel, the count on its data channel, so a count can be read while a wait is
// pending. Each transport carries the wait its own way behind the channel's interrupt wait.
#include <array>
#include <chrono>

#include "Link2Ram.h"
#include "UdpLink2Ram.h"
#include "bridge/communication_log.h"
#include "bridge/device_table.h"
#include "bridge/handle_use.h"
#include "bridge/interrupt_account.h"
#include "common/unit_facts.h"

namespace tvr::bridge {
namespace {

// The library's message of a status, as the interrupt lines carry it.
std::array<char, 256> ErrorText(const CLink2Ram& channel, int status) {
  std::array<char, 256> text{};
  channel.GetErrorString(status, static_cast<int>(text.size() - 1), text.data());
  text.back() = '\0';
  return text;
}

void LogWaitOutcome(const CLink2Ram& channel, int status) {
  LogLine line;
  if (!line) return;
  if (status == 0) {
    line.WithPrefix() << "b2drm: b2drmWaitForModuleInterrupt success: Interrupt received!" << std::endl;
  } else {
    line.WithPrefix() << "b2drm: b2drmWaitForModuleInterrupt error: errorNum=" << status << " "
                      << ErrorText(channel, status).data() << std::endl;
  }
}

void LogCountOutcome(const CLink2Ram& channel, int status, DWORD count) {
  LogLine line;
  if (!line) return;
  if (status == 0) {
    line.WithPrefix() << "b2drm: b2drmGetModuleInterruptCount success: " << count << " Interrupts received!"
                      << std::endl;
  } else {
    line.WithPrefix() << "b2drm: b2drmGetModuleInterruptCount error: errorNum=" << status << " "
                      << ErrorText(channel, status).data() << std::endl;
  }
}

// One wait on the handle's interrupt channel. A notification ends it at once. A wait that would end
// without one (its time ran out) first asks the module's counter, when it has one, for an interrupt that
// was raised but never reported here. A release of the handle stops the wait at once.
int AwaitInterrupt(int handle, const HandleUse& use, t_RemoteDeviceInfo& entry, CLink2Ram& channel,
                   unsigned int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const tvr::protocol::InterruptWaitStop* released = use.ReleaseStop();
  const tvr::protocol::StopScope answersTo(released);
  InterruptAccount account(handle, entry);
  account.Prime();
  const bool unlimited = timeoutMs == UDP_WAIT_WITHOUT_LIMIT;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(unlimited ? 0 : timeoutMs);
  unsigned int remainingMs = timeoutMs;
  for (;;) {
    int status = 0;
    channel.Wait_For_Module_Interrupt(entry.currentModuleNum,
                                      tvr::common::InterruptOffsetsOf(entry.moduleType).eventRequest, remainingMs, &status);
    if (released != nullptr && released->Stopped()) return iIntCancelRcvd;
    if (status == 0) {
      if (!account.IsLateNotificationOfRecovered()) {
        account.Notified();
        return 0;
      }
      // Already reported: the wait goes on for the time it has left.
      if (!unlimited) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return ekerneltimeout;
        remainingMs = static_cast<unsigned int>(left);
      }
      continue;
    }
    // A wait its caller stopped (the end of a multiple wait) ends as it is: nobody waits for its answer.
    if (status == ekerneltimeout && !tvr::protocol::CurrentInterruptWaitStops().AnyStopped() && account.RecoversLost())
      return 0;
    return status;
  }
}

}  // namespace
}  // namespace tvr::bridge

int b2drmWaitForModuleInterrupt(int remoteModuleHandle, unsigned int timeOutInMilliSeconds) {
  using namespace tvr::bridge;
  t_RemoteDeviceInfo* entry = Entry(remoteModuleHandle);
  if (entry == nullptr) return eBadHandle;
  if (HandleInfoRequested()) Log_HnI_Info(remoteModuleHandle, "b2drmWaitForModuleInterrupt");
  // Local boards and failed connects have no interrupt channel; their waits go to the kernel.
  // A handle being released answers as its waits do when the release stops them.
  const HandleUse use(remoteModuleHandle);
  if (!use.Entered()) return iIntCancelRcvd;
  CLink2Ram* channel = entry->pHostToDeviceInterrupt;
  if (channel == nullptr) return eDeviceNotConnected;
  const int status = AwaitInterrupt(remoteModuleHandle, use, *entry, *channel, timeOutInMilliSeconds);
  if (LoggingActive(*entry)) LogWaitOutcome(*channel, status);
  return status;
}

int b2drmGetModuleInterruptCount(int remoteModuleHandle, DWORD* pInterruptCount) {
  using namespace tvr::bridge;
  t_RemoteDeviceInfo* entry = Entry(remoteModuleHandle);
  if (entry == nullptr) return eBadHandle;
  // No module type: never bound to a unit, bound to a local board, or its connect failed. (The status
  // -33 that other platforms answer here has no text; this one has.)
  if (entry->moduleType == tvr::common::kModuleTypeNotRead) return eDeviceNotConnected;
  if (pInterruptCount == nullptr) return eFT_INVALID_PARAMETER;
  const HandleUse use(remoteModuleHandle);
  if (!use.Entered()) return eDeviceNotConnected;
  return ReadInterruptCounter(*entry, pInterruptCount, LoggingActive(*entry) ? LogCountOutcome : nullptr);
}

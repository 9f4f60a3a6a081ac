// Releasing a handle: its entry returns to the defaults, and its channels are deleted by the last entry
// that holds them.
#include "Link2Ram.h"
#include "bridge/binding.h"
#include "bridge/communication_log.h"
#include "bridge/connection_log.h"
#include "bridge/handle_use.h"
#include "bridge/interrupt_account.h"

namespace tvr::bridge {

bool ChannelsHeldElsewhere(int handle) {
  const t_RemoteDeviceInfo& entry = *Entry(handle);
  const auto holds = [](const CLink2Ram* mine, const CLink2Ram* theirs) { return mine != nullptr && mine == theirs; };
  for (const t_RemoteDeviceInfo& candidate : remoteDevices) {
    if (&candidate == &entry) continue;
    if (holds(entry.pHostToDeviceRawMemory, candidate.pHostToDeviceRawMemory) ||
        holds(entry.pHostToDeviceInterrupt, candidate.pHostToDeviceInterrupt))
      return true;
  }
  return false;
}

void DropChannels(int handle) {
  t_RemoteDeviceInfo* entry = Entry(handle);
  if (entry == nullptr) return;
  const HandleClosed closed(handle);
  const SectionLock lock(exclusiveRelease);
  if (!ChannelsHeldElsewhere(handle)) {
    delete entry->pHostToDeviceRawMemory;
    delete entry->pHostToDeviceInterrupt;
  }
  entry->pHostToDeviceRawMemory = nullptr;
  entry->pHostToDeviceInterrupt = nullptr;
  ForgetInterruptCount(handle);
}

}  // namespace tvr::bridge

using namespace tvr::bridge;

void b2drmReleaseRemoteAccessToDevice(WORD deviceNum, WORD moduleNum, int remoteModuleHandle) {
  t_RemoteDeviceInfo* entry = Entry(remoteModuleHandle);
  if (entry == nullptr) return;
  HandleInfo(remoteModuleHandle, "b2drmReleaseRemoteAccessToDevice (begin release)");
  if (entry->currentDeviceNum != deviceNum || entry->currentModuleNum != moduleNum) {
    if (LoggingActive(*entry)) LogReleaseMismatch(deviceNum, moduleNum);
    return;
  }
  {
    // Calls in flight on the handle end (its interrupt waits at once) before its channels go.
    const HandleClosed closed(remoteModuleHandle);
    const SectionLock lock(exclusiveRelease);
    if (!ChannelsHeldElsewhere(remoteModuleHandle)) {
      delete entry->pHostToDeviceRawMemory;
      delete entry->pHostToDeviceInterrupt;
      if (LoggingActive(*entry)) LogConnectionDeleted(deviceNum);
    }
    remoteDevicesInit.InitRDevInstanceEntry(remoteModuleHandle);
  }
  // The reset cleared the handle's own logging: only an always-on log still takes these lines.
  if (LoggingActive(*entry)) LogReleaseSuccess(deviceNum, moduleNum);
  HandleInfo(remoteModuleHandle, "b2drmReleaseRemoteAccessToDevice (end release)");
}

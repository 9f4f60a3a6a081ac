// The status a handle's data channel was left with by its last transfer. The buffer entry points answer
// nothing (their shapes are fixed), so a caller that must not take zeros for data asks here after each
// transfer.
#include "Link2Ram.h"
#include "Link2Ram_Error.h"
#include "bridge/device_table.h"

int b2drmGetDataChannelStatus(int remoteModuleHandle) {
  const t_RemoteDeviceInfo* entry = tvr::bridge::Entry(remoteModuleHandle);
  if (entry == nullptr) return eBadHandle;
  if (!entry->remoteAccess) return 0;  // local accesses go straight to the mapping and cannot fail
  // A release deletes the channel under this lock; the status is read before it can go.
  tvr::bridge::SectionLock lock(tvr::bridge::exclusiveRelease);
  const CLink2Ram* channel = entry->pHostToDeviceRawMemory;
  return channel != nullptr ? channel->GetLastError() : eDeviceNotConnected;
}

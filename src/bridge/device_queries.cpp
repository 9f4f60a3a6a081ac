// The bridge's questions about devices and handles, and binding a handle to a board in the host's bus.
#include "RegTools.h"
#include "bridge/binding.h"
#include "bridge/communication_log.h"
#include "bridge/connection_log.h"

using namespace tvr::bridge;

namespace {
constexpr int kHighestDeviceNumber = 0xFFFF;
}  // namespace

BOOL b2drmIsRemoteDevice(int deviceNumber) {
  if (deviceNumber < 0 || deviceNumber > kHighestDeviceNumber) return 0;
  return IsRemoteDevice(static_cast<WORD>(deviceNumber));
}

int b2drmDeviceIsRemote(WORD deviceNum, int remoteModuleHandle) {
  const bool remote = IsRemoteDevice(deviceNum) == 1;
  if (const t_RemoteDeviceInfo* entry = Entry(remoteModuleHandle); entry != nullptr && LoggingActive(*entry))
    LogRegistryRemote(deviceNum, remote);
  return remote ? 1 : 0;
}

int b2drmIsRemoteAccessFlag(int remoteModuleHandle) {
  const t_RemoteDeviceInfo* entry = Entry(remoteModuleHandle);
  return entry != nullptr && entry->remoteAccess ? 1 : 0;
}

unsigned int b2drmIsUSB(int remoteModuleHandle) {
  const t_RemoteDeviceInfo* entry = Entry(remoteModuleHandle);
  return entry != nullptr && entry->usbConnection ? 1u : 0u;
}

void b2drmStartLocalAccessToVk(int remoteModuleHandle) {
  if (t_RemoteDeviceInfo* entry = Entry(remoteModuleHandle)) entry->remoteAccess = false;
}

int b2drmInitNonRemoteAccessToDevice(WORD deviceNum, WORD moduleNum, int remoteModuleHandle) {
  t_RemoteDeviceInfo* entry = Entry(remoteModuleHandle);
  if (entry == nullptr) return eBadHandle;
  if (IsRemoteDevice(deviceNum)) return eNonKivoDeviceListedAsKivo;
  // A handle that was bound to a unit lets go of its channels.
  DropChannels(remoteModuleHandle);
  const SectionLock lock(exclusiveRelease);
  entry->remoteAccess = false;
  entry->currentDeviceNum = deviceNum;
  entry->currentModuleNum = moduleNum;
  entry->allocated = 1;
  return 0;
}

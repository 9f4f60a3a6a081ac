// The bridge's questions about devices and handles, and binding a handle to a board in the host's bus.
#include "RegTools.h"
#include "bridge/binding.h"
#include "bridge/communication_log.h"
#include "bridge/connection_log.h"
#include "TvrKivoMs.h"
#include "config/unit_record.h"
#include "transport/channel_factory.h"

using namespace tvr::bridge;

namespace tvr::bridge {
namespace {
constexpr int kHighestDeviceNumber = 0xFFFF;
}  // namespace
}  // namespace tvr::bridge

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

// Whether a Kivo unit answers, without binding a handle: a network unit must answer a data channel's
// probe; a USB unit must be attached.

int b2drmIsRemoteDeviceReachable(int deviceNumber) {
  if (deviceNumber < 0 || deviceNumber > 0xFFFF) return eDeviceNotListedAsKivo;
  const WORD device = static_cast<WORD>(deviceNumber);
  const tvr::config::UnitRecord unit = tvr::config::ReadUnitRecord(device);
  if (!unit.remote) return eDeviceNotListedAsKivo;
  if (unit.connectionStatus < 0) return unit.connectionStatus;
  const tvr::transport::ConnectionRow* row = tvr::transport::FindConnectionRow(unit.connectionType);
  if (row == nullptr) return eInvalidKivoConnectType;
  const bool usb = unit.connectionType == CONNECT_TYPE_USB;
  if (const int status = usb ? unit.UsbStatus() : unit.NetStatus(); status != 0) return status;
  if (row->reachable(unit)) return 0;
  return usb ? eUsbKivoDeviceNotFound : eNetKivoDeviceNotFound;
}

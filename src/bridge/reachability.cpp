// Whether a Kivo unit answers, without binding a handle: a network unit must answer a data channel's
// probe; a USB unit must be attached.
#include "RegTools.h"
#include "bridge/channels.h"
#include "bridge/unit_registry.h"

using namespace tvr::bridge;

int b2drmIsRemoteDeviceReachable(int deviceNumber) {
  if (deviceNumber < 0 || deviceNumber > 0xFFFF || !IsRemoteDevice(static_cast<WORD>(deviceNumber)))
    return eDeviceNotListedAsKivo;
  const WORD device = static_cast<WORD>(deviceNumber);
  ConnectionType type = CONNECT_TYPE_NONE;
  if (const int status = GetConnectionType(device, &type); status < 0) return status;
  if (type == CONNECT_TYPE_USB) {
    UsbUnitEntry registry;
    if (const int status = ReadUsbUnit(device, registry); status != 0) return status;
    RegistryText deviceType{};
    GetDeviceTypeReg(device, deviceType.data());
    const UsbUnit unit{registry.vendorId, registry.productId, registry.serialNumber.data(), deviceType.data()};
    return UsbUnitPresent(unit) ? 0 : eUsbKivoDeviceNotFound;
  }
  if (type == CONNECT_TYPE_NET) {
    NetUnitEntry registry;
    if (const int status = ReadNetUnit(device, registry); status != 0) return status;
    const ChannelAttempt probe = OpenNetChannel(registry.ipAddress.data(), registry.port);
    return probe.Ready() ? 0 : eNetKivoDeviceNotFound;
  }
  return eInvalidKivoConnectType;
}

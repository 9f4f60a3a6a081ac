// Whether a Kivo unit answers, without binding a handle: a network unit must answer a data channel's
// probe; a USB unit must be attached.
#include "TvrKivoMs.h"
#include "config/unit_record.h"
#include "transport/channel_factory.h"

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

// Binding a handle to a module of a Kivo unit: the registry says how the unit is reached; the handle gets
// a data channel and an interrupt channel of its own (network), or shares the pair of its USB unit.
#include <array>
#include <cstring>

#include "Link2Ram.h"
#include "bridge/binding.h"
#include "bridge/communication_log.h"
#include "bridge/connection_log.h"
#include "common/bounded_text.h"
#include "config/unit_record.h"
#include "transport/channel_factory.h"
#include "TvrKivoMs.h"
#include "common/unit_facts.h"

namespace tvr::bridge {
namespace {

using tvr::config::UnitRecord;
using tvr::transport::ChannelAttempt;
using tvr::transport::ConnectionRow;

constexpr char kBeginInit[] = "b2drmInitRemoteAccessToDevice (begin init)";
constexpr char kSameDeviceConnect[] =
    "b2drmInitRemoteAccessToDevice (USB device additional SAME-DEVICE-NUMBER connect)";
constexpr char kAlternateDeviceConnect[] =
    "b2drmInitRemoteAccessToDevice (USB device additional ALTERNATE-DEVICE-NUMBER connect)";
constexpr char kFailedUsbData[] = "b2drmInitRemoteAccessToDevice (failed USB data connect)";
constexpr char kFailedUsbInt[] = "b2drmInitRemoteAccessToDevice (failed USB int connect)";
constexpr char kFailedNetData[] = "b2drmInitRemoteAccessToDevice (failed NET data connect)";
constexpr char kFailedNetInt[] = "b2drmInitRemoteAccessToDevice (failed NET int connect)";
constexpr char kNewConnect[] = "b2drmInitRemoteAccessToDevice (new USB/NET connect)";
constexpr char kAnyUsbUnit[] = "*";
// ConnectUsb's answer when the handle adopted another handle's channels (statuses are 0 or negative).
constexpr int kSharedConnection = 1;

// An entry whose USB channels another handle may share. An entry that failed its connect after setting
// its device number or USB flag holds no channels and is never handed out.
bool SharesUsbChannels(int index, int handle) {
  const t_RemoteDeviceInfo& entry = remoteDevices[index];
  return &entry != Entry(handle) && entry.remoteAccess && entry.usbConnection && entry.pHostToDeviceRawMemory != nullptr;
}

int FirstSameDeviceEntry(int handle, WORD device) {
  for (int index = 0; index < REMOTE_DEVICE_HANDLE_COUNT; ++index)
    if (SharesUsbChannels(index, handle) && remoteDevices[index].currentDeviceNum == device) return index;
  return -1;
}

int LastUsbEntry(int handle) {
  for (int index = REMOTE_DEVICE_HANDLE_COUNT - 1; index >= 0; --index)
    if (SharesUsbChannels(index, handle)) return index;
  return -1;
}

void Adopt(t_RemoteDeviceInfo& entry, const t_RemoteDeviceInfo& source) {
  entry.vendorId = source.vendorId;
  entry.productId = source.productId;
  std::memcpy(entry.serialNumStr, source.serialNumStr, sizeof entry.serialNumStr);
  entry.pHostToDeviceRawMemory = source.pHostToDeviceRawMemory;
  entry.pHostToDeviceInterrupt = source.pHostToDeviceInterrupt;
  entry.moduleType = entry.currentModuleNum == source.currentModuleNum
                         ? source.moduleType
                         : ReadModuleType(*entry.pHostToDeviceRawMemory, entry.currentModuleNum);
  entry.allocated = 1;
}

void NameChannel(CLink2Ram& channel, const char* format, WORD device) {
  std::array<char, LINK2RAM_CHANNEL_NAME_LENGTH> name{};
  common::FormatText(name, format, device);
  channel.SetChannelName(name.data());
}

void EnableErrorLog(CLink2Ram& channel, const char* format, WORD device, WORD module) {
  std::array<char, LINK2RAM_LOG_FILE_NAME_LENGTH> name{};
  common::FormatText(name, format, device, module);
  channel.EnableErrorLog(name.data());
}

// The channel's failure as the connect reports it: its last error, and the USB layer's explanation when
// the unit was not found.
void LogUsbFailure(const t_RemoteDeviceInfo& entry, const ChannelAttempt& attempt, ChannelRole role,
                   const UnitRecord& unit, WORD device, WORD module) {
  if (!LoggingActive(entry)) return;
  const int error = attempt.LastError();
  LogUsbChannelFailure(role, unit.usb.vendorIdText.data(), unit.usb.productIdText.data(), device, module, error);
  if (role == ChannelRole::kData && error == eFT_DEVICE_NOT_FOUND && attempt.channel != nullptr) {
    std::array<char, LINK2RAM_DBG_INFO_LENGTH> info{};
    attempt.channel->GetLastErrorAdditionalDbgInfo(LINK2RAM_DBG_INFO_LENGTH - 1, info.data());
    LogAdditionalErrorInfo(info.data());
  }
}

// 0 with new channels in the entry, kSharedConnection, or a status.
int ConnectUsb(int handle, t_RemoteDeviceInfo& entry, const UnitRecord& unit, const ConnectionRow& row, WORD device,
               WORD module) {
  entry.usbConnection = true;
  if (const int source = FirstSameDeviceEntry(handle, device); source >= 0) {
    Adopt(entry, remoteDevices[source]);
    HandleInfo(handle, kSameDeviceConnect);
    return kSharedConnection;
  }
  if (const int status = unit.UsbStatus(); status < 0) return status;
  if (const int source = LastUsbEntry(handle);
      source >= 0 && std::strcmp(unit.usb.serialNumber.data(), kAnyUsbUnit) == 0) {
    Adopt(entry, remoteDevices[source]);
    HandleInfo(handle, kAlternateDeviceConnect);
    return kSharedConnection;
  }

  ChannelAttempt data = row.open(unit, ChannelRole::kData);
  if (!data.Ready()) {
    const int error = data.LastError();
    LogUsbFailure(entry, data, ChannelRole::kData, unit, device, module);
    data.channel.reset();
    remoteDevicesInit.InitRDevInstanceEntry(handle);
    HandleInfo(handle, kFailedUsbData);
    return error == eUsbKivoMultipleDevsAsStar ? eUsbKivoMultipleDevsAsStar : eUsbKivoDeviceNotFound;
  }
  NameChannel(*data.channel, "Dev%d_DataChannel", device);
  ChannelAttempt interrupt = row.open(unit, ChannelRole::kInterrupt);
  if (!interrupt.Ready()) {
    LogUsbFailure(entry, interrupt, ChannelRole::kInterrupt, unit, device, module);
    interrupt.channel.reset();
    data.channel.reset();
    remoteDevicesInit.InitRDevInstanceEntry(handle);
    HandleInfo(handle, kFailedUsbInt);
    return eUsbKivoIntChanConnect;
  }
  NameChannel(*interrupt.channel, "Dev%d_IntChannel", device);
  tvr::transport::PrepareInterruptChannel(row, *data.channel, *interrupt.channel);

  entry.pHostToDeviceRawMemory = data.channel.release();
  entry.pHostToDeviceInterrupt = interrupt.channel.release();
  entry.vendorId = unit.usb.vendorId;
  entry.productId = unit.usb.productId;
  common::CopyText(entry.serialNumStr, unit.usb.serialNumber.data());
  return 0;
}

int ConnectNet(int handle, t_RemoteDeviceInfo& entry, const UnitRecord& unit, const ConnectionRow& row, WORD device,
               WORD module) {
  {
    const SectionLock lock(exclusiveRelease);
    entry.usbConnection = false;
  }
  if (const int status = unit.NetStatus(); status != 0) return status;
  const char* ipText = unit.net.ipAddress.data();
  const WORD port = unit.net.port;

  ChannelAttempt data = row.open(unit, ChannelRole::kData);
  if (!data.Ready()) {
    if (LoggingActive(entry))
      LogNetChannelFailure(ChannelRole::kData, ipText, port, device, module, data.LastError());
    data.channel.reset();
    HandleInfo(handle, kFailedNetData);
    return eNetKivoDeviceNotFound;
  }
  NameChannel(*data.channel, "Dev%d_DataChannel", device);
  // The unit takes interrupt traffic on the port above its data port (port 65535 wraps to 0).
  const WORD interruptPort = static_cast<WORD>(port + 1);
  ChannelAttempt interrupt = row.open(unit, ChannelRole::kInterrupt);
  if (!interrupt.Ready()) {
    if (LoggingActive(entry))
      LogNetChannelFailure(ChannelRole::kInterrupt, ipText, interruptPort, device, module,
                           interrupt.LastError());
    interrupt.channel.reset();
    data.channel.reset();
    HandleInfo(handle, kFailedNetInt);
    return eNetKivoIntChanConnect;
  }
  NameChannel(*interrupt.channel, "Dev%d_IntChannel", device);
  tvr::transport::PrepareInterruptChannel(row, *data.channel, *interrupt.channel);

  const SectionLock lock(exclusiveRelease);
  entry.pHostToDeviceRawMemory = data.channel.release();
  entry.pHostToDeviceInterrupt = interrupt.channel.release();
  return 0;
}

int CompleteNewConnection(int handle, t_RemoteDeviceInfo& entry, WORD device, WORD module) {
  if (LoggingActive(entry)) {
    EnableErrorLog(*entry.pHostToDeviceRawMemory, "DebugDev%dMod%d_HostToRemoteDataChannel.log", device, module);
    if (entry.pHostToDeviceInterrupt != nullptr)
      EnableErrorLog(*entry.pHostToDeviceInterrupt, "DebugDev%dMod%d_HostToRemoteIntChannel.log", device, module);
  }
  entry.moduleType = ReadModuleType(*entry.pHostToDeviceRawMemory, module);
  entry.allocated = 1;
  HandleInfo(handle, kNewConnect);
  if (LoggingActive(entry)) LogConnectSuccess(device, module);
  return 0;
}

}  // namespace

int ReadModuleType(CLink2Ram& dataChannel, WORD module) {
  if (module == kRegisterBankModule) return 0;
  if (module > kHighestModule) return tvr::common::kModuleTypeNotRead;
  return dataChannel.ReadWordFromDpr(kRegisterBankModule, tvr::common::ModuleInfoOffset(module)) &
         tvr::common::kModuleTypeMask;
}

}  // namespace tvr::bridge

using namespace tvr::bridge;

int b2drmInitRemoteAccessToDevice(WORD deviceNum, WORD moduleNum, int remoteModuleHandle) {
  t_RemoteDeviceInfo* entry = Entry(remoteModuleHandle);
  if (entry == nullptr) return eBadHandle;
  HandleInfo(remoteModuleHandle, kBeginInit);
  // One reading of the registry serves the whole bind.
  const tvr::config::UnitRecord unit = tvr::config::ReadUnitRecord(deviceNum);
  if (!unit.remote) {
    const SectionLock lock(exclusiveRelease);
    entry->remoteAccess = false;
    return eDeviceNotListedAsKivo;
  }
  {
    const SectionLock lock(exclusiveRelease);
    entry->remoteAccess = true;
    entry->currentDeviceNum = deviceNum;
    entry->currentModuleNum = moduleNum;
  }
  if (unit.DebugModule(moduleNum)) b2drmStartDebug(remoteModuleHandle);

  if (unit.connectionStatus < 0) return unit.connectionStatus;
  // A handle bound before lets go of what it held.
  DropChannels(remoteModuleHandle);

  const tvr::transport::ConnectionRow* row = tvr::transport::FindConnectionRow(unit.connectionType);
  if (row == nullptr) return eInvalidKivoConnectType;
  if (unit.connectionType == CONNECT_TYPE_USB) {
    // A USB unit's channels are looked for, opened and shared by one bind at a time, so that two threads
    // never open one unit twice nor adopt channels that are still being set up.
    const SectionLock lock(exclusiveRelease);
    const int status = ConnectUsb(remoteModuleHandle, *entry, unit, *row, deviceNum, moduleNum);
    if (status == kSharedConnection) return 0;
    if (status != 0) return status;
    return CompleteNewConnection(remoteModuleHandle, *entry, deviceNum, moduleNum);
  }
  // A network handle's channels are its own: they are opened without the lock and only published under it.
  const int status = ConnectNet(remoteModuleHandle, *entry, unit, *row, deviceNum, moduleNum);
  if (status != 0) return status;
  return CompleteNewConnection(remoteModuleHandle, *entry, deviceNum, moduleNum);
}

int b2drmInitRemoteAccessToDevicePlus(WORD deviceNum, WORD moduleNum, int remoteModuleHandle, LPCSTR pTextInfo) {
  const t_RemoteDeviceInfo* entry = Entry(remoteModuleHandle);
  if (entry == nullptr) return eBadHandle;
  if (LoggingActive(*entry)) LogPlusInfo(pTextInfo);
  return b2drmInitRemoteAccessToDevice(deviceNum, moduleNum, remoteModuleHandle);
}

// A unit's global register bank bound for as long as the caller wants it: module 4 of device d on handle
// 258 + d. The buffer transfers by device number are not offered; callers go through a bound handle.

using tvr::common::kKivoDeviceHandleBase;
using tvr::common::kRegisterBankModule;

int b2drmOpenKivoDevice(WORD Device) {
  return b2drmInitRemoteAccessToDevice(Device, kRegisterBankModule, Device + kKivoDeviceHandleBase);
}

void b2drmReleaseKivoDevice(WORD Device) {
  b2drmReleaseRemoteAccessToDevice(Device, kRegisterBankModule, Device + kKivoDeviceHandleBase);
}

int b2drmReadWordBufferFromKivoDevice(WORD /*Device*/, WORD /*Module*/, DWORD_PTR /*offsetAddress*/,
                                      WORD* /*wordBuffer*/, unsigned int /*numWords*/) {
  return eFunctionNotImplemented;
}

int b2drmWriteWordBufferToKivoDevice(WORD /*Device*/, WORD /*Module*/, DWORD_PTR /*offsetAddress*/,
                                     WORD* /*wordBuffer*/, unsigned int /*numWords*/) {
  return eFunctionNotImplemented;
}

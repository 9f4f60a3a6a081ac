// The bridge's static objects, defined together so that they are built in the order their lives nest
// (the mutexes last) and torn down in reverse; the communication log's stream is built by the
// initialiser's first use of it, so it outlives the initialiser. Every
// entry point uses remoteDevices, so this file, and with it the initialiser, is part of every program
// that uses the bridge, shared library or static archive alike.
#include <cstring>

#include "bridge/communication_log.h"
#include "bridge/device_table.h"
#include "bridge/interrupt_account.h"
#include "common/bounded_text.h"

t_RemoteDeviceInfo remoteDevices[REMOTE_DEVICE_HANDLE_COUNT];
CInitRemoteDevicesInstance remoteDevicesInit;

namespace tvr::bridge {
CCriticalSectionSynchronization exclusiveIntCount;
CCriticalSectionSynchronization exclusiveRelease;
CCriticalSectionSynchronization exclusiveIntNotifySubscribe;
constinit thread_local StandIn standIn{kNoStandIn, nullptr};
}  // namespace tvr::bridge

CInitRemoteDevicesInstance::CInitRemoteDevicesInstance() {
  for (int index = 0; index < REMOTE_DEVICE_HANDLE_COUNT; ++index) InitRDevInstanceEntry(index);
  InitOptions();
  tvr::common::CopyText(iniOptions.iniFileName, tvr::bridge::kOptionsFileName);
  LoadIniOptions();
  tvr::diag::ResetCommunicationLog();
  if (iniOptions.option_Debug_AlwaysOn == 1) b2drmStartDebug(-1);
  if (tvr::diag::CommunicationLogAlwaysOn()) tvr::diag::WriteLogBanner(tvr::bridge::kStartBanner);
}

CInitRemoteDevicesInstance::~CInitRemoteDevicesInstance() {
  if (tvr::diag::CommunicationLogAlwaysOn()) tvr::diag::WriteLogBanner(tvr::bridge::kWrapUpBanner);
  if (iniOptions.option_Debug_AlwaysOn == 1) b2drmStopDebug(-1);
  SaveIniOptions();
}

void CInitRemoteDevicesInstance::InitRDevInstanceEntry(int index) {
  t_RemoteDeviceInfo* entry = tvr::bridge::Entry(index);
  if (entry == nullptr) return;
  entry->currentDeviceNum = 0xFFFE;
  entry->currentModuleNum = 0xFFFE;
  entry->allocated = 0;
  entry->moduleType = 31;
  entry->baseAddress = 0;
  entry->remoteAccess = false;
  entry->usbConnection = false;
  entry->vendorId = 0;
  entry->productId = 0;
  std::memset(entry->serialNumStr, 0, sizeof entry->serialNumStr);
  entry->remoteIpAddress = 0;
  entry->remoteUdpPort = 0;
  entry->localIpAddress = 0;
  entry->localUdpPort = 0;
  entry->pHostToDeviceRawMemory = nullptr;
  entry->pHostToDeviceInterrupt = nullptr;
  entry->debugOn = false;
  entry->hIntNotifyThread = nullptr;
  entry->intNotifyThreadId = 0;
  entry->intThreadParams.handle = -1;
  entry->intThreadParams.subscribe = 0;
  entry->intThreadParams.running = 0;
  entry->intThreadParams.hEvent = nullptr;
  // A thread's one-call stand-in leaves the table's record of the handle alone.
  if (static_cast<unsigned>(index) < REMOTE_DEVICE_HANDLE_COUNT && entry == &remoteDevices[index]) tvr::bridge::ForgetInterruptCount(index);
}

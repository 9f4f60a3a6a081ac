// The board API's road to Kivo units: the bridge's connection lifecycle on module 4, the unit's global
// register bank, which the unit addresses by byte offset.
#include "board/board_remote.h"

#include "TvrKivoMs.h"
#include "common/unit_facts.h"

namespace tvr::board {
namespace {
constexpr int kGlobalRegisterModule = tvr::common::kRegisterBankModule;
}  // namespace

bool IsRemoteDevice(WORD device) { return b2drmIsRemoteDevice(device) == 1; }

int ReadRemoteRegister(WORD device, WORD offset, const char* description, WORD* value, int moduleHandle) {
  return b2drmOpenReadWORDClose(device, kGlobalRegisterModule, offset, description, value, moduleHandle);
}

int WriteRemoteRegister(WORD device, WORD offset, const char* description, WORD value, int moduleHandle) {
  return b2drmOpenWriteWORDClose(device, kGlobalRegisterModule, offset, description, value, moduleHandle);
}

int BindRemote(WORD device, int moduleHandle) {
  const int status = b2drmInitRemoteAccessToDevice(device, kGlobalRegisterModule, moduleHandle);
  if (status < 0) UnbindRemote(moduleHandle);
  return status;
}

void ReleaseRemote(WORD device, int moduleHandle) {
  b2drmReleaseRemoteAccessToDevice(device, kGlobalRegisterModule, moduleHandle);
}

void UnbindRemote(int moduleHandle) {
  const t_RemoteDeviceInfo& entry = remoteDevices[moduleHandle];
  if (entry.remoteAccess)
    b2drmReleaseRemoteAccessToDevice(entry.currentDeviceNum, entry.currentModuleNum, moduleHandle);
}

}  // namespace tvr::board

// The board API's road to Kivo units: the bridge's connection lifecycle on module 4, the unit's global
// register bank, which the unit addresses by byte offset.
#include "board/board_remote.h"

#include "TvrKivoMs.h"
#include "common/unit_facts.h"

namespace tvr::board::remote {
namespace {
constexpr int kGlobalRegisterModule = tvr::unit::kRegisterBankModule;
}  // namespace

bool IsRemoteDevice(WORD device) { return b2drmIsRemoteDevice(device) == 1; }

int ReadRegister(WORD device, WORD offset, const char* description, WORD* value, int moduleHandle) {
  return b2drmOpenReadWORDClose(device, kGlobalRegisterModule, offset, description, value, moduleHandle);
}

int WriteRegister(WORD device, WORD offset, const char* description, WORD value, int moduleHandle) {
  return b2drmOpenWriteWORDClose(device, kGlobalRegisterModule, offset, description, value, moduleHandle);
}

int Bind(WORD device, int moduleHandle) {
  const int status = b2drmInitRemoteAccessToDevice(device, kGlobalRegisterModule, moduleHandle);
  if (status < 0) Unbind(moduleHandle);
  return status;
}

void Release(WORD device, int moduleHandle) {
  b2drmReleaseRemoteAccessToDevice(device, kGlobalRegisterModule, moduleHandle);
}

void Unbind(int moduleHandle) {
  const t_RemoteDeviceInfo& entry = remoteDevices[moduleHandle];
  if (entry.remoteAccess)
    b2drmReleaseRemoteAccessToDevice(entry.currentDeviceNum, entry.currentModuleNum, moduleHandle);
}

}  // namespace tvr::board::remote

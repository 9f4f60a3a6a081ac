// A unit's global register bank bound for as long as the caller wants it: module 4 of device d on handle
// 258 + d. The buffer transfers by device number are not offered; callers go through a bound handle.
#include "TvrKivoMs.h"
#include "common/unit_facts.h"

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

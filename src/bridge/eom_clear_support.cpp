// Whether a device's unit can clear a module's end-of-message status as part of a buffer read: bit 0
// of the unit's OptionsReg. Local boards and unlisted devices cannot.
#include "bridge/one_call_read.h"

namespace {
constexpr int kGlobalRegisterModule = 4;
constexpr DWORD_PTR kOptionsRegOffset = 0x110;
constexpr WORD kEomClearSupported = 0x0001;
}  // namespace

BOOL b2drmIsCmdClearEOMStatusSupported(int deviceNumber) {
  WORD options = 0;
  const int status = tvr::bridge::OpenReadWordClose(deviceNumber, kGlobalRegisterModule, kOptionsRegOffset,
                                                    "pKivoModuleFour->OptionsReg", &options, 256 - deviceNumber);
  if (status < 0) return 0;
  return (options & kEomClearSupported) != 0 ? 1 : 0;
}

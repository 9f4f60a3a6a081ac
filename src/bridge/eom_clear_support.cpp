// Whether a device's unit can clear a module's end-of-message status as part of a buffer read: bit 0
// of the unit's OptionsReg. Local boards and unlisted devices cannot.
#include "TvrKivoMs.h"

namespace {
constexpr int kGlobalRegisterModule = 4;
constexpr DWORD_PTR kOptionsRegOffset = 0x110;
constexpr WORD kEomClearSupported = 0x0001;
constexpr int kOneShotHandleBase = 256;  // one-shot queries of device d use handle 256 - d
}  // namespace

BOOL b2drmIsCmdClearEOMStatusSupported(int deviceNumber) {
  if (deviceNumber < 0 || deviceNumber > kOneShotHandleBase) return 0;  // no device has a handle there
  WORD options = 0;
  const int status = b2drmOpenReadWORDClose(deviceNumber, kGlobalRegisterModule, kOptionsRegOffset,
                                            "pKivoModuleFour->OptionsReg", &options, kOneShotHandleBase - deviceNumber);
  if (status < 0) return 0;
  return (options & kEomClearSupported) != 0 ? 1 : 0;
}

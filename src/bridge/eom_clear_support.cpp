// Whether a device's unit can clear a module's end-of-message status as part of a buffer read: bit 0
// of the unit's OptionsReg. Local boards and unlisted devices cannot.
#include "TvrKivoMs.h"
#include "common/unit_facts.h"

namespace {
constexpr DWORD_PTR kOptionsRegOffset = 0x110;
constexpr WORD kEomClearSupported = 0x0001;
using tvr::common::kOneShotHandleBase;
}  // namespace

BOOL b2drmIsCmdClearEOMStatusSupported(int deviceNumber) {
  if (deviceNumber < 0 || deviceNumber > kOneShotHandleBase) return 0;  // no device has a handle there
  WORD options = 0;
  const int status = b2drmOpenReadWORDClose(deviceNumber, tvr::common::kRegisterBankModule, kOptionsRegOffset,
                                            "pKivoModuleFour->OptionsReg", &options, kOneShotHandleBase - deviceNumber);
  if (status < 0) return 0;
  return (options & kEomClearSupported) != 0 ? 1 : 0;
}

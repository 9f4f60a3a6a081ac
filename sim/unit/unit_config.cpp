/*
 * Maps a module type, or a slot through the unit's configuration, to where its interrupt event
 * byte and counter sit.
 */
#include "sim/unit/unit_config.h"

#include "sim/unit/register_map.h"

namespace tvr::sim::unit {

using reg = RegisterMap;  // the bank's offsets and bits, named as reg::kIrCommand

InterruptOffsets InterruptOffsetsForType(std::uint16_t moduleType) {
  // Only the low five bits name the type, so 0x0024 gets the type 4 offsets.
  switch (moduleType & 0x1F) {
    case 4:
      return InterruptOffsets{0xFF86, 0xFF88};
    case 5:
    case 13:
      return InterruptOffsets{0x7012, 0x7013};
    default:
      return InterruptOffsets{0, std::nullopt};
  }
}

std::optional<InterruptOffsets> InterruptOffsetsForModule(unsigned module, const UnitConfig& config) {
  if (module >= kModuleCount) return std::nullopt;
  // The bank's slot uses type 4's offsets whatever moduleTypes holds for it.
  if (module == reg::kRegisterBankModule) return InterruptOffsetsForType(4);
  return InterruptOffsetsForType(config.moduleTypes[module]);
}

}  // namespace tvr::sim::unit

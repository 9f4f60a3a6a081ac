#pragma once
// Facts about Kivo units and 7100 boards that several layers address them by, named once.
#include <cstdint>

namespace tvr::common {

// Module 4 of every board and unit is the global register bank; a unit has modules 0..7.
inline constexpr uint16_t kRegisterBankModule = 4;
inline constexpr uint16_t kHighestModule = 7;

// The bank holds one module information word per module, module m's at byte 8 + 2m; its low five bits
// are the module's type. 31 stands for a type that was never read.
inline constexpr uint16_t kModuleInfoOffset = 8;
inline constexpr uint16_t kModuleTypeMask = 0x1F;
inline constexpr int kModuleTypeNotRead = 31;
constexpr uint16_t ModuleInfoOffset(uint16_t module) noexcept {
  return static_cast<uint16_t>(kModuleInfoOffset + 2 * module);  // 16-bit arithmetic, as the unit takes it
}

// Module handles of the bridge that callers derive from a board handle or a device number d.
inline constexpr int kBoardHandleBase = 220;       // 220 + board handle: an open board's registers
inline constexpr int kOneShotHandleBase = 256;     // 256 - d: one-call queries and commands
inline constexpr int kPeekPokeHandleBase = 257;    // 257 - d: peek and poke of a unit
inline constexpr int kKivoDeviceHandleBase = 258;  // 258 + d: a unit's bank bound by device number

// Where a module's interrupts are armed (the event request of a wait) and counted, by module type.
// Types without interrupts answer 0 for both.
struct InterruptOffsets {
  uint16_t eventRequest;
  uint16_t counter;
};
constexpr InterruptOffsets InterruptOffsetsOf(int moduleType) noexcept {
  switch (moduleType) {
    case 4:
      return {0xFF86, 0xFF88};
    case 5:
    case 13:
      return {0x7012, 0x7013};
    default:
      return {0, 0};
  }
}

}  // namespace tvr::common

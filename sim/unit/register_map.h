#pragma once
// Byte offsets of the global register bank (module 4) that the simulated unit gives behaviour to or
// fills at power-up. The layout is the 480-byte register map every 7100-series board and Kivo unit shares.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tvr::sim::unit {

// Named as RegisterMap::kIrCommand and so on: the register names are short and read best with the map
// they come from.
struct RegisterMap {
  static constexpr unsigned kRegisterBankModule = 4;
  static constexpr std::uint32_t kBankSize = 480;

  static constexpr std::uint32_t kBoardSigId = 0;
  static constexpr std::uint32_t kSoftwareReset = 2;
  static constexpr std::uint32_t kModuleInfo = 8;  // modules 0..3, one word each
  static constexpr std::uint32_t kClockSourceSelect = 16;
  static constexpr std::uint32_t kIrCommand = 20;
  static constexpr std::uint32_t kIrSecondsOfDay = 22;
  static constexpr std::uint32_t kIrDaysHours = 24;
  static constexpr std::uint32_t kIrMinsSecs = 26;
  static constexpr std::uint32_t kIrControl1 = 28;
  static constexpr std::uint32_t kIrControl2 = 30;
  static constexpr std::uint32_t kFpgaRevision = 32;
  static constexpr std::uint32_t kTmPrescale = 34;
  static constexpr std::uint32_t kTmPreload = 36;
  static constexpr std::uint32_t kTmControl = 38;
  static constexpr std::uint32_t kTmCounter = 40;
  static constexpr std::uint32_t kBoardType = 50;
  static constexpr std::uint32_t kModuleInfoSecondGroup = 56;  // modules 4..7
  static constexpr std::uint32_t kMode = 224;
  static constexpr std::uint32_t kSerialNumber = 238;
  static constexpr std::uint32_t kStart = 240;
  static constexpr std::uint32_t kFwRevMajor = 252;
  static constexpr std::uint32_t kFwRevMinor = 254;
  static constexpr std::uint32_t kCommOptions = 0x104;  // 32 bits; bits 2..0 = message-header version
  static constexpr std::uint32_t kOptionsReg = 272;
  static constexpr std::uint32_t kBatteryInfo = 288;  // sixteen words
  static constexpr std::uint32_t kPowerStatus = 304;
  static constexpr std::uint32_t kDebugLevel = 446;
  static constexpr std::uint32_t kMacAddress = 448;  // four words: 0, m1m2, m3m4, m5m6
  static constexpr std::uint32_t kStatus = 462;
  static constexpr std::uint32_t kIpAddress = 464;  // two words: o1o2, o3o4

  // IRcommand bits.
  static constexpr std::uint16_t kIrFlagsMask = 0x0300;
  static constexpr std::uint16_t kIrResetTagsOnTime = 0x0100;
  static constexpr std::uint16_t kIrTimeAvailable = 0x0400;
  static constexpr std::uint16_t kIrSbsBit16 = 0x0001;

  // TMcontrol bits.
  static constexpr std::uint16_t kTmRun = 0x0001;
  static constexpr std::uint16_t kTmReload = 0x0002;
  static constexpr std::uint16_t kTmInterrupt = 0x0004;
  static constexpr std::uint16_t kTmGlobalReset = 0x0008;

  // softwareReset: bit 4 resets the time tags of all modules; bits 0..3 and 5..8 reset modules 0..7.
  static constexpr std::uint16_t kResetTimeTags = 0x0010;
  static constexpr std::uint16_t ModuleResetBit(unsigned module) {
    return static_cast<std::uint16_t>(1u << (module < 4 ? module : module + 1));
  }

  // Status word values of the network programming sequence.
  static constexpr std::uint16_t kModeProgramNetwork = 0xCDCD;
  static constexpr std::uint16_t kStatusIdle = 0x0000;
  static constexpr std::uint16_t kStatusReadyToProgram = 0x009F;
  static constexpr std::uint16_t kStatusProgramming = 0x008F;
  static constexpr std::uint16_t kStatusProgrammingFailed = 0x00E4;
};

// Module time tags. Every populated module (module type word non-zero) except the register bank keeps a
// free-running 32-bit time-tag counter in its own memory: little-endian at byte offset kTimeTagOffset
// (word 0xFF80 low, 0xFF82 high), one tick per kTimeTagTick, wrapping after 2^32 us (about 71.6 minutes).
// A host write loads it, and it counts on from the value written. softwareReset bit 4 and the IRIG-armed
// reset (IRcommand flag 0x0100, when IRIG time comes in) set every counter to 0; a module's own reset bit
// sets that module's counter to 0, as the module comes out of reset with its logic cleared. Empty slots
// keep plain memory there.
inline constexpr std::uint32_t kTimeTagOffset = 0xFF80;
inline constexpr std::uint32_t kTimeTagBytes = 4;
inline constexpr std::chrono::microseconds kTimeTagTick{1};

inline constexpr bool HasTimeTag(unsigned module, std::uint16_t moduleType) {
  return module != RegisterMap::kRegisterBankModule && (moduleType & 0x1F) != 0;
}

// Where the counter lies in a module memory of `moduleBytes` (a power of two): a smaller dual-port RAM
// decodes fewer address lines, so 0xFF80 shows at 0x7F80 of a 32 KiB module, as a local board's are.
inline constexpr std::uint32_t TimeTagOffsetIn(std::size_t moduleBytes) {
  return kTimeTagOffset & static_cast<std::uint32_t>(moduleBytes - 1);
}

}  // namespace tvr::sim::unit

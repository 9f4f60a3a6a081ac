#pragma once
// Byte offsets of the global register bank (module 4) that the simulated unit gives behaviour to or
// fills at power-up. The layout is the 480-byte register map every 7100-series board and Kivo unit shares.
#include <cstdint>

namespace tvr::sim::reg {

inline constexpr unsigned kRegisterBankModule = 4;
inline constexpr std::uint32_t kBankSize = 480;

inline constexpr std::uint32_t kBoardSigId = 0;
inline constexpr std::uint32_t kSoftwareReset = 2;
inline constexpr std::uint32_t kModuleInfo = 8;  // modules 0..3, one word each
inline constexpr std::uint32_t kClockSourceSelect = 16;
inline constexpr std::uint32_t kIrCommand = 20;
inline constexpr std::uint32_t kIrSecondsOfDay = 22;
inline constexpr std::uint32_t kIrDaysHours = 24;
inline constexpr std::uint32_t kIrMinsSecs = 26;
inline constexpr std::uint32_t kIrControl1 = 28;
inline constexpr std::uint32_t kIrControl2 = 30;
inline constexpr std::uint32_t kFpgaRevision = 32;
inline constexpr std::uint32_t kTmPrescale = 34;
inline constexpr std::uint32_t kTmPreload = 36;
inline constexpr std::uint32_t kTmControl = 38;
inline constexpr std::uint32_t kTmCounter = 40;
inline constexpr std::uint32_t kBoardType = 50;
inline constexpr std::uint32_t kModuleInfoSecondGroup = 56;  // modules 4..7
inline constexpr std::uint32_t kMode = 224;
inline constexpr std::uint32_t kSerialNumber = 238;
inline constexpr std::uint32_t kStart = 240;
inline constexpr std::uint32_t kFwRevMajor = 252;
inline constexpr std::uint32_t kFwRevMinor = 254;
inline constexpr std::uint32_t kCommOptions = 0x104;  // 32 bits; bits 2..0 = message-header version
inline constexpr std::uint32_t kOptionsReg = 272;
inline constexpr std::uint32_t kBatteryInfo = 288;  // sixteen words
inline constexpr std::uint32_t kPowerStatus = 304;
inline constexpr std::uint32_t kDebugLevel = 446;
inline constexpr std::uint32_t kMacAddress = 448;  // four words: 0, m1m2, m3m4, m5m6
inline constexpr std::uint32_t kStatus = 462;
inline constexpr std::uint32_t kIpAddress = 464;  // two words: o1o2, o3o4

// IRcommand bits.
inline constexpr std::uint16_t kIrFlagsMask = 0x0300;
inline constexpr std::uint16_t kIrResetTagsOnTime = 0x0100;
inline constexpr std::uint16_t kIrTimeAvailable = 0x0400;
inline constexpr std::uint16_t kIrSbsBit16 = 0x0001;

// TMcontrol bits.
inline constexpr std::uint16_t kTmRun = 0x0001;
inline constexpr std::uint16_t kTmReload = 0x0002;
inline constexpr std::uint16_t kTmInterrupt = 0x0004;
inline constexpr std::uint16_t kTmGlobalReset = 0x0008;

// softwareReset: bit 4 resets the time tags of all modules; bits 0..3 and 5..8 reset modules 0..7.
inline constexpr std::uint16_t kResetTimeTags = 0x0010;

// Status word values of the network programming sequence.
inline constexpr std::uint16_t kModeProgramNetwork = 0xCDCD;
inline constexpr std::uint16_t kStatusIdle = 0x0000;
inline constexpr std::uint16_t kStatusReadyToProgram = 0x009F;
inline constexpr std::uint16_t kStatusProgramming = 0x008F;
inline constexpr std::uint16_t kStatusProgrammingFailed = 0x00E4;

}  // namespace tvr::sim::reg

#pragma once
// Byte offsets of the unit's own registers in its global register bank (module 4), and the status words
// of the network programming sequence.
#include "WinTypes.h"
#include "common/unit_facts.h"

namespace tvr::kivo {

inline constexpr int kBank = tvr::common::kRegisterBankModule;
inline constexpr WORD kFpgaRevision = 0x020;
inline constexpr WORD kMode = 0x0E0;
inline constexpr WORD kSerialNumber = 0x0EE;
inline constexpr WORD kStart = 0x0F0;
inline constexpr WORD kFwRevMajor = 0x0FC;
inline constexpr WORD kFwRevMinor = 0x0FE;
inline constexpr WORD kBatteryInfo = 0x120;
inline constexpr WORD kPowerStatus = 0x130;
inline constexpr WORD kDebugLevel = 0x1BE;
inline constexpr WORD kMacAddress = 0x1C0;  // 0, m1m2, m3m4, m5m6
inline constexpr WORD kStatus = 0x1CE;
inline constexpr WORD kIpAddress = 0x1D0;  // o1o2, o3o4

inline constexpr WORD kModeProgramNetwork = 0xCDCD;
inline constexpr WORD kStatusReadyToProgram = 0x9F;
inline constexpr WORD kStatusProgramming = 0x8F;
inline constexpr WORD kStatusFailedMask = 0xF0;
inline constexpr WORD kStatusFailed = 0xE0;

inline constexpr WORD kBatteryInstalledBit = 0x4000;

}  // namespace tvr::kivo

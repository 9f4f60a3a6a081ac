// Battery and power state: the battery record of the register bank and its active-low flag word.
#include <array>
#include <cstring>

#include "kivo/kivo_internal.h"
#include "kivo/register_offsets.h"

using namespace tvr::kivo;

namespace tvr::kivo {
namespace {

// Pairs a bool member of t_KivoPowerFlags with the bit of the power-status word that drives it, so
// one loop sets every flag.
struct FlagBit {
  bool t_KivoPowerFlags::*flag;
  WORD mask;
};

// Each mask is its own bit, and the bits are active-low: a clear bit sets the flag. For example,
// 0xFFEF clears only 0x0010, so only flag_PowerPortHasPower becomes true.
constexpr std::array<FlagBit, 9> kFlagBits{{
    {&t_KivoPowerFlags::flag_PowerPortHasPower, 0x0010},
    {&t_KivoPowerFlags::flag_PowerPortExceedsSafeCurrent, 0x0020},
    {&t_KivoPowerFlags::flag_PowerPortExceedsSafeChargerCurrent, 0x0002},
    {&t_KivoPowerFlags::flag_PowerPortExceedsSafePcUsbCurrent, 0x0008},
    {&t_KivoPowerFlags::flag_CommPortEnumerated, 0x0100},
    {&t_KivoPowerFlags::flag_CommPortHasPower, 0x0040},
    {&t_KivoPowerFlags::flag_CommPortExceedsSafeCurrent, 0x0080},
    {&t_KivoPowerFlags::flag_CommPortSuspended, 0x0800},
    {&t_KivoPowerFlags::flag_BatteryInstalled, kBatteryInstalledBit},
}};

// The word count of t_BatteryInfo; the static_assert in GetKivoBatteryStatus_Kivo checks that the
// words cover the struct exactly.
constexpr WORD kBatteryWords = sizeof(t_BatteryInfo) / sizeof(WORD);

}  // namespace
}  // namespace tvr::kivo

void CKIVOInterface::InterpretKivoPowerFlags_KIVO(WORD powerStatus, t_KivoPowerFlags* pKivoPowerFlags) {
  if (pKivoPowerFlags == nullptr) return;
  // All nine flags are rewritten from the one word, so no flag keeps a value from an earlier call.
  for (const FlagBit& bit : kFlagBits) pKivoPowerFlags->*bit.flag = (powerStatus & bit.mask) == 0;
}

bool CKIVOInterface::IsBatteryInstalled_Kivo() {
  // Unknown is not installed: a failed read must not claim a battery.
  WORD powerStatus = 0;
  if (PeekWORD_Kivo(kBank, kPowerStatus, &powerStatus) != 0) return false;
  return (powerStatus & kBatteryInstalledBit) == 0;
}

int CKIVOInterface::GetKivoBatteryStatus_Kivo(t_BatteryInfo* pKivoBatteryStatus, t_KivoPowerFlags* pKivoPowerFlags) {
  // A null output gives eDeviceNotConnected when there is no connection, matching the order of
  // Refusal.
  if (pKivoBatteryStatus == nullptr) return mConnected ? eFT_INVALID_ARGS : eDeviceNotConnected;
  WORD words[kBatteryWords];
  const int status = PeekWORDBuffer_Kivo(kBank, kBatteryWords, kBatteryInfo, words);
  // A missing connection is not logged here as a failure.
  if (status == 0)
    DebugLine(*this, "[GetKivoBatteryStatus_Kivo] Info: Read Battery Info from [module 4, offset 0x%x]", kBatteryInfo);
  else if (status != eDeviceNotConnected)
    DebugLine(*this, "[GetKivoBatteryStatus_Kivo] Error: Failed to read Battery Info from [module 4, offset 0x%x]",
              kBatteryInfo);
  if (status != 0) return status;
  // The words are copied into a local struct and assigned only after the read succeeded, so a
  // failure leaves the caller's record untouched.
  t_BatteryInfo info{};
  static_assert(sizeof info == sizeof words);
  std::memcpy(&info, words, sizeof info);
  *pKivoBatteryStatus = info;
  // A null pKivoPowerFlags is allowed here, since InterpretKivoPowerFlags_KIVO returns at once on
  // null.
  InterpretKivoPowerFlags_KIVO(info.powerStatus, pKivoPowerFlags);
  return 0;
}

int CKIVOInterface::GetKivoPowerFlags_Kivo(t_KivoPowerFlags* pKivoPowerFlags) {
  if (pKivoPowerFlags == nullptr) return mConnected ? eFT_INVALID_ARGS : eDeviceNotConnected;
  WORD powerStatus = 0;
  const int status = PeekWORD_Kivo(kBank, kPowerStatus, &powerStatus);
  if (status != 0) return status;
  InterpretKivoPowerFlags_KIVO(powerStatus, pKivoPowerFlags);
  return 0;
}

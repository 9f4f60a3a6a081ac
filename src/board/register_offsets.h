#pragma once
// Byte offsets of the global register bank's fields, taken from its layout so that no file keeps a
// number of its own. Remote units are addressed by these offsets; local boards by the mapped bank.
#include <cstddef>

#include "common/unit_facts.h"
#include "deviceio.h"
#include "tvr7100.h"

namespace tvr::board {

#define TVR_REGISTER_OFFSET(field) static_cast<WORD>(offsetof(t_Tvr7100MemoryMap, field))

inline constexpr WORD kSignatureOffset = TVR_REGISTER_OFFSET(boardSigId);
inline constexpr WORD kSoftwareResetOffset = TVR_REGISTER_OFFSET(softwareReset);
inline constexpr WORD kModuleInfoOffset = TVR_REGISTER_OFFSET(moduleInfo);
inline constexpr WORD kIrCommandOffset = TVR_REGISTER_OFFSET(IRcommand);
inline constexpr WORD kIrSecondsOfDayOffset = TVR_REGISTER_OFFSET(IRsecondsOfDay);
inline constexpr WORD kIrDaysHoursOffset = TVR_REGISTER_OFFSET(IRdaysHours);
inline constexpr WORD kIrMinsSecsOffset = TVR_REGISTER_OFFSET(IRminsSecs);
inline constexpr WORD kIrControl1Offset = TVR_REGISTER_OFFSET(IRcontrol1);
inline constexpr WORD kIrControl2Offset = TVR_REGISTER_OFFSET(IRcontrol2);
inline constexpr WORD kClockSourceSelectOffset = TVR_REGISTER_OFFSET(clocksourceSelect);
inline constexpr WORD kFpgaRevisionOffset = TVR_REGISTER_OFFSET(fpgaRevision);
inline constexpr WORD kTmPrescaleOffset = TVR_REGISTER_OFFSET(TMprescale);
inline constexpr WORD kTmPreloadOffset = TVR_REGISTER_OFFSET(TMpreload);
inline constexpr WORD kTmControlOffset = TVR_REGISTER_OFFSET(TMcontrol);
inline constexpr WORD kTmCounterOffset = TVR_REGISTER_OFFSET(TMcounter);
inline constexpr WORD kBoardTypeOffset = TVR_REGISTER_OFFSET(boardType);

#undef TVR_REGISTER_OFFSET

// The public names of the same facts agree with the library's.
static_assert(TVR_BOARD_HANDLE_MODULE_BASE == tvr::common::kBoardHandleBase &&
              TVR_ONE_SHOT_MODULE_HANDLE_BASE == tvr::common::kOneShotHandleBase &&
              TVR_PEEK_POKE_MODULE_HANDLE_BASE == tvr::common::kPeekPokeHandleBase &&
              TVR_GLOBAL_REGISTER_BANK == tvr::common::kRegisterBankModule);

static_assert(kModuleInfoOffset == tvr::common::kModuleInfoOffset && kSoftwareResetOffset == 2 &&
              kIrCommandOffset == 20 && kIrControl2Offset == 30 && kFpgaRevisionOffset == 32 &&
              kBoardTypeOffset == 50);
static_assert(kClockSourceSelectOffset == 16 && kTmPrescaleOffset == 34 && kTmPreloadOffset == 36 &&
              kTmControlOffset == 38 && kTmCounterOffset == 40);

}  // namespace tvr::board

// The hardware reset of every module's time tag, on demand: bit 4 of the softwareReset command word.
#include "board/one_shot_access.h"
#include "board/register_offsets.h"
#include "tvr7100.h"

namespace {
constexpr WORD kResetTimeTags = 0x0010;
}  // namespace

int Reset_Timetags_On_All_Modules_7100(WORD device) {
  return tvr::board::WriteBankWord(device, {tvr::board::kSoftwareResetOffset, "pKivoModuleFour->softwareReset"},
                                   kResetTimeTags);
}

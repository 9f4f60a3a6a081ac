// The hardware reset of every module's time tag, on demand: bit 4 of the softwareReset command word.
#include "board/board_remote.h"
#include "board/local_register_session.h"
#include "board/register_offsets.h"
#include "tvr7100.h"

namespace {

using tvr::board::kSoftwareResetOffset;
constexpr WORD kResetTimeTags = 0x0010;
}  // namespace

int Reset_Timetags_On_All_Modules_7100(WORD device) {
  if (tvr::board::remote::IsRemoteDevice(device))
    return tvr::board::remote::WriteRegister(device, kSoftwareResetOffset, "pKivoModuleFour->softwareReset",
                                             kResetTimeTags, TVR_ONE_SHOT_MODULE_HANDLE_BASE - device);
  const tvr::board::LocalRegisterSession session(device, true);
  if (session.Status() != 0) return session.Status();
  session.Registers().softwareReset = kResetTimeTags;
  return 0;
}

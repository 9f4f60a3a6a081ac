// The clock that drives the modules' time tags: clocksourceSelect, one-shot on a device. A ZoCARD has no
// choice of source; a local board's own boardType register says so, read in the session's mapped bank,
// never through a one-shot bind of the bridge that a board handle in use might hold.
#include "board/board_remote.h"
#include "board/local_register_session.h"
#include "board/register_offsets.h"
#include "tvr7100.h"

namespace {

using tvr::board::kClockSourceSelectOffset;
constexpr const char* kDescription = "pKivoModuleFour->clocksourceSelect";
constexpr WORD kUnsetSource = 0xFFFF;  // a register that never was written reads as all ones

bool IsZoCard(WORD boardType) { return boardType == 0xE401 || boardType == 0xE402; }

int OneShotHandle(WORD device) { return TVR_ONE_SHOT_MODULE_HANDLE_BASE - device; }

// A verified local session on a board that has a time-tag source, or the reason it has none.
int OpenSourceSession(const tvr::board::LocalRegisterSession& session) {
  if (session.Status() != 0) return session.Status();
  return IsZoCard(session.Registers().boardType) ? enotforzocard : 0;
}

}  // namespace

int Select_Time_Tag_Source_7100(WORD device, WORD source) {
  if (source > 1) return einvalttagsource;
  if (tvr::board::remote::IsRemoteDevice(device))
    return tvr::board::remote::WriteRegister(device, kClockSourceSelectOffset, kDescription, source,
                                             OneShotHandle(device));
  const tvr::board::LocalRegisterSession session(device, true);
  if (const int status = OpenSourceSession(session); status != 0) return status;
  session.Registers().clocksourceSelect = source;
  return 0;
}

int Get_Time_Tag_Source_7100(WORD device, WORD* source) {
  if (source == nullptr) return ekernelbadpointer;
  if (tvr::board::remote::IsRemoteDevice(device))
    return tvr::board::remote::ReadRegister(device, kClockSourceSelectOffset, kDescription, source,
                                            OneShotHandle(device));
  const tvr::board::LocalRegisterSession session(device, true);
  if (const int status = OpenSourceSession(session); status != 0) return status;
  const WORD value = session.Registers().clocksourceSelect;
  *source = value == kUnsetSource ? 0 : value;
  return 0;
}

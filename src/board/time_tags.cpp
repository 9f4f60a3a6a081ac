// The modules' time tags: the clock that drives them (clocksourceSelect) and their reset, one call on a
// device each. A ZoCARD has no choice of source; a local board's own boardType register says so, read in
// the session's mapped bank, never through a one-call bind of the bridge that a board handle in use
// might hold. A unit is asked no such question.
#include "board/one_shot_access.h"
#include "board/register_offsets.h"
#include "tvr7100.h"

namespace tvr::board {
namespace {

constexpr tvr::board::BankRegister kClockSource{tvr::board::kClockSourceSelectOffset,
                                                "pKivoModuleFour->clocksourceSelect"};
constexpr WORD kUnsetSource = 0xFFFF;  // a register that never was written reads as all ones
// Bit 4 of the softwareReset command word resets every module's time tag.
constexpr WORD kResetTimeTags = 0x0010;

bool IsZoCard(const LocalRegisterSession& session) {
  const WORD boardType = session.Registers().boardType;
  return boardType == 0xE401 || boardType == 0xE402;
}

}  // namespace
}  // namespace tvr::board

using namespace tvr::board;

int Select_Time_Tag_Source_7100(WORD device, WORD source) {
  if (source > 1) return einvalttagsource;
  return tvr::board::OnDevice(
      device, true, [&] { return tvr::board::WriteUnitWord(device, kClockSource, source); },
      [&](const LocalRegisterSession& session) {
        if (IsZoCard(session)) return static_cast<int>(enotforzocard);
        session.Registers().clocksourceSelect = source;
        return 0;
      });
}

int Get_Time_Tag_Source_7100(WORD device, WORD* source) {
  if (source == nullptr) return ekernelbadpointer;
  return tvr::board::OnDevice(
      device, true, [&] { return tvr::board::ReadUnitWord(device, kClockSource, source); },
      [&](const LocalRegisterSession& session) {
        if (IsZoCard(session)) return static_cast<int>(enotforzocard);
        const WORD value = session.Registers().clocksourceSelect;
        *source = value == kUnsetSource ? 0 : value;
        return 0;
      });
}

// The hardware reset of every module's time tag, on demand.
int Reset_Timetags_On_All_Modules_7100(WORD device) {
  return tvr::board::WriteBankWord(device, {tvr::board::kSoftwareResetOffset, "pKivoModuleFour->softwareReset"},
                                   kResetTimeTags);
}

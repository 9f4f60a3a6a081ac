// The general-purpose timer of the global register bank: a 16-bit down-counter ticking every TMprescale
// microseconds from TMpreload, which can reload, interrupt and, as the watchdog, reset the board when it
// reaches 0. The library keeps no timer state: TMcontrol's run bit is the only truth.
#include <cstdint>

#include "board/board_handles.h"
#include "board/board_remote.h"
#include "board/handle_registers.h"
#include "board/register_offsets.h"
#include "board/timer_arithmetic.h"
#include "tvr7100.h"

namespace tvr::board {
namespace {

constexpr WORD kRun = 0x0001;
constexpr WORD kReload = 0x0002;
constexpr WORD kInterrupt = 0x0004;
constexpr WORD kGlobalReset = 0x0008;

struct Register {
  WORD offset;
  const char* description;
};
constexpr Register kControl{tvr::board::kTmControlOffset, "tvr7100card[handle].globreg->TMcontrol"};
constexpr Register kPrescale{tvr::board::kTmPrescaleOffset, "tvr7100card[handle].globreg->TMprescale"};
constexpr Register kPreload{tvr::board::kTmPreloadOffset, "tvr7100card[handle].globreg->TMpreload"};
constexpr Register kCounter{tvr::board::kTmCounterOffset, "tvr7100card[handle].globreg->TMcounter"};

int Read(const HandleRegisters& registers, const Register& reg, WORD* value) {
  return registers.Read(reg.offset, reg.description, value);
}
int Write(const HandleRegisters& registers, const Register& reg, WORD value) {
  return registers.Write(reg.offset, value, reg.description);
}

bool IsFlag(int value) { return value == 0 || value == 1; }

// The count left in microseconds: ticks times microseconds per tick, both 16 bits, so it fits 32.
int ReadMicroseconds(const HandleRegisters& registers, unsigned long* microseconds) {
  WORD counter = 0;
  WORD prescale = 0;
  if (const int status = Read(registers, kCounter, &counter); status != 0) return status;
  if (const int status = Read(registers, kPrescale, &prescale); status != 0) return status;
  *microseconds = static_cast<unsigned long>(static_cast<std::uint32_t>(counter) * prescale);
  return 0;
}

// Rewrites TMcontrol with the run bit set or cleared, the other bits as the register holds them.
int WriteRunBit(const HandleRegisters& registers, bool run) {
  WORD control = 0;
  if (const int status = Read(registers, kControl, &control); status != 0) return status;
  return Write(registers, kControl, static_cast<WORD>(run ? control | kRun : control & ~kRun));
}

}  // namespace
}  // namespace tvr::board

using namespace tvr::board;

int StartTimer_7100(int handle, unsigned long microseconds, int reload, int interrupt, int globalReset,
                    int* timeOffset) {
  if (timeOffset != nullptr) *timeOffset = 0;
  const HandleRegisters registers(handle);
  if (registers.Status() != 0) return registers.Status();
  if (!IsFlag(reload)) return eparmreload;
  if (!IsFlag(interrupt)) return eparminterrupt;
  if (!IsFlag(globalReset)) return eparmglobalreset;
  if (interrupt == 1 && tvr::board::IsRemoteDevice(static_cast<WORD>(tvr7100card[handle].device_num)))
    return enotforkivo;
  WORD control = 0;
  if (const int status = Read(registers, kControl, &control); status != 0) return status;
  if ((control & kRun) != 0) return etimerrunning;
  if (microseconds == 0) return 0;
  const auto setting = tvr::board::TimerSettingFor(microseconds);
  if (!setting) return ekernelbadparam;  // more than 65535 ticks of 65535 us: no prescale can hold it
  if (const int status = Write(registers, kPrescale, setting->prescale); status != 0) return status;
  if (const int status = Write(registers, kPreload, setting->preload); status != 0) return status;
  const WORD start = static_cast<WORD>(kRun | (reload ? kReload : 0) | (interrupt ? kInterrupt : 0) |
                                       (globalReset ? kGlobalReset : 0));
  if (const int status = Write(registers, kControl, start); status != 0) return status;
  if (timeOffset != nullptr) *timeOffset = static_cast<int>(setting->offset);
  return 0;
}

int StopTimer_7100(int handle, unsigned long* microseconds) {
  if (microseconds != nullptr) *microseconds = 0;
  const HandleRegisters registers(handle);
  if (registers.Status() != 0) return registers.Status();
  if (microseconds == nullptr) return ekernelbadpointer;
  if (const int status = WriteRunBit(registers, false); status != 0) return status;
  return ReadMicroseconds(registers, microseconds);
}

int ReadTimerValue_7100(int handle, unsigned long* microseconds) {
  const HandleRegisters registers(handle);
  if (registers.Status() != 0) return registers.Status();
  if (microseconds == nullptr) return ekernelbadpointer;
  return ReadMicroseconds(registers, microseconds);
}

BOOL IsTimerRunning_7100(int handle, int* error) {
  int ignored = 0;
  int& status = error != nullptr ? *error : ignored;
  status = 0;
  const HandleRegisters registers(handle);
  if (registers.Status() != 0) {
    status = registers.Status();
    return 0;
  }
  WORD control = 0;
  status = Read(registers, kControl, &control);
  return status == 0 && (control & kRun) != 0 ? 1 : 0;
}

// Stop, write the preload back (the counter starts again from it), run again: the order the hardware
// needs to restart the count.
int ResetWatchdogTimer_7100(int handle) {
  const HandleRegisters registers(handle);
  if (registers.Status() != 0) return registers.Status();
  WORD control = 0;
  if (const int status = Read(registers, kControl, &control); status != 0) return status;
  if ((control & kRun) == 0) return etimernotrunning;
  if (const int status = Write(registers, kControl, static_cast<WORD>(control & ~kRun)); status != 0) return status;
  WORD preload = 0;
  if (const int status = Read(registers, kPreload, &preload); status != 0) return status;
  if (const int status = Write(registers, kPreload, preload); status != 0) return status;
  return WriteRunBit(registers, true);
}

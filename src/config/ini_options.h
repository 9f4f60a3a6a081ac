#pragma once
// The timing switches of the options record (IniOptions.h), one name per check: the engine and both
// transports ask these rather than the fields.
#include "IniOptions.h"
#include "KivoTiming.h"

namespace tvr::config {

// Debug_RWTiming_JustRWCalls: a timing line for every single send and receive (and USB transfer).
inline bool RWCallsTimed() { return iniOptions.option_Debug_RWTiming_JustRWCalls == 1; }
// Debug_LogRWTBeforeMsg, with the above: a line before each of them as well.
inline bool LogBeforeRWCall() { return RWCallsTimed() && iniOptions.option_Debug_LogRWTBeforeMsg == 1; }
// Debug_RWTiming_RWRoutines: whole memory-access operations timed, with their steps.
inline bool RWRoutinesTimed() { return iniOptions.option_Debug_RWTiming_RWRoutines == 1; }
// Steps are recorded only into a timer the caller supplied, and only while routines are timed.
inline bool StepsOn(const t_DebugTiming* pTimer) { return pTimer != nullptr && RWRoutinesTimed(); }

}  // namespace tvr::config

#pragma once
// The kernel layer's wait for the first interrupt among several local device and module pairs, which
// the interrupt bridging uses for local modules. The program that loads the library supplies it
// (Tvr_Wait_For_Multiple_Interrupts of the board programs); it is looked up in the running program once,
// when first needed, so the library still loads in a program without a kernel layer, such as a Python or
// C client of units only. Tests install a wait of their own with ScopedLocalInterruptWait.
#include "WinTypes.h"
#include "tvrsysio.h"

namespace tvr::bridge {

inline constexpr char kMultipleInterruptWaitName[] = "Tvr_Wait_For_Multiple_Interrupts";

using MultipleInterruptWait = int (*)(int count, t_TvrDevModPair* pairs, DWORD timeoutMs, DWORD* interruptMask);

// The program's wait (or the installed one) with its result. A program without a kernel layer has no
// local device open: ekerneldevicenotopen, and the mask is left as it was.
int WaitForLocalInterrupts(int count, t_TvrDevModPair* pairs, DWORD timeoutMs, DWORD* interruptMask);

// Installs a wait for its own lifetime and puts the previous one back. Install and remove while no
// multiple-interrupt wait runs.
class ScopedLocalInterruptWait {
 public:
  explicit ScopedLocalInterruptWait(MultipleInterruptWait wait) noexcept;
  ~ScopedLocalInterruptWait();
  ScopedLocalInterruptWait(const ScopedLocalInterruptWait&) = delete;
  ScopedLocalInterruptWait& operator=(const ScopedLocalInterruptWait&) = delete;

 private:
  MultipleInterruptWait previous_;
};

}  // namespace tvr::bridge

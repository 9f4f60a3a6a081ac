// Finding the program's multiple-interrupt wait at run time rather than at load time: the library links
// with no undefined name of its own, and loads with RTLD_NOW wherever it is used.
#include "bridge/local_interrupt_wait.h"

#include <dlfcn.h>

#include <atomic>

#include "tvr7100_errors.h"

namespace tvr::bridge {
namespace {

constinit std::atomic<MultipleInterruptWait> installedWait{nullptr};

MultipleInterruptWait ProgramWait() {
  static const MultipleInterruptWait resolved =
      reinterpret_cast<MultipleInterruptWait>(dlsym(RTLD_DEFAULT, kMultipleInterruptWaitName));
  return resolved;
}

}  // namespace

int WaitForLocalInterrupts(int count, t_TvrDevModPair* pairs, DWORD timeoutMs, DWORD* interruptMask) {
  MultipleInterruptWait wait = installedWait.load(std::memory_order_acquire);
  if (wait == nullptr) wait = ProgramWait();
  if (wait == nullptr) return ekerneldevicenotopen;
  return wait(count, pairs, timeoutMs, interruptMask);
}

ScopedLocalInterruptWait::ScopedLocalInterruptWait(MultipleInterruptWait wait) noexcept
    : previous_(installedWait.exchange(wait, std::memory_order_acq_rel)) {}

ScopedLocalInterruptWait::~ScopedLocalInterruptWait() { installedWait.store(previous_, std::memory_order_release); }

}  // namespace tvr::bridge

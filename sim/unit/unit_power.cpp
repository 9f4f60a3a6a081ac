// Switching the simulated unit off and on.
#include "sim/unit/unit_model.h"

namespace tvr::sim {

void UnitModel::PowerCycle() {
  std::lock_guard lock(mutex_);
  for (ModuleMemory& module : *memory_) module.Clear();
  for (auto& hosts : armers_) hosts.clear();
  bank_.PowerCycle(Clock::now());
}

}  // namespace tvr::sim

// The watchdog's bite on a unit: the global reset puts every register of the bank back to its power-up
// value and stops the timer. The message-header version the unit announces survives, as the unit's
// communication settings live outside the register bank's reset.
#include "register_bank.h"
#include "register_map.h"

namespace tvr::sim {

void RegisterBank::GlobalReset() {
  const std::uint32_t commOptions = memory_.Dword(reg::kCommOptions);
  for (std::uint32_t offset = 0; offset < reg::kBankSize; offset += 2) memory_.SetWord(offset, 0);
  PowerUp();
  memory_.SetDword(reg::kCommOptions, commOptions);
  timer_ = IntervalTimer{};
  state_.irigFlags = 0;
  irigTagResetPending_ = false;
  netBusyReadsLeft_ = 0;
  ++state_.watchdogResets;
}

}  // namespace tvr::sim

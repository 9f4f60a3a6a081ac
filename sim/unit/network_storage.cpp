// The simulated unit's flash: the network settings a successful programming stores, which come back
// after a power cycle.
#include "sim/unit/register_bank.h"
#include "sim/unit/register_map.h"

namespace tvr::sim {

void RegisterBank::StoreNetworkSettings() {
  UnitIdentity& id = config_.identity;
  for (unsigned w = 0; w < 3; ++w) {
    const std::uint16_t word = memory_.Word(reg::kMacAddress + 2 + 2 * w);
    id.mac[2 * w] = static_cast<std::uint8_t>(word >> 8);
    id.mac[2 * w + 1] = static_cast<std::uint8_t>(word & 0xFF);
  }
  id.ipAddress = static_cast<std::uint32_t>(memory_.Word(reg::kIpAddress)) << 16 | memory_.Word(reg::kIpAddress + 2);
}

void RegisterBank::PowerCycle(Clock::time_point now) {
  memory_.Clear();
  powerUp_ = now;
  irigAvailable_ = config_.irigAvailable;
  irigTagResetPending_ = false;
  netBusyReadsLeft_ = 0;
  timer_ = IntervalTimer();
  PowerUp();
}

}  // namespace tvr::sim

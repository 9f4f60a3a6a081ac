// The simulated unit's flash: the network settings a successful programming stores, which come back
// after a power cycle and after a programming that failed.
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

void RegisterBank::LoadNetworkSettings() {
  const UnitIdentity& id = config_.identity;
  memory_.SetWord(reg::kMacAddress, 0);
  for (unsigned w = 0; w < 3; ++w) {
    memory_.SetWord(reg::kMacAddress + 2 + 2 * w, static_cast<std::uint16_t>(id.mac[2 * w] << 8 | id.mac[2 * w + 1]));
  }
  memory_.SetWord(reg::kIpAddress, static_cast<std::uint16_t>(id.ipAddress >> 16));
  memory_.SetWord(reg::kIpAddress + 2, static_cast<std::uint16_t>(id.ipAddress & 0xFFFF));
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

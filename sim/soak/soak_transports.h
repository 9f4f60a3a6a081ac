#pragma once
// The soak's runs, one per transport; each answers the exit status of RunPhase (2: could not start).
#include <cstdint>

namespace tvr::soak {

int RunUdpSoak(std::int64_t calls);
int RunUsbSoak(std::int64_t calls);

}  // namespace tvr::soak

#pragma once
// The soak's runs, one per transport; each answers the exit status of RunPhase (2: could not start).
// headerVersion is what the units speak: 1 (with the debug-byte echo) by default; 0 shows the protocol's
// own limit, a network duplicate of an earlier reply that no host can tell from the answer. seed moves
// every random choice of the run (the link's faults and the calls each thread makes): runs on other seeds
// meet other faults, so a long soak can be cut into runs side by side.
#include <cstdint>

namespace tvr::soak {

int RunUdpSoak(std::int64_t calls, unsigned headerVersion, std::uint32_t seed);
int RunUsbSoak(std::int64_t calls, unsigned headerVersion, std::uint32_t seed);

}  // namespace tvr::soak

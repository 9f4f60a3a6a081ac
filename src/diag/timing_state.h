#pragma once
// State shared by the timing functions, one copy per process.
#include <atomic>
#include <cstdint>

namespace tvr::diag {

inline constexpr int64_t kTicksPerSecond = 1000000000;

// Ticks per second; set by the first visit of the running/delta clock and by every stopwatch start.
inline std::atomic<int64_t> lpFrequency{0};

int64_t ReadTicks() noexcept;

}  // namespace tvr::diag

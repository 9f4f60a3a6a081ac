// The tick clock and the stopwatch. Ticks are nanoseconds of CLOCK_MONOTONIC, so timing is immune to
// wall-clock steps (NTP, IRIG-disciplined hosts).
#include <ctime>

#include "KivoTiming.h"
#include "diag/timing_state.h"

namespace tvr::diag {

int64_t ReadTicks() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kTicksPerSecond + now.tv_nsec;
}

}  // namespace tvr::diag

void QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency != nullptr) frequency->QuadPart = tvr::diag::kTicksPerSecond;
}

void QueryPerformanceCounter(LARGE_INTEGER* ticks) {
  if (ticks != nullptr) ticks->QuadPart = tvr::diag::ReadTicks();
}

void StartWinTimer(LARGE_INTEGER* stopwatch) {
  tvr::diag::lpFrequency.store(tvr::diag::kTicksPerSecond, std::memory_order_relaxed);
  if (stopwatch != nullptr) stopwatch->QuadPart = tvr::diag::ReadTicks();
}

uint64_t GetElapsedWinTime_MicroSec(LARGE_INTEGER* stopwatch) {
  if (stopwatch == nullptr) return 0;
  const uint64_t elapsed =
      static_cast<uint64_t>(tvr::diag::ReadTicks()) - static_cast<uint64_t>(stopwatch->QuadPart);
  // A stopwatch read before any start would divide by zero; the frequency never varies anyway.
  int64_t frequency = tvr::diag::lpFrequency.load(std::memory_order_relaxed);
  if (frequency <= 0) frequency = tvr::diag::kTicksPerSecond;
  const double micro = static_cast<double>(elapsed) / static_cast<double>(frequency) * 1000000.0;
  // A stopwatch holding a reading from the future (a caller's garbage) gives a huge difference;
  // clamp rather than convert an out-of-range double.
  return micro >= 18446744073709549568.0 ? UINT64_MAX : static_cast<uint64_t>(micro);
}

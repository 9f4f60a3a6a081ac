#pragma once
// How a span of microseconds becomes the timer's two 16-bit registers: the prescale is the shortest
// tick (in microseconds) that lets the tick count fit in 16 bits, and whatever the division leaves over
// is lost. Worked in 64 bits, so no span wraps into a wrong prescale.
#include <cstdint>
#include <optional>

namespace tvr::board {

struct TimerSetting {
  std::uint16_t prescale;  // microseconds per tick
  std::uint16_t preload;   // ticks to count
  std::uint32_t offset;    // microseconds lost to rounding, below the prescale
};

inline constexpr std::uint64_t kMaxTimerMicroseconds = 65535ull * 65535ull;

// Empty for 0 and for a span beyond 65535 ticks of 65535 microseconds.
constexpr std::optional<TimerSetting> TimerSettingFor(std::uint64_t microseconds) {
  if (microseconds == 0 || microseconds > kMaxTimerMicroseconds) return std::nullopt;
  const std::uint64_t prescale = (microseconds - 1) / 65535 + 1;
  const std::uint64_t preload = microseconds / prescale;
  return TimerSetting{static_cast<std::uint16_t>(prescale), static_cast<std::uint16_t>(preload),
                      static_cast<std::uint32_t>(microseconds - prescale * preload)};
}

static_assert(TimerSettingFor(kMaxTimerMicroseconds)->prescale == 65535 &&
              TimerSettingFor(kMaxTimerMicroseconds)->preload == 65535);
static_assert(!TimerSettingFor(kMaxTimerMicroseconds + 1));

}  // namespace tvr::board

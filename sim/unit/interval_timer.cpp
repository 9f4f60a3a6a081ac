#include "sim/unit/interval_timer.h"

#include "sim/unit/register_map.h"

namespace tvr::sim::unit {

using reg = RegisterMap;  // the bank's offsets and bits, named as reg::kIrCommand

void IntervalTimer::StartPeriod(std::uint16_t ticks, Clock::time_point now) {
  periodStart_ = now;
  periodTicks_ = ticks;
}

void IntervalTimer::WritePreload(std::uint16_t value, Clock::time_point now) {
  Advance(now);
  preload_ = value;
  if (running_) StartPeriod(value, now);  // the watchdog's kick: count again from the preload
}

void IntervalTimer::WriteCounter(std::uint16_t value, Clock::time_point now) {
  Advance(now);
  if (running_) {
    StartPeriod(value, now);
  } else {
    stoppedCount_ = value;
  }
}

void IntervalTimer::WriteControl(std::uint16_t value, Clock::time_point now) {
  Advance(now);
  const bool run = (value & reg::kTmRun) != 0;
  if (run && !running_) {
    running_ = true;
    StartPeriod(preload_, now);
  } else if (!run && running_) {
    stoppedCount_ = Counter(now);
    running_ = false;
  }
  control_ = value;
}

std::uint16_t IntervalTimer::Counter(Clock::time_point now) const {
  if (!running_) return stoppedCount_;
  const auto elapsedTicks = (now - periodStart_) / Tick();
  if (elapsedTicks <= 0) return periodTicks_;
  if (elapsedTicks >= periodTicks_) return 0;
  return static_cast<std::uint16_t>(periodTicks_ - elapsedTicks);
}

std::optional<IntervalTimer::Clock::time_point> IntervalTimer::NextExpiry() const {
  if (!running_) return std::nullopt;
  return periodStart_ + Tick() * periodTicks_;
}

IntervalTimer::Expiries IntervalTimer::Advance(Clock::time_point now) {
  Expiries result;
  if (!running_) return result;
  const Clock::time_point expiry = *NextExpiry();
  if (now < expiry) return result;
  result.interrupt = (control_ & reg::kTmInterrupt) != 0;
  result.globalReset = (control_ & reg::kTmGlobalReset) != 0;
  const bool reload = (control_ & reg::kTmReload) != 0;
  // A zero-length period cannot repeat, and a global reset stops the timer with everything else.
  if (!reload || preload_ == 0 || result.globalReset) {
    result.count = 1;
    running_ = false;
    stoppedCount_ = 0;
    control_ = static_cast<std::uint16_t>(control_ & ~reg::kTmRun);
    return result;
  }
  // Settle all whole periods at once, so a long pause between accesses costs no loop.
  const auto period = Tick() * preload_;
  const auto periods = (now - expiry) / period;
  result.count = 1 + static_cast<std::uint64_t>(periods);
  StartPeriod(preload_, expiry + period * periods);
  return result;
}

}  // namespace tvr::sim::unit

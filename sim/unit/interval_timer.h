#pragma once
// The register bank's general-purpose timer: a 16-bit down-counter that ticks once every TMprescale
// microseconds from TMpreload, can reload itself, raise the bank's interrupt and bite as a watchdog
// (global reset) when it reaches 0. The count is derived from the elapsed time on demand, so nothing has
// to run between accesses; Advance() reports the expiries that have happened since the last call.
#include <chrono>
#include <cstdint>
#include <optional>

namespace tvr::sim::unit {

class IntervalTimer {
 public:
  using Clock = std::chrono::steady_clock;

  struct Expiries {
    std::uint64_t count = 0;   // times the counter reached 0
    bool interrupt = false;    // the interrupt bit was set when it did
    bool globalReset = false;  // the global-reset bit was set when it did
  };

  void WritePrescale(std::uint16_t value) { prescale_ = value; }
  void WritePreload(std::uint16_t value, Clock::time_point now);
  void WriteControl(std::uint16_t value, Clock::time_point now);
  void WriteCounter(std::uint16_t value, Clock::time_point now);

  std::uint16_t Prescale() const { return prescale_; }
  std::uint16_t Preload() const { return preload_; }
  std::uint16_t Control() const { return control_; }
  std::uint16_t Counter(Clock::time_point now) const;
  bool Running() const { return running_; }

  // Settles every expiry due by `now`: reloads, or stops with the count at 0.
  Expiries Advance(Clock::time_point now);
  std::optional<Clock::time_point> NextExpiry() const;

 private:
  std::chrono::microseconds Tick() const { return std::chrono::microseconds(prescale_ == 0 ? 1 : prescale_); }
  void StartPeriod(std::uint16_t ticks, Clock::time_point now);

  std::uint16_t prescale_ = 0;
  std::uint16_t preload_ = 0;
  std::uint16_t control_ = 0;
  std::uint16_t stoppedCount_ = 0;  // the count while not running
  bool running_ = false;
  Clock::time_point periodStart_{};
  std::uint16_t periodTicks_ = 0;  // the count at periodStart_
};

}  // namespace tvr::sim::unit

#pragma once
// The general-purpose timer of a simulated board's global register bank: it counts TMcounter down in real
// time, one tick every TMprescale microseconds from TMpreload, reloads when TMcontrol says so, raises the
// register bank's interrupt, and as the watchdog performs the global reset: every register of the bank
// back to its reset value (the bank as the board was set up when the timer came to it), counted.
//
// The host's stores to the timer registers reach it through register_store_trap.h, on the storing thread,
// so a stop, a preload written back and a start act in order, as on the board. A thread of its own
// publishes the count and settles expiries when they are due. What it publishes goes in with a
// compare-and-swap, so a host store that lands in between is never overwritten.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "sim/board/register_store_trap.h"
#include "sim/unit/interval_timer.h"

namespace tvr::sim::board {

class SimulatedBoardTimer final : public RegisterStoreObserver {
 public:
  static constexpr std::size_t kBankBytes = 480;
  // The registers whose stores act: TMprescale, TMpreload, TMcontrol and TMcounter.
  static constexpr std::size_t kFirstRegister = 34;
  static constexpr std::size_t kEndRegisters = 42;

  // `bank` is the board's own view of its register bank; `raiseInterrupt` raises the bank's interrupt.
  SimulatedBoardTimer(volatile std::uint8_t* bank, std::function<void()> raiseInterrupt);
  ~SimulatedBoardTimer();
  SimulatedBoardTimer(const SimulatedBoardTimer&) = delete;
  SimulatedBoardTimer& operator=(const SimulatedBoardTimer&) = delete;

  void AfterStore(std::size_t bankOffset) override;

  std::uint64_t Expiries() const;
  std::uint64_t GlobalResets() const;

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kRefresh{1};

  std::uint16_t Load(std::size_t offset) const;
  void Publish(std::size_t offset, std::uint16_t value, std::uint16_t& published);
  void SettleLocked(Clock::time_point now);
  void PublishLocked(Clock::time_point now);
  void GlobalResetLocked();
  void Run();

  volatile std::uint8_t* bank_;
  std::function<void()> raiseInterrupt_;
  std::array<std::uint8_t, kBankBytes> resetImage_{};

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  unit::IntervalTimer timer_;
  std::uint16_t publishedCounter_ = 0;
  std::uint16_t publishedControl_ = 0;
  std::uint64_t expiries_ = 0;
  std::uint64_t globalResets_ = 0;
  std::thread thread_;  // last: starts once everything above is ready
};

}  // namespace tvr::sim::board

#pragma once
// A thread that waits for a module's interrupt may be told to stop wanting it at any moment: a
// notification thread by the end of its multiple-interrupt wait, any waiter by the release of its handle.
// That stop must end the wait at once rather than when its slice or time-out runs out. The thread names
// the stops it answers to for as long as a StopScope lives (scopes nest: a notification thread answers to
// its call and to its handle); the transports' interrupt waits watch them beside their channel, and a
// stopped wait answers as a slice that ran out.
#include <array>
#include <atomic>
#include <cstdint>

namespace tvr::protocol {

class InterruptWaitStop {
 public:
  InterruptWaitStop() noexcept;
  ~InterruptWaitStop();
  InterruptWaitStop(const InterruptWaitStop&) = delete;
  InterruptWaitStop& operator=(const InterruptWaitStop&) = delete;

  void Stop() noexcept;
  // Makes a stopped stop unstopped again, for the next waiters; only while no waiter answers to it.
  void Reset() noexcept;
  bool Stopped() const noexcept { return stopped_.load(std::memory_order_acquire); }
  // Becomes readable at the stop and stays so; -1 when the system gave no descriptor (then waits see
  // the stop only between their polls).
  int Descriptor() const noexcept { return descriptor_; }
  // Sleeps up to `milliseconds`, or less when stopped; answers whether it was stopped.
  bool SleepFor(unsigned int milliseconds) const noexcept;

 private:
  int descriptor_;
  std::atomic<bool> stopped_{false};
};

// The stops the calling thread answers to, innermost first.
struct StopsInScope {
  static constexpr int kMost = 4;
  std::array<const InterruptWaitStop*, kMost> stops{};
  int count = 0;

  bool Empty() const noexcept { return count == 0; }
  bool AnyStopped() const noexcept;
  // Whether every stop can wake a poll through its descriptor.
  bool AllPollable() const noexcept;
};
StopsInScope CurrentInterruptWaitStops() noexcept;

class StopScope {
 public:
  // A null stop, or one beyond the nesting limit, adds nothing.
  explicit StopScope(const InterruptWaitStop* stop) noexcept;
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

 private:
  bool pushed_;
};

}  // namespace tvr::protocol

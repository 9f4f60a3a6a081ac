#pragma once
// A thread that waits for a module's interrupt on behalf of someone else (a notification thread of a
// multiple-interrupt wait) waits in slices, and its caller may stop wanting the interrupt at any moment.
// That stop must end the slice at once rather than when it runs out, or ending a wait over several
// units would cost a slice per unit. The thread names the stop it answers to for as long as a
// StopScope lives; the transports' interrupt waits watch it beside their channel, and a stopped wait
// answers as a slice that ran out.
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

// The stop the calling thread answers to, or null for an ordinary caller.
const InterruptWaitStop* CurrentInterruptWaitStop() noexcept;

class StopScope {
 public:
  explicit StopScope(const InterruptWaitStop* stop) noexcept;
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

 private:
  const InterruptWaitStop* previous_;
};

}  // namespace tvr::protocol

/*
 * Each stop pairs an atomic flag with an eventfd that becomes readable when Stop runs, so a poll
 * on the descriptor wakes at once. Threads name the stops they answer to through StopScope, which
 * pushes onto a per-thread stack. CurrentInterruptWaitStops copies that stack innermost first for
 * the waits to watch. Reset undoes a stop only while nobody waits on it.
 */
#include "protocol/interrupt_wait_stop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

namespace tvr::protocol {
namespace {

// Per thread, so one thread's scopes never show in another's waits; entries run outermost first.
thread_local StopsInScope inScope;

}  // namespace

// If eventfd fails the descriptor is -1, and only the flag reports the stop.
InterruptWaitStop::InterruptWaitStop() noexcept : descriptor_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

InterruptWaitStop::~InterruptWaitStop() {
  if (descriptor_ >= 0) close(descriptor_);
}

void InterruptWaitStop::Stop() noexcept {
  // Only the first Stop since the last Reset writes, so the counter never grows past one.
  if (stopped_.exchange(true, std::memory_order_acq_rel)) return;
  if (descriptor_ < 0) return;
  const uint64_t one = 1;
  // Never read back: the descriptor stays readable for every waiter, now and later.
  [[maybe_unused]] const ssize_t written = write(descriptor_, &one, sizeof one);
}

// Reading a nonblocking eventfd zeroes its counter and makes it unreadable again; with nothing
// written the read just fails and is ignored.
void InterruptWaitStop::Reset() noexcept {
  if (descriptor_ >= 0) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t taken = read(descriptor_, &count, sizeof count);
  }
  stopped_.store(false, std::memory_order_release);
}

bool InterruptWaitStop::SleepFor(unsigned int milliseconds) const noexcept {
  using Clock = std::chrono::steady_clock;
  if (descriptor_ < 0) {
    if (!Stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return Stopped();
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (!Stopped()) {
    // Rounding up keeps a leftover of 0.3 ms as a 1 ms poll instead of a zero time-out that would
    // spin.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd watch{descriptor_, POLLIN, 0};
    // On EINTR the loop recomputes what is left; any other poll failure ends the sleep early.
    if (poll(&watch, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left)) < 0 && errno != EINTR) break;
  }
  return Stopped();
}

bool StopsInScope::AnyStopped() const noexcept {
  for (int i = 0; i < count; ++i)
    if (stops[static_cast<std::size_t>(i)]->Stopped()) return true;
  return false;
}

bool StopsInScope::AllPollable() const noexcept {
  for (int i = 0; i < count; ++i)
    if (stops[static_cast<std::size_t>(i)]->Descriptor() < 0) return false;
  return true;
}

StopsInScope CurrentInterruptWaitStops() noexcept {
  // Innermost first: the scopes were pushed outermost first.
  StopsInScope ordered;
  for (int i = inScope.count - 1; i >= 0; --i)
    ordered.stops[static_cast<std::size_t>(ordered.count++)] = inScope.stops[static_cast<std::size_t>(i)];
  return ordered;
}

StopScope::StopScope(const InterruptWaitStop* stop) noexcept
    : pushed_(stop != nullptr && inScope.count < StopsInScope::kMost) {
  if (pushed_) inScope.stops[static_cast<std::size_t>(inScope.count++)] = stop;
}

StopScope::~StopScope() {
  // Removes the top entry, which is this scope's only when scopes end in reverse order of
  // creation.
  if (pushed_) inScope.stops[static_cast<std::size_t>(--inScope.count)] = nullptr;
}

}  // namespace tvr::protocol

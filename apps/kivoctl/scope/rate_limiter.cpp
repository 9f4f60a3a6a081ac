/*
 * Admit refills the bucket by elapsed seconds times the rate, capped at the burst, then spends one
 * token if a whole one is there. The mutex lets request threads share one bucket.
 */
#include "scope/rate_limiter.h"

#include <algorithm>

namespace kivoctl::scope {

bool RateLimiter::Admit(Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  // The first call only records the time and starts from a full bucket. A clock running backwards
  // adds nothing.
  if (last_ != Clock::time_point{}) {
    const double seconds = std::chrono::duration<double>(now - last_).count();
    tokens_ = std::min(burst_, tokens_ + std::max(0.0, seconds) * perSecond_);
  }
  last_ = now;
  if (tokens_ < 1.0) return false;
  tokens_ -= 1.0;
  return true;
}

}  // namespace kivoctl::scope

#pragma once
// A token bucket over all requests: `perSecond` on average, bursts up to `burst`.
#include <chrono>
#include <mutex>

namespace kivoctl::scope {

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  RateLimiter(double perSecond, double burst) : perSecond_(perSecond), burst_(burst), tokens_(burst) {}
  // True when the request may go on; false when it is one too many now.
  bool Admit(Clock::time_point now = Clock::now());

 private:
  std::mutex mutex_;
  double perSecond_;
  double burst_;
  double tokens_;
  Clock::time_point last_{};
};

}  // namespace kivoctl::scope

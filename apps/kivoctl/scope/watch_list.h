#pragma once
// What the open pages want read from one unit: memory ranges for the hex grid and values to plot. Each
// page names its items with every snapshot it fetches, which renews them; an item no page named for a
// while is dropped. The list is capped, so that what a unit is asked per refresh stays bounded whatever
// the pages ask: at most kMaxRanges ranges of kMaxRangeBytes and kMaxPlots plotted values.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kivoctl::scope {

inline constexpr std::size_t kMaxRanges = 4;
inline constexpr std::uint32_t kMaxRangeBytes = 512;
inline constexpr std::size_t kMaxPlots = 8;

struct WatchedRange {
  unsigned module = 0;
  std::uint16_t offset = 0;
  std::uint16_t length = 0;  // bytes
  bool words = true;         // read with 16-bit accesses
  auto operator<=>(const WatchedRange&) const = default;
};

struct PlottedValue {
  unsigned module = 0;
  std::uint16_t offset = 0;
  unsigned bits = 16;  // 16, or 32 (two words, low word first, read in one request)
  auto operator<=>(const PlottedValue&) const = default;
};

class WatchList {
 public:
  using Clock = std::chrono::steady_clock;

  explicit WatchList(Clock::duration lease) : lease_(lease) {}

  // Renews or adds the item; answers why it cannot be watched when the list is full.
  std::optional<std::string> Renew(const WatchedRange& range, Clock::time_point now = Clock::now());
  std::optional<std::string> Renew(const PlottedValue& value, Clock::time_point now = Clock::now());
  // The items still wanted; the others are dropped.
  std::vector<WatchedRange> Ranges(Clock::time_point now = Clock::now());
  std::vector<PlottedValue> Plots(Clock::time_point now = Clock::now());

 private:
  std::mutex mutex_;
  Clock::duration lease_;
  std::map<WatchedRange, Clock::time_point> ranges_;
  std::map<PlottedValue, Clock::time_point> plots_;
};

}  // namespace kivoctl::scope

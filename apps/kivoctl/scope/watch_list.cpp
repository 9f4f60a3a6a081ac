/*
 * Keeps each watched item in a map with its expiry time, under one mutex. Renew drops expired
 * items, then sets the item's expiry to now plus the lease. Ranges and Plots drop expired items
 * and answer the rest in map order.
 */
#include "scope/watch_list.h"

namespace kivoctl::scope {
namespace {

template <typename Key>
std::optional<std::string> RenewIn(std::map<Key, WatchList::Clock::time_point>& items, const Key& key,
                                   std::size_t cap, WatchList::Clock::time_point until, const char* what) {
  // A key already present is renewed even when the list is full; only a new key is refused, such
  // as a fifth range while four are live.
  const auto found = items.find(key);
  if (found == items.end() && items.size() >= cap) {
    return "the scope already reads " + std::to_string(cap) + " " + what + " of this unit for the open pages";
  }
  items[key] = until;
  return std::nullopt;
}

template <typename Key>
std::vector<Key> Live(std::map<Key, WatchList::Clock::time_point>& items, WatchList::Clock::time_point now) {
  // An item expires only once its time is strictly before now.
  std::erase_if(items, [&](const auto& item) { return item.second < now; });
  std::vector<Key> keys;
  for (const auto& item : items) keys.push_back(item.first);
  return keys;
}

}  // namespace

std::optional<std::string> WatchList::Renew(const WatchedRange& range, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  std::erase_if(ranges_, [&](const auto& item) { return item.second < now; });
  return RenewIn(ranges_, range, kMaxRanges, now + lease_, "memory ranges");
}

std::optional<std::string> WatchList::Renew(const PlottedValue& value, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  std::erase_if(plots_, [&](const auto& item) { return item.second < now; });
  return RenewIn(plots_, value, kMaxPlots, now + lease_, "plotted values");
}

std::vector<WatchedRange> WatchList::Ranges(Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  return Live(ranges_, now);
}

std::vector<PlottedValue> WatchList::Plots(Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  return Live(plots_, now);
}

}  // namespace kivoctl::scope

#pragma once
// What one pass of a unit's poll loop found, handed whole to every page that asks; a new snapshot
// replaces it after each pass.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "scope/irig_reading.h"
#include "scope/watch_list.h"

namespace kivoctl::scope {

struct UnitSnapshot {
  std::string name;  // as given on the command line
  std::uint16_t device = 0;
  std::uint64_t pass = 0;      // passes made so far
  std::int64_t timeMs = 0;     // wall clock at the end of the pass, ms since 1970
  bool reachable = false;
  bool everReached = false;    // the values below are from the last pass that reached the unit
  std::optional<int> status;   // the library's status of the failed access
  std::string failure;         // what failed, with the status text
  unsigned headerVersion = 0;
  std::uint16_t signature = 0;
  std::uint16_t boardType = 0;
  std::array<std::uint16_t, 8> moduleTypes{};
  IrigReading irig;
  std::vector<std::pair<unsigned, std::uint32_t>> interruptCounts;  // modules that keep a counter
  std::map<WatchedRange, std::vector<std::uint8_t>> ranges;         // bytes in memory order
  std::map<PlottedValue, std::uint32_t> plots;

  // The unit's part of the page's snapshot (without ranges and plots, which go per request).
  nlohmann::json UnitJson() const;
};

}  // namespace kivoctl::scope

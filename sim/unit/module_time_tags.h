#pragma once
// The free-running time-tag counters of a unit's modules (place, width and tick in register_map.h). Each
// count is derived from the time since it was last loaded, so nothing has to run between accesses and a
// read is exact to the microsecond. Which modules show theirs is the caller's business (HasTimeTag).
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "sim/unit/module_memory.h"

namespace tvr::sim::unit {

class ModuleTimeTags {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ModuleTimeTags(Clock::time_point powerUp) { ResetAll(powerUp); }

  std::uint32_t Value(unsigned module, Clock::time_point now) const;
  // The counter holds `value` at `at` and counts on from there.
  void Load(unsigned module, std::uint32_t value, Clock::time_point at);
  void Reset(unsigned module, Clock::time_point at) { Load(module, 0, at); }
  void ResetAll(Clock::time_point at);

  // Writes the count at `now` into the module's memory, where the host reads it.
  void Show(unsigned module, ModuleMemory& memory, Clock::time_point now) const;
  // True when the byte range [offset, offset + length) of a module touches its counter.
  static bool Touches(std::uint32_t offset, std::size_t length);

 private:
  struct Origin {
    Clock::time_point at;
    std::uint32_t value = 0;
  };
  std::array<Origin, kModuleCount> origins_{};
};

}  // namespace tvr::sim::unit

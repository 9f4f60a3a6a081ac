/*
 * Keeps one origin per module, a time and the value loaded at it. Value adds the whole ticks since
 * that origin, Load and Reset move it, and Show copies the result into the module's memory.
 * Touches tells a caller whether an access reaches the counter's bytes, so it knows when Show is
 * needed.
 */
#include "sim/unit/module_time_tags.h"

#include "sim/unit/register_map.h"

namespace tvr::sim::unit {

std::uint32_t ModuleTimeTags::Value(unsigned module, Clock::time_point now) const {
  if (module >= kModuleCount) return 0;
  const Origin& origin = origins_[module];
  // A moment at or before the load reads the loaded value rather than a negative tick count.
  if (now <= origin.at) return origin.value;
  const auto ticks = (now - origin.at) / kTimeTagTick;  // whole ticks
  return origin.value + static_cast<std::uint32_t>(ticks);  // wraps as the 32-bit counter does
}

void ModuleTimeTags::Load(unsigned module, std::uint32_t value, Clock::time_point at) {
  if (module < kModuleCount) origins_[module] = Origin{at, value};
}

void ModuleTimeTags::ResetAll(Clock::time_point at) {
  for (unsigned m = 0; m < kModuleCount; ++m) Reset(m, at);
}

void ModuleTimeTags::Show(unsigned module, ModuleMemory& memory, Clock::time_point now) const {
  memory.SetDword(kTimeTagOffset, Value(module, now));
}

bool ModuleTimeTags::Touches(std::uint32_t offset, std::size_t length) {
  // Checks each byte of the counter, so an access that overlaps only part of it still counts.
  for (std::uint32_t i = 0; i < kTimeTagBytes; ++i) {
    if (RangeCovers(offset, length, kTimeTagOffset + i)) return true;
  }
  return false;
}

}  // namespace tvr::sim::unit

#pragma once
// The IRIG-B decoder registers as the unit presents them: the time of the last completely decoded frame,
// as straight-binary seconds of day (17 bits, bit 16 in IRcommand) and as BCD day of year, hours,
// minutes and seconds. A frame describes the second in which it starts and is decoded only when it ends,
// so the registers lag the wall clock by one second; readers add that second back.
#include <chrono>
#include <cstdint>

namespace tvr::sim::unit {

struct IrigRegisters {
  std::uint16_t sbsBit16 = 0;      // goes into bit 0 of IRcommand
  std::uint16_t secondsOfDay = 0;  // low 16 bits of the SBS count
  std::uint16_t daysHours = 0;
  std::uint16_t minsSecs = 0;
  std::uint16_t control1 = 0;  // control functions 16..26
  std::uint16_t control2 = 0;  // control functions 0..15: the year of the century in BCD in bits 0..7
};

// Registers holding the frame that started at `frameStart` (UTC, whole seconds; fractions are dropped).
IrigRegisters EncodeIrigFrame(std::chrono::system_clock::time_point frameStart);

// Registers a reader sees at wall-clock time `now`: the frame of the second before.
inline IrigRegisters IrigRegistersAt(std::chrono::system_clock::time_point now) {
  return EncodeIrigFrame(now - std::chrono::seconds(1));
}

}  // namespace tvr::sim::unit

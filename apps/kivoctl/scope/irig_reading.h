#pragma once
// The IRIG-B time of a unit's decoder, from the bank words 20..26 read in one go, as the board API
// reports it: the decoder holds the last frame, so one second is added, with its carry.
#include <cstdint>

namespace kivoctl::scope {

struct IrigReading {
  bool available = false;  // IRcommand bit 10: a time was decoded
  unsigned days = 0;
  unsigned hours = 0;
  unsigned minutes = 0;
  unsigned seconds = 0;
  std::uint32_t secondsOfDay = 0;

  static IrigReading Decode(std::uint16_t command, std::uint16_t secondsLow, std::uint16_t daysHours,
                            std::uint16_t minsSecs);
};

}  // namespace kivoctl::scope

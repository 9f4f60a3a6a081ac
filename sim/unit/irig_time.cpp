/*
 * Turns a wall-clock instant into the IRIG-B decoder's register words. The instant is floored to
 * whole seconds, split into UTC calendar fields by gmtime_r, then packed twice: as a 17-bit
 * straight-binary seconds-of-day count and as BCD day, hour, minute and second fields.
 */
#include "sim/unit/irig_time.h"

#include <ctime>

namespace tvr::sim::unit {
namespace {

// Two BCD digits, and hundreds are dropped: 124 gives tens 2 and units 4, so 0x24.
std::uint16_t Bcd2(unsigned value) { return static_cast<std::uint16_t>(((value / 10) % 10) << 4 | (value % 10)); }

}  // namespace

IrigRegisters EncodeIrigFrame(std::chrono::system_clock::time_point frameStart) {
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(frameStart));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  const unsigned day = static_cast<unsigned>(utc.tm_yday) + 1;  // IRIG counts days of the year from 1
  const unsigned hour = static_cast<unsigned>(utc.tm_hour);
  const unsigned minute = static_cast<unsigned>(utc.tm_min);
  const unsigned second = static_cast<unsigned>(utc.tm_sec > 59 ? 59 : utc.tm_sec);  // a leap second holds
  // 13:45:07 gives 49507, which fits in 16 bits; 23:59:59 gives 86399 = 0x1517F, so sbsBit16 is 1.
  const unsigned sbs = hour * 3600 + minute * 60 + second;

  IrigRegisters r;
  r.sbsBit16 = static_cast<std::uint16_t>((sbs >> 16) & 1);
  r.secondsOfDay = static_cast<std::uint16_t>(sbs & 0xFFFF);
  r.daysHours = static_cast<std::uint16_t>(((day / 100) & 0x3) << 14 | ((day / 10) % 10) << 10 | (day % 10) << 6 |
                                           ((hour / 10) & 0x3) << 4 | (hour % 10));
  r.minsSecs = static_cast<std::uint16_t>(((minute / 10) & 0x7) << 12 | (minute % 10) << 8 |
                                          ((second / 10) & 0x7) << 4 | (second % 10));
  r.control1 = 0;
  r.control2 = Bcd2(static_cast<unsigned>(utc.tm_year % 100));
  return r;
}

}  // namespace tvr::sim::unit

/*
 * Turns the four BCD-packed IRIG words into day, hour, minute and second fields, plus a binary
 * seconds-of-day count. Both are advanced by one second, with carries.
 */
#include "scope/irig_reading.h"

namespace kivoctl::scope {

IrigReading IrigReading::Decode(std::uint16_t command, std::uint16_t secondsLow, std::uint16_t daysHours,
                                std::uint16_t minsSecs) {
  IrigReading r;
  r.available = (command & 0x0400) != 0;
  // Bit 0 of the command word is bit 16 of the count: 1 and 0x5180 give 65536 + 20864 + 1 = 86401.
  r.secondsOfDay = (command & 0x0001) * 65536u + secondsLow + 1;
  // The fields are hundreds in bits 14-15, tens in 10-13 and units in 6-9, with hours in bits 0-5:
  // 0x8D12 gives day 234, hour 12.
  r.days = ((daysHours >> 14) & 0x3u) * 100 + ((daysHours >> 10) & 0xFu) * 10 + ((daysHours >> 6) & 0xFu);
  r.hours = ((daysHours >> 4) & 0x3u) * 10 + (daysHours & 0xFu);
  r.minutes = ((minsSecs >> 12) & 0x7u) * 10 + ((minsSecs >> 8) & 0xFu);
  r.seconds = ((minsSecs >> 4) & 0x7u) * 10 + (minsSecs & 0xFu) + 1;
  // Second 59 becomes 60 after the added second and carries on; day 366 or 367 wraps to 0.
  if (r.seconds == 60) {
    r.seconds = 0;
    if (++r.minutes == 60) {
      r.minutes = 0;
      if (++r.hours == 24) {
        r.hours = 0;
        if (++r.days == 366 || r.days == 367) r.days = 0;
      }
    }
  }
  return r;
}

}  // namespace kivoctl::scope

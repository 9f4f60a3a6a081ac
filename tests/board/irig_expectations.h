#pragma once
// Checks on a board handle's IRIG-B calls shared by the local, live-decoder and remote suites.
#include <gtest/gtest.h>

#include "tvr7100.h"

namespace tvr::test {

// Both forms of the decoder's time: seconds of day, and days.hours.minutes.seconds.
inline void ExpectIrigTime(int handle, unsigned long secondsOfDay, WORD days, WORD hours, WORD minutes,
                           WORD seconds) {
  unsigned long sbs = 0;
  ASSERT_EQ(GetIrigSeconds_7100(handle, &sbs), 0);
  EXPECT_EQ(sbs, secondsOfDay);
  t_IrigTime time{};
  ASSERT_EQ(GetIrigTime_7100(handle, &time), 0);
  EXPECT_EQ(time.days, days);
  EXPECT_EQ(time.hours, hours);
  EXPECT_EQ(time.minutes, minutes);
  EXPECT_EQ(time.seconds, seconds);
}

// Every IRIG call on the handle answers `status` and leaves its outputs as they were.
inline void ExpectIrigCallsRefused(int handle, int status) {
  int available = 7;
  unsigned long value = 7;
  t_IrigTime time{7, 7, 7, 7};
  EXPECT_EQ(SetIrig_7100(handle, 0x0200), status);
  EXPECT_EQ(IsIrigTimeavail_7100(handle, &available), status);
  EXPECT_EQ(GetIrigSeconds_7100(handle, &value), status);
  EXPECT_EQ(GetIrigTime_7100(handle, &time), status);
  EXPECT_EQ(GetIrigControl_7100(handle, &value), status);
  EXPECT_EQ(available, 7);
  EXPECT_EQ(value, 7ul);
  EXPECT_EQ(time.days, 7);
}

}  // namespace tvr::test

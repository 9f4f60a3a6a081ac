// IRIG-B time, the decoder's command flags and the time-tag reset on a simulated board in the host's bus.
#include <gtest/gtest.h>

#include "irig_expectations.h"
#include "board/kernel_port.h"
#include "deviceio.h"
#include "sim/board/simulated_board_driver.h"
#include "tvr7100.h"

namespace {

using tvr::sim::board::SimulatedBoardDriver;

// Register offsets as SetRegister and Register take them. kResetRegister is the software reset
// that the time-tag reset writes.
constexpr std::size_t kResetRegister = 2;
constexpr std::size_t kIrCommand = 20;
constexpr std::size_t kIrSecondsOfDay = 22;
constexpr std::size_t kIrDaysHours = 24;
constexpr std::size_t kIrMinsSecs = 26;
constexpr std::size_t kIrControl1 = 28;
constexpr std::size_t kIrControl2 = 30;

class Irig : public testing::Test {
 protected:
  // Board 0 must exist before Init_Timers_7100 opens it. The destructor releases the handle while
  // port and driver still exist, since members are destroyed after its body.
  Irig() {
    driver.AddBoard(0);
    EXPECT_EQ(Init_Timers_7100(0, &handle), 0);
  }
  ~Irig() override { Release_Timers_7100(handle); }
  SimulatedBoardDriver driver;
  tvr::board::ScopedKernelPort port{driver};
  int handle = -1;
};

struct BcdCase {
  WORD daysHours;
  WORD minsSecs;
  t_IrigTime expected;
};

// gtest prints a failing case with this, as its two register words in hex.
void PrintTo(const BcdCase& c, std::ostream* os) {
  *os << std::hex << "IRdaysHours 0x" << c.daysHours << " IRminsSecs 0x" << c.minsSecs;
}

class IrigBcd : public Irig, public testing::WithParamInterface<BcdCase> {};

TEST_P(IrigBcd, DecodesTheDigitsAddsTheSecondAndCarries) {
  driver.SetRegister(0, kIrDaysHours, GetParam().daysHours);
  driver.SetRegister(0, kIrMinsSecs, GetParam().minsSecs);
  t_IrigTime time{};
  ASSERT_EQ(GetIrigTime_7100(handle, &time), 0);
  EXPECT_EQ(time.days, GetParam().expected.days);
  EXPECT_EQ(time.hours, GetParam().expected.hours);
  EXPECT_EQ(time.minutes, GetParam().expected.minutes);
  EXPECT_EQ(time.seconds, GetParam().expected.seconds);
}

// Days in bits 14..15 (hundreds), 10..13 (tens), 6..9 (units); hours in 4..5 and 0..3.
constexpr WORD DaysHours(unsigned day, unsigned hour) {
  // Example: DaysHours(365, 23) puts 3, 6 and 5 at bits 14, 10 and 6, and 2 and 3 at bits 4 and 0.
  return static_cast<WORD>((day / 100) << 14 | (day / 10 % 10) << 10 | (day % 10) << 6 | (hour / 10) << 4 |
                           (hour % 10));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, IrigBcd,
    testing::Values(
        // Hour digits 2 and 5 stand as 25; second 59 + 1 carries into minute 60, then hour 26, no further.
        BcdCase{0x4D25, 0x5959, {134, 26, 0, 0}},
        BcdCase{0x5963, 0x5959, {166, 0, 0, 0}},           // day 165, 23:59:59 carries into day 166
        BcdCase{DaysHours(365, 23), 0x5959, {0, 0, 0, 0}},  // the year's last second carries to day 0
        BcdCase{DaysHours(366, 23), 0x5959, {0, 0, 0, 0}},
        BcdCase{DaysHours(364, 23), 0x5959, {365, 0, 0, 0}},
        BcdCase{DaysHours(1, 0), 0x0000, {1, 0, 0, 1}},
        BcdCase{DaysHours(200, 12), 0x3058, {200, 12, 30, 59}},   // no carry below 60
        BcdCase{DaysHours(200, 12), 0x5959, {200, 13, 0, 0}}));

TEST_F(Irig, SecondsOfDayJoinBitSixteenAddTheSecondAndDoNotWrap) {
  struct Case {
    WORD command, low;
    unsigned long expected;
  };
  // Bit 0 of the command becomes bit 16 above the low word, then one second is added. 0x5180 with
  // bit 0 set gives 65536 + 20864 + 1 = 86401, and 0xFFFF gives 131072. With bit 0 clear the
  // command's other bits add nothing, so 0x0E0F becomes 0x0E10.
  for (const Case& c : {Case{0x0401, 0x5180, 86401}, Case{0x0400, 0x0000, 1}, Case{0x0001, 0xFFFF, 131072},
                        Case{0xFFFE, 0x0E0F, 0x0E10}}) {
    driver.SetRegister(0, kIrCommand, c.command);
    driver.SetRegister(0, kIrSecondsOfDay, c.low);
    unsigned long seconds = 0;
    ASSERT_EQ(GetIrigSeconds_7100(handle, &seconds), 0);
    EXPECT_EQ(seconds, c.expected) << std::hex << c.command << " " << c.low;
  }
}

TEST_F(Irig, OnlyTheCommandFlagsAreWritten) {
  struct Case {
    WORD flags, written;
  };
  // Only bits 8 and 9 of the flags survive, and they replace the whole register. 0xABCD is gone
  // even when no flag is kept, as with 0xFCFF.
  for (const Case& c : {Case{0xFFFF, 0x0300}, Case{0x0200, 0x0200}, Case{0x0100, 0x0100}, Case{0xFCFF, 0x0000}}) {
    driver.SetRegister(0, kIrCommand, 0xABCD);
    ASSERT_EQ(SetIrig_7100(handle, c.flags), 0);
    EXPECT_EQ(driver.Register(0, kIrCommand), c.written) << std::hex << c.flags;
  }
}

TEST_F(Irig, TimeIsAvailableExactlyWhenBitTenIsSet) {
  int available = -1;
  driver.SetRegister(0, kIrCommand, 0x0400);
  ASSERT_EQ(IsIrigTimeavail_7100(handle, &available), 0);
  EXPECT_EQ(available, 1);
  // Every bit but bit 10 set still reads as unavailable.
  driver.SetRegister(0, kIrCommand, 0xFBFF);
  ASSERT_EQ(IsIrigTimeavail_7100(handle, &available), 0);
  EXPECT_EQ(available, 0);
}

TEST_F(Irig, ControlBitsAreTwentySevenBitsOfTheTwoRegisters) {
  // The low 11 bits of the first register sit above the second's 16. 0xFFFF gives 0x07FF, and
  // 0x1234 fills the low half.
  driver.SetRegister(0, kIrControl1, 0xFFFF);
  driver.SetRegister(0, kIrControl2, 0x1234);
  unsigned long control = 0;
  ASSERT_EQ(GetIrigControl_7100(handle, &control), 0);
  EXPECT_EQ(control, 0x07FF1234ul);
}

TEST_F(Irig, BadOrReleasedHandlesAreRefusedWithoutTouchingTheBoard) {
  ASSERT_EQ(Release_Timers_7100(handle), 0);
  driver.SetRegister(0, kIrCommand, 0x0401);
  // The released handle, a negative one and the first index past the handle table are all refused
  // alike.
  for (int bad : {handle, -1, TVR_MAX_BOARD_HANDLES}) {
    SCOPED_TRACE(bad);
    tvr::test::ExpectIrigCallsRefused(bad, ebaddevhandle);
  }
  // The command register keeps its value, so no refused call wrote it.
  EXPECT_EQ(driver.Register(0, kIrCommand), 0x0401);
  EXPECT_EQ(driver.OpenCalls(0), 2);  // the handle's type query and open; nothing since
}

TEST_F(Irig, NullOutValuesAreRefused) {
  EXPECT_EQ(IsIrigTimeavail_7100(handle, nullptr), ekernelbadpointer);
  EXPECT_EQ(GetIrigSeconds_7100(handle, nullptr), ekernelbadpointer);
  EXPECT_EQ(GetIrigTime_7100(handle, nullptr), ekernelbadpointer);
  EXPECT_EQ(GetIrigControl_7100(handle, nullptr), ekernelbadpointer);
}

class TimetagReset : public testing::Test {
 protected:
  // Board 3 is added but not opened; the reset opens and closes it itself.
  TimetagReset() { driver.AddBoard(3); }
  SimulatedBoardDriver driver;
  tvr::board::ScopedKernelPort port{driver};
};

TEST_F(TimetagReset, WritesBitFourToSoftwareResetAndClosesTheDevice) {
  ASSERT_EQ(Reset_Timetags_On_All_Modules_7100(3), 0);
  EXPECT_EQ(driver.Register(3, kResetRegister), 0x0010);
  EXPECT_FALSE(DevInfo[3].fDeviceOpen);
}

TEST_F(TimetagReset, RefusesABoardOutsideTheSeriesAndAMissingNode) {
  // A signature outside the series is refused before the reset register is written.
  driver.SetSignature(3, 0x1203);
  EXPECT_EQ(Reset_Timetags_On_All_Modules_7100(3), ekernelnot7100card);
  EXPECT_EQ(driver.Register(3, kResetRegister), 0);
  EXPECT_FALSE(DevInfo[3].fDeviceOpen);
  // Board 4 was never added, so opening its node fails. 40 lies outside the device table and is
  // refused before any open.
  EXPECT_EQ(Reset_Timetags_On_All_Modules_7100(4), eopenkernel);
  EXPECT_EQ(Reset_Timetags_On_All_Modules_7100(40), ekernelbadparam);
}

}  // namespace

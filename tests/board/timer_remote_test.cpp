// The time-tag source, the timer and the watchdog of a Kivo unit (the simulated unit on loopback UDP):
// registers travel as byte offsets of module 4; the unit's own timer counts, reloads and resets.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "IniOptions.h"
#include "support/registry_file.h"
#include "support/sim_fixture.h"
#include "unit_of_type.h"
#include "support/temp_dir.h"
#include "tvr7100.h"
#include "sim/unit/register_map.h"

namespace {

using tvr::test::UnitOfType;

using reg = tvr::sim::unit::RegisterMap;
constexpr WORD kTimerUnit = 5;

class TimerOnUnit : public testing::TestWithParam<WORD> {
 protected:
  TimerOnUnit() {
    iniOptions.option_MsgHeader_VersionOverride = -1;
    registry.AddNetUnit(kTimerUnit, "127.0.0.1", unit.DataPort());
  }
  ~TimerOnUnit() override { InitOptions(); }

  template <typename Predicate>
  static bool Eventually(Predicate done) {
    for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  }

  tvr::test::ScopedTempDir dir;
  tvr::test::SimulatedUnit unit{UnitOfType(GetParam())};
  tvr::test::TestRegistry registry{dir.path()};
};

// A unit makes no ZoCARD test: the source is written and read whatever type the unit reports.
TEST_P(TimerOnUnit, TimeTagSourceIsTheUnitsRegister) {
  EXPECT_EQ(Select_Time_Tag_Source_7100(kTimerUnit, 2), einvalttagsource);
  ASSERT_EQ(Select_Time_Tag_Source_7100(kTimerUnit, 1), 0);
  WORD source = 0;
  ASSERT_EQ(Get_Time_Tag_Source_7100(kTimerUnit, &source), 0);  // answered after the write: the unit took it
  EXPECT_EQ(source, 1);
  EXPECT_EQ(unit.Model().PeekWord(reg::kRegisterBankModule, reg::kClockSourceSelect), 1);
}

TEST_P(TimerOnUnit, StartWritesTheUnitsRegistersAndInterruptsAreNotForUnits) {
  int handle = -1;
  ASSERT_EQ(Init_Timers_7100(kTimerUnit, &handle), 0);
  int offset = -1;
  EXPECT_EQ(StartTimer_7100(handle, 100001, 1, 1, 0, &offset), enotforkivo);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(StartTimer_7100(handle, 100001, 1, 0, 0, &offset), 0);
  EXPECT_EQ(offset, 1);
  int error = 0;
  EXPECT_EQ(IsTimerRunning_7100(handle, &error), 1u);
  EXPECT_EQ(unit.Model().PeekWord(reg::kRegisterBankModule, reg::kTmPrescale), 2);
  EXPECT_EQ(unit.Model().PeekWord(reg::kRegisterBankModule, reg::kTmPreload), 50000);
  EXPECT_EQ(StartTimer_7100(handle, 1000, 0, 0, 0, &offset), etimerrunning);
  unsigned long value = 0;
  ASSERT_EQ(StopTimer_7100(handle, &value), 0);
  EXPECT_LE(value, 100000u);
  EXPECT_EQ(IsTimerRunning_7100(handle, &error), 0u);
  EXPECT_EQ(unit.Model().PeekWord(reg::kRegisterBankModule, reg::kTmControl), 0x0002);

  // Interrupt waits of units are not bridged here: the board lookup names the reason.
  EXPECT_EQ(InitializeInterrupt_P7100(handle), 0);
  EXPECT_EQ(Wait_for_Interrupt_P7100(handle, 10), enotforkivo);
  DWORD count = 0;
  EXPECT_EQ(Get_Interrupt_Count_P7100(handle, &count), enotforkivo);
  EXPECT_EQ(Release_Timers_7100(handle), 0);
}

// The watchdog: kept alive for 2 s by ResetWatchdogTimer_7100 with a period of 300 ms, then left alone:
// exactly one global reset, after which the unit's timer is stopped.
TEST_P(TimerOnUnit, WatchdogKeptAliveThenBitesOnce) {
  int handle = -1;
  ASSERT_EQ(Init_Timers_7100(kTimerUnit, &handle), 0);
  ASSERT_EQ(Select_Time_Tag_Source_7100(kTimerUnit, 1), 0);
  int offset = -1;
  ASSERT_EQ(StartTimer_7100(handle, 300000, 1, 0, 1, &offset), 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_EQ(ResetWatchdogTimer_7100(handle), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(unit.Model().RegisterState().watchdogResets, 0u);
  EXPECT_EQ(unit.Model().RegisterState().timerExpiries, 0u);

  EXPECT_TRUE(Eventually([&] { return unit.Model().RegisterState().watchdogResets > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // several periods more: a reload would bite again
  EXPECT_EQ(unit.Model().RegisterState().watchdogResets, 1u);
  int error = 0;
  EXPECT_EQ(IsTimerRunning_7100(handle, &error), 0u);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(unit.Model().PeekWord(reg::kRegisterBankModule, reg::kClockSourceSelect), 0);  // back to reset
  EXPECT_EQ(unit.Model().PeekWord(reg::kRegisterBankModule, reg::kBoardType), GetParam());
  EXPECT_EQ(ResetWatchdogTimer_7100(handle), etimernotrunning);
  EXPECT_EQ(Release_Timers_7100(handle), 0);
}

INSTANTIATE_TEST_SUITE_P(Types, TimerOnUnit, testing::Values(WORD{0xE553}, WORD{0xE401}));

}  // namespace

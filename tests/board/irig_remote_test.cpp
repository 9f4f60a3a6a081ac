// IRIG-B through a board handle on a Kivo unit (the simulated unit on loopback): the decoder's registers
// travel as byte offsets of module 4, and a unit that reports a ZoCARD type is refused.
#include <gtest/gtest.h>

#include "irig_expectations.h"
#include <unistd.h>

#include "IniOptions.h"
#include "support/registry_file.h"
#include "support/sim_fixture.h"
#include "support/temp_dir.h"
#include "tvr7100.h"

namespace {

constexpr WORD kIrigUnit = 5;

tvr::sim::unit::ServerConfig UnitWithClockOfType(WORD boardType) {
  tvr::sim::unit::ServerConfig config;
  config.unit.identity.boardType = boardType;
  // 2024-02-01 18:30:05 UTC on the unit's decoder.
  config.unit.wallClock = [] {
    using namespace std::chrono;
    return sys_days{year{2024} / 2 / 1} + hours(18) + minutes(30) + seconds(5);
  };
  return config;
}

// A write has no reply: the one-shot reset's datagram may still be on its way when the call returns.
bool TimeTagsResetOnce(tvr::test::SimulatedUnit& unit) {
  for (int i = 0; i < 200 && unit.Model().RegisterState().timeTagResets == 0; ++i) usleep(10000);
  return unit.Model().RegisterState().timeTagResets == 1 && unit.Model().RegisterState().lastSoftwareReset == 0x0010;
}

class IrigRemote : public testing::TestWithParam<WORD> {
 protected:
  IrigRemote() {
    iniOptions.option_MsgHeader_VersionOverride = -1;
    registry.AddNetUnit(kIrigUnit, "127.0.0.1", unit.DataPort());
  }
  ~IrigRemote() override { InitOptions(); }  // nothing to save at exit

  tvr::test::ScopedTempDir dir;
  tvr::test::SimulatedUnit unit{UnitWithClockOfType(GetParam())};
  tvr::test::TestRegistry registry{dir.path()};
};

using IrigOnUnit = IrigRemote;
using IrigOnZoCard = IrigRemote;

TEST_P(IrigOnUnit, ReadsTheUnitsDecoderAndSetsItsFlags) {
  int handle = -1;
  ASSERT_EQ(Init_Timers_7100(kIrigUnit, &handle), 0);
  ASSERT_EQ(SetIrig_7100(handle, 0xFFFF), 0);
  int available = 0;
  ASSERT_EQ(IsIrigTimeavail_7100(handle, &available), 0);  // answered after the write: the unit took it
  EXPECT_EQ(unit.Model().RegisterState().irigFlags, 0x0300);
  EXPECT_EQ(available, 1);
  tvr::test::ExpectIrigTime(handle, 66605, 32, 18, 30, 5);
  EXPECT_EQ(Release_Timers_7100(handle), 0);

  ASSERT_EQ(Reset_Timetags_On_All_Modules_7100(kIrigUnit), 0);
  EXPECT_TRUE(TimeTagsResetOnce(unit));
}

TEST_P(IrigOnZoCard, EveryHandleCallIsRefusedWithoutTouchingTheDecoder) {
  int handle = -1;
  ASSERT_EQ(Init_Timers_7100(kIrigUnit, &handle), 0);
  tvr::test::ExpectIrigCallsRefused(handle, enotforzocard);
  EXPECT_EQ(unit.Model().RegisterState().irigCommandWrites, 0u);
  EXPECT_EQ(Release_Timers_7100(handle), 0);
  // The on-demand reset makes no type test.
  EXPECT_EQ(Reset_Timetags_On_All_Modules_7100(kIrigUnit), 0);
  EXPECT_TRUE(TimeTagsResetOnce(unit));
}

INSTANTIATE_TEST_SUITE_P(Types, IrigOnUnit, testing::Values(WORD{0xE553}, WORD{0xE400}));
INSTANTIATE_TEST_SUITE_P(Types, IrigOnZoCard, testing::Values(WORD{0xE401}, WORD{0xE402}));

}  // namespace

// The board API on a Kivo unit that the registry lists on the network: the simulated unit on loopback.
#include <gtest/gtest.h>

#include "IniOptions.h"
#include "TvrKivoMs.h"
#include "support/registry_file.h"
#include "support/sim_fixture.h"
#include "support/temp_dir.h"
#include "tvr7100.h"

namespace {

constexpr WORD kRemoteBoard = 3;
constexpr int kBoardModuleHandle = 220;

tvr::sim::unit::ServerConfig UnitWithIdentity() {
  tvr::sim::unit::ServerConfig config;
  config.unit.identity.uniqueId = 0xA5;  // a unit's ID is the whole low byte of the signature
  config.unit.identity.boardType = 0xE664;
  return config;
}

class RemoteBoard : public testing::Test {
 protected:
  RemoteBoard() {
    iniOptions.option_MsgHeader_VersionOverride = -1;
    registry.AddNetUnit(kRemoteBoard, "127.0.0.1", unit.DataPort());
  }
  ~RemoteBoard() override { InitOptions(); }  // nothing to save at exit

  tvr::test::ScopedTempDir dir;
  tvr::test::SimulatedUnit unit{UnitWithIdentity()};
  tvr::test::TestRegistry registry{dir.path()};
};

TEST_F(RemoteBoard, InitBindsTheBoardHandleToTheUnitAndTheLastReleaseLetsItGo) {
  int handle = -1;
  ASSERT_EQ(Init_Timers_7100(kRemoteBoard, &handle), 0);
  ASSERT_EQ(handle, 0);
  const t_RemoteDeviceInfo& entry = remoteDevices[kBoardModuleHandle];
  EXPECT_TRUE(entry.remoteAccess);
  EXPECT_EQ(entry.allocated, 1);
  EXPECT_NE(entry.pHostToDeviceRawMemory, nullptr);
  EXPECT_NE(entry.pHostToDeviceInterrupt, nullptr);
  INSTANCE_TVR7100* instance = nullptr;
  ASSERT_EQ(Get_PtrBoardInstance_7100(handle, &instance), 0);
  EXPECT_EQ(instance->globreg, nullptr);  // a unit's registers are plain byte offsets

  // Register accesses through the board handle reach the unit.
  unit.Model().PokeWord(4, 32, 0x0456);
  EXPECT_EQ(b2drmReadWordFromDpr(32, "tvr7100card[handle].globreg->fpgaRevision", kBoardModuleHandle), 0x0456);

  int again = -1;
  ASSERT_EQ(Init_Timers_7100(kRemoteBoard, &again), 0);
  EXPECT_EQ(again, handle);
  EXPECT_EQ(Release_Timers_7100(handle), 0);
  EXPECT_TRUE(entry.remoteAccess);
  EXPECT_EQ(Release_Timers_7100(handle), 0);
  EXPECT_FALSE(entry.remoteAccess);
  EXPECT_EQ(entry.pHostToDeviceRawMemory, nullptr);
  EXPECT_EQ(entry.currentDeviceNum, 0xFFFE);
}

TEST_F(RemoteBoard, OneShotQueriesReadTheUnitsRegisters) {
  WORD value = 0;
  ASSERT_EQ(Get_7100Board_Type(kRemoteBoard, &value), 0);
  EXPECT_EQ(value, 0xE664);  // the raw boardType register, not a family code
  ASSERT_EQ(Get_UniqueID_P7100(kRemoteBoard, &value), 0);
  EXPECT_EQ(value, 0xA5);
  ASSERT_EQ(Get_7100Module_Type(kRemoteBoard, 3, &value), 0);
  EXPECT_EQ(value, 13);
  ASSERT_EQ(Get_7100Interface_Rev(kRemoteBoard, &value), 0);
  EXPECT_EQ(value, 0x0231);
  EXPECT_EQ(IsDMASupported_7100(kRemoteBoard), 1);
  EXPECT_EQ(IsRepetitiveDMASupported_7100(kRemoteBoard), 1);  // 0xE664 at any revision
  // Each query bound its one-shot handle and released it again.
  EXPECT_EQ(remoteDevices[256 - kRemoteBoard].pHostToDeviceRawMemory, nullptr);
  EXPECT_FALSE(remoteDevices[256 - kRemoteBoard].remoteAccess);
}

TEST_F(RemoteBoard, PeekAndPokeReachTheWordBelowAnOddOffset) {
  ASSERT_EQ(PokeWORD_7100(kRemoteBoard, 0x1C1, 0xBEEF), 0);
  WORD value = 0;
  ASSERT_EQ(PeekWORD_7100(kRemoteBoard, 0x1C1, &value), 0);  // after the write, in the unit's arrival order
  EXPECT_EQ(value, 0xBEEF);
  EXPECT_EQ(unit.Model().PeekWord(4, 0x1C0), 0xBEEF);
  unit.Model().PokeWord(4, 0x1BE, 0x1234);
  ASSERT_EQ(PeekWORD_7100(kRemoteBoard, 0x1BF, &value), 0);
  EXPECT_EQ(value, 0x1234);
  EXPECT_EQ(remoteDevices[257 - kRemoteBoard].pHostToDeviceRawMemory, nullptr);
}

TEST_F(RemoteBoard, ModuleAndTimeTagResetsReachSoftwareReset) {
  // Writes get no reply: a read after each proves the unit took it (the unit serves in arrival order).
  WORD revision = 0;
  ASSERT_EQ(Reset_Module_7100(kRemoteBoard, 4), 0);
  ASSERT_EQ(Get_7100Interface_Rev(kRemoteBoard, &revision), 0);
  tvr::sim::unit::RegisterBankState state = unit.Model().RegisterState();
  EXPECT_EQ(state.lastSoftwareReset, 0x0020);
  EXPECT_EQ(state.moduleResets[4], 1u);
  EXPECT_EQ(state.timeTagResets, 0u);

  ASSERT_EQ(Reset_Timetags_On_All_Modules_7100(kRemoteBoard), 0);
  ASSERT_EQ(Get_7100Interface_Rev(kRemoteBoard, &revision), 0);
  state = unit.Model().RegisterState();
  EXPECT_EQ(state.lastSoftwareReset, 0x0010);
  EXPECT_EQ(state.timeTagResets, 1u);
  EXPECT_EQ(state.softwareResetWrites, 2u);
}

TEST_F(RemoteBoard, AUnitThatDoesNotAnswerFailsInitAndEveryQueryWithTheConnectStatus) {
  unit.Server().Stop();
  int handle = -1;
  EXPECT_EQ(Init_Timers_7100(kRemoteBoard, &handle), eNetKivoDeviceNotFound);
  WORD value = 0x5555;
  EXPECT_EQ(Get_UniqueID_P7100(kRemoteBoard, &value), eNetKivoDeviceNotFound);
  EXPECT_EQ(value, 0x5555);
  EXPECT_EQ(Reset_Module_7100(kRemoteBoard, 0), eNetKivoDeviceNotFound);
}

}  // namespace

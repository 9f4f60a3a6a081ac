// The bridge entries the board API shares with its callers: one-shot queries of device d bind the
// module handles 256 - d and 257 - d, which for some devices are a board handle's own entry (220 + h) and
// for any device may be a handle the application bound itself. None of that may be disturbed; and a
// board handle whose unit stopped answering reports failures, never values.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "IniOptions.h"
#include "Link2Ram.h"
#include "TvrKivoMs.h"
#include "irig_expectations.h"
#include "board/kernel_port.h"
#include "support/registry_file.h"
#include "sim/board/simulated_board_driver.h"
#include "support/sim_fixture.h"
#include "unit_of_type.h"
#include "support/temp_dir.h"
#include "tvr7100.h"

namespace {

using tvr::test::UnitOfType;

constexpr int kBoardEntry = 220;  // board handle 0
constexpr int kApplicationsDevice = 1000;  // the unit the application's own handles are bound to

class SharedEntries : public testing::Test {
 protected:
  SharedEntries() { iniOptions.option_MsgHeader_VersionOverride = -1; }
  ~SharedEntries() override { InitOptions(); }  // nothing to save at exit

  // Every one-shot query and command of the board API on the device, each expected to succeed.
  static void RunOneShotCalls(WORD device) {
    SCOPED_TRACE(device);
    WORD value = 0;
    EXPECT_EQ(Get_7100Board_Type(device, &value), 0);
    EXPECT_EQ(Get_7100Module_Type(device, 1, &value), 0);
    EXPECT_EQ(Get_UniqueID_P7100(device, &value), 0);
    EXPECT_EQ(Get_7100Interface_Rev(device, &value), 0);
    EXPECT_EQ(PeekWORD_7100(device, 0x1C0, &value), 0);
    EXPECT_EQ(PokeWORD_7100(device, 0x1C0, value), 0);
    EXPECT_EQ(Reset_Module_7100(device, 1), 0);
    EXPECT_EQ(Reset_Timetags_On_All_Modules_7100(device), 0);
    EXPECT_EQ(IsDMASupported_7100(device), 1);
  }

  tvr::test::ScopedTempDir dir;
  tvr::test::TestRegistry registry{dir.path()};
};

// Device 36's one-shot handle 256 - 36 is board handle 0's entry: the program's own IRIG calls (each
// asks the board type first) must keep that entry bound to the unit.
TEST_F(SharedEntries, OneShotCallsOnTheDeviceOfABoardHandleLeaveItsEntryBound) {
  tvr::test::SimulatedUnit unit{UnitOfType(0xE400)};
  registry.AddNetUnit(36, "127.0.0.1", unit.DataPort());
  int handle = -1;
  ASSERT_EQ(Init_Timers_7100(36, &handle), 0);
  ASSERT_EQ(handle, 0);
  const CLink2Ram* channel = remoteDevices[kBoardEntry].pHostToDeviceRawMemory;
  ASSERT_NE(channel, nullptr);
  RunOneShotCalls(36);
  EXPECT_TRUE(remoteDevices[kBoardEntry].remoteAccess);
  EXPECT_EQ(remoteDevices[kBoardEntry].pHostToDeviceRawMemory, channel);
  EXPECT_EQ(SetIrig_7100(handle, TVR_IRIG_RECEIVE_TIME), 0);
  int available = 0;
  EXPECT_EQ(IsIrigTimeavail_7100(handle, &available), 0);
  EXPECT_EQ(unit.Model().RegisterState().irigFlags, TVR_IRIG_RECEIVE_TIME);
  EXPECT_EQ(Release_Timers_7100(handle), 0);
}

// The application bound 256 - 30 to another unit: a one-shot query of device 30 reads device 30, and the
// application's handle keeps reading its own unit afterwards.
TEST_F(SharedEntries, AnApplicationHandleWhereAOneShotLandsKeepsReadingItsUnit) {
  tvr::test::SimulatedUnit queried{UnitOfType(0xE406)};
  tvr::test::SimulatedUnit applications{UnitOfType(0xEF00)};
  registry.AddNetUnit(30, "127.0.0.1", queried.DataPort());
  registry.AddNetUnit(31, "127.0.0.1", applications.DataPort());
  constexpr int kApplicationHandle = 256 - 30;
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(31, 2, kApplicationHandle), 0);
  applications.Model().PokeWord(2, 0x40, 0x3131);
  queried.Model().PokeWord(2, 0x40, 0x3030);

  WORD type = 0;
  ASSERT_EQ(Get_7100Board_Type(30, &type), 0);
  EXPECT_EQ(type, 0xE406);
  WORD word = 0;
  ASSERT_EQ(b2drmOpenReadWORDClose(30, 2, 0x40, "", &word, kApplicationHandle), 0);
  EXPECT_EQ(word, 0x3030);

  EXPECT_EQ(remoteDevices[kApplicationHandle].currentDeviceNum, 31);
  EXPECT_EQ(b2drmReadWordFromDpr(0x40, "", kApplicationHandle), 0x3131);
  EXPECT_EQ(remoteDevices[kApplicationHandle].pHostToDeviceRawMemory->GetLastError(), 0);
  b2drmReleaseRemoteAccessToDevice(31, 2, kApplicationHandle);
}

// Every device number listed as a unit, with a board handle open and application handles bound across
// the one-shot ranges: after each device's one-shot calls the whole table is byte for byte what it was.
// The device numbers 1..255 are swept in five runs of 51, each a test of its own.
class SharedEntriesSweep : public SharedEntries, public testing::WithParamInterface<int> {};

TEST_P(SharedEntriesSweep, OneShotCallsOnEveryDeviceNumberLeaveTheTableAsItWas) {
  const int first = GetParam();
  const int last = first + 50;
  tvr::test::SimulatedUnit unit{UnitOfType(0xE400)};
  for (int device = first; device <= last; ++device) registry.AddNetUnit(device, "127.0.0.1", unit.DataPort());
  registry.AddNetUnit(kApplicationsDevice, "127.0.0.1", unit.DataPort());
  const std::vector<int> applicationHandles = {0, 1, 100, 199, 221, 236, 255, 256, 257, 273};
  for (const int h : applicationHandles) ASSERT_EQ(b2drmInitRemoteAccessToDevice(kApplicationsDevice, 3, h), 0) << h;

  std::vector<unsigned char> before(sizeof remoteDevices);
  for (int device = first; device <= last; ++device) {
    int handle = -1;
    ASSERT_EQ(Init_Timers_7100(static_cast<WORD>(device), &handle), 0);
    std::memcpy(before.data(), remoteDevices, sizeof remoteDevices);
    RunOneShotCalls(static_cast<WORD>(device));
    ASSERT_EQ(std::memcmp(before.data(), remoteDevices, sizeof remoteDevices), 0) << "device " << device;
    int available = 0;
    ASSERT_EQ(IsIrigTimeavail_7100(handle, &available), 0) << device;
    ASSERT_EQ(Release_Timers_7100(handle), 0);
  }
  unit.Model().PokeWord(3, 0x40, 0x5A5A);
  for (const int h : applicationHandles) {
    EXPECT_EQ(b2drmReadWordFromDpr(0x40, "", h), 0x5A5A) << h;
    b2drmReleaseRemoteAccessToDevice(kApplicationsDevice, 3, h);
  }
}

INSTANTIATE_TEST_SUITE_P(FirstDevices, SharedEntriesSweep, testing::Values(1, 52, 103, 154, 205));

// The unit stops answering while a board handle is open: every call through the handle fails with the
// transfer's status and writes nothing.
TEST_F(SharedEntries, AUnitThatStoppedAnsweringFailsEveryCallThroughTheHandle) {
  tvr::test::SimulatedUnit unit{UnitOfType(0xE400)};
  registry.AddNetUnit(25, "127.0.0.1", unit.DataPort());
  int handle = -1;
  ASSERT_EQ(Init_Timers_7100(25, &handle), 0);
  tvr::sim::unit::FaultSettings silent;
  silent.toHost.loss = 1;
  unit.Server().SetFaults(silent);
  tvr::test::ExpectIrigCallsRefused(handle, eReadPacketTimeout);
  EXPECT_EQ(Release_Timers_7100(handle), 0);
}

// A connect to a silent unit left board handle 0's entry flagged remote with no channels; the local board
// that takes handle 0 next is read on the local path.
TEST_F(SharedEntries, ALocalBoardTakesOverAnEntryAFailedConnectLeftRemote) {
  tvr::sim::unit::FileDescriptor silent;
  std::uint16_t silentPort = 0;
  ASSERT_EQ(tvr::sim::unit::BindUdpSocket(0x7F000001, 0, silent, silentPort), 0);
  registry.AddNetUnit(9, "127.0.0.1", silentPort);
  ASSERT_LT(b2drmInitRemoteAccessToDevice(9, 4, kBoardEntry), 0);
  ASSERT_TRUE(remoteDevices[kBoardEntry].remoteAccess);

  tvr::sim::board::SimulatedBoardDriver driver;
  const tvr::board::ScopedKernelPort port{driver};
  driver.AddBoard(0);
  driver.SetRegister(0, 20, 0x0401);  // time available, bit 16 of the seconds set
  driver.SetRegister(0, 22, 0x0423);
  driver.SetRegister(0, 24, (3 << 6) | 0x12);  // day 3, hour 12
  driver.SetRegister(0, 26, (3 << 12) | (4 << 8) | (5 << 4) | 6);  // 34:56
  int handle = -1;
  ASSERT_EQ(Init_Timers_7100(0, &handle), 0);
  ASSERT_EQ(handle, 0);
  EXPECT_FALSE(remoteDevices[kBoardEntry].remoteAccess);
  tvr::test::ExpectIrigTime(handle, 65536 + 0x0423 + 1, 3, 12, 34, 57);
  EXPECT_EQ(Release_Timers_7100(handle), 0);
}

}  // namespace

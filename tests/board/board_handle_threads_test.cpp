// Threads that open, use and release board handles of the same device at once: they share one entry,
// which is bound once while it has users and released once after the last, and every read through it
// in between answers the device's value.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "IniOptions.h"
#include "TvrKivoMs.h"
#include "board/kernel_port.h"
#include "support/registry_file.h"
#include "common/unit_facts.h"
#include "deviceio.h"
#include "sim/board/simulated_board_driver.h"
#include "support/sim_fixture.h"
#include "support/temp_dir.h"
#include "tvr7100.h"

namespace {

constexpr int kThreads = 4;
constexpr WORD kBoardType = 0xE400;

struct Tally {
  std::atomic<int> failures{0};
  std::atomic<int> wrongTypes{0};
};

// Each thread opens the device's board handle, reads the board type through it and releases it, again
// and again, with nothing between the calls.
void OpenReadRelease(WORD device, int rounds, Tally& tally) {
  for (int i = 0; i < rounds; ++i) {
    int handle = -1;
    if (Init_Timers_7100(device, &handle) != 0) {
      ++tally.failures;
      continue;
    }
    INSTANCE_TVR7100* instance = nullptr;
    t_IrigTime time{};
    WORD source = 0;
    if (Get_PtrBoardInstance_7100(handle, &instance) != 0 || instance->device_num != device ||
        GetIrigTime_7100(handle, &time) != 0 || Get_Time_Tag_Source_7100(device, &source) != 0)
      ++tally.failures;
    if (Release_Timers_7100(handle) != 0) ++tally.failures;
  }
}

void RunThreads(WORD device, int rounds, Tally& tally) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(OpenReadRelease, device, rounds, std::ref(tally));
  for (std::thread& thread : threads) thread.join();
}

bool EveryBoardHandleIsFree() {
  for (int h = 0; h < TVR_MAX_BOARD_HANDLES; ++h) {
    INSTANCE_TVR7100* instance = nullptr;
    if (Get_PtrBoardInstance_7100(h, &instance) == 0) return false;
  }
  return true;
}

TEST(BoardHandleThreads, ALocalBoardIsOpenedOnceAndClosedAfterTheLastRelease) {
  tvr::sim::board::SimulatedBoardDriver driver;
  driver.AddBoard(0);
  tvr::board::ScopedKernelPort port{driver};
  Tally tally;
  RunThreads(0, 200, tally);
  EXPECT_EQ(tally.failures, 0);
  EXPECT_TRUE(EveryBoardHandleIsFree());
  EXPECT_FALSE(DevInfo[0].fDeviceOpen);
  EXPECT_EQ(DevInfo[0].dwRefCount, 0u);
}

TEST(BoardHandleThreads, AUnitsEntryIsBoundWhileItHasUsersAndReleasedAfterTheLast) {
  iniOptions.option_MsgHeader_VersionOverride = -1;
  tvr::test::ScopedTempDir dir;
  tvr::test::TestRegistry registry{dir.path()};
  tvr::sim::unit::ServerConfig config;
  config.unit.identity.boardType = kBoardType;
  tvr::test::SimulatedUnit unit{config};
  constexpr WORD kDevice = 5;
  registry.AddNetUnit(kDevice, "127.0.0.1", unit.DataPort());

  Tally tally;
  RunThreads(kDevice, 40, tally);
  EXPECT_EQ(tally.failures, 0);
  EXPECT_TRUE(EveryBoardHandleIsFree());
  for (int h = 0; h < TVR_MAX_BOARD_HANDLES; ++h)
    EXPECT_FALSE(remoteDevices[tvr::common::kBoardHandleBase + h].remoteAccess) << "board handle " << h;
  InitOptions();  // nothing to save at exit
}

// Two threads open the same unit while its first bind is under way: the second waits for that bind and
// shares the entry, so there is one entry and one connection for both.
TEST(BoardHandleThreads, OpenersOfOneDeviceShareOneEntry) {
  iniOptions.option_MsgHeader_VersionOverride = -1;
  tvr::test::ScopedTempDir dir;
  tvr::test::TestRegistry registry{dir.path()};
  tvr::test::SimulatedUnit unit;
  constexpr WORD kDevice = 7;
  registry.AddNetUnit(kDevice, "127.0.0.1", unit.DataPort());

  for (int round = 0; round < 20; ++round) {
    std::array<int, kThreads> handles{};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&handles, t] { EXPECT_EQ(Init_Timers_7100(kDevice, &handles[t]), 0); });
    for (std::thread& thread : threads) thread.join();
    for (const int handle : handles) EXPECT_EQ(handle, handles[0]);
    EXPECT_EQ(tvr7100card[handles[0]].allocCounter, kThreads);
    for (const int handle : handles) EXPECT_EQ(Release_Timers_7100(handle), 0);
    EXPECT_TRUE(EveryBoardHandleIsFree());
  }
  InitOptions();
}

}  // namespace

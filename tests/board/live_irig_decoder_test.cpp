// The simulated board's live IRIG-B decoder, read through the board API as a program reads a board.
#include <gtest/gtest.h>

#include "irig_expectations.h"
#include <chrono>
#include <thread>

#include "board/kernel_port.h"
#include "sim/board/live_irig_decoder.h"
#include "sim/board/simulated_board_driver.h"
#include "tvr7100.h"

namespace {

using namespace std::chrono_literals;
using tvr::sim::board::LiveIrigDecoder;
using tvr::sim::board::LiveIrigSettings;
using tvr::sim::board::SimulatedBoardDriver;

// 2024-02-01 18:30:05 UTC: day 32 of the year, seconds of day 66605 (above 16 bits).
const std::chrono::system_clock::time_point kWallClock =
    std::chrono::sys_days{std::chrono::year{2024} / 2 / 1} + 18h + 30min + 5s;

// Fixture with board 0 in the driver and a board handle from Init_Timers_7100, released again by
// the destructor; Settings pins the decoder's wall clock to kWallClock so the decoded time is
// fixed.
class LiveIrig : public testing::Test {
 protected:
  LiveIrig() {
    driver.AddBoard(0);
    EXPECT_EQ(Init_Timers_7100(0, &handle), 0);
  }
  ~LiveIrig() override { Release_Timers_7100(handle); }
  LiveIrigSettings Settings() {
    LiveIrigSettings settings;
    settings.wallClock = [] { return kWallClock; };
    return settings;
  }
  // Starts at -1, so a call that did not write the flag cannot read as 0 or 1.
  int Available() {
    int available = -1;
    EXPECT_EQ(IsIrigTimeavail_7100(handle, &available), 0);
    return available;
  }

  SimulatedBoardDriver driver;
  tvr::board::ScopedKernelPort port{driver};
  int handle = -1;
};

TEST_F(LiveIrig, ShowsTheWallClockInBothFormsOnceLocked) {
  LiveIrigDecoder decoder(driver, 0, Settings());
  decoder.Refresh();
  EXPECT_EQ(Available(), 1);
  // 18 h 30 min 5 s is 64800 + 1800 + 5 = 66605 seconds of day 32.
  tvr::test::ExpectIrigTime(handle, 66605, 32, 18, 30, 5);
  unsigned long control = 0;
  ASSERT_EQ(GetIrigControl_7100(handle, &control), 0);
  EXPECT_EQ(control, 0x24ul);  // the year of the century in BCD
}

TEST_F(LiveIrig, WithoutSignalOrBeforeLockTimeIsNotAvailable) {
  LiveIrigSettings settings = Settings();
  settings.signalPresent = false;
  LiveIrigDecoder decoder(driver, 0, settings);
  decoder.Refresh();
  EXPECT_EQ(Available(), 0);
  decoder.SetSignalPresent(true);
  decoder.Refresh();
  EXPECT_EQ(Available(), 1);

  settings.signalPresent = true;
  settings.lockDelay = 1h;
  // A second decoder on the same board: with an hour's lock delay its refresh shows the time as
  // not available again.
  LiveIrigDecoder locking(driver, 0, settings);
  locking.Refresh();
  EXPECT_EQ(Available(), 0);
}

TEST_F(LiveIrig, NotesEachCommandWriteAndResetsTimeTagsOnTime) {
  std::vector<std::string> events;
  LiveIrigSettings settings = Settings();
  settings.onEvent = [&](const std::string& event) { events.push_back(event); };
  LiveIrigDecoder decoder(driver, 0, settings);
  decoder.Refresh();
  ASSERT_EQ(SetIrig_7100(handle, 0x0200), 0);
  EXPECT_EQ(Available(), 0);  // the write replaced the status bits until the decoder's next refresh
  decoder.Refresh();
  EXPECT_EQ(Available(), 1);
  ASSERT_EQ(SetIrig_7100(handle, 0x0100), 0);
  decoder.Refresh();
  // Both writes are noted once each, and only 0x0100 counts as a time tag reset, as the events
  // list shows.
  decoder.Refresh();  // nothing written since: nothing new to note
  EXPECT_EQ(decoder.CommandWrites(), (std::vector<std::uint16_t>{0x0200, 0x0100}));
  EXPECT_EQ(decoder.TimeTagResets(), 1u);
  EXPECT_EQ(driver.Register(0, 20) & 0x0700, 0x0500);  // the flag stays with the available bit
  EXPECT_EQ(events, (std::vector<std::string>{"IRcommand 0x0200", "IRcommand 0x0100", "time tags reset"}));
}

// Start refreshes on the decoder's own thread; the test polls up to 5 s for the time to show, and
// Stop comes before CommandWrites is read.
TEST_F(LiveIrig, ItsThreadKeepsUpWithTheProgram) {
  LiveIrigDecoder decoder(driver, 0, Settings());
  decoder.Start();
  ASSERT_EQ(SetIrig_7100(handle, 0x0200), 0);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (Available() != 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(Available(), 1);
  decoder.Stop();
  EXPECT_EQ(decoder.CommandWrites(), (std::vector<std::uint16_t>{0x0200}));
}

}  // namespace

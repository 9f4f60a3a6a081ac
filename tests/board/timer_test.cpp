// The time-tag source, the timer and the watchdog of a simulated board in the host's bus. Register
// arithmetic is checked on the bank as plain memory; the running timer (counting, reloading, the
// interrupt, the watchdog's global reset) against the board's simulated timer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <thread>

#include "TvrKivoMs.h"
#include "board/kernel_port.h"
#include "board/timer_arithmetic.h"
#include "sim/board/simulated_board_driver.h"
#include "tvr7100.h"

namespace {

using tvr::sim::board::SimulatedBoardDriver;

constexpr std::size_t kClockSource = 16;
constexpr std::size_t kTimerPrescale = 34;
constexpr std::size_t kTimerPreload = 36;
constexpr std::size_t kTimerControl = 38;
constexpr std::size_t kCounter = 40;

// Fixture with one board at device 0 and a timer handle on it; here the bank is plain memory, so a
// register changes only when the library or the test writes it.
class TimerRegisters : public testing::Test {
 protected:
  TimerRegisters() {
    driver.AddBoard(0);
    EXPECT_EQ(Init_Timers_7100(0, &handle), 0);
  }
  // Releases the handle even when a test stopped early, so no handle stays held after the test.
  ~TimerRegisters() override { Release_Timers_7100(handle); }

  // Zeroes the three timer registers and the counter, so each table row starts from a stopped
  // timer and one row's writes cannot leak into the next.
  void ClearTimer() {
    for (std::size_t reg : {kTimerPrescale, kTimerPreload, kTimerControl, kCounter}) driver.SetRegister(0, reg, 0);
  }
  // True when none of prescale, preload or control was written since they were zero; the counter
  // is left out because the refusal tests only check that no timer setting reached the board.
  bool TimerUntouched() {
    return driver.Register(0, kTimerPrescale) == 0 && driver.Register(0, kTimerPreload) == 0 && driver.Register(0, kTimerControl) == 0;
  }

  SimulatedBoardDriver driver;
  tvr::board::ScopedKernelPort port{driver};
  int handle = -1;
};

// Expected registers for a span: prescale is the smallest tick length that keeps preload within 16
// bits, preload is the span divided by it and rounded down, and offset is the remainder lost.
struct SpanCase {
  unsigned long microseconds;
  WORD prescale;
  WORD preload;
  int offset;
};

TEST_F(TimerRegisters, StartWritesTheShortestTickThatFitsAndReportsWhatRoundingLost) {
  // Worked row: 131071 us needs prescale 3 because 131071/65535 is just above 2, preload is
  // 131071/3 = 43690, and 3*43690 = 131070 leaves offset 1. Last row: 4294836224 still needs
  // prescale 65535, and preload 65534 gives 4294770690, leaving 65534.
  for (const SpanCase& c : {SpanCase{65535, 1, 65535, 0}, SpanCase{65536, 2, 32768, 0}, SpanCase{100001, 2, 50000, 1},
                            SpanCase{1, 1, 1, 0}, SpanCase{131070, 2, 65535, 0}, SpanCase{131071, 3, 43690, 1},
                            SpanCase{4294836225ul, 65535, 65535, 0}, SpanCase{4294836224ul, 65535, 65534, 65534}}) {
    SCOPED_TRACE(c.microseconds);
    // Cleared per row, because a run bit left by the previous row would make StartTimer_7100
    // refuse with etimerrunning.
    ClearTimer();
    int offset = -1;
    ASSERT_EQ(StartTimer_7100(handle, c.microseconds, 0, 0, 0, &offset), 0);
    EXPECT_EQ(driver.Register(0, kTimerPrescale), c.prescale);
    EXPECT_EQ(driver.Register(0, kTimerPreload), c.preload);
    EXPECT_EQ(offset, c.offset);
    // With reload, interrupt and global reset all 0, only the run bit 0x0001 is set.
    EXPECT_EQ(driver.Register(0, kTimerControl), 0x0001);
  }
}

// Beyond 65535 ticks of 65535 us no prescale holds the span; in 32-bit arithmetic 2^32 + 1 would wrap to
// a 1 us timer.
TEST_F(TimerRegisters, SpansBeyondTheLargestAreRefusedWithoutAWrite) {
  // 4294836226 is one above 65535*65535; 4294967297 is 2^32 + 1, the value that truncation to 32
  // bits would turn into 1.
  for (unsigned long microseconds : {4294836226ul, 4294967296ul, 4294967297ul, ULONG_MAX}) {
    SCOPED_TRACE(microseconds);
    int offset = -1;
    // The flags are valid here (1, 0, 1), so the refusal comes from the span alone, and the offset
    // is still zeroed.
    EXPECT_EQ(StartTimer_7100(handle, microseconds, 1, 0, 1, &offset), ekernelbadparam);
    EXPECT_EQ(offset, 0);
    EXPECT_TRUE(TimerUntouched());
  }
  // The arithmetic helper agrees: no setting exists one microsecond past kMaxTimerMicroseconds.
  EXPECT_FALSE(tvr::board::TimerSettingFor(tvr::board::kMaxTimerMicroseconds + 1).has_value());
}

TEST_F(TimerRegisters, ControlWordCarriesRunAndTheThreeFlags) {
  struct Case {
    int reload, interrupt, globalReset;
    WORD control;
  };
  // The rows give the control bits: run 0x1, reload 0x2, interrupt 0x4, global reset 0x8; for
  // example reload plus global reset gives 0x1 + 0x2 + 0x8 = 0x000B.
  for (const Case& c : {Case{1, 0, 1, 0x000B}, Case{0, 0, 0, 0x0001}, Case{1, 1, 1, 0x000F}, Case{0, 1, 0, 0x0005}}) {
    ClearTimer();
    int offset = -1;
    ASSERT_EQ(StartTimer_7100(handle, 1000, c.reload, c.interrupt, c.globalReset, &offset), 0);
    EXPECT_EQ(driver.Register(0, kTimerControl), c.control);
  }
}

TEST_F(TimerRegisters, BadArgumentsAreRefusedInOrderWithoutAWrite) {
  struct Case {
    int handle, reload, interrupt, globalReset;
    int status;
  };
  // Checks run in the order handle, reload, interrupt, global reset, and each flag accepts only 0
  // or 1: a row with a bad handle and all flags 2 reports the handle, and each later row fixes one
  // more argument to expose the next check.
  for (const Case& c : {Case{16, 2, 2, 2, ebaddevhandle}, Case{-1, 0, 0, 0, ebaddevhandle},
                        Case{0, 2, 2, 2, eparmreload}, Case{0, -1, 0, 0, eparmreload},
                        Case{0, 1, 2, 2, eparminterrupt}, Case{0, 1, 1, 2, eparmglobalreset},
                        Case{0, 0, 0, -1, eparmglobalreset}}) {
    int offset = -1;
    EXPECT_EQ(StartTimer_7100(c.handle, 1000, c.reload, c.interrupt, c.globalReset, &offset), c.status);
    // Every refusal still writes 0 to the caller's offset.
    EXPECT_EQ(offset, 0);
  }
  // Checked once after all rows, since none of them may have written the bank.
  EXPECT_TRUE(TimerUntouched());
}

TEST_F(TimerRegisters, ARunningTimerIsNotRestartedAndZeroMicrosecondsWritesNothing) {
  int offset = -1;
  // A zero span succeeds yet programs nothing, even with every flag set.
  EXPECT_EQ(StartTimer_7100(handle, 0, 1, 1, 1, &offset), 0);
  EXPECT_TRUE(TimerUntouched());
  // Run plus reload written by hand, as if a timer were already counting.
  driver.SetRegister(0, kTimerControl, 0x0003);
  EXPECT_EQ(StartTimer_7100(handle, 1000, 0, 0, 0, &offset), etimerrunning);
  // The refused start neither programs the prescale nor rewrites the control word.
  EXPECT_EQ(driver.Register(0, kTimerPrescale), 0);
  EXPECT_EQ(driver.Register(0, kTimerControl), 0x0003);
}

TEST_F(TimerRegisters, StopClearsOnlyTheRunBitAndReportsCountTimesPrescaleUnsigned) {
  // 0x000F is run with all three flags, and the counter and prescale are both at their 16-bit
  // maximum.
  driver.SetRegister(0, kTimerControl, 0x000F);
  driver.SetRegister(0, kCounter, 65535);
  driver.SetRegister(0, kTimerPrescale, 65535);
  unsigned long value = 0;
  ASSERT_EQ(ReadTimerValue_7100(handle, &value), 0);
  // The value is counter times prescale, 65535*65535 = 4294836225, more than a 32-bit signed int
  // holds, so it is reported unsigned.
  EXPECT_EQ(value, 4294836225ul);
  EXPECT_EQ(StopTimer_7100(handle, &value), 0);
  EXPECT_EQ(value, 4294836225ul);
  // Stop clears only bit 0x0001: 0x000F becomes 0x000E and the three flags stay.
  EXPECT_EQ(driver.Register(0, kTimerControl), 0x000E);
}

TEST_F(TimerRegisters, RunningStateAndBadHandles) {
  // Seeded nonzero to show that a valid handle clears the error out-parameter.
  int error = 5;
  driver.SetRegister(0, kTimerControl, 0x0001);
  EXPECT_EQ(IsTimerRunning_7100(handle, &error), 1u);
  EXPECT_EQ(error, 0);
  driver.SetRegister(0, kTimerControl, 0x000E);
  EXPECT_EQ(IsTimerRunning_7100(handle, &error), 0u);
  // An unknown handle reads as not running, and the reason comes through the error out-parameter
  // rather than the return value.
  EXPECT_EQ(IsTimerRunning_7100(99, &error), 0u);
  EXPECT_EQ(error, ebaddevhandle);

  unsigned long value = 7;
  EXPECT_EQ(StopTimer_7100(99, &value), ebaddevhandle);
  // The value out-parameter is zeroed on a refused stop.
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(ReadTimerValue_7100(-1, &value), ebaddevhandle);
  // Handles 16, 99 and -1 are refused alike by every timer and interrupt entry point here.
  EXPECT_EQ(ResetWatchdogTimer_7100(16), ebaddevhandle);
  DWORD count = 0;
  EXPECT_EQ(InitializeInterrupt_P7100(99), ebaddevhandle);
  EXPECT_EQ(Wait_for_Interrupt_P7100(99, 0), ebaddevhandle);
  EXPECT_EQ(Get_Interrupt_Count_P7100(-1, &count), ebaddevhandle);
}

TEST_F(TimerRegisters, WatchdogResetOfAStoppedTimerWritesNothing) {
  // 0x000A has reload and global reset but no run bit, so the timer counts as stopped.
  driver.SetRegister(0, kTimerControl, 0x000A);
  driver.SetRegister(0, kTimerPreload, 1234);
  EXPECT_EQ(ResetWatchdogTimer_7100(handle), etimernotrunning);
  // Refused without a write: the control word keeps its flags.
  EXPECT_EQ(driver.Register(0, kTimerControl), 0x000A);
}

TEST_F(TimerRegisters, WatchdogResetKeepsTheFlagsAndThePreload) {
  driver.SetRegister(0, kTimerControl, 0x000B);
  driver.SetRegister(0, kTimerPreload, 1234);
  // A keep-alive on a running timer leaves control and preload as they were, so the timer keeps
  // its period and flags after each one.
  EXPECT_EQ(ResetWatchdogTimer_7100(handle), 0);
  EXPECT_EQ(driver.Register(0, kTimerControl), 0x000B);
  EXPECT_EQ(driver.Register(0, kTimerPreload), 1234);
}

// The time-tag source: one-shot on a device number.
class TimeTagSource : public testing::Test {
 protected:
  // No timer handle is opened: each time-tag call takes a device number and releases whatever it
  // opened, which the descriptor counts at the ends of the tests check.
  TimeTagSource() { driver.AddBoard(0); }
  SimulatedBoardDriver driver;
  tvr::board::ScopedKernelPort port{driver};
};

TEST_F(TimeTagSource, SelectsAndReadsTheSourceAndReportsAnUnwrittenRegisterAsZero) {
  WORD source = 9;
  // Writes 1 and then 0, the two accepted sources, reading each back.
  for (WORD value : {WORD{1}, WORD{0}}) {
    ASSERT_EQ(Select_Time_Tag_Source_7100(0, value), 0);
    EXPECT_EQ(driver.Register(0, kClockSource), value);
    ASSERT_EQ(Get_Time_Tag_Source_7100(0, &source), 0);
    EXPECT_EQ(source, value);
  }
  // A stored 0xFFFF is reported as 0 rather than passed through.
  driver.SetRegister(0, kClockSource, 0xFFFF);
  ASSERT_EQ(Get_Time_Tag_Source_7100(0, &source), 0);
  EXPECT_EQ(source, 0);
  EXPECT_EQ(driver.OpenDescriptors(), 0);
}

TEST_F(TimeTagSource, RefusesBadSourcesZoCardsAndForeignBoards) {
  struct Case {
    WORD boardType, signature, source;
    int status;
  };
  // Sources 2 and 0xFFFF are out of range; board types 0xE401 and 0xE402 are refused as ZoCARDs;
  // signature 0x1200 is refused as not a 7100 board.
  for (const Case& c : {Case{0, 0x4000, 2, einvalttagsource}, Case{0, 0x4000, 0xFFFF, einvalttagsource},
                        Case{0xE401, 0x4000, 1, enotforzocard}, Case{0xE402, 0x4E00, 0, enotforzocard},
                        Case{0, 0x1200, 1, ekernelnot7100card}}) {
    driver.SetBoardType(0, c.boardType);
    driver.SetSignature(0, c.signature);
    // Marker value, so any write by a refused call would show.
    driver.SetRegister(0, kClockSource, 0x5A5A);
    EXPECT_EQ(Select_Time_Tag_Source_7100(0, c.source), c.status);
    EXPECT_EQ(driver.Register(0, kClockSource), 0x5A5A);
    // The source range is checked by Select only, so Get is tried just for the board refusals,
    // which must leave its out-parameter untouched.
    if (c.status != einvalttagsource) {
      WORD source = 7;
      EXPECT_EQ(Get_Time_Tag_Source_7100(0, &source), c.status);
      EXPECT_EQ(source, 7);
    }
  }
  // Device 3 was never added, so opening it fails with a negative status.
  EXPECT_LT(Select_Time_Tag_Source_7100(3, 1), 0);  // no such board
  EXPECT_EQ(driver.OpenDescriptors(), 0);
}

// Device 30's one-shot module handle (256 - 30) is the module handle of board handle 6. The ZoCARD test of
// a local board reads boardType in its own mapped bank, so handle 6 keeps its bridge entry and its timer.
TEST(TimeTagSourceBesideAHandle, LeavesTheBoardHandleSharingItsModuleHandleAlone) {
  SimulatedBoardDriver driver;
  tvr::board::ScopedKernelPort port{driver};
  int handles[7] = {};
  // Devices 0 to 5 and 30 each get a timer handle; the seventh, handle 6, is the one whose module
  // handle device 30's one-shot calls share.
  for (int i = 0; i < 7; ++i) {
    const int device = i < 6 ? i : 30;
    driver.AddBoard(device);
    ASSERT_EQ(Init_Timers_7100(static_cast<WORD>(device), &handles[i]), 0);
  }
  ASSERT_EQ(handles[6], 6);
  // Both expressions name entry 226 of remoteDevices, which is snapshotted next.
  ASSERT_EQ(TVR_ONE_SHOT_MODULE_HANDLE_BASE - 30, TVR_BOARD_HANDLE_MODULE_BASE + 6);
  const t_RemoteDeviceInfo before = remoteDevices[226];

  // A refused and then an accepted one-shot call both run the ZoCARD test; neither may rewrite
  // entry 226.
  driver.SetBoardType(30, 0xE401);
  EXPECT_EQ(Select_Time_Tag_Source_7100(30, 1), enotforzocard);
  driver.SetBoardType(30, 0);
  EXPECT_EQ(Select_Time_Tag_Source_7100(30, 1), 0);
  EXPECT_EQ(remoteDevices[226].baseAddress, before.baseAddress);
  EXPECT_EQ(remoteDevices[226].remoteAccess, before.remoteAccess);

  int offset = -1;
  // Handle 6 still reaches device 30's bank: 100001 us gives preload 50000 there, while device 0's
  // bank stays zero.
  ASSERT_EQ(StartTimer_7100(6, 100001, 1, 0, 0, &offset), 0);
  EXPECT_EQ(driver.Register(30, kTimerPreload), 50000);
  EXPECT_EQ(driver.Register(0, kTimerPreload), 0);
  for (int h : handles) EXPECT_EQ(Release_Timers_7100(h), 0);
}

// The running timer of the board.
class RunningTimer : public testing::Test {
 protected:
  RunningTimer() {
    driver.AddBoard(0);
    driver.SimulateTimer(0);  // before the handle maps the bank, so its stores reach the timer
    EXPECT_EQ(Init_Timers_7100(0, &handle), 0);
  }
  ~RunningTimer() override { Release_Timers_7100(handle); }

  template <typename Predicate>
  static bool Eventually(Predicate done) {
    for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  }

  SimulatedBoardDriver driver;
  tvr::board::ScopedKernelPort port{driver};
  int handle = -1;
};

TEST_F(RunningTimer, CountsDownAndStopsAtZeroWithoutReload) {
  int offset = -1;
  // A 50 ms one-shot: no reload, no interrupt, no global reset.
  ASSERT_EQ(StartTimer_7100(handle, 50000, 0, 0, 0, &offset), 0);
  unsigned long value = 0;
  ASSERT_EQ(ReadTimerValue_7100(handle, &value), 0);
  // Read right after the start, the count has not gone past the programmed span.
  EXPECT_LE(value, 50000u);
  int error = 0;
  EXPECT_TRUE(Eventually([&] { return IsTimerRunning_7100(handle, &error) == 0; }));
  ASSERT_EQ(ReadTimerValue_7100(handle, &value), 0);
  EXPECT_EQ(value, 0u);
  // Exactly one expiry, because without reload the timer stops at zero.
  EXPECT_EQ(driver.Timer(0)->Expiries(), 1u);
  EXPECT_EQ(driver.Timer(0)->GlobalResets(), 0u);
}

TEST_F(RunningTimer, ReloadsAndRaisesTheRegisterBanksInterrupt) {
  ASSERT_EQ(InitializeInterrupt_P7100(handle), 0);
  // Before any start no interrupt comes, so the 20 ms wait times out.
  EXPECT_EQ(Wait_for_Interrupt_P7100(handle, 20), ekerneltimeout);  // nothing runs yet
  int offset = -1;
  // A 5 ms period with reload and interrupt, so the timer keeps expiring and raising interrupts.
  ASSERT_EQ(StartTimer_7100(handle, 5000, 1, 1, 0, &offset), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Wait_for_Interrupt_P7100(handle, 10000), 0);
  DWORD count = 0;
  ASSERT_EQ(Get_Interrupt_Count_P7100(handle, &count), 0);
  // At least three, since expiries go on between the waits and the count call.
  EXPECT_GE(count, 3u);
  unsigned long value = 0;
  ASSERT_EQ(StopTimer_7100(handle, &value), 0);
  EXPECT_LE(value, 5000u);
  int error = 0;
  EXPECT_EQ(IsTimerRunning_7100(handle, &error), 0u);
  // Each expiry raised exactly one interrupt on channel 4 of board 0.
  EXPECT_EQ(driver.Interrupts().ChannelCount(0, 4), driver.Timer(0)->Expiries());
}

// The watchdog: kept alive for 2 s by ResetWatchdogTimer_7100 with a period of 300 ms, then left alone:
// exactly one global reset, which puts the registers back and stops the timer.
TEST_F(RunningTimer, WatchdogKeptAliveThenBitesOnce) {
  int offset = -1;
  // A 300 ms period with reload and global reset, control 0x000B.
  ASSERT_EQ(StartTimer_7100(handle, 300000, 1, 0, 1, &offset), 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // Keep-alives every 20 ms, far inside the 300 ms period, so the counter never reaches zero.
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_EQ(ResetWatchdogTimer_7100(handle), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(driver.Timer(0)->GlobalResets(), 0u);
  EXPECT_EQ(driver.Timer(0)->Expiries(), 0u);
  ASSERT_EQ(Select_Time_Tag_Source_7100(0, 1), 0);  // a register the reset puts back

  // Left alone, the watchdog expires within a period and performs the global reset.
  EXPECT_TRUE(Eventually([&] { return driver.Timer(0)->GlobalResets() > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // several periods more: a reload would bite again
  EXPECT_EQ(driver.Timer(0)->GlobalResets(), 1u);
  int error = 0;
  EXPECT_EQ(IsTimerRunning_7100(handle, &error), 0u);
  // The reset clears the whole control word, reload flag included, which is why no second reset
  // follows.
  EXPECT_EQ(driver.Register(0, kTimerControl), 0);
  EXPECT_EQ(driver.Register(0, kClockSource), 0);
  EXPECT_EQ(driver.Register(0, 0), 0x4000);  // the signature is a reset value too
  // With the run bit cleared, a keep-alive is refused.
  EXPECT_EQ(ResetWatchdogTimer_7100(handle), etimernotrunning);
}

}  // namespace

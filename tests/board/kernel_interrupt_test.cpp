// Interrupt waits and counts of the kernel device layer against the simulated board driver.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board/kernel_port.h"
#include "deviceio.h"
#include "sim/board/simulated_board_driver.h"

namespace {

using tvr::sim::board::SimulatedBoardDriver;

// Status the tests expect when a module wait or a multiple wait is refused by the driver, or when
// the driver is destroyed under a blocked waiter; refused board-wide waits report egeteventhand1
// instead.
constexpr int kWaitFailed = -1105;
// Timeout the tests pass for a wait with no limit; a test further down checks that the value one
// below it still blocks until the raise.
constexpr DWORD kNoLimit = 0xFFFFFFFFu;

// Fixture whose simulated driver holds boards 0 and 1 and receives the kernel calls through port;
// no device is opened here, so each test opens only what it needs and the rest stay closed.
class KernelInterrupts : public testing::Test {
 protected:
  KernelInterrupts() {
    driver.AddBoard(0);
    driver.AddBoard(1);
  }

  // ASSERT_TRUE in a void helper returns only from this helper on failure, so the calling test
  // carries on after a failed raise.
  void Raise(int device, int module) { ASSERT_TRUE(driver.Interrupts().Raise(device, module)); }

  // Blocks until the driver holds this many waiters, so that a raise lands on a blocked request.
  void AwaitBlockedWaiters(int count) {
    while (driver.Interrupts().BlockedWaiters() != count) std::this_thread::yield();
  }

  // Declared before port, which is built from it, so port is destroyed first and the driver
  // outlives it.
  SimulatedBoardDriver driver;
  tvr::board::ScopedKernelPort port{driver};
};

// One interrupt entry point on module 3 or on the whole board (255), with the status it must give
// for device 0 while that device is still closed; name becomes the test's suffix.
struct NamedInterruptCall {
  const char* name;
  std::function<int(int device)> call;
  int statusWhenNotOpen;
};

// Lets gtest print a parameter by its name rather than as raw bytes.
void PrintTo(const NamedInterruptCall& c, std::ostream* os) { *os << c.name; }

// Waits on the single pair (device, module 3) and discards the mask the call fills in.
int WaitForPairsOf(int device, DWORD timeout) {
  t_TvrDevModPair pairs[] = {{device, 3}};
  DWORD mask = 0;
  return Tvr_Wait_For_Multiple_Interrupts(1, pairs, timeout, &mask);
}

// Only the multiple wait answers ekerneldevicenotopen for a closed device; every other entry
// answers ekernelbadparam both for a closed device and for a number outside the table.
const NamedInterruptCall kInterruptCalls[] = {
    {"ModuleWait", [](int d) { return Tvr_Wait_For_Module_Interrupt(d, 3, 0); }, ekernelbadparam},
    {"BoardWaitWithTimeOut", [](int d) { return Tvr_Wait_For_Module_Interrupt(d, 255, 0); }, ekernelbadparam},
    {"BoardWait", [](int d) { return Tvr_Wait_For_Interrupt(d); }, ekernelbadparam},
    {"BoardWaitTimeOutUnused", [](int d) { return Tvr_Wait_For_Interrupt_Timeout(d, 0); }, ekernelbadparam},
    {"MultipleWait", [](int d) { return WaitForPairsOf(d, 0); }, ekerneldevicenotopen},
    {"InterruptCount", [](int d) { DWORD n = 0; return Tvr_Get_Interrupt_Count(d, &n); }, ekernelbadparam},
    {"ChannelCount", [](int d) { DWORD n = 0; return Tvr_Get_Channel_Interrupt_Count(d, 3, &n); }, ekernelbadparam},
    {"Channels", [](int d) { BYTE b = 0; return Tvr_Get_Interrupt_Channels(d, &b); }, ekernelbadparam},
};

class KernelInterruptCall : public KernelInterrupts, public testing::WithParamInterface<NamedInterruptCall> {};

// Devices -1 and 32 lie just outside the table, and device 0 exists in the driver but is closed;
// OpenCalls staying 0 shows that no call opened the device on its own to answer.
TEST_P(KernelInterruptCall, RefusesDevicesOutsideTheTableAndClosedDevicesWithoutAsking) {
  EXPECT_EQ(GetParam().call(-1), ekernelbadparam);
  EXPECT_EQ(GetParam().call(32), ekernelbadparam);
  EXPECT_EQ(GetParam().call(0), GetParam().statusWhenNotOpen);
  EXPECT_EQ(driver.OpenCalls(0), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, KernelInterruptCall, testing::ValuesIn(kInterruptCalls),
                         [](const auto& info) { return std::string(info.param.name); });

// What each call reports when module 3 of device 0 interrupted before it, when nothing interrupted, and
// when the driver refuses the request.
enum class Situation { Interrupted, Quiet, Refused };

// One call on device 0 with the situation the test sets up before it and the status it must
// return.
struct Outcome {
  const char* name;
  std::function<int()> call;
  Situation situation;
  int expected;
};

void PrintTo(const Outcome& o, std::ostream* os) { *os << o.name; }

// Board waits without a timeout have no Quiet row, and the count queries appear only refused;
// refused module and multiple waits give kWaitFailed, refused board-wide waits give
// egeteventhand1.
const Outcome kOutcomes[] = {
    {"ModuleWaitInterrupted", [] { return Tvr_Wait_For_Module_Interrupt(0, 3, 0); }, Situation::Interrupted, 0},
    {"ModuleWaitTimedOut", [] { return Tvr_Wait_For_Module_Interrupt(0, 3, 0); }, Situation::Quiet, ekerneltimeout},
    {"ModuleWaitRefused", [] { return Tvr_Wait_For_Module_Interrupt(0, 3, 0); }, Situation::Refused, kWaitFailed},
    {"BoardWaitWithTimeOutInterrupted", [] { return Tvr_Wait_For_Module_Interrupt(0, 255, 0); },
     Situation::Interrupted, 0},
    {"BoardWaitWithTimeOutTimedOut", [] { return Tvr_Wait_For_Module_Interrupt(0, 255, 0); }, Situation::Quiet,
     ekerneltimeout},
    {"BoardWaitWithTimeOutRefused", [] { return Tvr_Wait_For_Module_Interrupt(0, 255, 0); }, Situation::Refused,
     egeteventhand1},
    {"BoardWaitInterrupted", [] { return Tvr_Wait_For_Interrupt(0); }, Situation::Interrupted, 0},
    {"BoardWaitRefused", [] { return Tvr_Wait_For_Interrupt(0); }, Situation::Refused, egeteventhand1},
    {"UnlimitedModuleWaitInterrupted", [] { return Tvr_Wait_For_Module_Interrupt(0, 255, kNoLimit); },
     Situation::Interrupted, 0},
    {"UnlimitedModuleWaitRefused", [] { return Tvr_Wait_For_Module_Interrupt(0, 255, kNoLimit); },
     Situation::Refused, egeteventhand1},
    {"MultipleWaitInterrupted", [] { return WaitForPairsOf(0, 0); }, Situation::Interrupted, 0},
    {"MultipleWaitTimedOut", [] { return WaitForPairsOf(0, 0); }, Situation::Quiet, ekerneltimeout},
    {"MultipleWaitRefused", [] { return WaitForPairsOf(0, 0); }, Situation::Refused, kWaitFailed},
    {"InterruptCountRefused", [] { DWORD n = 0; return Tvr_Get_Interrupt_Count(0, &n); }, Situation::Refused,
     egetintcount},
    {"ChannelCountRefused", [] { DWORD n = 0; return Tvr_Get_Channel_Interrupt_Count(0, 3, &n); },
     Situation::Refused, egetchintcount},
    {"ChannelsRefused", [] { BYTE b = 0; return Tvr_Get_Interrupt_Channels(0, &b); }, Situation::Refused,
     egetintchannels},
};

class KernelInterruptOutcome : public KernelInterrupts, public testing::WithParamInterface<Outcome> {};

// The raise comes before FailRequests is switched on, so it is latched while requests still
// succeed; on the other rows FailRequests(false) leaves the driver answering normally.
TEST_P(KernelInterruptOutcome, ReportsTheDriversAnswer) {
  ASSERT_EQ(OpenKernelDevice(0), 0);
  if (GetParam().situation == Situation::Interrupted) Raise(0, 3);
  driver.Interrupts().FailRequests(GetParam().situation == Situation::Refused);
  EXPECT_EQ(GetParam().call(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, KernelInterruptOutcome, testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

// Module 8 is the highest accepted: raised first, it is still latched after the refused numbers
// and ends the last wait at once, while -1, 9, 254 and 256 are refused without reaching it.
TEST_F(KernelInterrupts, ModuleNumbersOutsideTheBoardAreRefused) {
  ASSERT_EQ(OpenKernelDevice(0), 0);
  Raise(0, 8);
  for (int module : {-1, 9, 254, 256}) EXPECT_EQ(Tvr_Wait_For_Module_Interrupt(0, module, 0), ekernelbadparam);
  EXPECT_EQ(Tvr_Wait_For_Module_Interrupt(0, 8, 0), 0);
}

// One raise latches once on the module's line and once on the board's line, and each latch is
// taken by the first wait that reads it.
TEST_F(KernelInterrupts, AnInterruptRaisedBeforeTheWaitEndsItAtOnceAndIsTakenOnce) {
  ASSERT_EQ(OpenKernelDevice(0), 0);
  Raise(0, 3);
  EXPECT_EQ(Tvr_Wait_For_Module_Interrupt(0, 3, kNoLimit), 0);
  EXPECT_EQ(Tvr_Wait_For_Module_Interrupt(0, 3, 0), ekerneltimeout);
  // The board as a whole latched the same interrupt on a line of its own.
  EXPECT_EQ(Tvr_Wait_For_Interrupt(0), 0);
  // Tvr_Wait_For_Interrupt and module 255 read the same board line, so the board latch taken above
  // leaves nothing here.
  EXPECT_EQ(Tvr_Wait_For_Module_Interrupt(0, 255, 0), ekerneltimeout);
}

// A raise on module 2 ends neither the wait on module 3 nor the waits on module 4 of device 0 and
// on the whole of device 1.
TEST_F(KernelInterrupts, ATimedWaitWithoutAnInterruptEndsWithTheTimeOut) {
  ASSERT_EQ(OpenKernelDevice(0), 0);
  Raise(0, 2);
  EXPECT_EQ(Tvr_Wait_For_Module_Interrupt(0, 3, 20), ekerneltimeout);
  t_TvrDevModPair pairs[] = {{0, 4}, {1, 255}};
  DWORD mask = 0xFFFF;
  EXPECT_EQ(Tvr_Wait_For_Multiple_Interrupts(2, pairs, 20, &mask), ekerneltimeout);
  // The mask starts at 0xFFFF so that the time-out is seen to clear it.
  EXPECT_EQ(mask, 0u);
}

TEST_F(KernelInterrupts, CountsAndTheChannelShadowComeFromTheDriver) {
  ASSERT_EQ(OpenKernelDevice(0), 0);
  Raise(0, 3);
  Raise(0, 3);
  Raise(0, 8);
  Raise(1, 3);
  DWORD count = 0;
  EXPECT_EQ(Tvr_Get_Interrupt_Count(0, &count), 0);
  // The raise on device 1 counts there only, so device 0 counts its three raises.
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(Tvr_Get_Channel_Interrupt_Count(0, 3, &count), 0);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Tvr_Get_Channel_Interrupt_Count(0, 8, &count), 0);
  EXPECT_EQ(count, 1u);
  count = 77;
  // Module 9 is outside the board, so the call fails and leaves the caller's 77 untouched.
  EXPECT_EQ(Tvr_Get_Channel_Interrupt_Count(0, 9, &count), egetchintcount);
  EXPECT_EQ(count, 77u);
  BYTE channels = 0;
  EXPECT_EQ(Tvr_Get_Interrupt_Channels(0, &channels), 0);
  EXPECT_EQ(channels, 0x08);
  EXPECT_EQ(Tvr_Get_Interrupt_Channels(0, &channels), 0);
  EXPECT_EQ(channels, 0x00);  // read and cleared
  EXPECT_EQ(Tvr_Get_Interrupt_Count(0, nullptr), ekernelbadpointer);
}

// The mask starts at 0xABCD, and the final check shows that no refused list below writes to it.
TEST_F(KernelInterrupts, MultipleWaitRefusesBadListsAndLeavesTheMaskAlone) {
  ASSERT_EQ(OpenKernelDevice(0), 0);
  Raise(0, 1);
  std::vector<t_TvrDevModPair> pairs(33, t_TvrDevModPair{0, 1});
  DWORD mask = 0xABCD;
  // A list of 33 pairs is refused; 32 fits the 32 bits of the mask, one bit per pair.
  EXPECT_EQ(Tvr_Wait_For_Multiple_Interrupts(33, pairs.data(), 0, &mask), ekernelbadparam);
  EXPECT_EQ(Tvr_Wait_For_Multiple_Interrupts(0, pairs.data(), 0, &mask), ekernelbadparam);
  pairs[1] = {0, 9};
  EXPECT_EQ(Tvr_Wait_For_Multiple_Interrupts(2, pairs.data(), 0, &mask), ekernelbadparam);
  pairs[1] = {32, 1};
  EXPECT_EQ(Tvr_Wait_For_Multiple_Interrupts(2, pairs.data(), 0, &mask), ekernelbadparam);
  pairs[0] = {1, 1};
  pairs[1] = {0, 1};
  // Only the first pair's device must be open: device 1 placed first is reported closed, while the
  // next test shows closed devices later in the list being watched.
  EXPECT_EQ(Tvr_Wait_For_Multiple_Interrupts(2, pairs.data(), 0, &mask), ekerneldevicenotopen);
  EXPECT_EQ(Tvr_Wait_For_Multiple_Interrupts(1, nullptr, 0, &mask), ekernelbadpointer);
  EXPECT_EQ(Tvr_Wait_For_Multiple_Interrupts(1, pairs.data(), 0, nullptr), ekernelbadpointer);
  EXPECT_EQ(mask, 0xABCDu);
}

// Trace of the mask: {0,5} was not raised, so bit 0 stays clear; {1,2} sets bit 1; {0,255} and
// {1,255} set bits 2 and 3 through the board lines; {0,1} sets bit 4, giving 0b11110.
TEST_F(KernelInterrupts, MultipleWaitOnTheFirstDeviceWatchesClosedOnesAndReportsEveryPairThatInterrupted) {
  ASSERT_EQ(OpenKernelDevice(0), 0);  // device 1 stays closed
  Raise(1, 2);
  Raise(0, 1);
  t_TvrDevModPair pairs[] = {{0, 5}, {1, 2}, {0, 255}, {1, 255}, {0, 1}};
  DWORD mask = 0;
  EXPECT_EQ(Tvr_Wait_For_Multiple_Interrupts(5, pairs, 0, &mask), 0);
  EXPECT_EQ(mask, 0b11110u);
  // The first call took every latch it reported, so the same list now times out and clears the
  // mask.
  EXPECT_EQ(Tvr_Wait_For_Multiple_Interrupts(5, pairs, 0, &mask), ekerneltimeout);
  EXPECT_EQ(mask, 0u);
}

TEST_F(KernelInterrupts, AFailedMultipleWaitIsNoInterruptEvenWhenTheRecordSaysSo) {
  ASSERT_EQ(OpenKernelDevice(0), 0);
  Raise(0, 1);
  t_TvrDevModPair unknownBoard[] = {{0, 1}, {7, 1}};  // the driver has no board 7
  DWORD mask = 0xABCD;
  // The unknown board fails the whole request even though pair {0,1} was latched, and the mask is
  // cleared rather than left as it was.
  EXPECT_EQ(Tvr_Wait_For_Multiple_Interrupts(2, unknownBoard, kNoLimit, &mask), kWaitFailed);
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(Tvr_Wait_For_Module_Interrupt(0, 1, 0), 0);  // still latched: nobody took it
}

// status starts at 1 so that a waiter that never returned cannot pass for a success.
TEST_F(KernelInterrupts, AWaiterBlockedInTheDriverWakesOnItsOwnPairOnly) {
  ASSERT_EQ(OpenKernelDevice(0), 0);
  DWORD mask = 0;
  int status = 1;
  std::thread waiter([&] {
    t_TvrDevModPair pairs[] = {{0, 1}, {1, 5}};
    status = Tvr_Wait_For_Multiple_Interrupts(2, pairs, kNoLimit, &mask);
  });
  // The raises must land while the waiter is blocked; the raise on module 4 matches no pair, and
  // the one on {1,5} sets only bit 1.
  AwaitBlockedWaiters(1);
  Raise(0, 4);
  Raise(1, 5);
  waiter.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(mask, 0b10u);
}

// Three waiters of different kinds (module 2 with no limit, board line with a long timeout, board
// wait) all block before a single raise on module 2.
TEST_F(KernelInterrupts, EveryWaiterBlockedOnALineWakesOnOneInterrupt) {
  ASSERT_EQ(OpenKernelDevice(0), 0);
  constexpr int kWaiters = 3;
  std::vector<int> statuses(kWaiters, 1);
  std::vector<std::thread> waiters;
  waiters.emplace_back([&] { statuses[0] = Tvr_Wait_For_Module_Interrupt(0, 2, kNoLimit); });
  waiters.emplace_back([&] { statuses[1] = Tvr_Wait_For_Module_Interrupt(0, 255, 60000); });
  waiters.emplace_back([&] { statuses[2] = Tvr_Wait_For_Interrupt(0); });
  AwaitBlockedWaiters(kWaiters);
  Raise(0, 2);
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(statuses, std::vector<int>(kWaiters, 0));
  // The waiters took the module 2 latch, so a further wait on it times out.
  EXPECT_EQ(Tvr_Wait_For_Module_Interrupt(0, 2, 0), ekerneltimeout);
}

TEST_F(KernelInterrupts, TheLongestTimeOutBelowNoLimitStillWaitsForTheInterrupt) {
  ASSERT_EQ(OpenKernelDevice(0), 0);
  int status = 1;
  // 0xFFFFFFFE is one below kNoLimit; the waiter has to be counted as blocked before the raise,
  // and it still returns 0.
  std::thread waiter([&] { status = Tvr_Wait_For_Module_Interrupt(0, 6, 0xFFFFFFFEu); });
  AwaitBlockedWaiters(1);
  Raise(0, 6);
  waiter.join();
  EXPECT_EQ(status, 0);
}

// Modules 0 and 2 raise on device 0 and modules 1 and 3 on device 1, so each device ends with 2 ×
// 500 raises in its count.
TEST_F(KernelInterrupts, ManyRaisersAndWaitersCountEveryInterrupt) {
  ASSERT_EQ(OpenKernelDevice(0), 0);
  ASSERT_EQ(OpenKernelDevice(1), 0);
  constexpr int kRaisesPerModule = 500;
  std::vector<std::thread> threads;
  std::vector<int> seen(4, 0);
  for (int module = 0; module < 4; ++module) {
    threads.emplace_back([&, module] {
      for (int i = 0; i < kRaisesPerModule; ++i) driver.Interrupts().Raise(module % 2, module);
    });
    // Each waiter ends on the last of its module's interrupts at the latest.
    threads.emplace_back([&, module] {
      DWORD count = 0;
      while (count < kRaisesPerModule) {
        // A short timed wait per loop: seen counts only the waits that returned 0 and is checked
        // only to lie between 1 and kRaisesPerModule.
        if (Tvr_Wait_For_Module_Interrupt(module % 2, module, 5) == 0) ++seen[module];
        // The loop ends once the driver's channel count shows all of this module's raises.
        Tvr_Get_Channel_Interrupt_Count(module % 2, module, &count);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int module = 0; module < 4; ++module) {
    EXPECT_GE(seen[module], 1) << module;
    EXPECT_LE(seen[module], kRaisesPerModule) << module;
  }
  DWORD total = 0;
  EXPECT_EQ(Tvr_Get_Interrupt_Count(0, &total), 0);
  // The totals must hold every raise, however many of them the waiters happened to see.
  EXPECT_EQ(total, 2u * kRaisesPerModule);
  EXPECT_EQ(Tvr_Get_Interrupt_Count(1, &total), 0);
  EXPECT_EQ(total, 2u * kRaisesPerModule);
}

TEST(KernelInterruptDriver, AWaiterStillBlockedWhenTheDriverGoesIsReleasedWithAFailure) {
  // Held in a unique_ptr so the driver can be destroyed while a waiter is blocked in it.
  auto driver = std::make_unique<SimulatedBoardDriver>();
  driver->AddBoard(0);
  tvr::board::ScopedKernelPort port{*driver};
  ASSERT_EQ(OpenKernelDevice(0), 0);
  int status = 1;
  std::thread waiter([&] { status = Tvr_Wait_For_Module_Interrupt(0, 3, kNoLimit); });
  while (driver->Interrupts().BlockedWaiters() != 1) std::this_thread::yield();
  // Destroying the driver releases the blocked waiter, which returns kWaitFailed rather than
  // staying blocked.
  driver.reset();
  waiter.join();
  EXPECT_EQ(status, kWaitFailed);
}

// No fixture or driver: these calls return 0 for any device or module number, including 99, -1 and
// 255, and leave the handle they are given unchanged.
TEST(KernelInterruptDoNothing, EventHandleOperationsSucceedWithoutEffect) {
  HANDLE event = reinterpret_cast<HANDLE>(0x1234);
  EXPECT_EQ(Tvr_Initialize_Interrupt_For_Module(99, 3), 0);
  EXPECT_EQ(Tvr_Request_Interrupt_Notification(-1, 300, event), 0);
  EXPECT_EQ(Tvr_Cancel_Interrupt_Notification(0, 3), 0);
  EXPECT_EQ(Get_Event_Handle(0, &event), 0);
  EXPECT_EQ(event, reinterpret_cast<HANDLE>(0x1234));
  EXPECT_EQ(Get_Event_Handle(0, nullptr), 0);
  EXPECT_EQ(Release_Event_Handle(5), 0);
  EXPECT_EQ(Release_Event_Handle_For_Module(5, 255), 0);
}

}  // namespace

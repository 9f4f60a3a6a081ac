// Interrupt waits on the USB interrupt channel: the mailbox per module, mismatching replies,
// time-outs, refused module numbers, and waits that must not shut other waiters out.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "Link2Ram_Error.h"
#include "support/temp_dir.h"
#include "usb_fixture.h"

namespace tvr::test {
namespace {

// Every wait in this file passes this offset, and the mismatch test has the unit reply with 0x7014
// instead, so the two offsets must stay different.
constexpr unsigned int kUsbEventOffset = 0x7012;  // modules of type 5 and 13 (2, 3 and 5 by default)

// Each test starts with one simulated unit, open on its data channel 'A' and on the interrupt
// channel that is opened from that data link.
class UsbInterrupts : public UsbTest {
 protected:
  void SetUp() override {
    AddUnit();
    data_ = Open('A');
    ASSERT_TRUE(data_->IsReady());
    // The interrupt channel is opened from the data link, so the data link must be open and ready
    // first.
    interrupts_ = OpenInterruptChannel(*data_);
    ASSERT_TRUE(interrupts_->IsReady());
  }
  // This polls every millisecond with no limit, so a wait that never arms the module keeps the
  // test here.
  void WaitUntilArmed(unsigned module) {
    while (bus_.Model(1).ArmedHosts(module) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Waits on another thread, raising the module's interrupt once the wait has armed it.
  int WaitWithTrigger(unsigned waitModule, unsigned raiseModule, unsigned timeoutMs,
                      std::optional<std::uint32_t> offset = {}) {
    // The trigger waits until the module is armed, so the interrupt is raised only after the wait
    // has armed it.
    std::thread trigger([&] {
      WaitUntilArmed(raiseModule);
      bus_.TriggerInterrupt(1, raiseModule, offset);
    });
    // This happens only when the raised module is not the awaited one: the raised module's event
    // byte is written through the interrupt link, and the reply that follows belongs to another
    // module than the wait's.
    if (raiseModule != waitModule) interrupts_->WriteByteToDpr(static_cast<WORD>(raiseModule), kUsbEventOffset, 1);
    // This starts at 1, so a wait that never sets the outcome cannot pass as 0.
    int outcome = 1;
    interrupts_->Wait_For_Module_Interrupt(static_cast<WORD>(waitModule), kUsbEventOffset, timeoutMs, &outcome);
    // The trigger thread captures the arguments by reference, so it is joined before they go out
    // of scope.
    trigger.join();
    return outcome;
  }

  std::unique_ptr<UsbLinkProbe> data_;
  std::unique_ptr<UsbLinkProbe> interrupts_;
};

TEST_F(UsbInterrupts, AWaitGetsTheNotificationOfItsModule) {
  EXPECT_EQ(WaitWithTrigger(2, 2, USBVK_WAIT_WITHOUT_LIMIT), 0);
  EXPECT_FALSE(interrupts_->MailboxHolds(2));
  EXPECT_EQ(WaitWithTrigger(3, 3, 2000), 0);
}

TEST_F(UsbInterrupts, AReplyForAnotherModuleWaitsInTheMailboxForThatModulesWait) {
  // The reply for module 5 does not end module 2's wait, which runs out its 2000 ms.
  EXPECT_EQ(WaitWithTrigger(2, 5, 2000), ekerneltimeout);
  EXPECT_TRUE(interrupts_->MailboxHolds(5));
  const std::uint64_t queued = bus_.Traffic().notificationsQueued;
  int outcome = 1;
  interrupts_->Wait_For_Module_Interrupt(5, kUsbEventOffset, 5000, &outcome);
  EXPECT_EQ(outcome, 0);
  EXPECT_FALSE(interrupts_->MailboxHolds(5));
  // The queued-notification count does not change, so this wait was answered from the mailbox and
  // not by a new notification.
  EXPECT_EQ(bus_.Traffic().notificationsQueued, queued);
}

TEST_F(UsbInterrupts, AReplyWithAnotherOffsetIsAMismatchAndIsConsumed) {
  // The error log is created in a temporary working directory that is removed at scope end.
  ScopedTempWorkingDir dir;
  interrupts_->EnableErrorLog("interrupts.log");
  // The reply carries the wait's module but offset 0x7014. It is reported as a mismatch and not
  // kept for a later wait.
  EXPECT_EQ(WaitWithTrigger(2, 2, 2000, 0x7014), eIntReplyMismatch);
  EXPECT_FALSE(interrupts_->MailboxHolds(2));
}

TEST_F(UsbInterrupts, NothingWithinTheTimeIsATimeout) {
  int outcome = 1;
  interrupts_->Wait_For_Module_Interrupt(2, kUsbEventOffset, 20, &outcome);
  EXPECT_EQ(outcome, ekerneltimeout);
  // Longer than one read slice: the wait still ends with its own time.
  interrupts_->Wait_For_Module_Interrupt(3, kUsbEventOffset, 250, &outcome);
  EXPECT_EQ(outcome, ekerneltimeout);
}

// Each number is rejected by both entry points with ekappluey. No block reaches the unit, which
// the unchanged blocksToUnit count shows.
TEST_F(UsbInterrupts, ModuleNumbersNoReplyCanCarryAreRefusedWithoutArming) {
  const std::uint64_t blocks = bus_.Traffic().blocksToUnit;
  for (WORD module : {WORD{8}, WORD{256}, WORD{257}, WORD{0xFFFF}}) {
    int outcome = 1;
    interrupts_->mWait_For_Module_Interrupt(module, kUsbEventOffset, 10, &outcome);
    EXPECT_EQ(outcome, ekappluey) << module;
    interrupts_->Wait_For_Module_Interrupt(module, kUsbEventOffset, 10, &outcome);
    EXPECT_EQ(outcome, ekappluey) << module;
  }
  EXPECT_EQ(bus_.Traffic().blocksToUnit, blocks);
}

TEST_F(UsbInterrupts, AnUnlimitedWaitDoesNotShutOutTheWaitsOfOtherUnits) {
  AddUnit(kOtherSerial);
  auto otherData = Open('A', kOtherSerial);
  auto otherInterrupts = OpenInterruptChannel(*otherData, kOtherSerial);
  ASSERT_TRUE(otherInterrupts->IsReady());
  auto first = std::async(std::launch::async, [&] {
    int outcome = 1;
    interrupts_->Wait_For_Module_Interrupt(2, kUsbEventOffset, USBVK_WAIT_WITHOUT_LIMIT, &outcome);
    return outcome;
  });
  // The second wait starts only after the first has armed, so the first is already blocked in its
  // read while the second runs.
  WaitUntilArmed(2);
  auto second = std::async(std::launch::async, [&] {
    int outcome = 1;
    otherInterrupts->Wait_For_Module_Interrupt(3, kUsbEventOffset, USBVK_WAIT_WITHOUT_LIMIT, &outcome);
    return outcome;
  });
  while (bus_.Model(2).ArmedHosts(3) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  bus_.TriggerInterrupt(2, 3);
  // This is answered while unit 1's wait still blocks, so an unlimited wait does not hold up waits
  // on another unit.
  EXPECT_EQ(second.get(), 0);  // while the first wait still waits
  bus_.TriggerInterrupt(1, 2);
  EXPECT_EQ(first.get(), 0);
}

// The unit leaves the bus while a wait without limit is blocked in its read: the wait ends with a
// status rather than hanging, and both channels then give their entries back.
TEST_F(UsbInterrupts, AnUnplugEndsAWaitWithoutLimitAndTheEntriesAreReleased) {
  auto waiting = std::async(std::launch::async, [&] {
    int outcome = 1;
    interrupts_->Wait_For_Module_Interrupt(2, kUsbEventOffset, USBVK_WAIT_WITHOUT_LIMIT, &outcome);
    return outcome;
  });
  WaitUntilArmed(2);
  bus_.Unplug(1);
  // An unplug ends the unlimited wait with ekerneltimeout and does not leave it blocked.
  EXPECT_EQ(waiting.get(), ekerneltimeout);
  // The handles are read before the probes are destroyed, because reset frees the objects that
  // hold them.
  const TVR_USB_HANDLE dataHandle = data_->Handle();
  const TVR_USB_HANDLE interruptHandle = interrupts_->Handle();
  data_.reset();
  interrupts_.reset();
  for (TVR_USB_HANDLE handle : {dataHandle, interruptHandle}) {
    EXPECT_EQ(transport::usb::usbVkDev[handle].allocated, 0) << handle;
    EXPECT_EQ(transport::usb::usbVkDev[handle].ftHandle, nullptr) << handle;
  }
}

TEST_F(UsbInterrupts, DataAndInterruptChannelsWorkAtTheSameTime) {
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  // Each loop writes i and reads it back on module 1 of the data channel while the main thread
  // runs twenty triggered waits; any changed value or error counts as wrong.
  std::thread reader([&] {
    for (WORD i = 0; !stop; ++i) {
      data_->WriteWordToDpr(1, 0x10, i);
      if (data_->ReadWordFromDpr(1, 0x10) != i || data_->GetLastError() != 0) ++wrong;
    }
  });
  for (int i = 0; i < 20; ++i) EXPECT_EQ(WaitWithTrigger(2, 2, 5000), 0);
  stop = true;
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace tvr::test

// The interrupt connection: arming, the unit's notification, time-outs and foreign notifications.
#include <gtest/gtest.h>

#include <future>

#include "udp_fixture.h"

namespace tvr::test {
namespace {

constexpr WORD kModule = 0;  // type 4 in the simulated unit
constexpr unsigned kUdpEventOffset = 0xFF86;
constexpr unsigned kCounterOffset = 0xFF88;

class UdpInterrupt : public UdpLinkTest {
 protected:
  void SetUp() override {
    interrupts_ = Connect(unit_.InterruptPort());
    ASSERT_FALSE(!*interrupts_);
    interrupts_->SetInterruptState(true);
  }

  // Waits on the interrupt connection while `unit` acts once the module is armed.
  int WaitWhile(std::function<void()> unit, unsigned timeoutMs = 2000) {
    auto actor = std::async(std::launch::async, [&] {
      if (unit_.Server().WaitForArmed(kModule, std::chrono::milliseconds(2000))) unit();
    });
    int status = 12345;
    interrupts_->Wait_For_Module_Interrupt(kModule, kUdpEventOffset, timeoutMs, &status);
    actor.get();
    EXPECT_EQ(status, interrupts_->GetLastError());
    return status;
  }

  std::unique_ptr<UdpLinkProbe> interrupts_;
};

TEST_F(UdpInterrupt, TheNotificationEndsTheWaitAndTheCounterCountsIt) {
  EXPECT_EQ(WaitWhile([&] { unit_.Server().TriggerInterrupt(kModule); }), 0);
  auto data = Connect(unit_.DataPort());
  DWORD count = 0;
  data->Get_Module_Interrupt_Count(kModule, kCounterOffset, &count);
  EXPECT_EQ(data->GetLastError(), 0);
  EXPECT_EQ(count, 1u);
}

TEST_F(UdpInterrupt, NoNotificationTimesOut) {
  EXPECT_EQ(WaitWhile([] {}, 30), ekerneltimeout);
  EXPECT_EQ(unit_.Model().ArmedHosts(kModule), 1u);  // the arming write reached the unit
}

TEST_F(UdpInterrupt, ANotificationForAnotherEventIsAMismatch) {
  EXPECT_EQ(WaitWhile([&] { unit_.Server().TriggerInterrupt(kModule, 0x7012); }), eIntReplyMismatch);
}

TEST_F(UdpInterrupt, AllOnesTimeOutWaitsWithoutLimit) {
  // 0xFFFFFFFF means "no limit", never a negative time limit that returns at once.
  EXPECT_EQ(WaitWhile(
                [&] {
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
                  unit_.Server().TriggerInterrupt(kModule);
                },
                0xFFFFFFFFu),
            0);
}

}  // namespace
}  // namespace tvr::test

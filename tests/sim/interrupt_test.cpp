#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/sim_fixture.h"

namespace {

using tvr::test::Bytes;
using tvr::test::Header;
using tvr::test::RawClient;
using tvr::test::SimulatedUnit;
using namespace std::chrono_literals;

constexpr std::uint16_t kInterruptChannel = 0x20;

// The arming write of an interrupt connection: byte 1 at the event offset, interrupt-channel bit set.
Bytes Arming(unsigned version, unsigned module, std::uint32_t eventOffset) {
  Bytes out = Header(version, static_cast<std::uint16_t>(kInterruptChannel | 0x08 | module), eventOffset, 1);
  out.push_back(1);
  return out;
}

Bytes Notification(unsigned version, unsigned module, std::uint32_t eventOffset) {
  Bytes out = Header(version, static_cast<std::uint16_t>(kInterruptChannel | module), eventOffset, 1);
  out.push_back(1);
  return out;
}

struct InterruptCase {
  const char* name;
  unsigned module;
  std::uint32_t event;
  std::uint32_t counter;
  unsigned version;
};
void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class InterruptPath : public testing::TestWithParam<InterruptCase> {
 protected:
  // Default slots: 0 and 1 type 4, 2 type 5, 3 type 13, 4 the register bank, 5 type 5, 6 and 7 empty.
  SimulatedUnit unit_;
  RawClient waiter_;  // the host's interrupt connection has a socket of its own
};

TEST_P(InterruptPath, ArmTriggerNotifyFromTheInterruptPortAndCount) {
  const InterruptCase& c = GetParam();
  waiter_.Send(unit_.InterruptPort(), Arming(c.version, c.module, c.event));
  ASSERT_TRUE(unit_.Server().WaitForArmed(c.module, 1s));
  EXPECT_EQ(unit_.Server().TriggerInterrupt(c.module), 1u);

  const auto note = waiter_.Receive(1s);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->fromPort, unit_.InterruptPort());
  EXPECT_EQ(note->bytes, Notification(c.version, c.module, c.event));
  EXPECT_EQ(unit_.ReadDword(c.module, c.counter), 1u);

  // Arming is one-shot: the next interrupt is counted but nobody is told.
  EXPECT_EQ(unit_.Server().TriggerInterrupt(c.module), 0u);
  EXPECT_FALSE(waiter_.Receive(50ms));
  EXPECT_EQ(unit_.ReadDword(c.module, c.counter), 2u);
  const auto counters = unit_.Model().Counters();
  EXPECT_EQ(counters.arms, 1u);
  EXPECT_EQ(counters.interrupts, 2u);
  EXPECT_EQ(counters.notifications, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    ModuleTypes, InterruptPath,
    testing::Values(InterruptCase{"Type4V0", 0, 0xFF86, 0xFF88, 0}, InterruptCase{"Type4V1", 1, 0xFF86, 0xFF88, 1},
                    InterruptCase{"Type5V0", 2, 0x7012, 0x7013, 0}, InterruptCase{"Type13V1", 3, 0x7012, 0x7013, 1},
                    InterruptCase{"RegisterBankV0", 4, 0xFF86, 0xFF88, 0}),
    [](const testing::TestParamInfo<InterruptCase>& info) { return std::string(info.param.name); });

TEST(Interrupts, OnlyAOneAtTheModulesOwnEventOffsetArms) {
  SimulatedUnit unit;
  RawClient waiter;
  waiter.Send(unit.InterruptPort(), Arming(0, 6, 0xFF86));  // slot 6 holds no module type with interrupts
  waiter.Send(unit.InterruptPort(), Arming(0, 2, 0xFF86));  // type 5 arms at 0x7012, not here
  Bytes two = Arming(0, 0, 0xFF86);
  two.back() = 2;
  waiter.Send(unit.InterruptPort(), two);
  // A read queued behind the writes on the same port proves they have been handled.
  ASSERT_TRUE(unit.Read(0, tvr::test::ReadWordsCmd(0), 0, 1, unit.InterruptPort()));
  for (unsigned m = 0; m < 8; ++m) EXPECT_EQ(unit.Model().ArmedHosts(m), 0u) << m;

  // A word write that covers the event byte arms as well as a byte write does.
  unit.Model().SetModuleType(6, 13);
  waiter.Send(unit.InterruptPort(), tvr::test::WriteWords(0, 6, 0x7012, {0x0001}));
  EXPECT_TRUE(unit.Server().WaitForArmed(6, 1s));
}

TEST(Interrupts, EveryArmingHostIsNotifiedInItsOwnHeaderVersion) {
  SimulatedUnit unit;
  RawClient first;
  RawClient second;
  first.Send(unit.InterruptPort(), Arming(0, 0, 0xFF86));
  second.Send(unit.InterruptPort(), Arming(1, 0, 0xFF86));
  ASSERT_TRUE(unit.Server().WaitForArmed(0, 1s, 2));
  EXPECT_EQ(unit.Server().TriggerInterrupt(0), 2u);
  const auto a = first.Receive(1s);
  const auto b = second.Receive(1s);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->bytes, Notification(0, 0, 0xFF86));
  EXPECT_EQ(b->bytes, Notification(1, 0, 0xFF86));
}

// A unit that reports another event offset: the host's wait must see a mismatch.
TEST(Interrupts, AnOverriddenEventOffsetGoesIntoTheNotification) {
  SimulatedUnit unit;
  RawClient waiter;
  waiter.Send(unit.InterruptPort(), Arming(0, 1, 0xFF86));
  ASSERT_TRUE(unit.Server().WaitForArmed(1, 1s));
  unit.Server().TriggerInterrupt(1, 0x1234);
  const auto note = waiter.Receive(1s);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->bytes, Notification(0, 1, 0x1234));
}

TEST(Interrupts, APeriodicSourceNotifiesWithoutAControlCall) {
  SimulatedUnit unit;
  RawClient waiter;
  unit.Server().SetPeriodicInterrupt(2, 20ms);
  waiter.Send(unit.InterruptPort(), Arming(1, 2, 0x7012));
  const auto note = waiter.Receive(1s);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->bytes, Notification(1, 2, 0x7012));
  unit.Server().SetPeriodicInterrupt(2, 0ms);
  const std::uint32_t count = *unit.ReadDword(2, 0x7013);
  EXPECT_GE(count, 1u);
  EXPECT_EQ(unit.Model().InterruptCount(2), count);
}

// The register bank's interrupt is its timer's: started with the interrupt bit, its expiry notifies.
TEST(Interrupts, TheBankTimerExpiryRaisesTheBankInterrupt) {
  SimulatedUnit unit;
  RawClient waiter;
  waiter.Send(unit.InterruptPort(), Arming(0, 4, 0xFF86));
  ASSERT_TRUE(unit.Server().WaitForArmed(4, 1s));
  unit.WriteWord(4, 34, 1000);  // 1 ms ticks
  unit.WriteWord(4, 36, 15);
  unit.WriteWord(4, 38, 0x1 | 0x4);  // run, interrupt
  const auto note = waiter.Receive(1s);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->bytes, Notification(0, 4, 0xFF86));
  EXPECT_EQ(unit.ReadDword(4, 0xFF88), 1u);
  EXPECT_EQ(*unit.ReadWord(4, 38) & 1, 0) << "a one-shot timer stops";
}

// A host that reads the bank while its timer runs settles the timer on each read; every expiry with the
// interrupt bit is raised all the same, however the reads fall between the unit's polls.
TEST(Interrupts, BankReadsDoNotSwallowTheTimersInterrupts) {
  SimulatedUnit unit;
  unit.WriteWord(4, 34, 1000);  // 1 ms ticks
  unit.WriteWord(4, 36, 2);     // every 2 ms
  unit.WriteWord(4, 38, 0x1 | 0x2 | 0x4);  // run, reload, interrupt
  const auto end = std::chrono::steady_clock::now() + 200ms;
  while (std::chrono::steady_clock::now() < end) ASSERT_TRUE(unit.ReadWord(4, 40));
  unit.WriteWord(4, 38, 0);  // stop
  const std::uint64_t expiries = unit.Model().RegisterState().timerExpiries;
  EXPECT_GE(expiries, 10u);
  // The unit raises what became due at its next poll, right after the request that settled it.
  const auto patience = std::chrono::steady_clock::now() + 1s;
  while (unit.Model().InterruptCount(4) < expiries && std::chrono::steady_clock::now() < patience) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(unit.Model().InterruptCount(4), expiries);
}

}  // namespace

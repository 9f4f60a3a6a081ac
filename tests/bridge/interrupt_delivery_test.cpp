// Delivery of module interrupts through the bridge, whatever the unit's interrupt counter does: a
// notification alone ends a wait; copies the network makes do not pass for the next interrupt; lost
// notifications are recovered from the counter where the module has one; and a release ends a wait on
// its handle at once, with its own status.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Link2Ram.h"
#include "support/lifecycle_fixture.h"
#include "sim/usb/simulated_ft2232h.h"
#include "support/sim_fixture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr WORD kNetDevice = 2;
constexpr WORD kDeliveryDevice = 5;
constexpr char kDeliverySerial[] = "FTVR1234012345";
constexpr int kDeliveryHandle = 60;
constexpr unsigned int kNoTimeLimit = 0xFFFFFFFFu;
constexpr WORD kCountedModule = 2;    // type 5: event request at 0x7012, counter at 0x7013
constexpr WORD kUncountedModule = 6;  // type 0: armed at offset 0, no counter

// A unit on loopback or on the simulated USB bus, listed in the test's registry.
class Unit {
 public:
  virtual ~Unit() = default;
  virtual WORD Device() const = 0;
  // Raises the module's interrupt once a wait has armed it.
  virtual void RaiseWhenArmed(unsigned module) = 0;
  virtual std::uint16_t CounterWord(unsigned module) = 0;
};

class NetUnit : public Unit {
 public:
  NetUnit(tvr::test::TestRegistry& registry, const tvr::sim::unit::ServerConfig& config) : sim_(config) {
    registry.AddNetUnit(kNetDevice, "127.0.0.1", sim_.DataPort());
  }
  WORD Device() const override { return kNetDevice; }
  void RaiseWhenArmed(unsigned module) override {
    ASSERT_TRUE(sim_.Server().WaitForArmed(module, 60s));
    ASSERT_EQ(sim_.Server().TriggerInterrupt(module), 1u);
  }
  std::uint16_t CounterWord(unsigned module) override { return sim_.Model().PeekWord(module, 0x7013); }
  tvr::test::SimulatedUnit& Sim() { return sim_; }

 private:
  tvr::test::SimulatedUnit sim_;
};

class UsbUnit : public Unit {
 public:
  UsbUnit(tvr::test::TestRegistry& registry, const tvr::sim::unit::UnitConfig& config) {
    registry.AddUsbUnit(kDeliveryDevice, "0403", "6010", kDeliverySerial);
    tvr::sim::ft2232h::UsbUnitSpec spec;
    spec.serial = kDeliverySerial;
    spec.unit = config;
    unit_ = bus_.AddUnit(spec);
  }
  WORD Device() const override { return kDeliveryDevice; }
  void RaiseWhenArmed(unsigned module) override {
    for (int spin = 0; spin < 60000 && bus_.Model(unit_).ArmedHosts(module) == 0; ++spin)
      std::this_thread::sleep_for(1ms);
    ASSERT_EQ(bus_.TriggerInterrupt(unit_, module), 1u);
  }
  std::uint16_t CounterWord(unsigned module) override { return bus_.Model(unit_).PeekWord(module, 0x7013); }

 private:
  tvr::sim::usb::SimulatedFt2232h bus_;
  tvr::usbdriver::ScopedBackend installed_{bus_};
  unsigned unit_ = 0;
};

class InterruptDelivery : public tvr::test::LifecycleTest {
 protected:
  ~InterruptDelivery() override { Release(); }

  void Release() {
    const t_RemoteDeviceInfo& entry = remoteDevices[kDeliveryHandle];
    if (entry.remoteAccess) b2drmReleaseRemoteAccessToDevice(entry.currentDeviceNum, entry.currentModuleNum, kDeliveryHandle);
  }
  NetUnit& StartNet(const tvr::sim::unit::ServerConfig& config = {}) {
    auto net = std::make_unique<NetUnit>(registry, config);
    NetUnit& made = *net;
    unit_ = std::move(net);
    return made;
  }
  void StartUsb(const tvr::sim::unit::UnitConfig& config = {}) { unit_ = std::make_unique<UsbUnit>(registry, config); }
  void Bind(WORD module) { ASSERT_EQ(b2drmInitRemoteAccessToDevice(unit_->Device(), module, kDeliveryHandle), 0); }

  // One wait raised by another thread once armed; the wait's status (and the bit of a multiple wait).
  int WaitRaised(unsigned module, bool multiple, unsigned int timeout = 5000) {
    std::thread raiser([&] { unit_->RaiseWhenArmed(module); });
    const int status = Wait(multiple, timeout);
    raiser.join();
    return status;
  }
  static int Wait(bool multiple, unsigned int timeout) {
    if (!multiple) return b2drmWaitForModuleInterrupt(kDeliveryHandle, timeout);
    int handles[] = {kDeliveryHandle};
    unsigned long bits = 0;
    const int status = b2drmWait_For_Multiple_Interrupts_Vk(1, handles, timeout, &bits);
    return status == 0 && bits == 0 ? ekerneltimeout : status;
  }

  std::unique_ptr<Unit> unit_;
  // Lets go of the bus after the handle (the fixture's destructor releases first).
  struct Releaser {
    std::function<void()> release;
    ~Releaser() { release(); }
  } releaseFirst_{[this] { Release(); }};
};

struct DeliveryCase {
  const char* name;
  bool usb;
  bool unitCounts;
  WORD module;
  bool multiple;
};
void PrintTo(const DeliveryCase& c, std::ostream* os) { *os << c.name; }

class EveryInterruptDelivered : public InterruptDelivery, public testing::WithParamInterface<DeliveryCase> {};

// Each interrupt ends its wait: the notification is what counts, whether or not the unit keeps count
// and whether or not the module has a counter at all.
TEST_P(EveryInterruptDelivered, OneWaitPerInterrupt) {
  const DeliveryCase& c = GetParam();
  tvr::sim::unit::UnitConfig config;
  config.countsInterrupts = c.unitCounts;
  if (c.usb) {
    StartUsb(config);
  } else {
    tvr::sim::unit::ServerConfig server;
    server.unit = config;
    StartNet(server);
  }
  Bind(c.module);
  for (int round = 1; round <= 5; ++round) EXPECT_EQ(WaitRaised(c.module, c.multiple), 0) << "round " << round;
  if (c.module == kCountedModule) {
    EXPECT_EQ(unit_->CounterWord(c.module), c.unitCounts ? 5u : 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Units, EveryInterruptDelivered,
    testing::Values(DeliveryCase{"UdpCountingType5Single", false, true, kCountedModule, false},
                    DeliveryCase{"UdpSilentType5Single", false, false, kCountedModule, false},
                    DeliveryCase{"UdpSilentType5Multiple", false, false, kCountedModule, true},
                    DeliveryCase{"UdpType0Single", false, true, kUncountedModule, false},
                    DeliveryCase{"UdpType0Multiple", false, true, kUncountedModule, true},
                    DeliveryCase{"UsbSilentType5Single", true, false, kCountedModule, false},
                    DeliveryCase{"UsbSilentType5Multiple", true, false, kCountedModule, true},
                    DeliveryCase{"UsbType0Single", true, true, kUncountedModule, false},
                    DeliveryCase{"UsbType0Multiple", true, true, kUncountedModule, true}),
    [](const testing::TestParamInfo<DeliveryCase>& info) { return info.param.name; });

class CopiedNotifications : public InterruptDelivery, public testing::WithParamInterface<unsigned> {};

// Every notification reaches the host twice, the copy right behind the original: the copy waits on the
// socket when the next wait arms and must not end it.
TEST_P(CopiedNotifications, ACopyDoesNotEndTheNextWait) {
  tvr::sim::unit::ServerConfig config;
  config.unit.headerVersion = GetParam();
  config.unit.countsInterrupts = false;  // nothing but the notifications to go by
  config.faults.toHost.duplicate = 1;
  NetUnit& net = StartNet(config);
  Bind(kCountedModule);
  for (int round = 1; round <= 3; ++round) {
    EXPECT_EQ(WaitRaised(kCountedModule, false), 0) << "round " << round;
    // The copy is on its way right behind the original.
    for (int spin = 0; spin < 1000 && net.Sim().Server().Faults(tvr::sim::unit::Direction::kToHost).duplicated <
                                          static_cast<std::uint64_t>(round);
         ++spin)
      std::this_thread::sleep_for(1ms);
    EXPECT_EQ(b2drmWaitForModuleInterrupt(kDeliveryHandle, 100), ekerneltimeout) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(HeaderVersions, CopiedNotifications, testing::Values(0u, 1u));

struct LossCase {
  const char* name;
  bool unitCounts;
  bool multiple;
};
void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class LostNotifications : public InterruptDelivery, public testing::WithParamInterface<LossCase> {};

// Three datagrams in ten to the host are lost: notifications, and replies to arming writes and counter
// reads. A unit that counts lets every lost notification be recovered; one that does not can only leave
// a lost one as a time-out, and never reports an interrupt that was not raised.
TEST_P(LostNotifications, RecoveredFromTheCounterOrReportedAsTimeOuts) {
  const LossCase& c = GetParam();
  tvr::sim::unit::ServerConfig config;
  config.unit.countsInterrupts = c.unitCounts;
  config.faults.seed = 1553;
  config.faults.toHost.loss = 0.3;
  NetUnit& net = StartNet(config);
  Bind(kCountedModule);
  int delivered = 0;
  for (int round = 1; round <= 15; ++round) {
    SCOPED_TRACE(round);
    const int status = WaitRaised(kCountedModule, c.multiple, 600);
    if (c.unitCounts) {
      EXPECT_EQ(status, 0);
    } else {
      EXPECT_TRUE(status == 0 || status == ekerneltimeout) << status;
    }
    delivered += status == 0 ? 1 : 0;
    // Nothing raised: nothing may be reported.
    EXPECT_EQ(Wait(c.multiple, 150), ekerneltimeout);
  }
  EXPECT_GT(net.Sim().Server().Faults(tvr::sim::unit::Direction::kToHost).lost, 0u);
  if (!c.unitCounts) {
    EXPECT_GT(delivered, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Units, LostNotifications,
                         testing::Values(LossCase{"CountingSingle", true, false}, LossCase{"CountingMultiple", true, true},
                                         LossCase{"SilentSingle", false, false}, LossCase{"SilentMultiple", false, true}),
                         [](const testing::TestParamInfo<LossCase>& info) { return info.param.name; });

class LateNotification : public InterruptDelivery, public testing::WithParamInterface<bool> {};

// A notification held up on the network past the end of its wait: the wait reports the interrupt from
// the counter, and the notification, when it arrives during the next wait, is not a second interrupt.
TEST_P(LateNotification, IsNotReportedAfterTheCounterReportedItsInterrupt) {
  const bool multiple = GetParam();
  NetUnit& net = StartNet();
  Bind(kCountedModule);
  std::thread raiser([&] {
    ASSERT_TRUE(net.Sim().Server().WaitForArmed(kCountedModule, 60s));
    tvr::sim::unit::FaultSettings late;
    late.toHost.reorder = 1;
    late.toHost.delayMin = late.toHost.delayMax = 400ms;
    net.Sim().Server().SetFaults(late);
    EXPECT_EQ(net.Sim().Server().TriggerInterrupt(kCountedModule), 1u);
    net.Sim().Server().SetFaults({});  // only the notification is held up
  });
  EXPECT_EQ(Wait(multiple, 150), 0);
  raiser.join();
  EXPECT_EQ(Wait(multiple, 1500), ekerneltimeout);
  EXPECT_EQ(WaitRaised(kCountedModule, multiple), 0);
  EXPECT_EQ(unit_->CounterWord(kCountedModule), 2);
}

INSTANTIATE_TEST_SUITE_P(Waits, LateNotification, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Multiple" : "Single"; });

struct ReleaseCase {
  const char* name;
  bool usb;
  bool multiple;
};
void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }

class ReleaseDuringWait : public InterruptDelivery, public testing::WithParamInterface<ReleaseCase> {};

// Another thread releases the handle while a wait without limit is pending on it: the wait ends at once
// with the status of a cancelled wait, and the release returns once the wait has let go.
TEST_P(ReleaseDuringWait, EndsTheWaitWithItsStatus) {
  const ReleaseCase& c = GetParam();
  if (c.usb) {
    StartUsb();
  } else {
    StartNet();
  }
  Bind(kCountedModule);
  std::atomic<int> status{1};
  std::atomic<Clock::time_point> ended{};
  std::thread waiter([&] {
    status = Wait(c.multiple, kNoTimeLimit);
    ended = Clock::now();
  });
  std::this_thread::sleep_for(150ms);  // the wait is armed and blocked
  const Clock::time_point released = Clock::now();
  Release();
  waiter.join();
  EXPECT_EQ(status.load(), iIntCancelRcvd);
  EXPECT_LT(ended.load() - released, 100ms);
  EXPECT_EQ(b2drmWaitForModuleInterrupt(kDeliveryHandle, 10), eDeviceNotConnected);
}

INSTANTIATE_TEST_SUITE_P(Transports, ReleaseDuringWait,
                         testing::Values(ReleaseCase{"UdpSingle", false, false}, ReleaseCase{"UdpMultiple", false, true},
                                         ReleaseCase{"UsbSingle", true, false}, ReleaseCase{"UsbMultiple", true, true}),
                         [](const testing::TestParamInfo<ReleaseCase>& info) { return info.param.name; });

// A release races a wait or a 64 KiB read on another thread, a thousand times: the call in flight ends
// with a status (or its data) and the release never frees what it still uses. Run under the
// sanitizers, a use after free shows here. (A read begun after the release would be a read of an
// unbound handle, which goes to the local path at the address given: the release waits here until the
// read's first request has reached the unit.)
TEST_F(InterruptDelivery, ReleaseRacesCallsInFlight) {
  NetUnit& net = StartNet();
  std::vector<WORD> buffer(32768);
  for (int round = 0; round < 1000; ++round) {
    Bind(kCountedModule);
    const bool reads = round % 2 == 1;
    const std::uint64_t readsBefore = net.Sim().Model().Counters().wordReads;
    std::atomic<bool> started{false};
    std::thread user([&] {
      started = true;
      if (!reads) {
        const int status = b2drmWaitForModuleInterrupt(kDeliveryHandle, kNoTimeLimit);
        EXPECT_TRUE(status == iIntCancelRcvd || status == eDeviceNotConnected) << status;
      } else {
        b2drmReadWordBufferFromDpr(0, buffer.data(), static_cast<unsigned int>(buffer.size()), "race", kDeliveryHandle);
      }
    });
    while (!started) std::this_thread::yield();
    if (reads) {
      while (net.Sim().Model().Counters().wordReads == readsBefore) std::this_thread::yield();
    } else if (round % 3 == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(round % 700));
    }
    Release();
    user.join();
    if (HasFailure()) return;
  }
}

}  // namespace

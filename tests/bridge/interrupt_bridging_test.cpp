// Module interrupts through the bridge: the single waits and counts of units on loopback, and the wait
// for the first interrupt among remote and local modules, with a kernel layer of the test's own for the
// local ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Link2Ram.h"
#include "bridge/interrupt_wait_call.h"
#include "support/lifecycle_fixture.h"
#include "bridge/local_interrupt_wait.h"
#include "log_lines.h"
#include "protocol/interrupt_wait_stop.h"
#include "sim/usb/simulated_ft2232h.h"
#include "support/sim_fixture.h"
#include "tvr7100_errors.h"

namespace {

using namespace std::chrono_literals;
using tvr::test::LogLines;

// kDevice and kOtherDevice are the two loopback units the fixture registers; kLocalDevice is bound
// only through b2drmInitNonRemoteAccessToDevice in these tests.
constexpr WORD kDevice = 2;
constexpr WORD kOtherDevice = 3;
constexpr WORD kLocalDevice = 9;
constexpr int kRemoteHandle = 40;  // module 2 of kDevice, type 5
constexpr int kLocalHandle = 100;
// Loaded into a bitfield before a call, so finding this value afterwards shows the call never
// wrote the bitfield.
constexpr unsigned long kUntouched = 0xDEADBEEFul;
// Passed as the time-out where a wait must end only by an interrupt or a stop; each test that uses
// it has a raiser thread or a stop to end the wait.
constexpr unsigned int kNoLimit = 0xFFFFFFFFu;

// The kernel layer's multiple-interrupt wait over local boards of the test: a wait blocks until one of
// its pairs is raised or its time-out passes, as the driver's does.
class LocalBoards {
 public:
  // One function-local static instance serves every test in the process, so pending pairs and
  // recorded time-outs carry over from test to test; AFailingKernelWaitIsNoInterrupt takes a
  // baseline of Waits() for that reason.
  static LocalBoards& Get() {
    static LocalBoards boards;
    return boards;
  }
  // Static so that it can be handed to the bridge as a plain function pointer, as the fixture's
  // kernel member does.
  static int Wait(int count, t_TvrDevModPair* pairs, DWORD timeout, DWORD* mask) { return Get().WaitFor(count, pairs, timeout, mask); }

  // A pair that no wait is watching stays in the set until a wait listing it returns, so a raise
  // may come before the wait. Raising the same pair twice before it is consumed leaves only one
  // pending entry.
  void Raise(int device, int module) {
    std::lock_guard lock(mutex_);
    pending_.insert({device, module});
    ++raised_;
    changed_.notify_all();
  }
  // Once a nonzero status is set, every later wait records its time-out and returns that status at
  // once, without blocking and without touching the mask.
  void FailWith(int status) {
    std::lock_guard lock(mutex_);
    failWith_ = status;
  }
  // One per call to WaitFor, failed calls included, because the time-out is recorded before the
  // failure check.
  int Waits() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(timeouts_.size());
  }
  std::vector<DWORD> Timeouts() const {
    std::lock_guard lock(mutex_);
    return timeouts_;
  }
  // Waits until a wait on the local modules is blocked in the kernel.
  void AwaitWaiter() {
    // Returns at once if a wait is already blocked; otherwise WaitFor's notify after raising
    // waiting_ wakes it. A raise made after this returns is not lost: either the blocked wait sees
    // it, or it stays pending for the next wait.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ > 0; });
  }

 private:
  // Bit i of the mask stands for pairs[i]; for example, pairs {(9,1),(9,3)} with only (9,3)
  // pending give 0b10. On a time-out it returns ekerneltimeout and leaves the mask alone. On
  // success every listed pair is erased from the pending set, so the next wait cannot report the
  // same raise again.
  int WaitFor(int count, t_TvrDevModPair* pairs, DWORD timeout, DWORD* mask) {
    std::unique_lock lock(mutex_);
    timeouts_.push_back(timeout);
    if (failWith_ != 0) return failWith_;
    auto fired = [&] {
      DWORD bits = 0;
      for (int i = 0; i < count; ++i) bits |= pending_.count({pairs[i].nDevice, pairs[i].nModule}) ? 1u << i : 0u;
      return bits;
    };
    ++waiting_;
    changed_.notify_all();
    // The predicate is checked before blocking, so a pair that is already pending ends the wait
    // without sleeping; the time-out is taken as milliseconds.
    changed_.wait_for(lock, std::chrono::milliseconds(timeout), [&] { return fired() != 0; });
    --waiting_;
    const DWORD bits = fired();
    if (bits == 0) return ekerneltimeout;
    for (int i = 0; i < count; ++i) pending_.erase({pairs[i].nDevice, pairs[i].nModule});
    *mask = bits;
    return 0;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::pair<int, int>> pending_;
  std::vector<DWORD> timeouts_;
  int failWith_ = 0;
  int waiting_ = 0;
  int raised_ = 0;
};

// Counts this process's threads by listing /proc/self/task, which holds one entry per thread;
// tests compare counts taken before and after a wait to show its helper threads have ended.
int Threads() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                        std::filesystem::directory_iterator{}));
}

// Reads a BOOL field of the device table through std::atomic_ref, so the test's read is an atomic
// load while bridge threads may still be writing that field.
BOOL Load(BOOL& flag) { return std::atomic_ref<BOOL>(flag).load(); }

class InterruptBridging : public tvr::test::LifecycleTest {
 protected:
  // Both network units sit on loopback at the data ports of the two simulated units the fixture
  // owns.
  InterruptBridging() {
    registry.AddNetUnit(kDevice, "127.0.0.1", unit.DataPort());
    registry.AddNetUnit(kOtherDevice, "127.0.0.1", other.DataPort());
  }
  // Handles a test left bound are released here, while the simulated units still exist, because
  // member destructors run only after this body.
  ~InterruptBridging() override { ReleaseRemoteHandles(); }

  // Releases only entries marked both remote and allocated, using the device and module numbers
  // stored in each entry, so a test need not remember what it bound.
  static void ReleaseRemoteHandles() {
    for (int handle = 0; handle < REMOTE_DEVICE_HANDLE_COUNT; ++handle)
      if (remoteDevices[handle].remoteAccess && remoteDevices[handle].allocated == 1)
        b2drmReleaseRemoteAccessToDevice(remoteDevices[handle].currentDeviceNum, remoteDevices[handle].currentModuleNum,
                                         handle);
  }

  // ASSERT_EQ inside a void helper returns only from the helper; the test is marked failed but
  // goes on running.
  void Connect(int handle, WORD device, WORD module) {
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(device, module, handle), 0);
  }
  // Raises the module's interrupt once its wait has armed it: exactly one notification.
  static void RaiseWhenArmed(tvr::test::SimulatedUnit& at, unsigned module) {
    // Waiting until the unit reports the module armed makes the trigger land while the bridge's
    // wait is listening. A trigger before that point is counted without a notification, as the end
    // of the first test shows.
    ASSERT_TRUE(at.Server().WaitForArmed(module, 60s));
    ASSERT_EQ(at.Server().TriggerInterrupt(module), 1u);
  }

  tvr::test::SimulatedUnit unit;
  tvr::test::SimulatedUnit other;
  // Hands LocalBoards::Wait to the bridge as the kernel layer's multiple-interrupt wait, so
  // LocalBoards serves every local handle in these tests.
  tvr::bridge::ScopedLocalInterruptWait kernel{&LocalBoards::Wait};
};

// Two interrupts are counted: the one that ends the unlimited wait, and the one triggered
// afterwards with no wait armed. The first, 20 ms wait times out because nothing has been raised
// yet, and that wait writes the error line searched for below.
TEST_F(InterruptBridging, SingleWaitAndCountOfARemoteModuleWithTheirLogLines) {
  Connect(kRemoteHandle, kDevice, 2);
  StartAlwaysOnLog();
  EXPECT_EQ(b2drmWaitForModuleInterrupt(kRemoteHandle, 20), ekerneltimeout);
  std::thread raiser([&] { RaiseWhenArmed(unit, 2); });
  EXPECT_EQ(b2drmWaitForModuleInterrupt(kRemoteHandle, kNoLimit), 0);
  raiser.join();
  unit.Server().TriggerInterrupt(2);  // not armed: counted, not notified

  // Preset to a value the count cannot reach here, so a call that leaves it unwritten fails the
  // checks.
  DWORD count = 0xFFFF;
  EXPECT_EQ(b2drmGetModuleInterruptCount(kRemoteHandle, &count), 0);
  EXPECT_EQ(count, unit.Model().InterruptCount(2));
  EXPECT_EQ(count, 2u);

  const auto lines = LogLines();
  // The expected text is built from the status number and the library's own message for it, so the
  // check does not depend on that message's wording.
  const std::string timeout = "b2drm: b2drmWaitForModuleInterrupt error: errorNum=-1038 " + std::string(Print_Error_KIVO(-1038));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "<T>" + timeout), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "<T>b2drm: b2drmWaitForModuleInterrupt success: Interrupt received!"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "<T>b2drm: b2drmGetModuleInterruptCount success: 2 Interrupts received!"),
            lines.end());
}

// The network copies every datagram to the host: each notification arrives twice. A copy must not
// pass for a new interrupt, whether it waits on the port when the next wait arms or arrives during it,
// and the next real interrupt still ends its wait.
TEST_F(InterruptBridging, ADuplicatedNotificationIsNoSecondInterrupt) {
  // In each round one raised interrupt ends an unlimited wait. A 150 ms wait must then time out,
  // even though the duplicate of that notification arrives around it.
  tvr::sim::unit::FaultSettings faults;
  faults.toHost.duplicate = 1;
  unit.Server().SetFaults(faults);
  Connect(kRemoteHandle, kDevice, 2);
  for (int round = 1; round <= 3; ++round) {
    std::thread raiser([&] { RaiseWhenArmed(unit, 2); });
    EXPECT_EQ(b2drmWaitForModuleInterrupt(kRemoteHandle, kNoLimit), 0) << "round " << round;
    raiser.join();
    EXPECT_EQ(b2drmWaitForModuleInterrupt(kRemoteHandle, 150), ekerneltimeout) << "round " << round;
  }
  // More than three duplicates shows the fault really struck the notifications; a reported count
  // of 3 matches the three triggers.
  EXPECT_GT(unit.Server().Faults(tvr::sim::unit::Direction::kToHost).duplicated, 3u);
  DWORD count = 0;
  EXPECT_EQ(b2drmGetModuleInterruptCount(kRemoteHandle, &count), 0);
  EXPECT_EQ(count, 3u);
}

TEST_F(InterruptBridging, HandlesWithoutChannelsAnswerAStatusAndTouchNothing) {
  // A sentinel value: none of the refused calls below may write the count.
  DWORD count = 0x1234;
  EXPECT_EQ(b2drmGetModuleInterruptCount(kRemoteHandle, &count), eDeviceNotConnected);  // never connected
  EXPECT_EQ(count, 0x1234u);
  // A local binding has no network channel, so both interrupt calls refuse it with
  // eDeviceNotConnected, just as they refuse the handle that was never bound.
  ASSERT_EQ(b2drmInitNonRemoteAccessToDevice(kLocalDevice, 1, kLocalHandle), 0);
  for (int handle : {kRemoteHandle, kLocalHandle}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(b2drmWaitForModuleInterrupt(handle, 10), eDeviceNotConnected);
    EXPECT_EQ(b2drmGetModuleInterruptCount(handle, &count), eDeviceNotConnected);
  }
  EXPECT_EQ(count, 0x1234u);
  // Handles past either end of the table are refused as bad handles, not as unconnected ones.
  EXPECT_EQ(b2drmWaitForModuleInterrupt(REMOTE_DEVICE_HANDLE_COUNT, 10), eBadHandle);
  EXPECT_EQ(b2drmWaitForModuleInterrupt(-1, 10), eBadHandle);
  // A status the library can name.
  EXPECT_EQ(std::string(Print_Error_KIVO(eDeviceNotConnected)).find("No such error"), std::string::npos);
}

// Each refused list must return its status without writing the bitfield, and must leave an error
// line beginning with that status in the always-on log.
TEST_F(InterruptBridging, RefusedListsLeaveTheBitfieldAndSayWhy) {
  Connect(kRemoteHandle, kDevice, 2);
  ASSERT_EQ(b2drmInitNonRemoteAccessToDevice(kLocalDevice, 1, kLocalHandle), 0);
  StartAlwaysOnLog();

  std::vector<int> manyLocal;
  // Binds local handles from 0 upward, skipping kRemoteHandle, until 258 are held: one more than
  // the 257 local handles a list may carry. Handles 0 to 258 minus kRemoteHandle give exactly 258,
  // and kLocalHandle, already bound, is bound again among them.
  for (int handle = 0; handle < REMOTE_DEVICE_HANDLE_COUNT && manyLocal.size() < 258; ++handle) {
    if (handle == kRemoteHandle) continue;
    ASSERT_EQ(b2drmInitNonRemoteAccessToDevice(kLocalDevice, 1, handle), 0);
    manyLocal.push_back(handle);
  }
  struct Case {
    const char* name;
    std::vector<int> handles;
    int status;
  };
  // 289 copies of one handle are also duplicates, so getting eDeviceTooMany for that case shows
  // the count is checked before duplicates are.
  const std::vector<Case> cases = {
      {"more than 288 handles", std::vector<int>(289, kRemoteHandle), eDeviceTooMany},
      {"more than 257 local handles", manyLocal, eDeviceTooMany},
      {"listed twice", {kRemoteHandle, kLocalHandle, kRemoteHandle}, eBadHandle},
      {"out of range", {kRemoteHandle, REMOTE_DEVICE_HANDLE_COUNT}, eBadHandle},
      {"negative", {-1}, eBadHandle},
      {"not bound", {kRemoteHandle, 270}, eDeviceNotConnected},
      {"empty", {}, eBadHandle},  // nothing could end it: refused at once, whatever the time-out
  };
  b2drmReleaseRemoteAccessToDevice(kLocalDevice, 1, 270);  // a local entry let go
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned long bits = kUntouched;
    EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Vk(static_cast<int>(c.handles.size()), const_cast<int*>(c.handles.data()),
                                                   kNoLimit, &bits),
              c.status);
    EXPECT_EQ(bits, kUntouched);
    const auto lines = LogLines();
    const std::string expected = "<T>b2drm: b2drmWait_For_Multiple_Interrupts_Vk error: errorNum=" + std::to_string(c.status);
    // rfind with position 0 matches only at the start of a line, so this is a prefix match that
    // allows the status text to follow the number.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(expected, 0) == 0; }));
  }
  // A null handle array is refused for each count tried, -1, 0 and 1, and the bitfield stays
  // untouched.
  unsigned long bits = kUntouched;
  EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Vk(-1, nullptr, 10, &bits), eBadHandle);
  EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Vk(0, nullptr, kNoLimit, &bits), eBadHandle);
  EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Vk(1, nullptr, kNoLimit, &bits), eBadHandle);
  EXPECT_EQ(bits, kUntouched);
}

// The first wait holds kRemoteHandle until module 2's interrupt arrives; while it runs, a second
// list that names the same handle is refused with eDevNotReady.
TEST_F(InterruptBridging, AHandleInAnotherWaitIsRefusedUntilThatWaitEnds) {
  Connect(kRemoteHandle, kDevice, 2);
  Connect(kRemoteHandle + 1, kDevice, 3);
  int first[] = {kRemoteHandle};
  unsigned long firstBits = 0;
  std::thread waiter([&] { EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Vk(1, first, kNoLimit, &firstBits), 0); });
  // Once the unit reports module 2 armed, the first wait is under way, so the refusal below does
  // not depend on timing.
  ASSERT_TRUE(unit.Server().WaitForArmed(2, 60s));

  int second[] = {kRemoteHandle + 1, kRemoteHandle};
  unsigned long bits = kUntouched;
  EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Vk(2, second, 10, &bits), eDevNotReady);
  EXPECT_EQ(bits, kUntouched);

  unit.Server().TriggerInterrupt(2);
  waiter.join();
  // Bit 0 is set because the only handle in the first list is the one raised.
  EXPECT_EQ(firstBits, 1ul);
  // Both handles free again, the refused call claimed nothing.
  EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Vk(2, second, 10, &bits), 0);
}

// The other unit's handle is listed first, so raising module 2 of kDevice (kRemoteHandle at index
// 1) must give 0b10. The loop runs the same case with a finite time-out and then an unlimited one.
TEST_F(InterruptBridging, ARemoteInterruptEndsTheWaitAndNotifiesOnlyItsHandle) {
  Connect(kRemoteHandle, kDevice, 2);
  Connect(kRemoteHandle + 1, kOtherDevice, 3);
  int handles[] = {kRemoteHandle + 1, kRemoteHandle};
  for (unsigned int timeout : {5000u, kNoLimit}) {
    SCOPED_TRACE(timeout);
    std::thread raiser([&] {
      ASSERT_TRUE(unit.Server().WaitForArmed(2, 60s));
      std::this_thread::sleep_for(30ms);
      unit.Server().TriggerInterrupt(2);
    });
    unsigned long bits = kUntouched;
    EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Vk(2, handles, timeout, &bits), 0);
    raiser.join();
    EXPECT_EQ(bits, 0b10ul);
    // Both handles' flags are back to 0 after the wait, including the handle that was never
    // raised, so ending the wait stopped every notification thread the wait had started.
    for (int handle : handles) {
      EXPECT_EQ(Load(remoteDevices[handle].intThreadParams.subscribe), 0u);
      EXPECT_EQ(Load(remoteDevices[handle].intThreadParams.running), 0u);
    }
  }
}

// With no interrupt, the multiple wait still returns 0; the time-out shows only as an empty
// bitfield.
TEST_F(InterruptBridging, WithoutAnInterruptTheWaitEndsAtItsTimeOutAndItsThreadsWithIt) {
  Connect(kRemoteHandle, kDevice, 2);
  Connect(kRemoteHandle + 1, kDevice, 3);
  int handles[] = {kRemoteHandle, kRemoteHandle + 1};
  const int threads = Threads();
  unsigned long bits = kUntouched;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Vk(2, handles, 250, &bits), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);  // never early
  EXPECT_EQ(bits, 0ul);
  // An equal thread count shows that every thread the wait started has ended by the time the call
  // returns.
  EXPECT_EQ(Threads(), threads);
  for (int handle : handles) {
    EXPECT_EQ(Load(remoteDevices[handle].intThreadParams.subscribe), 0u);
    EXPECT_EQ(Load(remoteDevices[handle].intThreadParams.running), 0u);
  }
}

// Two local handles only: the raiser lets at least three kernel waits pass before raising module
// 3, so the call must keep issuing 100 ms kernel waits even though its own time-out is unlimited.
TEST_F(InterruptBridging, LocalOnlyStartsNoNotificationThreadAndWatchesForTheWholeTimeOut) {
  ASSERT_EQ(b2drmInitNonRemoteAccessToDevice(kLocalDevice, 1, kLocalHandle), 0);
  ASSERT_EQ(b2drmInitNonRemoteAccessToDevice(kLocalDevice, 3, kLocalHandle + 1), 0);
  int handles[] = {kLocalHandle, kLocalHandle + 1};
  const int threads = Threads();
  std::atomic<int> threadsDuringWait{0};
  std::thread raiser([&] {
    // The comma operator runs AwaitWaiter and then a 5 ms sleep on each pass, so Waits() grows by
    // one for each slice that runs out.
    LocalBoards& boards = LocalBoards::Get();
    // Let several slices run out first.
    while (boards.Waits() < 3) boards.AwaitWaiter(), std::this_thread::sleep_for(5ms);
    boards.AwaitWaiter();
    threadsDuringWait = Threads();
    boards.Raise(kLocalDevice, 3);
  });
  unsigned long bits = kUntouched;
  EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Vk(2, handles, kNoLimit, &bits), 0);
  raiser.join();
  // Module 3 is bound to the second handle, so its bit is 0b10.
  EXPECT_EQ(bits, 0b10ul);
  EXPECT_EQ(threadsDuringWait.load(), threads + 2);  // the caller's raiser and the one local waiter
  const auto timeouts = LocalBoards::Get().Timeouts();
  EXPECT_GE(timeouts.size(), 3u);
  EXPECT_TRUE(std::all_of(timeouts.begin(), timeouts.end(), [](DWORD t) { return t == 100; }));
  // The raised handle records exactly one delivery.
  EXPECT_EQ(tvr::bridge::InterruptsDelivered(kLocalHandle + 1), 1u);
}

// Fifty rounds, each raising before the call: the pending pair must end every wait at once with
// bit 0 set.
TEST_F(InterruptBridging, AnInterruptBeforeTheCallerBlocksIsNotLost) {
  ASSERT_EQ(b2drmInitNonRemoteAccessToDevice(kLocalDevice, 1, kLocalHandle), 0);
  int handles[] = {kLocalHandle};
  for (int round = 0; round < 50; ++round) {
    LocalBoards::Get().Raise(kLocalDevice, 1);  // pending: the first kernel wait answers at once
    unsigned long bits = 0;
    ASSERT_EQ(b2drmWait_For_Multiple_Interrupts_Vk(1, handles, kNoLimit, &bits), 0);
    EXPECT_EQ(bits, 1ul);
  }
}

// First a remote interrupt ends a wait over both kinds (0b10, since kRemoteHandle is at index 1),
// then a local one does; the second check requires only bit 0.
TEST_F(InterruptBridging, MixedLocalAndRemoteHandlesEachEndTheWait) {
  Connect(kRemoteHandle, kDevice, 2);
  ASSERT_EQ(b2drmInitNonRemoteAccessToDevice(kLocalDevice, 1, kLocalHandle), 0);
  int handles[] = {kLocalHandle, kRemoteHandle};
  {
    std::thread raiser([&] { RaiseWhenArmed(unit, 2); });
    unsigned long bits = kUntouched;
    EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Vk(2, handles, kNoLimit, &bits), 0);
    raiser.join();
    EXPECT_EQ(bits, 0b10ul);
  }
  {
    std::thread raiser([&] {
      // Waiting for a blocked kernel wait before raising makes the local raise fall inside the
      // mixed wait.
      LocalBoards::Get().AwaitWaiter();
      LocalBoards::Get().Raise(kLocalDevice, 1);
    });
    unsigned long bits = kUntouched;
    EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Vk(2, handles, kNoLimit, &bits), 0);
    raiser.join();
    EXPECT_EQ(bits & 1ul, 1ul);
  }
}

// A failing kernel wait is neither an error of the call nor an interrupt: the call returns 0 with
// no bits set after its 150 ms.
TEST_F(InterruptBridging, AFailingKernelWaitIsNoInterrupt) {
  ASSERT_EQ(b2drmInitNonRemoteAccessToDevice(kLocalDevice, 1, kLocalHandle), 0);
  LocalBoards::Get().FailWith(ekerneldevicenotopen);
  const int before = LocalBoards::Get().Waits();
  int handles[] = {kLocalHandle};
  unsigned long bits = kUntouched;
  EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Vk(1, handles, 150, &bits), 0);
  EXPECT_EQ(bits, 0ul);
  EXPECT_EQ(LocalBoards::Get().Waits(), before + 1);  // the local waiter gave up after the failure
}

// Four callers, each waiting over and over on two remote handles of its own, while interrupts are raised
// at random across all eight: each reaches the caller of its handle, and every count agrees.
TEST_F(InterruptBridging, FourWaitersAndTenThousandInterrupts) {
  // Handles 50 to 53 are modules 0 to 3 of unit, and 60 to 63 are the same modules of other.
  // Waiter w takes targets 2w and 2w+1; for example, waiter 1 takes handles 51 and 61.
  constexpr int kWaiters = 4;
  constexpr int kInterrupts = 10000;
  struct Target {
    tvr::test::SimulatedUnit* at;
    unsigned module;
    int handle;
  };
  std::vector<Target> targets;
  for (unsigned module = 0; module < 4; ++module) {
    targets.push_back({&unit, module, 50 + static_cast<int>(module)});
    targets.push_back({&other, module, 60 + static_cast<int>(module)});
  }
  for (const Target& t : targets) Connect(t.handle, t.at == &unit ? kDevice : kOtherDevice, static_cast<WORD>(t.module));

  std::atomic<bool> stop{false};
  // Counts, per waiter, each call that returned a nonzero status or set a bit outside its own two
  // handles; any count above zero fails the test.
  std::array<int, kWaiters> strayBits{};
  std::vector<std::thread> waiters;
  for (int w = 0; w < kWaiters; ++w) {
    waiters.emplace_back([&, w] {
      int handles[] = {targets[static_cast<std::size_t>(2 * w)].handle, targets[static_cast<std::size_t>(2 * w + 1)].handle};
      while (!stop.load()) {
        unsigned long bits = 0;
        if (b2drmWait_For_Multiple_Interrupts_Vk(2, handles, 200, &bits) != 0) ++strayBits[static_cast<std::size_t>(w)];
        if ((bits & ~0b11ul) != 0) ++strayBits[static_cast<std::size_t>(w)];
      }
    });
  }

  // A fixed seed gives the same sequence of raised targets on every run.
  std::mt19937 random(1553);
  std::vector<uint64_t> raised(targets.size());
  for (int n = 0; n < kInterrupts; ++n) {
    const std::size_t k = random() % targets.size();
    // Each raise first waits until its module is armed, so interrupts are raised one at a time and
    // none is counted without a notification.
    RaiseWhenArmed(*targets[k].at, targets[k].module);
    ++raised[k];
  }
  // The last notifications may still be on their way to their threads.
  auto allSeen = [&] {
    for (std::size_t k = 0; k < targets.size(); ++k)
      if (tvr::bridge::InterruptsDelivered(targets[k].handle) < raised[k]) return false;
    return true;
  };
  // Polls once a millisecond, up to 60000 times, until each handle's delivered count reaches the
  // number raised for it.
  for (int spin = 0; spin < 60000 && !allSeen(); ++spin) std::this_thread::sleep_for(1ms);
  stop = true;
  for (std::thread& t : waiters) t.join();

  for (std::size_t k = 0; k < targets.size(); ++k) {
    SCOPED_TRACE(targets[k].handle);
    EXPECT_EQ(tvr::bridge::InterruptsDelivered(targets[k].handle), raised[k]);
    EXPECT_EQ(targets[k].at->Model().InterruptCount(targets[k].module), raised[k]);
    DWORD count = 0;
    EXPECT_EQ(b2drmGetModuleInterruptCount(targets[k].handle, &count), 0);
    // The reported count is compared with only the low 16 bits of the number raised.
    EXPECT_EQ(count, raised[k] & 0xFFFF);
    EXPECT_EQ(Load(remoteDevices[targets[k].handle].intThreadParams.running), 0u);
  }
  for (int stray : strayBits) EXPECT_EQ(stray, 0);
}

}  // namespace

namespace {

constexpr WORD kUsbDevice = 5;
constexpr WORD kOtherUsbDevice = 6;
constexpr int kUsbHandle = 140;       // module 2 of kUsbDevice, type 5
constexpr int kOtherUsbHandle = 150;  // module 3 of kOtherUsbDevice, type 13
constexpr char kUsbSerial[] = "FTVR1234012345";
constexpr char kOtherUsbSerial[] = "FTVR1234054321";

// The same waits with units on a simulated USB bus beside the loopback ones.
class UsbInterruptBridging : public InterruptBridging {
 protected:
  // Registers two USB units by serial and plugs matching units into the simulated bus; PlugIn
  // returns each unit's index on the bus.
  UsbInterruptBridging() {
    registry.AddUsbUnit(kUsbDevice, "0403", "6010", kUsbSerial);
    registry.AddUsbUnit(kOtherUsbDevice, "0403", "6010", kOtherUsbSerial);
    usbUnit = PlugIn(kUsbSerial);
    otherUsbUnit = PlugIn(kOtherUsbSerial);
  }
  // The bus goes before the base fixture's releases would run.
  ~UsbInterruptBridging() override { ReleaseRemoteHandles(); }

  unsigned PlugIn(const char* serial) {
    tvr::sim::ft2232h::UsbUnitSpec spec;
    spec.serial = serial;
    return bus.AddUnit(spec);
  }
  // Polls once a millisecond, up to 60000 times, until some host has the module armed, then
  // requires the trigger to notify exactly one host.
  void RaiseOnBusWhenArmed(unsigned busUnit, unsigned module) {
    for (int spin = 0; spin < 60000 && bus.Model(busUnit).ArmedHosts(module) == 0; ++spin)
      std::this_thread::sleep_for(1ms);
    ASSERT_EQ(bus.TriggerInterrupt(busUnit, module), 1u);
  }

  tvr::sim::usb::SimulatedFt2232h bus;
  // Declared after bus, so it is destroyed before the bus it was given.
  tvr::usbdriver::ScopedBackend installed{bus};
  unsigned usbUnit = 0;
  unsigned otherUsbUnit = 0;
};

// As with the loopback unit, the 20 ms wait times out; the single trigger then makes the count 1,
// which matches the bus model's own count.
TEST_F(UsbInterruptBridging, SingleWaitOnAUsbModuleTimesOutThenSeesItsInterruptAndCounts) {
  Connect(kUsbHandle, kUsbDevice, 2);
  EXPECT_EQ(b2drmWaitForModuleInterrupt(kUsbHandle, 20), ekerneltimeout);
  std::thread raiser([&] { RaiseOnBusWhenArmed(usbUnit, 2); });
  EXPECT_EQ(b2drmWaitForModuleInterrupt(kUsbHandle, kNoLimit), 0);
  raiser.join();
  DWORD count = 0;
  EXPECT_EQ(b2drmGetModuleInterruptCount(kUsbHandle, &count), 0);
  EXPECT_EQ(count, bus.Model(usbUnit).InterruptCount(2));
  EXPECT_EQ(count, 1u);
}

// Local, loopback and two USB units in one list: each ends the wait and only its bit is set; with none,
// the time-out ends it and every thread is gone.
TEST_F(UsbInterruptBridging, MixedLocalUdpAndUsbHandlesEachEndTheWait) {
  // Each case's bit is the position of its handle in the list: local 0, loopback 1, first USB unit
  // 2, other USB unit 3.
  ASSERT_EQ(b2drmInitNonRemoteAccessToDevice(kLocalDevice, 1, kLocalHandle), 0);
  Connect(kRemoteHandle, kDevice, 2);
  Connect(kUsbHandle, kUsbDevice, 2);
  Connect(kOtherUsbHandle, kOtherUsbDevice, 3);
  int handles[] = {kLocalHandle, kRemoteHandle, kUsbHandle, kOtherUsbHandle};
  const int threads = Threads();
  struct Case {
    const char* name;
    std::function<void()> raise;
    unsigned long bits;
  };
  const std::vector<Case> cases = {
      {"local", [] { LocalBoards::Get().AwaitWaiter(), LocalBoards::Get().Raise(kLocalDevice, 1); }, 0b0001},
      {"udp", [&] { RaiseWhenArmed(unit, 2); }, 0b0010},
      {"usb", [&] { RaiseOnBusWhenArmed(usbUnit, 2); }, 0b0100},
      {"other usb unit", [&] { RaiseOnBusWhenArmed(otherUsbUnit, 3); }, 0b1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::thread raiser(c.raise);
    unsigned long bits = kUntouched;
    EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Vk(4, handles, kNoLimit, &bits), 0);
    raiser.join();
    EXPECT_EQ(bits, c.bits);
  }
  unsigned long bits = kUntouched;
  // With nothing raised, the 150 ms wait returns 0 and no bits, and the thread count shows that no
  // helper thread outlived it.
  EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Vk(4, handles, 150, &bits), 0);
  EXPECT_EQ(bits, 0ul);
  EXPECT_EQ(Threads(), threads);
  for (int handle : {kRemoteHandle, kUsbHandle, kOtherUsbHandle}) {
    EXPECT_EQ(Load(remoteDevices[handle].intThreadParams.subscribe), 0u);
    EXPECT_EQ(Load(remoteDevices[handle].intThreadParams.running), 0u);
  }
}

// A notification thread's wait answers to its caller's stop on either transport: a stop ends a wait
// without a time limit (were it not seen, this test would never end), and a thread already stopped
// arms nothing more.
TEST_F(UsbInterruptBridging, AStopEndsAnUnlimitedWaitOnEitherTransport) {
  Connect(kRemoteHandle, kDevice, 2);
  Connect(kRemoteHandle + 1, kDevice, 3);
  Connect(kUsbHandle, kUsbDevice, 2);
  Connect(kUsbHandle + 1, kUsbDevice, 3);
  struct Case {
    const char* name;
    int handle;
    std::function<unsigned(unsigned)> armed;  // hosts armed on a module
  };
  const std::vector<Case> cases = {
      {"udp", kRemoteHandle, [&](unsigned module) { return unit.Model().ArmedHosts(module); }},
      {"usb", kUsbHandle, [&](unsigned module) { return bus.Model(usbUnit).ArmedHosts(module); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh stop for each case. The waiter thread holds it in scope around its unlimited wait,
    // and this thread stops it only once module 2 is armed, so the stop ends a wait already in
    // progress and the call returns ekerneltimeout.
    tvr::protocol::InterruptWaitStop stop;
    std::atomic<int> status{1};
    std::thread waiter([&] {
      const tvr::protocol::StopScope scope(&stop);
      status = b2drmWaitForModuleInterrupt(c.handle, kNoLimit);
    });
    for (int spin = 0; spin < 60000 && c.armed(2) == 0; ++spin) std::this_thread::sleep_for(1ms);
    stop.Stop();
    waiter.join();
    EXPECT_EQ(status.load(), ekerneltimeout);

    // The same stop, already stopped, is now in scope on this thread: the wait on module 3 returns
    // ekerneltimeout and must never arm that module.
    const tvr::protocol::StopScope scope(&stop);
    EXPECT_EQ(b2drmWaitForModuleInterrupt(c.handle + 1, kNoLimit), ekerneltimeout);
    EXPECT_EQ(c.armed(3), 0u);
  }
}

// A unit that leaves the bus makes its channel's wait fail at once; the thread must not spin on it.
TEST_F(UsbInterruptBridging, ANotificationThreadWhoseUnitIsGoneSitsOutItsSlices) {
  Connect(kUsbHandle, kUsbDevice, 2);
  Connect(kRemoteHandle, kDevice, 2);
  // The unit leaves the bus before the wait, so every wait on kUsbHandle's channel fails at once.
  bus.Unplug(usbUnit);
  int handles[] = {kUsbHandle, kRemoteHandle};
  const uint64_t before = tvr::bridge::NotificationWaits(kUsbHandle);
  unsigned long bits = kUntouched;
  // With a 500 ms limit, the bound below allows 500 / kInterruptSlice waits plus three.
  constexpr unsigned int kTimeout = 500;
  EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Vk(2, handles, kTimeout, &bits), 0);
  // The unit that is gone sets no bit, and the call still returns 0 at its time-out.
  EXPECT_EQ(bits, 0ul);
  const uint64_t waits = tvr::bridge::NotificationWaits(kUsbHandle) - before;
  // One wait per slice, one quick retry, and the wait the stop ends; a spinning thread makes thousands.
  EXPECT_GE(waits, 1u);
  EXPECT_LE(waits, kTimeout / tvr::bridge::kInterruptSlice + 3);
  EXPECT_EQ(Load(remoteDevices[kUsbHandle].intThreadParams.running), 0u);
}

}  // namespace

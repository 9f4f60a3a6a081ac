// Eight threads on the bridge at once, each on handles of its own: one-call reads of a unit and of a board
// listed as local, and binds to the unit and to the board. Every one of them asks the registry, and the
// unit is shared by all.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Link2Ram.h"
#include "support/lifecycle_fixture.h"
#include "support/sim_fixture.h"

namespace {

constexpr int kThreads = 8;
constexpr int kCalls = 100000;  // in total: of every eight, one unit read, one unit bind, three of each local kind
constexpr int kUnit = 2;
constexpr int kLocal = 7;
constexpr int kFirstHandle = 100;

// Each thread reads a word of its own, at its own place, which no other thread's answer could match.
WORD ModuleOf(int thread) { return static_cast<WORD>(thread % 8); }
WORD OffsetOf(int thread) { return static_cast<WORD>(0x40 + 2 * thread); }
WORD WordOf(int thread) { return static_cast<WORD>(0xA500 + thread); }

class ConcurrentBridge : public tvr::test::LifecycleTest {
 protected:
  ConcurrentBridge() {
    registry.AddNetUnit(kUnit, "127.0.0.1", unit.DataPort());
    registry.AddDevice(kLocal, "IsRemote=0\n");
    for (int t = 0; t < kThreads; ++t) unit.Model().PokeWord(ModuleOf(t), OffsetOf(t), WordOf(t));
  }

  // What one thread's share of the calls got. A unit that answers later than the read window is
  // reported as such (a time-out, or a unit not found at connect), which a shared, loaded machine may
  // cause; any other failure, and any value other than the thread's own, is wrong.
  struct Tally {
    int unitAnswers = 0;  // unit reads with the right value
    int lateUnit = 0;     // unit calls that timed out
    std::vector<std::string> wrong;
  };

  static bool Late(int status) {
    return status == eReadPacketTimeout || status == eNetKivoDeviceNotFound || status == eNetKivoIntChanConnect;
  }

  static Tally Run(int thread) {
    Tally tally;
    const int handle = kFirstHandle + thread;
    const WORD module = ModuleOf(thread);
    const auto fail = [&](int call, const std::string& what) {
      if (tally.wrong.size() < 5) {
        tally.wrong.push_back("thread " + std::to_string(thread) + " call " + std::to_string(call) + ": " + what);
      }
    };
    // A unit call's outcome: the thread's own word with status 0, or a time-out without a word.
    const auto unitOutcome = [&](int call, const char* what, int status, bool gotWord, WORD value) {
      if (status == 0 && gotWord && value == WordOf(thread)) {
        ++tally.unitAnswers;
      } else if (Late(status) && !gotWord) {
        ++tally.lateUnit;
      } else {
        fail(call, std::string(what) + " status " + std::to_string(status) + " value " + std::to_string(value));
      }
    };
    for (int call = thread; call < kCalls; call += kThreads) {
      switch (call / kThreads % 8) {
        case 0: {  // one-call read of the unit
          WORD value = 0x5555;
          const int status = b2drmOpenReadWORDClose(kUnit, module, OffsetOf(thread), "", &value, handle);
          unitOutcome(call, "unit read", status, value != 0x5555, value);
          break;
        }
        case 1:
        case 3:
        case 5: {  // one-call read of a local board: refused by the registry, the word untouched
          WORD value = 0x5555;
          const int status = b2drmOpenReadWORDClose(kLocal, 4, 0, "", &value, handle);
          if (status != eDeviceNotListedAsKivo || value != 0x5555) fail(call, "local read " + std::to_string(status));
          break;
        }
        case 2: {  // bind to the unit, read through the handle, release
          const int status = b2drmInitRemoteAccessToDevice(kUnit, module, handle);
          const t_RemoteDeviceInfo& entry = remoteDevices[handle];
          if (status != 0 || entry.pHostToDeviceRawMemory == nullptr) {
            unitOutcome(call, "unit bind", status == 0 ? -1 : status, false, 0);
            b2drmReleaseRemoteAccessToDevice(kUnit, module, handle);
            break;
          }
          const WORD value = b2drmReadWordFromDpr(entry.baseAddress + OffsetOf(thread), "", handle);
          const int readStatus = entry.pHostToDeviceRawMemory->GetLastError();
          unitOutcome(call, "bound read", readStatus, readStatus == 0, value);
          b2drmReleaseRemoteAccessToDevice(kUnit, module, handle);
          break;
        }
        default: {  // bind to the local board, release
          const int status = b2drmInitNonRemoteAccessToDevice(kLocal, module, handle);
          if (status != 0 || remoteDevices[handle].remoteAccess) fail(call, "local bind " + std::to_string(status));
          b2drmReleaseRemoteAccessToDevice(kLocal, module, handle);
          break;
        }
      }
    }
    return tally;
  }

  tvr::test::SimulatedUnit unit;
};

TEST_F(ConcurrentBridge, ThreadsOnHandlesOfTheirOwnGetTheirOwnAnswers) {
  std::vector<Tally> tallies(kThreads);
  std::atomic<int> ready{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // All start together, so that the calls overlap from the first.
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        tallies[t] = Run(t);
      });
    }
  }
  int late = 0;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(tallies[t].wrong.empty()) << testing::PrintToString(tallies[t].wrong);
    EXPECT_GT(tallies[t].unitAnswers, 0) << "thread " << t << " never heard its unit";
    late += tallies[t].lateUnit;
    tvr::test::ExpectDefaultEntry(kFirstHandle + t);
  }
  RecordProperty("lateUnitCalls", late);
  std::printf("unit calls that timed out: %d of %d\n", late, kCalls / 4);
}

}  // namespace

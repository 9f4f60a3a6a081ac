// Eight threads on the bridge at once, each on handles of its own: one-call reads of a unit and of a board
// listed as local, and binds to the unit and to the board. Every one of them asks the registry, and the
// unit is shared by all.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Link2Ram.h"
#include "bridge/lifecycle_fixture.h"
#include "support/sim_fixture.h"

namespace {

constexpr int kThreads = 8;
constexpr int kCalls = 100000;  // in total, a quarter of each kind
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

  // The wrong answers of one thread's share of the calls, described.
  static std::vector<std::string> Run(int thread) {
    std::vector<std::string> wrong;
    const int handle = kFirstHandle + thread;
    const WORD module = ModuleOf(thread);
    const auto fail = [&](int call, const std::string& what) {
      if (wrong.size() < 5) wrong.push_back("thread " + std::to_string(thread) + " call " + std::to_string(call) + ": " + what);
    };
    for (int call = thread; call < kCalls; call += kThreads) {
      switch (call / kThreads % 4) {
        case 0: {  // one-call read of the unit
          WORD value = 0;
          const int status = b2drmOpenReadWORDClose(kUnit, module, OffsetOf(thread), "", &value, handle);
          if (status != 0 || value != WordOf(thread)) fail(call, "unit read " + std::to_string(status) + " " + std::to_string(value));
          break;
        }
        case 1: {  // one-call read of a local board: refused by the registry, the word untouched
          WORD value = 0x5555;
          const int status = b2drmOpenReadWORDClose(kLocal, 4, 0, "", &value, handle);
          if (status != eDeviceNotListedAsKivo || value != 0x5555) fail(call, "local read " + std::to_string(status));
          break;
        }
        case 2: {  // bind to the unit, read through the handle, release
          const int status = b2drmInitRemoteAccessToDevice(kUnit, module, handle);
          const t_RemoteDeviceInfo& entry = remoteDevices[handle];
          if (status != 0 || entry.pHostToDeviceRawMemory == nullptr) {
            fail(call, "unit bind " + std::to_string(status));
            break;
          }
          const WORD value = b2drmReadWordFromDpr(entry.baseAddress + OffsetOf(thread), "", handle);
          const int readStatus = entry.pHostToDeviceRawMemory->GetLastError();
          if (readStatus != 0 || value != WordOf(thread)) fail(call, "bound read " + std::to_string(readStatus));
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
    return wrong;
  }

  tvr::test::SimulatedUnit unit;
};

TEST_F(ConcurrentBridge, ThreadsOnHandlesOfTheirOwnGetTheirOwnAnswers) {
  std::vector<std::vector<std::string>> wrong(kThreads);
  std::atomic<int> ready{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // All start together, so that the calls overlap from the first.
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        wrong[t] = Run(t);
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(wrong[t].empty()) << testing::PrintToString(wrong[t]);
    tvr::test::ExpectDefaultEntry(kFirstHandle + t);
  }
}

}  // namespace

// One logged handle shared by several threads, against the simulated unit on loopback: the write throttle
// counts the writes in the order they reach the unit, and the channel's error log keeps whole lines.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/lifecycle_fixture.h"
#include "support/sim_fixture.h"

namespace {

constexpr WORD kSharedDevice = 3;
constexpr WORD kSharedModule = 2;
constexpr int kSharedHandle = 41;

class SharedHandle : public tvr::test::LifecycleTest {
 protected:
  tvr::test::SimulatedUnit unit;
};

TEST_F(SharedHandle, FourWritingThreadsGetOneInsertedReadPerElevenWritesAndWholeLogLines) {
  registry.AddNetUnit(kSharedDevice, "127.0.0.1", unit.DataPort(), 1 << kSharedModule);  // logs module 2's channels
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(kSharedDevice, kSharedModule, kSharedHandle), 0);
  const tvr::sim::unit::RequestCounters before = unit.Model().Counters();

  constexpr int kThreads = 4;
  constexpr int kWritesEach = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kWritesEach; ++i) {
        b2drmWriteWordToDpr(static_cast<DWORD_PTR>(0x100 + 2 * t), static_cast<WORD>(i + 1), "w", kSharedHandle);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Writes are not answered: a read behind them shows the unit has taken them all.
  EXPECT_EQ(b2drmReadWordFromDpr(0x100, "r", kSharedHandle), kWritesEach);
  const tvr::sim::unit::RequestCounters after = unit.Model().Counters();
  b2drmReleaseRemoteAccessToDevice(kSharedDevice, kSharedModule, kSharedHandle);

  // The connect's own reads restarted the count: writes 11, 22, 33, ... of the run are preceded by a
  // read, however the threads interleave. A loaded machine may make a read wait past its window and try
  // again; such lines are whole too, and a request sent again reaches the unit once more.
  constexpr std::uint64_t kWrites = kThreads * kWritesEach;
  constexpr std::uint64_t kInsertedReads = kWrites / 11;
  const std::regex throttle(
      R"(ConsecutiveWriteCounter = 11, hence Prep2Write is inserting a extra read \(module 2, offset: 0x0000\))");
  const std::regex retry(R"(CLink2Ram::Read(Byte|Word)FromDpr: Retry (WRITE )?attempt #([2-9]|10) )");
  const std::regex resend(R"(CLink2Ram::ReadByteFromDpr: Retry WRITE attempt #[2-5] )");
  std::istringstream log(tvr::test::ReadFile(dir / "DebugDev3Mod2_HostToRemoteDataChannel.log"));
  std::uint64_t insertedLines = 0;
  std::uint64_t resends = 0;
  for (std::string line; std::getline(log, line);) {
    if (line == "Beginning Link2Ram Error Log..." || line.empty()) continue;
    insertedLines += std::regex_match(line, throttle) ? 1 : 0;
    resends += std::regex_match(line, resend) ? 1 : 0;
    EXPECT_TRUE(std::regex_match(line, throttle) || std::regex_match(line, retry)) << line;
  }
  EXPECT_EQ(insertedLines, kInsertedReads);
  EXPECT_EQ(after.wordWrites - before.wordWrites, kWrites);
  EXPECT_EQ(after.byteReads - before.byteReads, kInsertedReads + resends);
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(unit.Model().PeekWord(kSharedModule, 0x100 + 2 * t), kWritesEach);
}

}  // namespace

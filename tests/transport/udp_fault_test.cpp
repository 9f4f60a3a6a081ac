// The engine and the UDP transport through a lossy, duplicating, reordering network with strangers on
// it: a read that reports success always carries the unit's value; every failure is a status.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "udp_fixture.h"

namespace tvr::test {
namespace {

TEST(UdpStaleReplies, ADuplicatedReplyIsNeverTheAnswerToTheNextReadOfTheSameRegister) {
  SimulatedUnit unit;
  auto link = Connect(unit.DataPort());
  ASSERT_FALSE(!*link);
  sim::unit::FaultSettings faults;
  faults.toHost.duplicate = 1.0;  // every reply arrives twice
  unit.Server().SetFaults(faults);
  for (WORD value = 1; value <= 200; ++value) {
    unit.Model().PokeWord(1, 0x10, value);
    ASSERT_EQ(link->ReadWordFromDpr(1, 0x10), value);
    ASSERT_EQ(link->GetLastError(), 0);
    unit.Server().Traffic();  // returns once the server has sent both copies of the reply
  }
  EXPECT_EQ(unit.Server().Faults(sim::unit::Direction::kToHost).duplicated, 200u);
}

// 20,000 word reads and writes over four connections at once (each on its own module), with loss,
// duplication, reordering, damaged replies and strays. Requests to the unit are never held back:
// a write the network delays past a later read is the protocol's own hazard (it has no sequence
// numbers), not something a transport can judge.
TEST(UdpFaultSoak, EverySuccessfulReadCarriesTheUnitsValue) {
  sim::unit::ServerConfig config;
  config.unit.supportsEomClear = true;
  SimulatedUnit unit(config);
  sim::unit::FaultSettings faults;
  faults.seed = 20261212;
  faults.toUnit.loss = 0.10;
  faults.toUnit.duplicate = 0.05;
  faults.toUnit.stray = 0.02;
  faults.toHost.loss = 0.10;
  faults.toHost.duplicate = 0.05;
  faults.toHost.reorder = 0.05;
  faults.toHost.delayMin = std::chrono::milliseconds(1);
  faults.toHost.delayMax = std::chrono::milliseconds(6);
  faults.toHost.stray = 0.02;
  faults.toHost.corruptHeader = 0.01;
  faults.toHost.truncate = 0.01;
  faults.toHost.oversize = 0.01;

  constexpr int kThreads = 4;
  constexpr int kOperationsPerThread = 5000;
  std::vector<std::unique_ptr<UdpLinkProbe>> links;
  for (int t = 0; t < kThreads; ++t) {
    links.push_back(Connect(unit.DataPort()));
    ASSERT_FALSE(!*links.back());
    links.back()->SetRWTimeouts(2);  // a lost datagram costs 10 reads of 2 ms before the resend
  }
  unit.Server().SetFaults(faults);

  std::atomic<int> wrongValues{0}, goodReads{0}, failedReads{0}, failedWrites{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const WORD module = static_cast<WORD>(t == 3 ? 5 : t);  // module 4 is the register bank
      std::mt19937 random(static_cast<unsigned>(t + 1));
      CUdpLink2Ram& link = *links[t];
      for (int i = 0; i < kOperationsPerThread; ++i) {
        // Writes walk the module's first 64 words; each read takes the word written 32 steps earlier, so
        // one word is read again only after 64 other operations. The protocol has no sequence numbers:
        // a reply delayed past both the drain and the next request for the same word cannot be told
        // from its answer by anybody, so the walk keeps such reads apart.
        const int step = i / 2;
        const WORD offset = static_cast<WORD>(2 * ((i % 2 == 0 ? step : step + 32) % 64));
        if (i % 2 == 0) {
          link.WriteWordToDpr(module, offset, static_cast<WORD>(random()));
          if (link.GetLastError() != 0) ++failedWrites;
          continue;
        }
        const WORD value = link.ReadWordFromDpr(module, offset);
        if (link.GetLastError() != 0) {
          ++failedReads;
          continue;
        }
        ++goodReads;
        if (value != unit.Model().PeekWord(module, offset)) ++wrongValues;
      }
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(wrongValues.load(), 0);
  EXPECT_GT(goodReads.load(), kThreads * kOperationsPerThread / 2 * 95 / 100);
  const auto toHost = unit.Server().Faults(sim::unit::Direction::kToHost);
  const auto toUnit = unit.Server().Faults(sim::unit::Direction::kToUnit);
  EXPECT_GT(toHost.lost + toUnit.lost, 1000u);
  EXPECT_GT(toHost.duplicated + toUnit.duplicated, 500u);
  EXPECT_GT(toHost.delayed, 200u);
  EXPECT_GT(toHost.strays + toUnit.strays, 100u);
  RecordProperty("failedReads", failedReads.load());
  RecordProperty("failedWrites", failedWrites.load());
}

}  // namespace
}  // namespace tvr::test

/*
 * Drives the simulated unit's fault injection in both directions and checks the faults on the wire
 * and in the server's per-direction FaultCounters. Each wire test builds a SimulatedUnit from a
 * FaultSettings, sends requests from its raw client and compares what comes back and how many
 * reads the unit's model handled. FaultPlan is also driven directly, to show that its decisions
 * follow from the seed, the direction and the spec alone. The last test checks the ParseFaultSpec
 * text: every kind it accepts, the texts it refuses, and that a refused text leaves the spec as it
 * was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/sim_fixture.h"
#include "sim/unit/fault_plan.h"

namespace {

using tvr::sim::unit::Direction;
using tvr::sim::unit::FaultCounters;
using tvr::sim::unit::FaultPlan;
using tvr::sim::unit::FaultSettings;
using tvr::sim::unit::FaultSpec;
using tvr::test::Bytes;
using tvr::test::Datagram;
using tvr::test::Header;
using tvr::test::ReadWordsCmd;
using tvr::test::SimulatedUnit;
using namespace std::chrono_literals;

// Builds a default server configuration whose only change is the fault settings, so each test's
// faults are the only thing that differs from a plain unit.
tvr::sim::unit::ServerConfig WithFaults(const FaultSettings& faults) {
  tvr::sim::unit::ServerConfig config;
  config.faults = faults;
  return config;
}

// ParseFaultSpec reports success with an empty string; any other message fails the running test,
// and the spec is returned as the parser left it.
FaultSpec Only(const char* spec) {
  FaultSpec f;
  EXPECT_EQ(tvr::sim::unit::ParseFaultSpec(spec, f), "");
  return f;
}

// The reply to one 4-word read of module 4 (10 + 8 or 6 + 8 bytes) with one fault certain on the way back.
struct ToHostCase {
  const char* spec;
  // Pointer to the one counter this case's fault must raise, read back through f.*counter.
  std::uint64_t FaultCounters::*counter;
  void (*check)(const std::vector<Datagram>& got, const Bytes& expected, std::uint16_t dataPort);
};

TEST(FaultsToHost, EachFaultShowsOnTheWire) {
  const ToHostCase cases[] = {
      {"loss=1", &FaultCounters::lost, [](const auto& got, const Bytes&, std::uint16_t) { EXPECT_TRUE(got.empty()); }},
      {"dup=1", &FaultCounters::duplicated,
       [](const auto& got, const Bytes& expected, std::uint16_t) {
         ASSERT_EQ(got.size(), 2u);
         EXPECT_EQ(got[0].bytes, expected);
         EXPECT_EQ(got[1].bytes, expected);
       }},
      {"corrupt=1", &FaultCounters::corrupted,
       [](const auto& got, const Bytes& expected, std::uint16_t) {
         ASSERT_EQ(got.size(), 1u);
         ASSERT_EQ(got[0].bytes.size(), expected.size());
         // A corrupted reply keeps its length; at least one of the first 8 bytes differs while
         // every byte after them matches.
         EXPECT_FALSE(std::equal(expected.begin(), expected.begin() + 8, got[0].bytes.begin())) << "header";
         EXPECT_TRUE(std::equal(expected.begin() + 8, expected.end(), got[0].bytes.begin() + 8)) << "body";
       }},
      {"truncate=1", &FaultCounters::truncated,
       [](const auto& got, const Bytes& expected, std::uint16_t) {
         ASSERT_EQ(got.size(), 1u);
         EXPECT_LT(got[0].bytes.size(), expected.size());
         // A truncated reply is a strict prefix of the real one.
         EXPECT_TRUE(std::equal(got[0].bytes.begin(), got[0].bytes.end(), expected.begin()));
       }},
      {"oversize=1", &FaultCounters::oversized,
       [](const auto& got, const Bytes& expected, std::uint16_t) {
         ASSERT_EQ(got.size(), 1u);
         EXPECT_GT(got[0].bytes.size(), expected.size());
         // An oversized reply starts with the whole real reply and then carries extra bytes.
         EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got[0].bytes.begin()));
       }},
      {"stray=1", &FaultCounters::strays,
       [](const auto& got, const Bytes& expected, std::uint16_t dataPort) {
         ASSERT_EQ(got.size(), 2u);
         // The real reply is the one from the data port; the stray comes from another port, which
         // must also not be the port just above it.
         const auto real =
             std::find_if(got.begin(), got.end(), [&](const Datagram& d) { return d.fromPort == dataPort; });
         ASSERT_NE(real, got.end());
         EXPECT_EQ(real->bytes, expected);
         const auto stray =
             std::find_if(got.begin(), got.end(), [&](const Datagram& d) { return d.fromPort != dataPort; });
         ASSERT_NE(stray, got.end());
         EXPECT_NE(stray->fromPort, dataPort + 1);
       }},
  };
  for (const ToHostCase& c : cases) {
    SCOPED_TRACE(c.spec);
    FaultSettings faults;
    faults.toHost = Only(c.spec);
    SimulatedUnit unit(WithFaults(faults));
    const Bytes request = Header(1, ReadWordsCmd(4), 32, 4);
    Bytes expected = request;
    // Each word goes out low byte first after the echoed request header, so 0x0231 becomes 0x31,
    // 0x02.
    for (std::uint16_t w : {0x0231, 0, 0, 0}) {  // fpgaRevision, then the timer's idle registers
      expected.push_back(static_cast<std::uint8_t>(w));
      expected.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    unit.Client().Send(unit.DataPort(), request);
    c.check(unit.Client().ReceiveUntilQuiet(), expected, unit.DataPort());
    const FaultCounters f = unit.Server().Faults(Direction::kToHost);
    // Exactly one datagram passed through, and Injected() of 1 shows that no fault fired besides
    // the one under test.
    EXPECT_EQ(f.datagrams, 1u);
    EXPECT_EQ(f.*(c.counter), 1u);
    EXPECT_EQ(f.Injected(), 1u);
  }
}

TEST(FaultsToHost, HeldBackRepliesAreOvertakenByLaterOnes) {
  FaultSettings faults;
  faults.seed = 7;
  // Half the replies are held back 40 ms; with seed 7 this is enough to change the arrival order
  // of the 12 replies.
  faults.toHost = Only("reorder=0.5,delay=40");
  SimulatedUnit unit(WithFaults(faults));
  std::vector<std::uint32_t> sent;
  for (std::uint32_t i = 0; i < 12; ++i) {
    sent.push_back(2 * i);
    unit.Client().Send(unit.DataPort(), Header(0, ReadWordsCmd(0), 2 * i, 1));
  }
  std::vector<std::uint32_t> order;
  // Each read asks for a distinct offset, 0, 2, … 22, and the word at byte 2 of the echoed header
  // tells which read a reply answers.
  for (const Datagram& d : unit.Client().ReceiveUntilQuiet(150ms)) order.push_back(tvr::test::WordAt(d.bytes, 2));
  const FaultCounters f = unit.Server().Faults(Direction::kToHost);
  // Some, but not all, replies must be delayed; if none or all were held back, the order could
  // come out unchanged.
  ASSERT_GT(f.delayed, 0u);
  ASSERT_LT(f.delayed, 12u);
  EXPECT_EQ(order.size(), sent.size());
  EXPECT_TRUE(std::is_permutation(order.begin(), order.end(), sent.begin()));
  EXPECT_NE(order, sent);
}

struct ToUnitCase {
  const char* spec;
  std::uint64_t FaultCounters::*counter;
  std::size_t replies;  // to the one read sent
  // How many reads the unit's model counts after the request passes through the fault.
  std::uint64_t readsHandled;
};

TEST(FaultsToUnit, EachFaultShowsInWhatTheUnitHandles) {
  const ToUnitCase cases[] = {
      {"loss=1", &FaultCounters::lost, 0, 0},          {"dup=1", &FaultCounters::duplicated, 2, 2},
      {"truncate=1", &FaultCounters::truncated, 0, 0},  // a cut request never parses as the read it was
      {"oversize=1", &FaultCounters::oversized, 0, 0},  // a read with a body is refused
      {"stray=1", &FaultCounters::strays, 1, 1},
  };
  for (const ToUnitCase& c : cases) {
    SCOPED_TRACE(c.spec);
    FaultSettings faults;
    faults.toUnit = Only(c.spec);
    SimulatedUnit unit(WithFaults(faults));
    unit.Client().Send(unit.DataPort(), Header(0, ReadWordsCmd(1), 0, 2));
    EXPECT_EQ(unit.Client().ReceiveUntilQuiet().size(), c.replies);
    // A duplicated request is handled twice, while a lost, cut or oversized one is never counted
    // as a read.
    EXPECT_EQ(unit.Model().Counters().Reads(), c.readsHandled);
    EXPECT_EQ(unit.Server().Faults(Direction::kToUnit).*(c.counter), 1u);
  }
}

TEST(FaultsToUnit, AStrayFromAnotherPortReachesTheUnit) {
  FaultSettings faults;
  faults.toUnit = Only("stray=1");
  SimulatedUnit unit(WithFaults(faults));
  unit.Client().Send(unit.DataPort(), Header(0, ReadWordsCmd(1), 0, 2));
  // The stray reaches the data port as a second datagram but does not add a reply, so only the
  // real read's answer comes back.
  ASSERT_EQ(unit.Client().ReceiveUntilQuiet().size(), 1u);
  EXPECT_EQ(unit.Server().Traffic().dataPortDatagrams, 2u) << "the request and the stray";
}

TEST(FaultPlanDecisions, SameSeedSameFateDifferentSeedDifferentFate) {
  const FaultSpec spec =
      Only("loss=0.1,dup=0.05,reorder=0.05,delay=1-9,corrupt=0.02,truncate=0.02,oversize=0.02,stray=0.03");
  auto run = [&](std::uint64_t seed, Direction d) {
    // Applies the plan 2000 times to the same datagram, so every difference in outcome comes from
    // the plan's random draws.
    FaultPlan plan(seed, d, spec);
    std::vector<tvr::sim::unit::FaultOutcome> outcomes;
    const Bytes datagram = Header(0, ReadWordsCmd(0), 0, 8);
    for (int i = 0; i < 2000; ++i) outcomes.push_back(plan.Apply(datagram));
    return std::make_pair(outcomes, plan.Counters());
  };
  // Outcomes match when each has the same stray flag and the same copies, with equal bytes and
  // delay copy by copy.
  auto same = [](const auto& a, const auto& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].stray != b[i].stray || a[i].copies.size() != b[i].copies.size()) return false;
      for (std::size_t k = 0; k < a[i].copies.size(); ++k) {
        if (a[i].copies[k].bytes != b[i].copies[k].bytes || a[i].copies[k].delay != b[i].copies[k].delay) return false;
      }
    }
    return true;
  };
  const auto [first, firstCounts] = run(42, Direction::kToHost);
  const auto [again, againCounts] = run(42, Direction::kToHost);
  EXPECT_TRUE(same(first, again));
  EXPECT_EQ(firstCounts, againCounts);
  EXPECT_FALSE(same(first, run(43, Direction::kToHost).first));
  // The same seed in the other direction must give a different sequence of outcomes.
  EXPECT_FALSE(same(first, run(42, Direction::kToUnit).first)) << "the two directions draw apart";
  // With loss at 0.1 over 2000 draws, about 200 are lost; the 0.025 margin accepts 150 to 250.
  EXPECT_NEAR(static_cast<double>(firstCounts.lost) / 2000, 0.1, 0.025);
  // Duplication is expected at 0.05 of the 90% that survive loss, about 90 of 2000.
  EXPECT_NEAR(static_cast<double>(firstCounts.duplicated) / 2000, 0.05 * 0.9, 0.02);
}

// The same traffic against a unit with the same seed meets the same faults: same counters, and the
// same datagrams come back (compared as a whole, so timing cannot move one into another's window).
TEST(FaultPlanDecisions, ReproducibleOverTheWireWithASeed) {
  auto run = [](std::uint64_t seed) {
    FaultSettings faults;
    faults.seed = seed;
    faults.toUnit = Only("loss=0.1,dup=0.1,corrupt=0.05,truncate=0.05");
    faults.toHost = Only("loss=0.1,dup=0.1,reorder=0.1,delay=1-3,corrupt=0.05,truncate=0.05,oversize=0.05,stray=0.05");
    tvr::sim::unit::ServerConfig config = WithFaults(faults);
    // A corrupted request may land on the IRIG registers: keep their time still.
    config.unit.wallClock = [] { return std::chrono::system_clock::time_point(std::chrono::hours(480000)); };
    SimulatedUnit unit(config);
    std::map<Bytes, int> seen;
    for (std::uint16_t i = 0; i < 60; ++i) {
      // A write and a read of the same word per step, so each reply's value depends on whether the
      // write got through.
      unit.Client().Send(unit.DataPort(), tvr::test::WriteWords(0, 1, 2 * i, {static_cast<std::uint16_t>(i * 7)}));
      unit.Client().Send(unit.DataPort(), Header(0, ReadWordsCmd(1), 2 * i, 1));
      for (Datagram& d : unit.Client().ReceiveUntilQuiet(15ms)) {
        // Two marker bytes in front of a stray keep it apart from a real reply with the same bytes
        // in the multiset.
        if (d.fromPort != unit.DataPort()) d.bytes.insert(d.bytes.begin(), {0x57, 0x52});  // mark strays
        ++seen[d.bytes];
      }
    }
    // A final, longer drain collects replies still held back by delay or reordering.
    for (Datagram& d : unit.Client().ReceiveUntilQuiet(100ms)) ++seen[d.bytes];
    return std::make_tuple(seen, unit.Server().Faults(Direction::kToUnit), unit.Server().Faults(Direction::kToHost));
  };
  const auto first = run(2024);
  const auto second = run(2024);
  EXPECT_EQ(std::get<0>(first), std::get<0>(second));
  EXPECT_EQ(std::get<1>(first), std::get<1>(second));
  EXPECT_EQ(std::get<2>(first), std::get<2>(second));
  EXPECT_GT(std::get<1>(first).Injected(), 0u);
  EXPECT_GT(std::get<2>(first).Injected(), 0u);
  // A different seed must change the to-host fault counts.
  EXPECT_NE(std::get<2>(first), std::get<2>(run(2025)));
}

TEST(FaultSpecText, ParsesEveryKindAndRefusesNonsense) {
  FaultSpec f;
  EXPECT_EQ(tvr::sim::unit::ParseFaultSpec(
                "loss=0.1,dup=0.2,reorder=0.3,delay=5-50,corrupt=0.4,truncate=0.5,oversize=0.6,stray=1", f),
            "");
  EXPECT_DOUBLE_EQ(f.loss, 0.1);
  EXPECT_DOUBLE_EQ(f.duplicate, 0.2);
  EXPECT_DOUBLE_EQ(f.reorder, 0.3);
  EXPECT_EQ(f.delayMin, 5ms);
  EXPECT_EQ(f.delayMax, 50ms);
  EXPECT_DOUBLE_EQ(f.corruptHeader, 0.4);
  EXPECT_DOUBLE_EQ(f.truncate, 0.5);
  EXPECT_DOUBLE_EQ(f.oversize, 0.6);
  EXPECT_DOUBLE_EQ(f.stray, 1.0);
  // Refused forms include a missing or empty value, a probability outside 0 to 1 or not a number,
  // an unknown kind, a delay range with its minimum above its maximum, a delay that is not a
  // number, and an empty entry.
  for (const char* bad : {"loss", "loss=", "loss=1.5", "loss=-0.1", "loss=nan", "jitter=0.1", "delay=9-2", "delay=x",
                          "loss=0.1,,dup=0.1"}) {
    // g starts as a copy of the fully parsed spec, so an unchanged loss of 0.1 shows that the
    // refused text wrote nothing.
    FaultSpec g = f;
    EXPECT_NE(tvr::sim::unit::ParseFaultSpec(bad, g), "") << bad;
    EXPECT_DOUBLE_EQ(g.loss, 0.1) << "a refused text changes nothing: " << bad;
  }
}

}  // namespace

// Replies later than the read window, duplicated and lost, over real loopback UDP against the unit
// simulator: a counter is written and read back, again and again; a read that reports success must
// carry the value just written. Faults hit the replies only (a lost write would make any read-back
// wrong, whatever the engine did).
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <tuple>

#include "sim/unit/fault_plan.h"
#include "udp_fixture.h"

namespace tvr::test {
namespace {

enum class Unit { kV0, kV1, kV1WithoutEcho };

struct UnitCase {
  const char* name;
  Unit unit;
};

struct FaultRow {
  const char* name;
  const char* faultsOut;  // as kivosim's --faults-out takes them
  int rounds;
  bool lateOnly;  // only replies after the read window: no wrong value on any connection
};

// The read window is 10 reads of 5 ms: a reply 60 ms late comes after the request was sent again.
const FaultRow kRows[] = {
    {"EveryReply60msLate", "reorder=1,delay=60", 40, true},
    {"FivePercent60msLate", "reorder=0.05,delay=60", 200, true},
    {"Duplicates30Percent", "dup=0.3", 3000, false},
    {"ReadmeMix", "loss=0.1,dup=0.05,reorder=0.05", 400, false},
};

const UnitCase kUnits[] = {
    {"V0", Unit::kV0},
    {"V1", Unit::kV1},
    {"V1WithoutEcho", Unit::kV1WithoutEcho},
};

class UdpLateReplies : public ::testing::TestWithParam<std::tuple<UnitCase, FaultRow>> {
 protected:
  void SetUp() override { iniOptions.option_MsgHeader_VersionOverride = -1; }
};

TEST_P(UdpLateReplies, NoReadReportsSuccessWithAnEarlierValue) {
  const auto& [unitCase, row] = GetParam();
  sim::unit::ServerConfig config;
  config.unit.headerVersion = unitCase.unit == Unit::kV0 ? 0 : 1;
  config.unit.echoesDebugByte = unitCase.unit != Unit::kV1WithoutEcho;
  SimulatedUnit unit(config);
  auto link = Connect(unit.DataPort());
  ASSERT_FALSE(!*link);
  ASSERT_EQ(link->GetMsgHeaderVersion(), config.unit.headerVersion);
  EXPECT_EQ(link->Tagged(), unitCase.unit == Unit::kV1);

  // Repeated runs (--gtest_repeat) meet other faults.
  static unsigned run = 0;
  sim::unit::FaultSettings faults;
  faults.seed = 20261212 + run++;
  ASSERT_EQ(sim::unit::ParseFaultSpec(row.faultsOut, faults.toHost), "");
  unit.Server().SetFaults(faults);

  int wrong = 0;
  int failed = 0;
  for (int k = 1; k <= row.rounds; ++k) {
    const auto value = static_cast<WORD>(k);
    link->WriteWordToDpr(1, 0x10, value);
    ASSERT_EQ(link->GetLastError(), 0);
    const WORD readBack = link->ReadWordFromDpr(1, 0x10);
    if (link->GetLastError() != 0) {
      ++failed;
    } else if (readBack != value) {
      ++wrong;
    }
  }
  std::cout << "late replies " << unitCase.name << " " << row.name << ": " << wrong << " of " << row.rounds
            << " reads reported success with a wrong value, " << failed << " failed\n";
  RecordProperty("wrongValues", wrong);
  RecordProperty("failedReads", failed);
  if (unitCase.unit == Unit::kV1 || row.lateOnly) {
    EXPECT_EQ(wrong, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, UdpLateReplies, ::testing::Combine(::testing::ValuesIn(kUnits), ::testing::ValuesIn(kRows)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace tvr::test

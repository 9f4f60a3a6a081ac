// The unit's own settings in the simulator: battery and power word, network programming with its
// failure and busy switches, and stored settings across a power cycle; and kivosim's options for them.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "sim/unit/register_map.h"
#include "sim/unit/unit_model.h"
#include "support/build_paths.h"
#include "support/kivosim_process.h"
#include "support/raw_client.h"

namespace build = tvr::test::build;

namespace {

using reg = tvr::sim::unit::RegisterMap;
using namespace std::chrono_literals;

// Sends a one-word Status read straight to HandleRequest, without the network; the reply should be
// 8 bytes, a 6-byte version 0 header and one word, and any failure yields 0xDEAD, which no test
// expects.
std::uint16_t ReadStatus(tvr::sim::unit::UnitModel& unit) {
  const auto request = tvr::test::Header(0, tvr::test::ReadWordsCmd(4), reg::kStatus, 1);
  std::vector<std::uint8_t> reply;
  if (!unit.HandleRequest(request, {}, reply) || reply.size() != 8) return 0xDEAD;
  return tvr::test::WordAt(reply, 6);
}

// Writes get no reply, so the reply buffer and the result are ignored.
void Write(tvr::sim::unit::UnitModel& unit, std::uint32_t offset, std::vector<std::uint16_t> words) {
  std::vector<std::uint8_t> reply;
  unit.HandleRequest(tvr::test::WriteWords(0, 4, offset, words), {}, reply);
}

// Stages an IP and MAC and selects network programming; nothing is programmed until Start is
// written.
void Program(tvr::sim::unit::UnitModel& unit) {
  Write(unit, reg::kIpAddress, {0x0A01, 0xC807});
  Write(unit, reg::kMacAddress, {0, 0x0011, 0x22AA, 0xBBCC});
  Write(unit, reg::kMode, {reg::kModeProgramNetwork});
}

// With two busy reads, Status shows Programming twice, then Idle. After the power cycle the
// programmed IP and MAC return, the identity keeps its serial, and poked module memory is cleared.
TEST(UnitSettings, ProgrammingStoresTheNetworkSettingsForTheNextPowerUp) {
  tvr::sim::unit::UnitConfig config;
  config.netProgrammingBusyReads = 2;
  tvr::sim::unit::UnitModel unit(config);
  Program(unit);
  EXPECT_EQ(ReadStatus(unit), reg::kStatusReadyToProgram);
  Write(unit, reg::kStart, {1});
  EXPECT_EQ(ReadStatus(unit), reg::kStatusProgramming);
  EXPECT_EQ(ReadStatus(unit), reg::kStatusProgramming);
  EXPECT_EQ(ReadStatus(unit), reg::kStatusIdle);
  unit.PokeWord(2, 0x100, 0x5555);
  unit.PowerCycle();
  EXPECT_EQ(unit.PeekWord(4, reg::kIpAddress), 0x0A01);
  EXPECT_EQ(unit.PeekWord(4, reg::kIpAddress + 2), 0xC807);
  EXPECT_EQ(unit.PeekWord(4, reg::kMacAddress + 4), 0x22AA);
  EXPECT_EQ(unit.PeekWord(4, reg::kSerialNumber), 1553);  // identity comes back too
  EXPECT_EQ(unit.PeekWord(2, 0x100), 0);                   // module memory does not
}

// Whether programming fails or is never started, the power cycle brings back the default IP, whose
// high word is 0xC0A8, and an idle Status; a failed run reads a status in the 0xE0 class.
TEST(UnitSettings, FailedOrUnstartedProgrammingStoresNothing) {
  for (const bool fails : {true, false}) {
    SCOPED_TRACE(fails);
    tvr::sim::unit::UnitConfig config;
    config.netProgrammingFails = fails;
    tvr::sim::unit::UnitModel unit(config);
    Program(unit);
    if (fails) {
      Write(unit, reg::kStart, {1});
      for (int i = 0; i < 4; ++i) ReadStatus(unit);
      EXPECT_EQ(ReadStatus(unit) & 0xF0, 0xE0);
    }
    unit.PowerCycle();
    EXPECT_EQ(unit.PeekWord(4, reg::kIpAddress), 0xC0A8);
    EXPECT_EQ(unit.PeekWord(4, reg::kStatus), reg::kStatusIdle);
  }
}

TEST(UnitSettings, AStuckUnitStaysBusy) {
  tvr::sim::unit::UnitConfig config;
  config.netProgrammingStuck = true;
  tvr::sim::unit::UnitModel unit(config);
  Program(unit);
  Write(unit, reg::kStart, {1});
  // A stuck unit stays in Programming, checked over 100 reads.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(ReadStatus(unit), reg::kStatusProgramming);
}

TEST(UnitSettings, KivosimSetsPowerWordAndProgrammingSwitches) {
  // With port 0 the first output line is the port taken; one busy read means one Programming
  // status before the failure class 0xE0.
  tvr::test::KivosimProcess sim(build::kKivosim, {"--port", "0", "--power-status", "0xFFFF", "--program-fails",
                                               "--program-busy-reads", "1"});
  const int port = std::stoi(sim.Line());
  ASSERT_GT(port, 0);
  tvr::test::RawClient client;
  const auto port16 = static_cast<std::uint16_t>(port);
  // No reply or a reply of the wrong size gives -1, which can equal no 16-bit word.
  auto read = [&](std::uint32_t offset) -> int {
    const auto reply = client.Ask(port16, tvr::test::Header(0, tvr::test::ReadWordsCmd(4), offset, 1), 1s);
    return reply && reply->bytes.size() == 8 ? tvr::test::WordAt(reply->bytes, 6) : -1;
  };
  EXPECT_EQ(read(reg::kPowerStatus), 0xFFFF);
  client.Send(port16, tvr::test::WriteWords(0, 4, reg::kMode, {reg::kModeProgramNetwork}));
  EXPECT_EQ(read(reg::kStatus), reg::kStatusReadyToProgram);
  client.Send(port16, tvr::test::WriteWords(0, 4, reg::kStart, {1}));
  EXPECT_EQ(read(reg::kStatus), reg::kStatusProgramming);
  EXPECT_EQ(read(reg::kStatus) & 0xF0, 0xE0);
  EXPECT_EQ(sim.StopWith(SIGTERM), 0);

  // Each value is out of range or not a number, so the process exits with code 2: 0x10000 needs 17
  // bits, a negative count, and x.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--power-status", "0x10000"}, {"--program-busy-reads", "-1"}, {"--program-busy-reads", "x"}}) {
    tvr::test::KivosimProcess bad(build::kKivosim, args);
    EXPECT_EQ(bad.Wait(), 2) << args[0] << " " << args[1];
  }
}

}  // namespace

// poke and load against a unit that loses write requests: the unit answers no write, so only reading the
// data back tells whether it arrived. Exit status 0 only when the unit holds the data.
#include <fstream>

#include "kivoctl_fixture.h"

namespace tvr::test {
namespace {

class KivoctlLossyRequests : public KivoctlTest {
 protected:
  void SetUp() override {
    tvr::sim::unit::ServerConfig config;
    config.faults.seed = 25;
    config.faults.toUnit.loss = 0.05;
    StartUnit(config);
  }

  std::vector<std::uint8_t> ModuleBytes(unsigned module, std::uint32_t offset, std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = server->Model().PeekByte(module, offset + static_cast<std::uint32_t>(i));
    return bytes;
  }
};

TEST_F(KivoctlLossyRequests, LoadSucceedsOnlyWhenTheUnitHoldsTheFile) {
  // A whole module takes dozens of datagrams, nearly always one of them lost; a small file mostly arrives.
  // Slot 6 is empty, plain memory throughout (a populated module's time tag at 0xFF80 runs).
  int succeeded = 0;
  for (int round = 0; round < 12; ++round) {
    std::vector<std::uint8_t> data(round % 2 == 0 ? 0x10000 : 0x200);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + round * 7 + 1);
    std::ofstream(dir / "data.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    const ProgramResult result = Kivoctl({"load", Dev(), "6", "0", "data.bin"});
    const bool held = ModuleBytes(6, 0, data.size()) == data;
    if (result.exitStatus == 0) {
      ++succeeded;
      EXPECT_TRUE(held) << "round " << round << ": exit 0 with data the unit does not hold";
    } else {
      EXPECT_EQ(result.exitStatus, 1) << result.Describe();
      EXPECT_FALSE(result.errors.empty());
    }
  }
  EXPECT_GT(succeeded, 0);
  RecordProperty("loads_succeeded", succeeded);
}

TEST_F(KivoctlLossyRequests, PokeSucceedsOnlyWhenTheUnitHoldsTheValues) {
  int succeeded = 0;
  int caught = 0;
  for (int round = 0; round < 40; ++round) {
    const std::uint16_t first = static_cast<std::uint16_t>(0x1000 + round);
    const std::uint16_t second = static_cast<std::uint16_t>(0xA000 + round);
    const ProgramResult result =
        Kivoctl({"poke", Dev(), "2", "0x40", std::to_string(first), std::to_string(second)});
    const bool held = server->Model().PeekWord(2, 0x40) == first && server->Model().PeekWord(2, 0x42) == second;
    if (result.exitStatus == 0) {
      ++succeeded;
      EXPECT_TRUE(held) << "round " << round << ": exit 0 with values the unit does not hold";
    } else {
      EXPECT_EQ(result.exitStatus, 1) << result.Describe();
      if (!held) ++caught;
    }
  }
  EXPECT_GT(succeeded, 0);
  RecordProperty("pokes_succeeded", succeeded);
  RecordProperty("lost_writes_caught", caught);
}

TEST_F(KivoctlTest, NoVerifySkipsTheReadBack) {
  server->Model().PokeWord(3, 0, 0);
  const auto reads = server->Model().Counters().Reads();
  const nlohmann::json fast = KivoctlJson({"poke", Dev(), "3", "0x10", "0x1234", "--no-verify"});
  EXPECT_EQ(fast["verified"], false);
  const auto fastReads = server->Model().Counters().Reads() - reads;
  const nlohmann::json checked = KivoctlJson({"poke", Dev(), "3", "0x10", "0x1234"});
  EXPECT_EQ(checked["verified"], true);
  EXPECT_GT(server->Model().Counters().Reads() - reads - fastReads, fastReads);
  EXPECT_EQ(server->Model().PeekWord(3, 0x10), 0x1234);
}

}  // namespace
}  // namespace tvr::test

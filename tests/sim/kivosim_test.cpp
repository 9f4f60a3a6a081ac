#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "sim/raw_client.h"
#include "support/kivosim_process.h"

namespace {

using tvr::test::Header;
using tvr::test::RawClient;
using tvr::test::ReadWordsCmd;
using namespace std::chrono_literals;

class Kivosim : public tvr::test::KivosimProcess {
 public:
  explicit Kivosim(const std::vector<std::string>& args) : KivosimProcess(KIVOSIM_PATH, args) {}
};

std::uint16_t ReadWord(RawClient& client, std::uint16_t port, std::uint32_t offset) {
  const auto reply = client.Ask(port, Header(0, ReadWordsCmd(4), offset, 1), 1s);
  if (!reply || reply->bytes.size() != 8) return 0xDEAD;
  return tvr::test::WordAt(reply->bytes, 6);
}

TEST(Kivosim, HelpDocumentsEveryOption) {
  Kivosim help({"--help"});
  const std::string text = help.Rest();
  EXPECT_EQ(help.Wait(), 0);
  for (const char* option : {"--port",
                             "--bind",
                             "--header-version",
                             "--strict-version",
                             "--serial",
                             "--board-type",
                             "--unique-id",
                             "--fpga-rev",
                             "--firmware",
                             "--mac",
                             "--ip",
                             "--module-types",
                             "--no-irig",
                             "--irig-delay",
                             "--interrupt-every",
                             "--seed",
                             "--faults",
                             "--faults-in",
                             "--faults-out",
                             "--pcap",
                             "--stats",
                             "--help",
                             "5459",
                             "SIGTERM",
                             "loss=",
                             "dup=",
                             "reorder=",
                             "delay=",
                             "corrupt=",
                             "truncate=",
                             "oversize=",
                             "stray="}) {
    EXPECT_NE(text.find(option), std::string::npos) << option;
  }
}

TEST(Kivosim, RefusesABadCommandLineWithStatusTwo) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"--port", "70000"},
                                                                                    {"--mac", "00:11:22"},
                                                                                    {"--faults", "loss=2"},
                                                                                    {"--bogus"},
                                                                                    {"--port"},
                                                                                    {"--module-types", "1,2,3"},
                                                                                    {"--header-version", "8"}}) {
    Kivosim bad(args);
    EXPECT_EQ(bad.Wait(), 2) << args[0];
  }
}

class KivosimSignal : public testing::TestWithParam<int> {};

TEST_P(KivosimSignal, PrintsItsPortFirstServesAndExitsZero) {
  Kivosim sim({"--port", "0", "--header-version", "1", "--serial", "777", "--mac", "00:11:22:AA:BB:CC", "--stats"});
  const int port = std::stoi(sim.Line());
  ASSERT_GT(port, 0);
  RawClient client;
  const auto port16 = static_cast<std::uint16_t>(port);
  EXPECT_EQ(ReadWord(client, port16, 0x104), 1);
  EXPECT_EQ(ReadWord(client, port16, 238), 777);
  EXPECT_EQ(ReadWord(client, port16, 452), 0x22AA);
  EXPECT_EQ(sim.StopWith(GetParam()), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, KivosimSignal, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == SIGINT ? "Sigint" : "Sigterm";
                         });

TEST(Kivosim, AnInterruptCommandOnStandardInputNotifiesTheArmingHost) {
  Kivosim sim({"--port", "0"});
  const auto port = static_cast<std::uint16_t>(std::stoi(sim.Line()));
  sim.Line();  // the description line
  RawClient waiter;
  tvr::test::Bytes arming = Header(0, 0x28, 0xFF86, 1);
  arming.push_back(1);
  waiter.Send(static_cast<std::uint16_t>(port + 1), arming);
  // The write is taken before a read that follows it on the same port.
  ASSERT_TRUE(waiter.Ask(static_cast<std::uint16_t>(port + 1), Header(0, 0x20, 0xFF86, 1), 1s));
  sim.Type("interrupt 0\n");
  const auto note = waiter.Receive(2s);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->fromPort, port + 1);
  tvr::test::Bytes expected = Header(0, 0x20, 0xFF86, 1);
  expected.push_back(1);
  EXPECT_EQ(note->bytes, expected);
  EXPECT_NE(sim.Line().find("interrupt 0 raised, 1 notification"), std::string::npos);
  sim.Type("quit\n");
  EXPECT_EQ(sim.Wait(), 0);
}

}  // namespace

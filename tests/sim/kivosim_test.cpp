/*
 * Runs the kivosim executable as a child process and drives it through its arguments, its standard
 * input and its UDP ports. The tests check that the help text names each option, that bad
 * arguments end it with status 2, and that it prints its port first, serves requests and exits 0
 * on SIGINT or SIGTERM. They also check that its memory stays bounded under a flood with long
 * delays, and that an interrupt typed on standard input notifies a host that armed it. Helpers
 * read /proc status fields, parse the 'stats' reply and read one word per request.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/build_paths.h"
#include "support/kivosim_process.h"
#include "support/raw_client.h"
#include "support/sanitized_build.h"

namespace build = tvr::test::build;

namespace {

using tvr::test::Header;
using tvr::test::RawClient;
using tvr::test::ReadWordsCmd;
using namespace std::chrono_literals;

// Binds the process helper to the built kivosim binary, so each test passes only the arguments.
class Kivosim : public tvr::test::KivosimProcess {
 public:
  explicit Kivosim(const std::vector<std::string>& args) : KivosimProcess(build::kKivosim, args) {}
};

// A "Name: N kB" field of /proc/PID/status, in KiB; 0 when absent.
std::uint64_t StatusKiB(pid_t pid, const std::string& field) {
  // A line such as "VmRSS:   1234 kB" gives 1234: stoull skips the spaces after the colon and
  // stops at " kB". An unreadable file or a missing field falls through to 0.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1));
  }
  return 0;
}

// The counters a 'stats' command shows that the flood test follows.
struct FloodCounters {
  std::uint64_t rejectedSize = 0;
  std::uint64_t delayed = 0;
  std::uint64_t droppedFull = 0;
};

// Reads exactly six lines after typing 'stats', so the reply must be six lines long for later
// reads to line up. A counter whose line is not among them stays 0.
FloodCounters AskStats(Kivosim& sim) {
  sim.Type("stats\n");
  FloodCounters c;
  for (int i = 0; i < 6; ++i) {
    const std::string line = sim.Line();
    std::uint64_t ignored[4];
    if (line.starts_with("rejected:")) {
      // The header, length and offset counts go to a scratch array; only the size rejections are
      // kept.
      std::sscanf(line.c_str(), "rejected: header %" SCNu64 " length %" SCNu64 " offset %" SCNu64 " size %" SCNu64,
                  &ignored[0], &ignored[1], &ignored[2], &c.rejectedSize);
    } else if (line.starts_with("traffic:")) {
      const std::size_t at = line.find("dropped from a full delay queue ");
      // 32 is the length of the searched phrase, so the number that follows it is parsed.
      if (at != std::string::npos) c.droppedFull = std::stoull(line.substr(at + 32));
    } else if (line.starts_with("faults to unit:")) {
      std::sscanf(line.c_str(), "faults to unit: datagrams %" SCNu64 " lost %" SCNu64 " duplicated %" SCNu64
                  " delayed %" SCNu64, &ignored[0], &ignored[1], &ignored[2], &c.delayed);
    }
  }
  return c;
}

// Asks for one word at the offset. An 8-byte reply carries it at byte 6; any other size, or no
// reply within 1 s, gives 0xDEAD, which none of the expected values equals.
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
                             "--no-debug-echo",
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
    // A plain substring search, so an option counts as documented wherever it appears in the text.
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
    // args[0] names the failing case in the message.
    EXPECT_EQ(bad.Wait(), 2) << args[0];
  }
}

class KivosimSignal : public testing::TestWithParam<int> {};

TEST_P(KivosimSignal, PrintsItsPortFirstServesAndExitsZero) {
  Kivosim sim({"--port", "0", "--header-version", "1", "--serial", "777", "--mac", "00:11:22:AA:BB:CC", "--stats"});
  // With --port 0 the simulator picks a free port and prints it as its first line; a value of 0 or
  // a parse failure ends the test.
  const int port = std::stoi(sim.Line());
  ASSERT_GT(port, 0);
  RawClient client;
  const auto port16 = static_cast<std::uint16_t>(port);
  // The expected values echo the arguments: header version 1, serial 777, and 0x22AA from the
  // MAC's third and fourth bytes.
  EXPECT_EQ(ReadWord(client, port16, 0x104), 1);
  EXPECT_EQ(ReadWord(client, port16, 238), 777);
  EXPECT_EQ(ReadWord(client, port16, 452), 0x22AA);
  // Sends the parameter's signal and requires a clean exit status of 0.
  EXPECT_EQ(sim.StopWith(GetParam()), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, KivosimSignal, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                           // Gives each instance a readable name instead of its signal number.
                           return info.param == SIGINT ? "Sigint" : "Sigterm";
                         });

// Every datagram to the unit held back for 20 s, and a flood of the largest UDP datagrams (which no unit
// buffer takes) mixed with requests of the unit's largest message size: the simulator's memory stays
// bounded, the oversized ones are refused on arrival and what passes the delay queue's bound is counted.
TEST(Kivosim, AFloodUnderLongDelaysKeepsItsMemoryBounded) {
  // reorder=1 with delay=20000 holds each incoming datagram for 20 s, longer than the 30 s loop
  // runs, so nothing is released during the flood.
  Kivosim sim({"--port", "0", "--faults-in", "reorder=1,delay=20000"});
  const auto port = static_cast<std::uint16_t>(std::stoi(sim.Line()));
  sim.Line();  // the description line
  const std::uint64_t startKiB = StatusKiB(sim.Pid(), "VmRSS");
  ASSERT_GT(startKiB, 0u);

  RawClient flood;
  const tvr::test::Bytes huge(65507, 0x5A);  // the largest UDP datagram over IPv4
  const tvr::test::Bytes full = tvr::test::WriteBytes(0, 1, 0, tvr::test::Bytes(1465, 7));  // 1471 bytes
  constexpr std::uint64_t kHuge = 4000;  // 256 MB if each were kept
  constexpr std::uint64_t kFull = 8000;  // twice the delay queue's bound
  FloodCounters seen;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // Stops as soon as both targets are met, or at the deadline, so a slow machine fails on the
  // expectations below rather than hanging.
  while ((seen.rejectedSize < kHuge || seen.delayed < kFull) && std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < 500; ++i) {
      // Stops sending huge datagrams once enough have been refused; full-size ones keep coming
      // until the delayed count is reached.
      if (seen.rejectedSize < kHuge) flood.Send(port, huge);
      flood.Send(port, full);
    }
    seen = AskStats(sim);  // the loopback drops what the simulator's socket cannot hold: go on until enough came
  }
  EXPECT_GE(seen.rejectedSize, kHuge);
  EXPECT_GE(seen.delayed, kFull);
  // Anything delayed beyond the queue's 4096 must have been dropped: with 8000 delayed,
  // droppedFull must be at least 3904.
  EXPECT_GE(seen.droppedFull + 4096, seen.delayed);  // the bound holds 4096 datagrams of this size

  // VmHWM is the process's peak resident size, so it captures the flood's worst moment and not
  // just the end.
  const std::uint64_t peakKiB = StatusKiB(sim.Pid(), "VmHWM");
#if TVR_SANITIZED_BUILD
  // A sanitizer's runtime maps shadow memory of its own; what counts is the growth under the flood.
  EXPECT_LT(peakKiB - startKiB, 64u * 1024) << "peak " << peakKiB << " KiB, at start " << startKiB << " KiB";
#else
  // Caps the peak at 64 MiB, far below the 256 MB the huge datagrams alone would take.
  EXPECT_LT(peakKiB, 64u * 1024) << "peak " << peakKiB << " KiB, at start " << startKiB << " KiB";
#endif
  sim.Type("quit\n");
  EXPECT_EQ(sim.Wait(), 0);
}

TEST(Kivosim, AnInterruptCommandOnStandardInputNotifiesTheArmingHost) {
  Kivosim sim({"--port", "0"});
  const auto port = static_cast<std::uint16_t>(std::stoi(sim.Line()));
  sim.Line();  // the description line
  RawClient waiter;
  // The arming write carries the byte 1 and goes to the port one above the data port, which the
  // note is later expected to come from.
  tvr::test::Bytes arming = Header(0, 0x28, 0xFF86, 1);
  arming.push_back(1);
  waiter.Send(static_cast<std::uint16_t>(port + 1), arming);
  // The write is taken before a read that follows it on the same port.
  ASSERT_TRUE(waiter.Ask(static_cast<std::uint16_t>(port + 1), Header(0, 0x20, 0xFF86, 1), 1s));
  sim.Type("interrupt 0\n");
  const auto note = waiter.Receive(2s);
  ASSERT_TRUE(note);
  // The note must come from the port that took the arming, not from the data port.
  EXPECT_EQ(note->fromPort, port + 1);
  tvr::test::Bytes expected = Header(0, 0x20, 0xFF86, 1);
  expected.push_back(1);
  EXPECT_EQ(note->bytes, expected);
  // The simulator confirms on standard output how many hosts it notified.
  EXPECT_NE(sim.Line().find("interrupt 0 raised, 1 notification"), std::string::npos);
  sim.Type("quit\n");
  EXPECT_EQ(sim.Wait(), 0);
}

}  // namespace

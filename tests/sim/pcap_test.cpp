// The unit's record of its traffic: a classic pcap file of raw IPv4 packets that capture tools read, with
// every datagram the unit received or sent, addressed as on the wire and with valid checksums.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/sim_fixture.h"
#include "support/temp_dir.h"
#include "sim/unit/unit_server.h"

namespace {

using tvr::test::Bytes;
using tvr::test::Header;
using namespace std::chrono_literals;

constexpr std::uint32_t kLoopback = 0x7F000001;

struct Packet {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  std::uint16_t fromPort = 0;
  std::uint16_t toPort = 0;
  Bytes payload;
};

std::uint32_t Le32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

std::uint16_t Be16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[at]) << 8 | static_cast<std::uint8_t>(s[at + 1]));
}

std::uint32_t Be32(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(Be16(s, at)) << 16 | Be16(s, at + 2);
}

// Ones' complement sum of big-endian words; a block whose checksum is right sums to 0xFFFF.
std::uint16_t OnesSum(const std::string& s, std::size_t at, std::size_t length, std::uint32_t sum = 0) {
  for (std::size_t i = 0; i < length; i += 2) {
    sum += i + 1 < length ? Be16(s, at + i) : static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + i]) << 8);
  }
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(sum);
}

// Reads the file as a capture tool does, checking each layer on the way.
std::vector<Packet> ReadCapture(const std::filesystem::path& file) {
  const std::string s = tvr::test::ReadFile(file);
  std::vector<Packet> packets;
  EXPECT_GE(s.size(), 24u);
  if (s.size() < 24) return packets;
  EXPECT_EQ(Le32(s, 0), 0xA1B2C3D4u);  // microsecond stamps, this machine's byte order
  EXPECT_EQ(Le32(s, 4), 0x00040002u);  // format 2.4
  EXPECT_EQ(Le32(s, 16), 65535u);      // snap length
  EXPECT_EQ(Le32(s, 20), 101u);        // raw IP
  for (std::size_t at = 24; at < s.size();) {
    if (s.size() - at < 16) {
      ADD_FAILURE() << "record header cut at " << at;
      break;
    }
    const std::uint32_t captured = Le32(s, at + 8);
    EXPECT_EQ(captured, Le32(s, at + 12)) << "packet cut short";
    at += 16;
    if (s.size() - at < captured || captured < 28) {
      ADD_FAILURE() << "packet of " << captured << " bytes at " << at;
      break;
    }
    EXPECT_EQ(static_cast<std::uint8_t>(s[at]), 0x45);
    EXPECT_EQ(Be16(s, at + 2), captured) << "IPv4 total length";
    EXPECT_EQ(static_cast<std::uint8_t>(s[at + 9]), 17) << "UDP";
    EXPECT_EQ(OnesSum(s, at, 20), 0xFFFF) << "IPv4 header checksum";
    const std::uint16_t udpLength = Be16(s, at + 24);
    EXPECT_EQ(udpLength, captured - 20);
    const std::uint32_t pseudo = OnesSum(s, at + 12, 8) + 17u + udpLength;
    EXPECT_EQ(OnesSum(s, at + 20, udpLength, pseudo), 0xFFFF) << "UDP checksum";
    Packet p{Be32(s, at + 12), Be32(s, at + 16), Be16(s, at + 20), Be16(s, at + 22),
             Bytes(s.begin() + static_cast<std::ptrdiff_t>(at + 28), s.begin() + static_cast<std::ptrdiff_t>(at + captured))};
    packets.push_back(std::move(p));
    at += captured;
  }
  return packets;
}

class UnitCapture : public testing::Test {
 protected:
  tvr::sim::unit::ServerConfig Config() const {
    tvr::sim::unit::ServerConfig config;
    config.pcapFile = (dir / "unit.pcap").string();
    return config;
  }

  tvr::test::ScopedTempDir dir;
};

TEST_F(UnitCapture, RecordsEachDatagramBothWaysWithItsAddressesPortsAndBytes) {
  std::ofstream(dir / "unit.pcap") << "an older capture that must go";
  auto unit = std::make_unique<tvr::test::SimulatedUnit>(Config());
  const std::uint16_t dataPort = unit->DataPort();
  const std::uint16_t interruptPort = unit->InterruptPort();
  const std::uint16_t clientPort = unit->Client().Port();
  const Bytes write = tvr::test::WriteWords(1, 2, 0x0100, {0xBEEF, 0x1234});
  unit->Client().Send(dataPort, write);
  const Bytes request = Header(1, tvr::test::ReadWordsCmd(2), 0x0100, 2, 0xA5);
  const auto reply = unit->Client().Ask(dataPort, request, 1s);
  ASSERT_TRUE(reply);
  Bytes arm = Header(0, 0x2A, 0x7012, 1);
  arm.push_back(1);
  unit->Client().Send(interruptPort, arm);
  ASSERT_TRUE(unit->Server().WaitForArmed(2, 2s));
  ASSERT_EQ(unit->Server().TriggerInterrupt(2), 1u);
  const auto notification = unit->Client().Receive(1s);
  ASSERT_TRUE(notification);
  unit.reset();

  const std::vector<Packet> packets = ReadCapture(dir / "unit.pcap");
  ASSERT_EQ(packets.size(), 5u);
  const struct {
    std::uint16_t fromPort;
    std::uint16_t toPort;
    Bytes payload;
  } expected[] = {{clientPort, dataPort, write},
                  {clientPort, dataPort, request},
                  {dataPort, clientPort, reply->bytes},
                  {clientPort, interruptPort, arm},
                  {interruptPort, clientPort, notification->bytes}};
  for (std::size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE("packet " + std::to_string(i));
    EXPECT_EQ(packets[i].from, kLoopback);
    EXPECT_EQ(packets[i].to, kLoopback);
    EXPECT_EQ(packets[i].fromPort, expected[i].fromPort);
    EXPECT_EQ(packets[i].toPort, expected[i].toPort);
    EXPECT_EQ(packets[i].payload, expected[i].payload);
  }
}

// An odd payload length pads the UDP checksum with a zero byte; the reader above checks that too.
TEST_F(UnitCapture, ChecksumsHoldForOddLengthDatagrams) {
  {
    tvr::test::SimulatedUnit unit(Config());
    unit.Client().Send(unit.DataPort(), tvr::test::WriteBytes(0, 1, 0x0010, {1, 2, 3}));
    ASSERT_TRUE(unit.Read(0, tvr::test::ReadBytesCmd(1), 0x0010, 3));
  }
  EXPECT_EQ(ReadCapture(dir / "unit.pcap").size(), 3u);
}

// The capture file is an output named by a user: a name that is a link, a FIFO or a folder is refused
// before the unit starts, and whatever it names is left alone.
TEST_F(UnitCapture, RefusesAFileThatIsALinkAFifoOrAFolder) {
  std::ofstream(dir / "target") << "keep me";
  std::filesystem::create_symlink(dir / "target", dir / "link");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  for (const char* name : {"link", "fifo", "folder", "missing-folder/unit.pcap"}) {
    SCOPED_TRACE(name);
    tvr::sim::unit::ServerConfig config;
    config.pcapFile = (dir / name).string();
    tvr::sim::unit::UnitServer server(config);
    EXPECT_NE(server.Start(), 0);
    EXPECT_NE(server.ErrorText().find("pcap file"), std::string::npos) << server.ErrorText();
    EXPECT_FALSE(server.Running());
  }
  EXPECT_EQ(tvr::test::ReadFile(dir / "target"), "keep me");
}

}  // namespace

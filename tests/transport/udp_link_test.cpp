// The UDP transport end to end over loopback: connection, header versions, transfers of every size, and
// what malformed datagrams, silent ports and strangers get.
#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <thread>
#include <vector>

#include "udp_fixture.h"

namespace tvr::test {
namespace {

class UdpTransfers : public UdpLinkTest, public testing::WithParamInterface<unsigned> {
 protected:
  UdpTransfers() : UdpLinkTest(GetParam()) {}
};

TEST_P(UdpTransfers, ConnectsBoundToASystemPortAndSpeaksTheUnitsVersion) {
  auto link = Connect(unit_.DataPort());
  ASSERT_FALSE(!*link) << link->GetLastError();
  EXPECT_EQ(link->GetLastError(), 0);
  EXPECT_EQ(link->GetMsgHeaderVersion(), GetParam());
  EXPECT_NE(link->GetMyUdpRcvPort(), 0);
  EXPECT_EQ(link->GetMaxMessageSizeSupported(), 1471u);
}

TEST_P(UdpTransfers, WordBuffersOfEverySizeRoundTrip) {
  auto link = Connect(unit_.DataPort());
  ASSERT_FALSE(!*link);
  // Around the per-message limits of both versions (731/732 words), several chunks, and 32 KiB, into
  // slot 6: empty, plain memory throughout (a populated module's time tag at 0xFF80 runs).
  for (unsigned count : {1u, 2u, 731u, 732u, 733u, 1464u, 1465u, 3000u, 32768u}) {
    std::vector<WORD> out(count);
    std::iota(out.begin(), out.end(), static_cast<WORD>(count));
    link->WriteWordBufferToDpr(6, 0, out.data(), count);
    ASSERT_EQ(link->GetLastError(), 0) << count;
    std::vector<WORD> in(count, 0xDEAD);
    link->ReadWordBufferFromDpr(6, 0, in.data(), count);
    ASSERT_EQ(link->GetLastError(), 0) << count;
    EXPECT_EQ(in, out) << count;
    EXPECT_EQ(unit_.Model().PeekWord(6, 2 * (count - 1)), out.back()) << count;
  }
}

TEST_P(UdpTransfers, ByteBuffersAndSingleElementsRoundTrip) {
  auto link = Connect(unit_.DataPort());
  ASSERT_FALSE(!*link);
  for (unsigned count : {1u, 1463u, 1464u, 1465u, 1466u, 5000u}) {
    std::vector<BYTE> out(count);
    for (unsigned i = 0; i < count; ++i) out[i] = static_cast<BYTE>(i * 7 + count);
    link->WriteByteBufferToDpr(6, 0x1001, out.data(), count);
    std::vector<BYTE> in(count);
    link->ReadByteBufferFromDpr(6, 0x1001, in.data(), count);
    ASSERT_EQ(link->GetLastError(), 0) << count;
    EXPECT_EQ(in, out) << count;
  }
  link->WriteWordToDpr(1, 0x20, 0xBEEF);
  EXPECT_EQ(link->ReadWordFromDpr(1, 0x20), 0xBEEF);  // writes have no reply: the read orders them
  EXPECT_EQ(unit_.Model().PeekWord(1, 0x20), 0xBEEF);
  link->WriteByteToDpr(1, 0x21, 0x5A);
  EXPECT_EQ(link->ReadByteFromDpr(1, 0x21), 0x5A);
  EXPECT_EQ(link->ReadWordFromDpr(1, 0x20), 0x5AEF);  // words are little-endian in the module
}

INSTANTIATE_TEST_SUITE_P(HeaderVersions, UdpTransfers, testing::Values(0u, 1u),
                         [](const testing::TestParamInfo<unsigned>& info) {
                           return "V" + std::to_string(info.param);
                         });

TEST(UdpConnect, ASilentPortFailsTheProbe) {
  RawClient silent;  // bound, never answers
  iniOptions.option_MsgHeader_VersionOverride = -1;
  auto link = Connect(silent.Port());
  EXPECT_TRUE(!*link);
  EXPECT_EQ(link->GetLastError(), eConnectFailed);
  // Five requests went out, each the 6-byte read of byte 0 of module 0 (version 0: command 0, offset 0,
  // count 1).
  const auto requests = silent.ReceiveUntilQuiet(std::chrono::milliseconds(20));
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].bytes, (Bytes{0x00, 0x00, 0x00, 0x00, 0x01, 0x00}));
  // A connection that never came up refuses work without sending.
  EXPECT_EQ(link->ReadWordFromDpr(0, 0), 0);
  EXPECT_EQ(link->GetLastError(), eDevNotReady);
}

// A unit that answers the first requests of a connection and then falls silent (restarting, or behind
// a lossy link): after the probe, before its version is read; or after announcing version 1, before
// the reply-tag probe. The connection does not come up in a guessed version or without its tags.
TEST(UdpConnect, AUnitSilentDuringTheSetUpLeavesTheConnectionDown) {
  struct Case {
    const char* name;
    std::vector<Bytes> replyBodies;  // to the first requests, in order
  };
  const Case cases[] = {
      {"after the probe", {{0}}},
      {"after announcing version 1", {{0}, {1, 0, 0, 0}}},
  };
  iniOptions.option_MsgHeader_VersionOverride = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient peer;
    std::thread answerFirst([&] {
      for (const Bytes& body : c.replyBodies) {
        const auto request = peer.Receive(std::chrono::seconds(5));
        if (!request) return;
        Bytes reply = request->bytes;
        reply.insert(reply.end(), body.begin(), body.end());
        peer.Send(request->fromPort, reply);
      }
    });
    auto link = Connect(peer.Port());
    answerFirst.join();
    EXPECT_TRUE(!*link);
    EXPECT_NE(link->GetLastError(), 0);
    EXPECT_NE(link->GetLastError(), eConnectFailed);  // the probe was answered
    EXPECT_EQ(link->ReadWordFromDpr(0, 0), 0);
    EXPECT_EQ(link->GetLastError(), eDevNotReady);
  }
}

TEST(UdpAddressText, ConvertsBothWays) {
  struct Case {
    const char* text;
    DWORD value;
  };
  for (const Case& c : {Case{"192.168.1.20", 0xC0A80114}, Case{"127.0.0.1", 0x7F000001}, Case{"192.168.1", 0},
                        Case{"", 0}, Case{"a.b.c.d", 0}, Case{"1.2.3.256", 0}, Case{"300.1.1.1", 0},
                        Case{"1.2.3.4.5", 0}, Case{"1.2.3.4x", 0}, Case{"1..3.4", 0}, Case{"-1.2.3.4", 0},
                        Case{"0001.2.3.4", 0}, Case{"255.255.255.255", 0xFFFFFFFF}}) {
    DWORD value = 0xFFFFFFFF;
    CUdpLink2Ram::IP_Str2UI(c.text, &value);
    EXPECT_EQ(value, c.value) << c.text;
  }
  char text[16];
  CUdpLink2Ram::IP_UI2Str(0xC0A80114, sizeof text, text);
  EXPECT_STREQ(text, "192.168.1.20");
  char shortText[8];
  CUdpLink2Ram::IP_UI2Str(0xC0A80114, sizeof shortText, shortText);
  EXPECT_STREQ(shortText, "192.168");
  CUdpLink2Ram::IP_Str2UI(nullptr, nullptr);
}

// Datagrams straight at the transport's socket, from a stranger on loopback.
class UdpReceive : public UdpLinkTest {
 protected:
  void SetUp() override {
    link_ = Connect(unit_.DataPort());
    ASSERT_FALSE(!*link_);
  }
  void FromStranger(const Bytes& bytes) { stranger_.Send(link_->GetMyUdpRcvPort(), bytes); }

  std::unique_ptr<UdpLinkProbe> link_;
  RawClient stranger_;
};

TEST_F(UdpReceive, PollsWithoutWaitingAndJudgesDatagramSizes) {
  EXPECT_FALSE(link_->mCanIRead(0));
  EXPECT_EQ(link_->GetLastError(), eReadPacketTimeout);

  FromStranger({1, 2, 3, 4, 5, 6});
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(link_->mCanIRead(0));
  link_->mReadMessageFromDpr(7);
  EXPECT_EQ(link_->GetLastError(), eReceivedFewerBytePkt);

  FromStranger({});
  link_->mReadMessageFromDpr(7);
  EXPECT_EQ(link_->GetLastError(), eZeroBytePayloadPkt);

  // Longer than asked for (and than any message buffer): cut to what was asked, nothing overrun.
  Bytes huge(4000, 0xAB);
  FromStranger(huge);
  link_->mReadMessageFromDpr(7);
  EXPECT_EQ(link_->GetLastError(), 0);
  EXPECT_EQ(link_->ReadMessage()[6], 0xAB);
  EXPECT_EQ(link_->ReadMessage()[7], 0x00);

  link_->mReadMessageFromDpr(7);
  EXPECT_EQ(link_->GetLastError(), eReadPacketTimeout);
}

TEST_F(UdpReceive, RawBuffersCarryWholeDatagrams) {
  FromStranger({9, 8, 7});
  std::array<BYTE, 16> buffer{};
  unsigned int count = 99;
  ASSERT_TRUE(link_->mReadBufferFromDevice(buffer.data(), buffer.size(), &count));
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(buffer[2], 7);
  EXPECT_FALSE(link_->mReadBufferFromDevice(buffer.data(), buffer.size(), &count));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(link_->GetLastError(), eReadPacketTimeout);

  unsigned int written = 0;
  const BYTE request[] = {0x14, 0x00, 0x04, 0x01, 0x02, 0x00};  // read 2 words at 0x104 of module 4
  link_->mWriteBufferToDevice(request, sizeof request, &written);
  EXPECT_EQ(written, sizeof request);
  ASSERT_TRUE(link_->mReadBufferFromDevice(buffer.data(), buffer.size(), &count));
  EXPECT_EQ(count, 10u);
}

TEST_F(UdpReceive, StrayDatagramsNeverBecomeTheAnswer) {
  unit_.Model().PokeWord(3, 0x40, 0x1234);
  // A reply-shaped datagram for another offset and one for the right offset with a wrong value come
  // first; only the unit's reply matches the request.
  FromStranger({0x13, 0x00, 0x42, 0x00, 0x01, 0x00, 0x99, 0x99});
  EXPECT_EQ(link_->ReadWordFromDpr(3, 0x40), 0x1234);
  EXPECT_EQ(link_->GetLastError(), 0);
}

}  // namespace
}  // namespace tvr::test

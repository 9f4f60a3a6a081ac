/*
 * Checks the unit's request/reply protocol over its data port, mostly for both header versions. A
 * read reply is the request header followed by the data, and a write gets no reply. Each module
 * has its own byte-addressed memory holding words low byte first, which wraps at its end. Requests
 * past the 1471-byte message limit, in a header version a strict unit refuses, or malformed are
 * dropped unanswered, and the model's counters show how each request was classed.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "support/sim_fixture.h"

namespace {

using tvr::test::Bytes;
using tvr::test::Header;
using tvr::test::HeaderBytes;
using tvr::test::ReadBytesCmd;
using tvr::test::ReadWordsCmd;
using tvr::test::SimulatedUnit;
using tvr::test::WordAt;
using tvr::test::WriteBytes;
using tvr::test::WriteWords;
using namespace std::chrono_literals;

// Header plus body must fit in these bytes; with the 6-byte version 0 header a body may hold 1465
// bytes.
constexpr std::size_t kMaxMessage = 1471;

class RequestReply : public testing::TestWithParam<unsigned> {
 protected:
  unsigned Version() const { return GetParam(); }
  SimulatedUnit unit_;
};

// One word was asked for, so the reply is the request plus two bytes.
TEST_P(RequestReply, ReplyCarriesTheRequestHeaderUnchangedThenTheData) {
  // The debug byte of a version 1 header travels back too.
  const Bytes request = Header(Version(), ReadWordsCmd(4), 0x20, 1, 0xAB);
  const auto reply = unit_.Client().Ask(unit_.DataPort(), request);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->fromPort, unit_.DataPort());
  ASSERT_EQ(reply->bytes.size(), request.size() + 2);
  EXPECT_TRUE(std::equal(request.begin(), request.end(), reply->bytes.begin()));
  EXPECT_EQ(WordAt(reply->bytes, request.size()), 0x0231);  // fpgaRevision
}

// 0x1234 and 0xABCD are stored as 34 12 CD AB; a word read at 0x101 takes 12 and CD, giving
// 0xCD12; the byte write at 0x103 replaces only the high byte of the second word.
TEST_P(RequestReply, WordsAreLittleEndianInByteAddressedMemory) {
  unit_.Client().Send(unit_.DataPort(), WriteWords(Version(), 2, 0x100, {0x1234, 0xABCD}));
  EXPECT_FALSE(unit_.Client().Receive(50ms)) << "a write is not answered";
  EXPECT_EQ(unit_.Read(Version(), ReadBytesCmd(2), 0x100, 4), (Bytes{0x34, 0x12, 0xCD, 0xAB}));
  const auto odd = unit_.Read(Version(), ReadWordsCmd(2), 0x101, 1);  // words may start at odd offsets
  ASSERT_TRUE(odd);
  EXPECT_EQ(WordAt(*odd, 0), 0xCD12);

  unit_.Client().Send(unit_.DataPort(), WriteBytes(Version(), 2, 0x103, {0x77}));
  EXPECT_EQ(unit_.Read(Version(), ReadBytesCmd(2), 0x100, 4), (Bytes{0x34, 0x12, 0xCD, 0x77}));
  EXPECT_EQ(unit_.Model().Counters().byteWrites, 1u);
  EXPECT_EQ(unit_.Model().Counters().wordWrites, 1u);
}

TEST_P(RequestReply, EachModuleHasItsOwnSixtyFourKilobytes) {
  for (unsigned m = 0; m < 8; ++m) {
    // Writing the last byte of every module with a different value shows that each module keeps
    // its own memory.
    unit_.Client().Send(unit_.DataPort(), WriteBytes(Version(), m, 0xFFFF, {static_cast<std::uint8_t>(0xA0 + m)}));
  }
  for (unsigned m = 0; m < 8; ++m) {
    EXPECT_EQ(unit_.Read(Version(), ReadBytesCmd(m), 0xFFFF, 1), Bytes{static_cast<std::uint8_t>(0xA0 + m)}) << m;
  }
}

TEST_P(RequestReply, AccessRunningPastTheLastByteWrapsToTheFirst) {
  // The four bytes land at 0xFFFE, 0xFFFF, 0x0000 and 0x0001, so a 2-byte read at 0 gives 3, 4.
  unit_.Client().Send(unit_.DataPort(), WriteBytes(Version(), 1, 0xFFFE, {1, 2, 3, 4}));
  EXPECT_EQ(unit_.Read(Version(), ReadBytesCmd(1), 0x0000, 2), (Bytes{3, 4}));
  EXPECT_EQ(unit_.Read(Version(), ReadBytesCmd(1), 0xFFFE, 4), (Bytes{1, 2, 3, 4}));
}

// The unit's buffer holds 1471 bytes: the largest read fills it, one element more is dropped unanswered.
TEST_P(RequestReply, LargestReadIsServedAndOneElementMoreIsDropped) {
  // For version 0 this is 1465 bytes or 732 words; each request one element larger counts in
  // rejectedSize, two in all.
  const std::size_t bodyMax = kMaxMessage - HeaderBytes(Version());
  EXPECT_TRUE(unit_.Read(Version(), ReadBytesCmd(0), 0, static_cast<std::uint16_t>(bodyMax)));
  EXPECT_TRUE(unit_.Read(Version(), ReadWordsCmd(0), 0, static_cast<std::uint16_t>(bodyMax / 2)));
  EXPECT_FALSE(unit_.Client().Ask(
      unit_.DataPort(), Header(Version(), ReadBytesCmd(0), 0, static_cast<std::uint16_t>(bodyMax + 1)), 100ms));
  EXPECT_FALSE(unit_.Client().Ask(
      unit_.DataPort(), Header(Version(), ReadWordsCmd(0), 0, static_cast<std::uint16_t>(bodyMax / 2 + 1)), 100ms));
  EXPECT_EQ(unit_.Model().Counters().rejectedSize, 2u);
}

// 1000 words go as two chunks, the way a host splits them for a 1471-byte message: written, read back.
TEST_P(RequestReply, MultiChunkTransferRoundTrips) {
  std::vector<std::uint16_t> words(1000);
  std::iota(words.begin(), words.end(), 0x4000);
  const std::size_t perChunk = (kMaxMessage - HeaderBytes(Version())) / 2;  // 732 or 731
  std::vector<std::uint16_t> back;
  for (std::size_t done = 0; done < words.size();) {
    const std::size_t n = std::min(perChunk, words.size() - done);
    // Each word takes two bytes of offset, so the second chunk starts just past the first.
    const auto offset = static_cast<std::uint32_t>(0x2000 + 2 * done);
    unit_.Client().Send(unit_.DataPort(),
                        WriteWords(Version(), 3, offset, {words.begin() + done, words.begin() + done + n}));
    const auto body = unit_.Read(Version(), ReadWordsCmd(3), offset, static_cast<std::uint16_t>(n));
    ASSERT_TRUE(body);
    for (std::size_t i = 0; i < n; ++i) back.push_back(WordAt(*body, 2 * i));
    done += n;
  }
  EXPECT_EQ(back, words);
  // Two chunks, each a write and a read, make four requests in the tested version.
  EXPECT_EQ(Version() == 0 ? unit_.Model().Counters().headerV0 : unit_.Model().Counters().headerV1, 4u);
}

// The low bits of each command pick the module, so 0x50 | 2 counts one EOM clear for module 2; the
// two word reads count in wordReads, and the request sent to the interrupt port is the byte read.
TEST_P(RequestReply, EndOfMessageClearAndInterruptChannelBitsAreAnsweredInKind) {
  EXPECT_TRUE(unit_.Read(Version(), 0x50 | 2, 0x40, 3));                      // word read that clears the EOM status
  EXPECT_TRUE(unit_.Read(Version(), 0x30 | 4, 0x104, 2));                     // word read on an interrupt connection
  EXPECT_TRUE(unit_.Read(Version(), 0x20 | 0, 0, 1, unit_.InterruptPort()));  // the interrupt port answers too
  const auto c = unit_.Model().Counters();
  EXPECT_EQ(c.eomClearReads, 1u);
  EXPECT_EQ(c.eomClears[2], 1u);
  EXPECT_EQ(c.interruptChannel, 2u);
  EXPECT_EQ(c.wordReads, 2u);
  EXPECT_EQ(c.byteReads, 1u);
}

INSTANTIATE_TEST_SUITE_P(HeaderVersions, RequestReply, testing::Values(0u, 1u),
                         [](const testing::TestParamInfo<unsigned>& info) { return "V" + std::to_string(info.param); });

// A strict unit announcing version 1 answers a host that has not switched only for the two reads that
// find the version out.
TEST(StrictHeaderVersion, OnlyTheSetUpReadsAreAnsweredInTheOtherVersion) {
  tvr::sim::unit::ServerConfig config;
  config.unit.headerVersion = 1;
  config.unit.strictHeaderVersion = true;
  SimulatedUnit unit(config);
  // The version 0 probe and CommOptions read are answered; the other version 0 read and the
  // version 0 write are dropped, counting two in rejectedVersion, until version 0 is announced
  // again.
  EXPECT_TRUE(unit.Read(0, ReadBytesCmd(0), 0, 1)) << "the probe";
  EXPECT_TRUE(unit.Read(0, ReadWordsCmd(4), 0x104, 2)) << "CommOptions";
  EXPECT_TRUE(unit.Read(1, ReadWordsCmd(4), 0x20, 1));
  EXPECT_FALSE(unit.Client().Ask(unit.DataPort(), Header(0, ReadWordsCmd(4), 0x20, 1), 50ms));
  unit.Client().Send(unit.DataPort(), WriteWords(0, 0, 0, {0x1234}));
  EXPECT_EQ(unit.Read(1, ReadWordsCmd(0), 0, 1), (Bytes{0, 0})) << "the version 0 write was dropped";
  EXPECT_EQ(unit.Model().Counters().rejectedVersion, 2u);
  unit.Model().SetAnnouncedHeaderVersion(0);
  EXPECT_TRUE(unit.Read(0, ReadWordsCmd(4), 0x20, 1));
}

// The debug byte of a version 1 read comes back as it was sent, unless the unit is one that clears it.
TEST(DebugByte, IsEchoedInTheReplyUnlessTheUnitDoesNotEchoIt) {
  for (const bool echoes : {true, false}) {
    tvr::sim::unit::ServerConfig config;
    config.unit.echoesDebugByte = echoes;
    SimulatedUnit unit(config);
    // PokeWord sets memory without a request, so only the read crosses the wire; the reply data EF
    // BE is 0xBEEF low byte first.
    unit.Model().PokeWord(2, 0x30, 0xBEEF);
    const auto reply = unit.Client().Ask(unit.DataPort(), Header(1, ReadWordsCmd(2), 0x30, 1, 0xA7));
    ASSERT_TRUE(reply);
    Bytes expected = Header(1, ReadWordsCmd(2), 0x30, 1, echoes ? 0xA7 : 0);
    expected.insert(expected.end(), {0xEF, 0xBE});
    EXPECT_EQ(reply->bytes, expected) << (echoes ? "echoing unit" : "unit that clears the byte");
  }
}

// counter points at the RequestCounters field that a case must raise by exactly one.
struct Malformed {
  const char* name;
  Bytes datagram;
  std::uint64_t tvr::sim::unit::RequestCounters::*counter;
};

// Appends tail to a copy, making a body that the header's count does or doesn't match.
Bytes With(Bytes bytes, std::initializer_list<std::uint8_t> tail) {
  bytes.insert(bytes.end(), tail);
  return bytes;
}

TEST(MalformedRequests, AreDroppedUnansweredAndCountedByReason) {
  using C = tvr::sim::unit::RequestCounters;
  // Every case is dropped and counted under one reason: a header cut short at 5 bytes is below the
  // 6 of version 0, and the last datagram is 6 + 1466 = 1472 bytes, one over the limit.
  const Malformed cases[] = {
      {"empty datagram", {}, &C::rejectedHeader},
      {"one byte", {0x14}, &C::rejectedHeader},
      {"version 0 header cut short", {0x14, 0x00, 0x00, 0x00, 0x01}, &C::rejectedHeader},
      {"version 1 header cut short", {0x14, 0x20, 0x01, 0x00, 0x00, 0x00}, &C::rejectedHeader},
      {"version 2", Header(2, ReadWordsCmd(4), 0, 1), &C::rejectedHeader},
      {"unused command bit", Header(0, 0x0080 | ReadWordsCmd(4), 0, 1), &C::rejectedHeader},
      {"EOM clear on a byte read", Header(0, 0x40 | ReadBytesCmd(4), 0, 1), &C::rejectedHeader},
      {"EOM clear on a write", With(Header(0, 0x58, 0, 1), {0, 0}), &C::rejectedHeader},
      {"offset beyond 64 KiB", Header(1, ReadWordsCmd(0), 0x10000, 1), &C::rejectedOffset},
      {"read carrying a body", With(Header(0, ReadWordsCmd(0), 0, 1), {0, 0}), &C::rejectedLength},
      {"write body short of its count", With(Header(0, 0x18, 0, 2), {1, 2}), &C::rejectedLength},
      {"write body past its count", With(Header(1, 0x08, 0, 1), {1, 2}), &C::rejectedLength},
      {"datagram above the message limit", WriteBytes(0, 0, 0, Bytes(1466, 0xEE)), &C::rejectedSize},
  };
  SimulatedUnit unit;
  // All cases go to one unit, so only counter differences are compared; Writes staying 0 shows
  // that even the malformed writes stored nothing.
  for (const Malformed& m : cases) {
    const C before = unit.Model().Counters();
    unit.Client().Send(unit.DataPort(), m.datagram);
    EXPECT_FALSE(unit.Client().Receive(30ms)) << m.name;
    const C after = unit.Model().Counters();
    EXPECT_EQ(after.*(m.counter), before.*(m.counter) + 1) << m.name;
    EXPECT_EQ(after.Rejected(), before.Rejected() + 1) << m.name;
    EXPECT_EQ(after.Writes(), 0u) << m.name;
  }
  EXPECT_EQ(unit.Read(0, ReadBytesCmd(0), 0, 2), (Bytes{0, 0})) << "nothing was written, the unit still answers";
}

}  // namespace

// Replies that come after the read window: the account of replies still owed to requests that were sent
// again or given up on, and the reply tag of version 1 connections whose unit echoes the debug byte.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine_fixture.h"
#include "protocol/reply_account.h"
#include "report_spy.h"

namespace tvr::test {
namespace {

using protocol::ReplyAccount;
using namespace std::chrono_literals;

enum class Headers { kV0, kV1Untagged, kV1Tagged };

struct SetupCase {
  const char* name;
  Headers setup;
};

void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.name; }

// Connects the way the transports do: the unit's communication-options register picks the version; on
// version 1 the unit is then asked whether it echoes the debug byte.
void Connect(ScriptedLink& link, Headers setup) {
  const BYTE version = setup == Headers::kV0 ? 0 : 1;
  link.PokeBytes(KIVO_GLOBAL_REGISTER_MODULE, KIVO_COMM_OPTIONS_REG_OFFSET, {version, 0, 0, 0});
  link.SetEchoesDebugByte(setup == Headers::kV1Tagged);
  ASSERT_EQ(link.mSetMessageHeaderVersionFromDataDevice(), version);
  ASSERT_EQ(link.GetLastError(), 0);
  link.ClearRecord();
}

class LateReplies : public EngineTest, public ::testing::WithParamInterface<SetupCase> {};

// The first read's reply comes after the read window, so the request goes out again and the reply to
// the first request is taken; the reply to the second is still on its way when the next read of the
// same word goes out, after a write changed it. It carries that read's header (or its tag is the old
// one) and the word's old value: it must never be the answer.
TEST_P(LateReplies, TheReplyToAResentRequestIsNeverTheAnswerToTheNextReadOfTheSameWord) {
  ScriptedLink link;
  link.RegisterErrorCallback(RecordErrorReport);
  Connect(link, GetParam().setup);
  link.PokeBytes(1, 0x10, {0x11, 0x11});
  link.QueueEmptyRead(LINK2RAM_READ_ATTEMPTS);
  EXPECT_EQ(link.ReadWordFromDpr(1, 0x10), 0x1111);
  EXPECT_EQ(link.Trace(), "W" + std::string(LINK2RAM_READ_ATTEMPTS, 'R') + "WR");

  link.WriteWordToDpr(1, 0x10, 0x2222);
  link.ClearRecord();
  EXPECT_EQ(link.ReadWordFromDpr(1, 0x10), 0x2222);
  EXPECT_EQ(link.GetLastError(), 0);
  EXPECT_EQ(link.Trace(), "WRR");  // the owed reply is read and thrown away, the right one taken
  EXPECT_TRUE(ErrorReports().empty()) << "an owed reply is expected, not reported as a mismatch";
}

// Replies owed to a request that was given up on (five requests, no answer within the windows) arrive
// later still: all five are thrown away.
TEST_P(LateReplies, RepliesToARequestGivenUpOnAreAllThrownAway) {
  ScriptedLink link;
  Connect(link, GetParam().setup);
  link.PokeBytes(1, 0x10, {0x11, 0x11});
  link.SetUnitSilent(true);
  EXPECT_EQ(link.ReadWordFromDpr(1, 0x10), 0);
  ASSERT_NE(link.GetLastError(), 0);
  const Message firstRequest = link.Sent().front();
  Message late = ReplyShape(link.GetMsgHeaderVersion(), 0x0011, 0x10, 1);
  std::copy_n(firstRequest.bytes.begin(), firstRequest.size, late.bytes.begin());  // its tag, if any
  late.bytes[firstRequest.size] = 0x11;
  late.bytes[firstRequest.size + 1] = 0x11;

  link.SetUnitSilent(false);
  link.PokeBytes(1, 0x10, {0x22, 0x22});
  for (int i = 0; i < LINK2RAM_WRITE_ATTEMPTS; ++i) link.QueueStrayReply(late);
  link.ClearRecord();
  EXPECT_EQ(link.ReadWordFromDpr(1, 0x10), 0x2222);
  EXPECT_EQ(link.GetLastError(), 0);
  EXPECT_EQ(link.Trace(), "W" + std::string(LINK2RAM_WRITE_ATTEMPTS + 1, 'R'));
}

INSTANTIATE_TEST_SUITE_P(Connections, LateReplies,
                         ::testing::Values(SetupCase{"Version0", Headers::kV0},
                                           SetupCase{"Version1UnitWithoutEcho", Headers::kV1Untagged},
                                           SetupCase{"Version1Tagged", Headers::kV1Tagged}),
                         [](const auto& info) { return std::string(info.param.name); });

// Over a transport with a receive queue, an untagged connection takes what is waiting before each
// request (the owed reply among it); a tagged one needs no such step, its replies tell by their tag.
TEST_F(EngineTest, OnlyUntaggedConnectionsClearWaitingRepliesBeforeARequest) {
  for (const Headers setup : {Headers::kV0, Headers::kV1Tagged}) {
    ScriptedLink link;
    Connect(link, setup);
    link.SetWaitingMessagesVisible(true);
    link.PokeBytes(1, 0x10, {0x11, 0x11});
    link.QueueEmptyRead(LINK2RAM_READ_ATTEMPTS);
    EXPECT_EQ(link.ReadWordFromDpr(1, 0x10), 0x1111);
    link.PokeBytes(1, 0x10, {0x22, 0x22});
    link.ClearRecord();
    EXPECT_EQ(link.ReadWordFromDpr(1, 0x10), 0x2222);
    EXPECT_EQ(link.Trace(), setup == Headers::kV0 ? "TWR" : "WRR");
  }
}

TEST_F(EngineTest, RequestsCarryARollingTagOnlyWhenTheUnitEchoesTheDebugByte) {
  for (const bool echoes : {true, false}) {
    ScriptedLink link;
    link.PokeBytes(KIVO_GLOBAL_REGISTER_MODULE, KIVO_COMM_OPTIONS_REG_OFFSET, {1, 0, 0, 0});
    link.SetEchoesDebugByte(echoes);
    ASSERT_EQ(link.mSetMessageHeaderVersionFromDataDevice(), 1);
    // The version read, then tagged reads of the same register that ask for the echo: two, or the first
    // asked three times (a reply damaged on the way must not decide it) before the unit is found not to.
    ASSERT_EQ(link.Trace(), echoes ? "WRWRWR" : "WRWRWRWR");
    const std::vector<Message>& setUp = link.Sent();
    EXPECT_EQ(setUp[1].Header().GetOffsetAddress(), static_cast<DWORD>(KIVO_COMM_OPTIONS_REG_OFFSET));
    EXPECT_NE(setUp[1].Header().GetMsgHeaderDebug(), 0);
    if (echoes) {
      EXPECT_NE(setUp[2].Header().GetMsgHeaderDebug(), setUp[1].Header().GetMsgHeaderDebug());
    }
    EXPECT_EQ(link.GetLastError(), 0);

    link.ClearRecord();
    std::set<BYTE> tags;
    for (int i = 0; i < 3; ++i) {
      link.ReadByteFromDpr(0, static_cast<WORD>(i));
      EXPECT_EQ(link.GetLastError(), 0);
      tags.insert(link.LastTagSent());
    }
    link.WriteByteToDpr(0, 0, 1);
    EXPECT_EQ(link.LastTagSent(), 0) << "writes get no reply and carry no tag";
    if (echoes) {
      EXPECT_EQ(tags.size(), 3u);
      EXPECT_EQ(tags.count(0), 0u);
    } else {
      EXPECT_EQ(tags, std::set<BYTE>{0});
    }
  }
}

// The two probes differ only in their tag, so a copy of the first probe's reply answers the second one
// too. Taken as the second answer it would leave the connection untagged, open to the stale replies the
// tags are there to catch; the second probe is asked again instead.
TEST_F(EngineTest, ACopyOfTheFirstProbesReplyDoesNotLeaveTheConnectionUntagged) {
  ScriptedLink link;
  link.PokeBytes(KIVO_GLOBAL_REGISTER_MODULE, KIVO_COMM_OPTIONS_REG_OFFSET, {1, 0, 0, 0});
  link.QueueDelivery();         // the version read
  link.QueueDuplicateReply();   // the first probe's reply, which stays for the second probe's read too
  ASSERT_EQ(link.mSetMessageHeaderVersionFromDataDevice(), 1);
  EXPECT_EQ(link.GetLastError(), 0);
  link.ClearRecord();
  link.ReadByteFromDpr(0, 0);
  EXPECT_NE(link.LastTagSent(), 0) << "the connection was left untagged";
}

// A reply whose debug byte was damaged on the way answers a probe with a tag that is neither probe's.
// Taken at its word, one such reply left an echoing unit's connection untagged for good, and duplicated
// replies then passed for the answers to later reads of the same place.
class DamagedProbeReply : public EngineTest, public ::testing::WithParamInterface<int> {};

TEST_P(DamagedProbeReply, DoesNotLeaveTheConnectionUntagged) {
  const int probe = GetParam();
  ScriptedLink reference;
  reference.PokeBytes(KIVO_GLOBAL_REGISTER_MODULE, KIVO_COMM_OPTIONS_REG_OFFSET, {1, 0, 0, 0});
  ASSERT_EQ(reference.mSetMessageHeaderVersionFromDataDevice(), 1);
  const CDprMsgHeader asked = reference.Sent()[1 + probe].Header();
  Message damaged = ReplyShape(1, asked.GetCmdWord(), asked.GetOffsetAddress(), asked.GetNumDataElements());
  damaged.bytes[MESSAGE_HEADER_V1_SIZE - 1] = static_cast<BYTE>(asked.GetMsgHeaderDebug() ^ 0x24);

  ScriptedLink link;
  link.PokeBytes(KIVO_GLOBAL_REGISTER_MODULE, KIVO_COMM_OPTIONS_REG_OFFSET, {1, 0, 0, 0});
  link.QueueDelivery(1 + probe);  // the version read, and the first probe when the second is damaged
  link.QueueStrayReply(damaged);
  ASSERT_EQ(link.mSetMessageHeaderVersionFromDataDevice(), 1);
  EXPECT_EQ(link.GetLastError(), 0);
  link.ClearRecord();
  link.ReadByteFromDpr(0, 0);
  EXPECT_NE(link.LastTagSent(), 0) << "the connection was left untagged";
}

INSTANTIATE_TEST_SUITE_P(EitherProbe, DamagedProbeReply, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("First") : std::string("Second");
                         });

// A unit that answers every version 1 request with one fixed debug byte, the first probe's tag, passes the
// first probe by chance; the second probe is asked again a bounded number of times and then finds it out.
TEST_F(EngineTest, AUnitWhoseDebugByteIsAlwaysTheFirstProbesTagIsFoundNotToEcho) {
  ScriptedLink link;
  link.PokeBytes(KIVO_GLOBAL_REGISTER_MODULE, KIVO_COMM_OPTIONS_REG_OFFSET, {1, 0, 0, 0});
  ASSERT_EQ(link.mSetMessageHeaderVersionFromDataDevice(), 1);  // learns the first probe's tag
  const BYTE firstProbeTag = link.Sent()[1].Header().GetMsgHeaderDebug();

  ScriptedLink fixed;
  fixed.PokeBytes(KIVO_GLOBAL_REGISTER_MODULE, KIVO_COMM_OPTIONS_REG_OFFSET, {1, 0, 0, 0});
  fixed.SetDebugByteAnswer(firstProbeTag);
  ASSERT_EQ(fixed.mSetMessageHeaderVersionFromDataDevice(), 1);
  EXPECT_EQ(fixed.GetLastError(), 0);
  EXPECT_EQ(fixed.Trace(), "WR" "WR" "WRWRWR");  // the version read, the first probe, three asks of the second
  fixed.ClearRecord();
  fixed.WriteByteToDpr(0, 0, 0x42);
  EXPECT_EQ(fixed.LastTagSent(), 0);
}

// On a tagged connection the header alone is not enough: a reply that differs only in its tag (an
// untagged stranger, the answer to the previous request) is thrown away.
TEST_F(EngineTest, AReplyWithAnotherTagIsThrownAway) {
  ScriptedLink link;
  link.RegisterErrorCallback(RecordErrorReport);
  Connect(link, Headers::kV1Tagged);
  link.PokeBytes(3, 0x10, {0x5A});
  EXPECT_EQ(link.ReadByteFromDpr(3, 0x10), 0x5A);
  const BYTE previousTag = link.LastTagSent();
  Message stranger = ReplyShape(1, 0x0003, 0x10, 1);
  stranger.bytes[stranger.size - 1] = 0x99;
  Message previous = stranger;
  previous.bytes[MESSAGE_HEADER_V1_SIZE - 1] = previousTag;
  link.QueueStrayReply(stranger);
  link.QueueStrayReply(previous);

  link.ClearRecord();
  EXPECT_EQ(link.ReadByteFromDpr(3, 0x10), 0x5A);
  EXPECT_EQ(link.GetLastError(), 0);
  EXPECT_EQ(link.Trace(), "WRRR");
  EXPECT_EQ(ErrorReports().size(), 2u);
}

// ---- The account itself ----

const BYTE kHeaderA[8] = {0x11, 0x20, 0x01, 0x00, 0x10, 0x00, 0x00, 0x05};
const BYTE kHeaderB[8] = {0x11, 0x20, 0x01, 0x00, 0x12, 0x00, 0x00, 0x06};

TEST(ReplyAccountTest, CrossesOffAsManyRepliesAsAreOwedForThatHeader) {
  ReplyAccount account;
  const auto later = ReplyAccount::Clock::now() + 1h;
  account.Owe(kHeaderA, 8, 2, later);
  EXPECT_FALSE(account.TakeIfOwed(kHeaderB, 10, 8));
  EXPECT_FALSE(account.TakeIfOwed(kHeaderA, 7, 8)) << "shorter than a header";
  EXPECT_EQ(account.OwedUntil(kHeaderA, 8), later);
  EXPECT_TRUE(account.TakeIfOwed(kHeaderA, 10, 8));
  EXPECT_TRUE(account.TakeIfOwed(kHeaderA, 10, 8));
  EXPECT_FALSE(account.TakeIfOwed(kHeaderA, 10, 8));
  EXPECT_TRUE(account.Empty());
  EXPECT_FALSE(account.OwedUntil(kHeaderA, 8));
}

TEST(ReplyAccountTest, ForgetsAnEntryWhenItRunsOut) {
  ReplyAccount account;
  account.Owe(kHeaderA, 8, 1, ReplyAccount::Clock::now() - 1ms);
  account.Owe(kHeaderB, 8, 1, ReplyAccount::Clock::now() + 1h);
  EXPECT_FALSE(account.TakeIfOwed(kHeaderA, 8, 8));
  EXPECT_FALSE(account.OwedUntil(kHeaderA, 8));
  EXPECT_TRUE(account.TakeIfOwed(kHeaderB, 8, 8));
}

TEST(ReplyAccountTest, WhenFullForgetsTheEntryThatWouldRunOutFirst) {
  ReplyAccount account;
  const auto now = ReplyAccount::Clock::now();
  BYTE header[6] = {0x10, 0x00, 0, 0, 0x01, 0x00};
  for (BYTE offset = 0; offset <= ReplyAccount::kCapacity; ++offset) {
    header[2] = offset;
    // Offset 5 runs out first of all.
    account.Owe(header, 6, 1, now + (offset == 5 ? 1min : 1h + std::chrono::minutes(offset)));
  }
  for (BYTE offset = 0; offset <= ReplyAccount::kCapacity; ++offset) {
    header[2] = offset;
    EXPECT_EQ(account.TakeIfOwed(header, 6, 6), offset != 5) << "offset " << int{offset};
  }
}

TEST(ReplyAccountTest, TagsRollOverSkippingZeroAndTagsStillOwedAReply) {
  ReplyAccount account;
  BYTE owed[8] = {0x11, 0x20, 0x01, 0x00, 0x10, 0x00, 0x00, 0x03};
  account.Owe(owed, 8, 1, ReplyAccount::Clock::now() + 1h);
  std::set<BYTE> seen;
  EXPECT_EQ(account.NextTag(), 1);
  EXPECT_EQ(account.NextTag(), 2);
  EXPECT_EQ(account.NextTag(), 4) << "3 is still owed a reply";
  for (int i = 0; i < 600; ++i) seen.insert(account.NextTag());
  EXPECT_EQ(seen.size(), 254u);
  EXPECT_EQ(seen.count(0), 0u);
  EXPECT_EQ(seen.count(3), 0u);
  EXPECT_TRUE(account.TakeIfOwed(owed, 8, 8));
  while (account.NextTag() != 2) {
  }
  EXPECT_EQ(account.NextTag(), 3) << "free again once its reply came";
}

}  // namespace
}  // namespace tvr::test

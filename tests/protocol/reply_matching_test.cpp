// Reply matching and the retry scheme: what the engine does with replies that are lost, late, doubled,
// foreign or never come.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "engine_fixture.h"
#include "report_spy.h"
#include "support/temp_dir.h"

namespace tvr::test {
namespace {

using ReplyMatching = EngineTest;

const char* const kMismatchReport =
    "[CLink2Ram::ReadByteFromDpr]: ReadRequest header and ReadReply header do NOT match [eReadHeaderMismatch]";

std::string Repeat(const std::string& unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

TEST_F(ReplyMatching, ForeignReplyIsDiscardedAndTheRightOneAccepted) {
  ScopedTempWorkingDir dir;
  ScriptedLink link;
  link.EnableErrorLog("conn.log");
  link.RegisterErrorCallback(RecordErrorReport);
  link.PokeBytes(3, 0x10, {0x5A});
  // A reply for offset 0x11 arrives first (a late answer to some earlier request).
  link.QueueStrayReply(ReplyShape(0, 0x0003, 0x11, 1));

  EXPECT_EQ(link.ReadByteFromDpr(3, 0x10), 0x5A);
  EXPECT_EQ(link.GetLastError(), 0);
  EXPECT_EQ(link.Trace(), "WRR");  // one request; the discard did not use up an attempt or resend
  EXPECT_EQ(ErrorReports(), std::vector<std::string>{kMismatchReport});
  EXPECT_EQ(CommunicationLogEntries(), std::vector<std::string>{kMismatchReport});
}

TEST_F(ReplyMatching, NoReplyAtAllGivesUpAfterFiveRequestsOfTenReadsEach) {
  ScopedTempWorkingDir dir;
  ScriptedLink link;
  link.EnableErrorLog("conn.log");
  link.PokeBytes(2, 0x20, {0x34, 0x12});
  link.SetUnitSilent(true);

  EXPECT_EQ(link.ReadWordFromDpr(2, 0x20), 0);
  EXPECT_EQ(link.GetLastError(), ScriptedLink::kReadTimeoutCode);
  EXPECT_EQ(link.Trace(), Repeat("W" + std::string(10, 'R'), 5));
  for (const Request& request : Requests(link)) EXPECT_EQ(request, (Request{0x0012, 0x20, 1, 6}));
  EXPECT_EQ(link.LastReadSize(), 8u);

  const std::string log = ReadFile(dir / "conn.log");
  EXPECT_NE(log.find("CLink2Ram::ReadWordFromDpr: Retry WRITE attempt #5 \n"), std::string::npos);
  EXPECT_NE(log.find("CLink2Ram::ReadWordFromDpr: Retry attempt #10 \n"), std::string::npos);
  EXPECT_EQ(log.find("Retry attempt #1 "), std::string::npos);  // the first read is not a retry
  EXPECT_NE(log.find("CLink2Ram::ReadWordFromDpr: Exiting after 5 write attempts and 10 read attempts to read\n"),
            std::string::npos);
}

struct RecoveryCase {
  const char* name;
  std::function<void(ScriptedLink&)> script;
  std::string trace;
  std::size_t mismatches;
};

void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

class Recovery : public EngineTest, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(Recovery, ReadSucceedsAfterTransientTrouble) {
  ScriptedLink link;
  link.RegisterErrorCallback(RecordErrorReport);
  link.PokeBytes(3, 0x10, {0x5A});
  GetParam().script(link);
  EXPECT_EQ(link.ReadByteFromDpr(3, 0x10), 0x5A);
  EXPECT_EQ(link.GetLastError(), 0);
  EXPECT_EQ(link.Trace(), GetParam().trace);
  EXPECT_EQ(ErrorReports().size(), GetParam().mismatches);
}

INSTANTIATE_TEST_SUITE_P(
    Troubles, Recovery,
    ::testing::Values(
        // The reply is lost: ten reads go empty, then the request is sent again.
        RecoveryCase{"LostReply", [](ScriptedLink& l) { l.QueueLostReply(); }, "W" + std::string(10, 'R') + "WR", 0},
        // The reply is slow: reading again finds it without a new request.
        RecoveryCase{"SlowReply", [](ScriptedLink& l) { l.QueueEmptyRead(9); }, "W" + std::string(10, 'R'), 0},
        RecoveryCase{"ReadError", [](ScriptedLink& l) { l.QueueReadError(eReadSocketError); }, "WRR", 0},
        RecoveryCase{"ShortReply",
                     [](ScriptedLink& l) {
                       Message runt = ReplyShape(0, 0x0003, 0x10, 1);
                       runt.size = 4;
                       l.QueueStrayReply(runt);
                     },
                     "WRR", 0},
        RecoveryCase{"SendsFail", [](ScriptedLink& l) { l.FailSends(4, eWriteSocketError); }, "WWWWWR", 0},
        // Several foreign replies in a row: each is thrown away without using up an attempt.
        RecoveryCase{"ForeignReplies",
                     [](ScriptedLink& l) {
                       for (DWORD offset = 0; offset < 12; ++offset) l.QueueStrayReply(ReplyShape(0, 0x0003, offset, 1));
                     },
                     "W" + std::string(13, 'R'), 12},
        // A reply in the other header version does not match a version 0 request.
        RecoveryCase{"OtherVersion",
                     [](ScriptedLink& l) {
                       Message v1 = ReplyShape(1, 0x0003, 0x10, 1);
                       v1.size = 7;  // as long as the expected reply, so only the header tells
                       l.QueueStrayReply(v1);
                     },
                     "WRR", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReplyMatching, DuplicatedReplyIsDiscardedByTheNextTransaction) {
  ScriptedLink link;
  link.RegisterErrorCallback(RecordErrorReport);
  link.PokeBytes(3, 0x10, {0x5A, 0x6B});
  link.QueueDuplicateReply();
  EXPECT_EQ(link.ReadByteFromDpr(3, 0x10), 0x5A);
  EXPECT_EQ(link.ReadByteFromDpr(3, 0x11), 0x6B);  // first gets the duplicate of the earlier reply
  EXPECT_EQ(link.GetLastError(), 0);
  EXPECT_EQ(link.Trace(), "WRWRR");
  EXPECT_EQ(ErrorReports().size(), 1u);
}

// A flood of foreign replies may restart the read count only a bounded number of times; after that they
// use up read attempts like empty reads, so the transaction ends within a known number of reads.
TEST_F(ReplyMatching, FloodOfForeignRepliesCannotHoldTheTransactionForEver) {
  ScriptedLink link;
  const Message stray = ReplyShape(0, 0x0003, 0x99, 1);
  for (int i = 0; i < 1000; ++i) link.QueueStrayReply(stray);
  EXPECT_EQ(link.ReadByteFromDpr(3, 0x10), 0);
  EXPECT_EQ(link.GetLastError(), eReadHeaderMismatch);
  const std::string& trace = link.Trace();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), 'W'), LINK2RAM_WRITE_ATTEMPTS);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), 'R'),
            LINK2RAM_MAX_DISCARDED_REPLIES + LINK2RAM_WRITE_ATTEMPTS * LINK2RAM_READ_ATTEMPTS);

  // One foreign reply fewer than that and the unit's own reply, still queued, gets through.
  ScriptedLink patient;
  patient.PokeBytes(3, 0x10, {0x5A});
  for (int i = 0; i < LINK2RAM_MAX_DISCARDED_REPLIES + LINK2RAM_WRITE_ATTEMPTS * LINK2RAM_READ_ATTEMPTS - 1; ++i) {
    patient.QueueStrayReply(stray);
  }
  EXPECT_EQ(patient.ReadByteFromDpr(3, 0x10), 0x5A);
  EXPECT_EQ(patient.GetLastError(), 0);
}

TEST_F(ReplyMatching, SendsThatAlwaysFailEndWithTheTransportsCode) {
  ScopedTempWorkingDir dir;
  ScriptedLink link;
  link.EnableErrorLog("conn.log");
  link.FailSends(LINK2RAM_WRITE_ATTEMPTS, eWriteSocketError);
  WORD words[4] = {1, 2, 3, 4};
  link.ReadWordBufferFromDpr(1, 0, words, 4, 0);
  EXPECT_EQ(link.GetLastError(), eWriteSocketError);
  EXPECT_EQ(link.Trace(), "WWWWW");
  EXPECT_EQ(words[0], 1);
  EXPECT_NE(ReadFile(dir / "conn.log")
                .find("CLink2Ram::ReadWordBufferFromDpr: Exiting after 5 write attempts and 0 read attempts to read"),
            std::string::npos);
}

}  // namespace
}  // namespace tvr::test

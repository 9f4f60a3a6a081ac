// The transaction engine over the scripted transport: what goes on the wire for each operation, how
// transfers are split, and what the caller gets back.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "report_spy.h"

namespace tvr::test {
namespace {

using Transactions = EngineTest;

std::vector<BYTE> Pattern(std::size_t size, unsigned int seed) {
  std::vector<BYTE> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>((i * 7 + seed) & 0xFF);
  return bytes;
}

std::vector<WORD> AsWords(const std::vector<BYTE>& bytes) {
  std::vector<WORD> words(bytes.size() / 2);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<WORD>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return words;
}

enum class Kind { ReadBytes, ReadWords, WriteBytes, WriteWords };

struct ChunkCase {
  const char* name;
  unsigned int messageSize;
  unsigned int version;
  Kind kind;
  WORD start;
  unsigned int count;
  std::vector<WORD> chunkCounts;
  std::vector<WORD> chunkOffsets;
};

void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }

class ChunkSizes : public EngineTest, public ::testing::WithParamInterface<ChunkCase> {};

// Each transfer is split only as far as the transport needs: the body of a message is the transport's
// message size less the header, in whole elements; offsets advance in bytes and wrap at 16 bits.
TEST_P(ChunkSizes, SplitsAtTheTransportsMessageSizeAndCarriesTheData) {
  const ChunkCase& c = GetParam();
  ScriptedLink link(c.messageSize);
  ASSERT_EQ(link.SetMsgHeaderVersion(c.version), 0);
  const unsigned int header = c.version == 0 ? 6 : 8;
  const bool words = c.kind == Kind::ReadWords || c.kind == Kind::WriteWords;
  const unsigned int bytes = c.count * (words ? 2 : 1);
  const std::vector<BYTE> data = Pattern(bytes, c.count);
  const WORD module = 2;

  std::vector<BYTE> got;
  switch (c.kind) {
    case Kind::ReadBytes:
      link.PokeBytes(module, c.start, data);
      got.assign(bytes, 0);
      link.ReadByteBufferFromDpr(module, c.start, got.data(), c.count);
      break;
    case Kind::ReadWords: {
      link.PokeBytes(module, c.start, data);
      std::vector<WORD> out(c.count, 0);
      link.ReadWordBufferFromDpr(module, c.start, out.data(), c.count, 0);
      EXPECT_EQ(out, AsWords(data));
      got = data;
      break;
    }
    case Kind::WriteBytes:
      link.WriteByteBufferToDpr(module, c.start, data.data(), c.count);
      got = link.PeekBytes(module, c.start, bytes);
      break;
    case Kind::WriteWords: {
      const std::vector<WORD> in = AsWords(data);
      link.WriteWordBufferToDpr(module, c.start, in.data(), c.count);
      got = link.PeekBytes(module, c.start, bytes);
      break;
    }
  }
  EXPECT_EQ(link.GetLastError(), 0);
  EXPECT_EQ(got, data);

  const bool write = c.kind == Kind::WriteBytes || c.kind == Kind::WriteWords;
  const WORD command = static_cast<WORD>((c.version ? 0x2000 : 0) | module | (words ? 0x10 : 0) | (write ? 0x08 : 0));
  std::vector<Request> expected;
  for (std::size_t i = 0; i < c.chunkCounts.size(); ++i) {
    const unsigned int body = write ? c.chunkCounts[i] * (words ? 2u : 1u) : 0u;
    expected.push_back({command, c.chunkOffsets[i], c.chunkCounts[i], header + body});
    EXPECT_LE(header + c.chunkCounts[i] * (words ? 2u : 1u), c.messageSize);
  }
  EXPECT_EQ(Requests(link), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, ChunkSizes,
    ::testing::Values(
        ChunkCase{"UdpV0Words", 1471, 0, Kind::ReadWords, 0x0100, 1000, {732, 268}, {0x0100, 0x0100 + 1464}},
        ChunkCase{"UdpV1Words", 1471, 1, Kind::ReadWords, 0x0100, 1000, {731, 269}, {0x0100, 0x0100 + 1462}},
        ChunkCase{"UdpV0Bytes", 1471, 0, Kind::ReadBytes, 0x0000, 2000, {1465, 535}, {0x0000, 1465}},
        ChunkCase{"UsbV0Bytes", 512, 0, Kind::ReadBytes, 0x0200, 1000, {506, 494}, {0x0200, 0x0200 + 506}},
        ChunkCase{"UsbV1WordWrites", 512, 1, Kind::WriteWords, 0x0010, 300, {252, 48}, {0x0010, 0x0010 + 504}},
        ChunkCase{"UdpV0ByteWritesOneFullMessage", 1471, 0, Kind::WriteBytes, 0x0040, 1465, {1465}, {0x0040}},
        // The second chunk would start at 0x10500: it starts at 0x0500, and the data wraps with it.
        ChunkCase{"OffsetWrapsAcrossChunks", 1471, 0, Kind::ReadWords, 0xFF48, 1000, {732, 268}, {0xFF48, 0x0500}},
        ChunkCase{"WriteOffsetWraps", 512, 0, Kind::WriteBytes, 0xFE00, 1012, {506, 506}, {0xFE00, 0xFFFA}},
        ChunkCase{"WriteOffsetWrapsToZero", 512, 0, Kind::WriteBytes, 0xFC0C, 1518, {506, 506, 506},
                  {0xFC0C, 0xFE06, 0x0000}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SingleCase {
  const char* name;
  bool interruptState;
};

void PrintTo(const SingleCase& c, std::ostream* os) { *os << c.name; }

class SingleAccess : public EngineTest, public ::testing::WithParamInterface<SingleCase> {};

// Single values travel little-endian after the header; the command carries module, width and direction,
// and bit 0x0020 on a connection that carries interrupt traffic.
TEST_P(SingleAccess, CommandWordsAndLittleEndianValues) {
  ScriptedLink link;
  link.SetInterruptState(GetParam().interruptState);
  const WORD irq = GetParam().interruptState ? 0x0020 : 0x0000;

  link.WriteByteToDpr(3, 0x0010, 0xAB);
  link.WriteWordToDpr(3, 0x0020, 0xBEEF);
  EXPECT_EQ(link.ReadByteFromDpr(3, 0x0010), 0xAB);
  EXPECT_EQ(link.ReadWordFromDpr(3, 0x0020), 0xBEEF);
  WORD words[2] = {};
  link.ReadWordBufferFromDpr(3, 0x0020, words, 2, MSGCMD_CLEAR_EOM);
  EXPECT_EQ(link.GetLastError(), 0);
  EXPECT_EQ(words[0], 0xBEEF);

  EXPECT_EQ(link.PeekBytes(3, 0x0020, 2), (std::vector<BYTE>{0xEF, 0xBE}));
  EXPECT_EQ(link.Sent()[1].Body(6), (std::vector<BYTE>{0xEF, 0xBE}));
  EXPECT_EQ(Requests(link), (std::vector<Request>{{static_cast<WORD>(0x000B | irq), 0x0010, 1, 7},
                                                  {static_cast<WORD>(0x001B | irq), 0x0020, 1, 8},
                                                  {static_cast<WORD>(0x0003 | irq), 0x0010, 1, 6},
                                                  {static_cast<WORD>(0x0013 | irq), 0x0020, 1, 6},
                                                  {static_cast<WORD>(0x0053 | irq), 0x0020, 2, 6}}));
}

INSTANTIATE_TEST_SUITE_P(Connections, SingleAccess,
                         ::testing::Values(SingleCase{"DataChannel", false}, SingleCase{"InterruptChannel", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Transactions, NotReadyConnectionRefusesEveryOperationWithoutSending) {
  for (const bool closed : {false, true}) {
    ScriptedLink link;
    link.PokeBytes(1, 0, {0x55, 0x66});
    if (closed) {
      link.Close();
    } else {
      link.Disconnect();
    }
    link.RegisterErrorCallback(RecordErrorReport);
    BYTE bytes[4] = {};
    WORD words[4] = {};
    DWORD counter = 0xCAFE;
    EXPECT_EQ(link.ReadByteFromDpr(1, 0), 0);
    EXPECT_EQ(link.GetLastError(), eDevNotReady);
    EXPECT_EQ(link.ReadWordFromDpr(1, 0), 0);
    EXPECT_EQ(link.GetLastError(), eDevNotReady);
    link.ReadByteBufferFromDpr(1, 0, bytes, 4);
    EXPECT_EQ(link.GetLastError(), eDevNotReady);
    link.ReadWordBufferFromDpr(1, 0, words, 4, 0);
    EXPECT_EQ(link.GetLastError(), eDevNotReady);
    link.WriteByteToDpr(1, 0, 1);
    EXPECT_EQ(link.GetLastError(), eDevNotReady);
    link.WriteWordToDpr(1, 0, 1);
    EXPECT_EQ(link.GetLastError(), eDevNotReady);
    link.WriteByteBufferToDpr(1, 0, bytes, 4);
    EXPECT_EQ(link.GetLastError(), eDevNotReady);
    link.WriteWordBufferToDpr(1, 0, words, 4);
    EXPECT_EQ(link.GetLastError(), eDevNotReady);
    link.Get_Module_Interrupt_Count(1, 0, &counter);
    EXPECT_EQ(link.GetLastError(), eDevNotReady);
    EXPECT_EQ(counter, 0xCAFEu);
    EXPECT_TRUE(link.Sent().empty());
    EXPECT_TRUE(!link);
  }
  const auto reports = ErrorReports();
  ASSERT_EQ(reports.size(), 18u);
  EXPECT_EQ(reports[0],
            "[CLink2Ram::ReadByteFromDpr] Read-Byte operation not attempted: Device not ready error (either was not "
            "opened or is not connected) [eDevNotReady]");
  EXPECT_EQ(reports[7].rfind("[CLink2Ram::WriteWordBufferToDpr] Write-Word-Buffer operation not attempted: ", 0), 0u);
}

TEST_F(Transactions, ZeroCountsSendNothingAndSucceed) {
  ScriptedLink link;
  link.SetUnitSilent(true);  // would show as a failure if anything were sent
  link.ReadByteBufferFromDpr(0, 0, nullptr, 0);
  EXPECT_EQ(link.GetLastError(), 0);
  link.ReadWordBufferFromDpr(0, 0, nullptr, 0, 0);
  EXPECT_EQ(link.GetLastError(), 0);
  link.WriteByteBufferToDpr(0, 0, nullptr, 0);
  link.WriteWordBufferToDpr(0, 0, nullptr, 0);
  EXPECT_EQ(link.GetLastError(), 0);
  EXPECT_TRUE(link.Sent().empty());
}

// A module above 7 would spill into the write bit of the command (a read of "module 8" would be a write
// to module 0); a missing buffer, unknown command flags or a transport too small for any data are
// refused the same way, before anything goes out.
TEST_F(Transactions, InvalidRequestsAreRefusedBeforeAnythingIsSent) {
  ScriptedLink link;
  BYTE bytes[4] = {};
  WORD words[4] = {};
  int status = 0;
  const std::vector<std::function<void()>> refused = {
      [&] { link.ReadByteFromDpr(8, 0); },
      [&] { link.WriteWordToDpr(9, 0, 1); },
      [&] { link.WriteByteBufferToDpr(0xFFFF, 0, bytes, 4); },
      [&] { link.ReadByteBufferFromDpr(1, 0, nullptr, 4); },
      [&] { link.WriteWordBufferToDpr(1, 0, nullptr, 4); },
      [&] { link.ReadWordBufferFromDpr(1, 0, words, 4, MSGCMD_WRITE); },
      [&] { link.ReadWordBufferFromDpr(1, 0, words, 4, MSGCMD_INTERRUPT); },
      [&] { link.Get_Module_Interrupt_Count(1, 0, nullptr); },
      [&] {
        link.SetMaxMessageSize(6);  // a transport that would leave no room for data
        link.ReadByteFromDpr(1, 0);
        link.SetMaxMessageSize(ScriptedLink::kUdpMessageSize);
      },
      [&] {
        link.SetMaxMessageSize(7);  // room for a byte, not for a word
        link.WriteWordToDpr(1, 0, 1);
        link.SetMaxMessageSize(ScriptedLink::kUdpMessageSize);
      },
  };
  for (std::size_t i = 0; i < refused.size(); ++i) {
    refused[i]();
    EXPECT_EQ(link.GetLastError(), ekappluey) << "case " << i;
  }
  EXPECT_TRUE(link.Sent().empty());
  link.Wait_For_Module_Interrupt(8, 0x40, 100, &status);
  EXPECT_EQ(status, ekappluey);
  link.Wait_For_Module_Interrupt(1, 0x40, 100, nullptr);
  EXPECT_EQ(link.GetLastError(), ekappluey);
  EXPECT_EQ(link.waitCalls, 0);

  link.SetMaxMessageSize(7);  // a byte still fits, one per message
  link.WriteByteBufferToDpr(1, 0, bytes, 3);
  EXPECT_EQ(link.GetLastError(), 0);
  EXPECT_EQ(link.Sent().size(), 3u);
}

TEST_F(Transactions, FailedChunkEndsTheBufferOperationAndKeepsWhatWasDone) {
  ScriptedLink link(ScriptedLink::kUsbMessageSize);
  const std::vector<BYTE> data = Pattern(1500, 1);
  link.FailSends(1, eWriteTimeout, 1);  // the second chunk's send fails
  link.WriteByteBufferToDpr(0, 0, data.data(), 1500);
  EXPECT_EQ(link.GetLastError(), eWriteTimeout);
  EXPECT_EQ(link.Sent().size(), 2u);
  EXPECT_EQ(link.PeekBytes(0, 0, 506), std::vector<BYTE>(data.begin(), data.begin() + 506));
  EXPECT_EQ(link.PeekBytes(0, 506, 10), std::vector<BYTE>(10, 0));

  // A read whose second chunk gets no reply: the first chunk is in the caller's buffer, the rest untouched.
  link.PokeBytes(0, 0, data);
  link.ClearRecord();
  std::vector<BYTE> out(1500, 0xEE);
  link.QueueDelivery();
  link.QueueEmptyRead(LINK2RAM_WRITE_ATTEMPTS * LINK2RAM_READ_ATTEMPTS);
  link.ReadByteBufferFromDpr(0, 0, out.data(), 1500);
  EXPECT_EQ(link.GetLastError(), ScriptedLink::kReadTimeoutCode);
  EXPECT_EQ(std::vector<BYTE>(out.begin(), out.begin() + 506), std::vector<BYTE>(data.begin(), data.begin() + 506));
  EXPECT_EQ(std::vector<BYTE>(out.begin() + 506, out.end()), std::vector<BYTE>(994, 0xEE));
  EXPECT_EQ(link.Sent().size(), 1u + LINK2RAM_WRITE_ATTEMPTS);  // the third chunk is never asked for
}

TEST_F(Transactions, InterruptCountIsAFourByteReadStoredLittleEndian) {
  ScriptedLink link;
  link.PokeBytes(6, 0x0040, {0x78, 0x56, 0x34, 0x12});
  DWORD count = 0;
  link.Get_Module_Interrupt_Count(6, 0x10040, &count);  // the offset is cut to 16 bits
  EXPECT_EQ(link.GetLastError(), 0);
  EXPECT_EQ(count, 0x12345678u);
  EXPECT_EQ(Requests(link), (std::vector<Request>{{0x0006, 0x0040, 4, 6}}));

  link.SetUnitSilent(true);
  count = 0xCAFE;
  link.Get_Module_Interrupt_Count(6, 0x0040, &count);
  EXPECT_EQ(link.GetLastError(), ScriptedLink::kReadTimeoutCode);
  EXPECT_EQ(count, 0xCAFEu);
}

TEST_F(Transactions, InterruptWaitIsTheTransports) {
  ScriptedLink link;
  link.waitOutcome = ekerneltimeout;
  int status = 0;
  link.Wait_For_Module_Interrupt(5, 0x1234, 250, &status);
  EXPECT_EQ(status, ekerneltimeout);
  EXPECT_EQ(link.waitCalls, 1);
  EXPECT_EQ(link.waitModule, 5);
  EXPECT_EQ(link.waitOffset, 0x1234u);
  EXPECT_EQ(link.waitTimeout, 250u);
}

TEST_F(Transactions, StateAndSupportingOperations) {
  ScriptedLink link;
  EXPECT_TRUE(link.IsReady());
  EXPECT_TRUE(link.IsConnected());
  EXPECT_EQ(link.GetMaxMessageSizeSupported(), 1471u);
  EXPECT_EQ(link.GetMsgHeaderVersion(), 0u);
  EXPECT_EQ(link.CheckNProcess_MsgRequest(), eFunctionNotImplemented);

  // The channel name keeps 80 characters; a longer one fills the buffer without a terminator.
  link.SetChannelName("Dev3_DataChannel");
  EXPECT_STREQ(link.ChannelName(), "Dev3_DataChannel");
  const std::string longName(100, 'n');
  link.SetChannelName(longName.c_str());
  EXPECT_EQ(std::string(link.ChannelName(), LINK2RAM_CHANNEL_NAME_LENGTH), longName.substr(0, 80));

  // The extra text is copied as strncpy would: terminated only when shorter than the length.
  char out[16];
  std::memset(out, 'x', sizeof out);
  link.SetAdditionalDbgInfo("serials: A1 B2");
  link.GetLastErrorAdditionalDbgInfo(5, out);
  EXPECT_EQ(std::string(out, 6), "seriax");
  link.GetLastErrorAdditionalDbgInfo(15, out);
  EXPECT_STREQ(out, "serials: A1 B2");
  link.ReadByteFromDpr(0, 0);  // every operation empties it
  link.GetLastErrorAdditionalDbgInfo(15, out);
  EXPECT_STREQ(out, "");

  char message[40];
  link.GetErrorString(eReadHeaderMismatch, 20, message);
  EXPECT_STREQ(message, "ReadRequest header a");

  // Raw buffer transfers go straight to the transport, under the lock and the readiness test.
  const BYTE request[] = {0x02, 0x00, 0x00, 0x00, 0x01, 0x00};  // read byte 0 of module 2
  unsigned int written = 0;
  link.PokeBytes(2, 0, {0x99});
  link.WriteBufferToDevice(request, sizeof request, &written);
  EXPECT_EQ(written, 6u);
  BYTE reply[16] = {};
  unsigned int received = 0;
  EXPECT_TRUE(link.ReadBufferFromDevice(reply, sizeof reply, &received));
  EXPECT_EQ(received, 7u);
  EXPECT_EQ(reply[6], 0x99);
  link.Disconnect();
  EXPECT_FALSE(link.ReadBufferFromDevice(reply, sizeof reply, &received));
  EXPECT_EQ(link.GetLastError(), eDevNotReady);
  EXPECT_EQ(received, 0u);
}

// The lock covers each whole transaction: two threads sharing a connection always get the reply to
// their own request (an interleaved request would show as a mismatch or a wrong value).
TEST_F(Transactions, TransactionsOnOneConnectionNeverInterleave) {
  ScriptedLink link;
  link.KeepSentMessages(false);
  for (unsigned int i = 0; i < 0x200; ++i) link.PokeBytes(1, 2 * i, {static_cast<BYTE>(i), static_cast<BYTE>(i >> 8)});
  link.RegisterErrorCallback(RecordErrorReport);
  std::atomic<int> wrong{0};
  auto worker = [&](unsigned int first) {
    for (int round = 0; round < 50; ++round) {
      for (unsigned int i = first; i < 0x200; i += 2) {
        if (link.ReadWordFromDpr(1, static_cast<WORD>(2 * i)) != i) ++wrong;
      }
    }
  };
  std::thread even(worker, 0);
  std::thread odd(worker, 1);
  even.join();
  odd.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(ErrorReports().empty());
  const std::string& trace = link.Trace();
  for (std::size_t i = 0; i + 1 < trace.size(); i += 2) ASSERT_EQ(trace.substr(i, 2), "WR") << "at " << i;
}

}  // namespace
}  // namespace tvr::test

// A connection's diagnostics: its error-log file, the error reporter and its hooks, the hex dump, and
// the option-driven header trace and timing lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "report_spy.h"
#include "support/temp_dir.h"

namespace tvr::test {
namespace {

using ErrorLog = EngineTest;

// Every enabled log file starts with this text, and the expected contents of each file are built
// on it.
const std::string kBanner = "Beginning Link2Ram Error Log...\n\n";

// Gives the status text that a report appends after ": ", so the expectations follow the library's
// own wording.
std::string StatusText(int code) { return Print_Error_KIVO(code); }

// Writing before the log is enabled, or enabling it with an empty name, creates no file. A real
// name starts a file with the banner.
TEST_F(ErrorLog, NothingIsWrittenUntilEnabledWithANonEmptyName) {
  ScopedTempWorkingDir dir;
  ScriptedLink link;
  link.AddToLog("before %d", 1);
  link.EnableErrorLog("");
  EXPECT_FALSE(link.LoggerEnabled());
  link.AddToLog("still nothing");
  // The working directory is a fresh temporary one, so any file written there would make it
  // non-empty.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  link.EnableErrorLog("DebugDev3Mod4_HostToRemoteDataChannel.log");
  link.AddToLog("entry %d", 2);
  EXPECT_EQ(ReadFile(dir / "DebugDev3Mod4_HostToRemoteDataChannel.log"), kBanner + "entry 2\n");

  // Enabling again moves the log to the new file rather than silencing it.
  link.EnableErrorLog("second.log");
  link.AddToLog("entry %d", 3);
  EXPECT_EQ(ReadFile(dir / "second.log"), kBanner + "entry 3\n");
  EXPECT_EQ(ReadFile(dir / "DebugDev3Mod4_HostToRemoteDataChannel.log"), kBanner + "entry 2\n");
}

// A 400-character name is kept as its first LINK2RAM_LOG_FILE_NAME_LENGTH - 1 characters.
TEST_F(ErrorLog, OverlongFileNameIsCutNotOverrun) {
  ScopedTempWorkingDir dir;
  ScriptedLink link;
  const std::string name(400, 'f');
  link.EnableErrorLog(name.c_str());
  EXPECT_EQ(std::string(link.LogFileName()), name.substr(0, LINK2RAM_LOG_FILE_NAME_LENGTH - 1));
  // Nothing is read back here: the call only has to return.
  link.AddToLog("dropped: the file system refuses the name, and the log stays silent");
}

// The offset labels whole 16-byte rows, and a start inside a row is padded by three spaces per
// skipped byte. Start 5 gives 15 spaces before "05". Start 14 gives 42 spaces, then "0E 0F", and
// the run continues on row 0x0010.
TEST_F(ErrorLog, HexDumpShowsSixteenBytesPerLineLabelledByPosition) {
  ScopedTempWorkingDir dir;
  ScriptedLink link;
  std::vector<BYTE> data(40);
  std::iota(data.begin(), data.end(), BYTE{0});
  // The log is not enabled yet, so this dump must leave no trace in the file checked below.
  link.HexDumpMem(data.data(), 0, 20);  // before the log is enabled: nothing
  link.EnableErrorLog("dump.log");
  link.HexDumpMem(data.data(), 0, 20);
  link.HexDumpMem(data.data(), 5, 3);
  link.HexDumpMem(data.data(), 14, 4);
  // A length of zero writes no line, while the null pointer on the next line writes an error line
  // instead of a dump.
  link.HexDumpMem(data.data(), 0, 0);
  link.HexDumpMem(nullptr, 0, 4);
  EXPECT_EQ(ReadFile(dir / "dump.log"),
            kBanner +
                "0x0000:  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n"
                "0x0010:  10 11 12 13 \n"
                "0x0000:  " + std::string(15, ' ') + "05 06 07 \n"
                "0x0000:  " + std::string(42, ' ') + "0E 0F \n"
                "0x0010:  10 11 \n"
                "HexDumpMem Error: pMemStart was set to NULL\n");
}

// The callback receives every report. The communication log receives only reports made after
// logging is enabled, and the connection's own file receives none of them.
TEST_F(ErrorLog, LogErrorJoinsTextAndMessageForEveryHookAndLeavesTheLastError) {
  ScopedTempWorkingDir dir;
  ScriptedLink link;
  link.Disconnect();
  // A read on a disconnected link sets the last error to eDevNotReady, which the LogError calls
  // below must leave untouched.
  link.ReadByteFromDpr(0, 0);
  ASSERT_EQ(link.GetLastError(), eDevNotReady);
  link.RegisterErrorCallback(RecordErrorReport);

  link.LogError("[CLink2Ram::ReadByteFromDpr]", eReadHeaderMismatch);
  EXPECT_TRUE(CommunicationLogEntries().empty());  // the communication log only while logging is on
  link.EnableErrorLog("conn.log");
  link.LogError("[CLink2Ram::ReadByteFromDpr]", eReadHeaderMismatch);
  // A null text is still reported, as ": " followed by the text for code 0.
  link.LogError(nullptr, 0);

  const std::string expected = "[CLink2Ram::ReadByteFromDpr]: " + StatusText(eReadHeaderMismatch);
  EXPECT_EQ(ErrorReports(), (std::vector<std::string>{expected, expected, ": " + StatusText(0)}));
  EXPECT_EQ(CommunicationLogEntries(), (std::vector<std::string>{expected, ": " + StatusText(0)}));
  EXPECT_EQ(ReadFile(dir / "conn.log"), kBanner);  // the connection's own file only gets AddToLog lines
  EXPECT_EQ(link.GetLastError(), eDevNotReady);
}

// The 2000-character text comes back as exactly 509 characters, so the ": " and the status text
// are cut off entirely. An unknown code gets "No such error" and its number.
TEST_F(ErrorLog, LongTextsAreCutAt509Characters) {
  ScriptedLink link;
  link.RegisterErrorCallback(RecordErrorReport);
  const std::string text(2000, 't');
  link.LogError(text.c_str(), eReadHeaderMismatch);
  link.LogError("short", -99999);  // an unknown code still has a message
  const auto reports = ErrorReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], std::string(509, 't'));
  EXPECT_EQ(reports[1], "short: No such error -99999");
}

// Two threads reporting at the same moment, on two connections: each text arrives whole and unmixed.
std::atomic<int> badReports{0};
// These are set before the threads start and only read by them, while the counters are atomic
// because both threads update them.
std::atomic<int> goodReports{0};
std::string expectedA;
std::string expectedB;

// Anything that is not one of the two whole expected texts counts as bad, including a torn report
// or a mix of both.
void CheckReport(const char* text) {
  if (text == expectedA || text == expectedB) {
    ++goodReports;
  } else {
    ++badReports;
  }
}

// textB, ": " and its status text come to more than 509 characters, so expectedB is cut to 509
// just as the reporter cuts it. Two threads of 20000 reports each must give exactly 40000 good
// reports.
TEST_F(ErrorLog, ConcurrentReportsNeverMixOrOverrun) {
  const std::string textA(300, 'A');
  const std::string textB(400, 'B');
  expectedA = textA + ": " + StatusText(eReadHeaderMismatch);
  expectedB = (textB + ": " + StatusText(eDevNotReady)).substr(0, 509);
  ScriptedLink linkA;
  ScriptedLink linkB;
  linkA.RegisterErrorCallback(CheckReport);
  linkB.RegisterErrorCallback(CheckReport);
  constexpr int kReports = 20000;
  std::thread a([&] {
    for (int i = 0; i < kReports; ++i) linkA.LogError(textA.c_str(), eReadHeaderMismatch);
  });
  std::thread b([&] {
    for (int i = 0; i < kReports; ++i) linkB.LogError(textB.c_str(), eDevNotReady);
  });
  a.join();
  b.join();
  EXPECT_EQ(badReports.load(), 0);
  EXPECT_EQ(goodReports.load(), 2 * kReports);
}

TEST_F(ErrorLog, AssertOnErrorStopsTheProcessAfterReporting) {
  // The "threadsafe" style runs the dying statement in a freshly started copy of the test program
  // instead of a plain fork of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScriptedLink link;
  link.AssertOnError(true);
  // The message must show the "stopping on error" prefix followed by the same joined text the
  // callback would get.
  EXPECT_DEATH(link.LogError("[CLink2Ram::ReadWordFromDpr]", eReadHeaderMismatch),
               "stopping on error: \\[CLink2Ram::ReadWordFromDpr\\]: ReadRequest header and ReadReply header");
  link.AssertOnError(false);
  // With the switch off, the same report returns normally and the test goes on.
  link.LogError("[CLink2Ram::ReadWordFromDpr]", eReadHeaderMismatch);  // and not once switched off
}

// The stray reply has offset 2 and the request asked for 0, so the read is sent again. The log
// therefore shows two sent/received header pairs, then the match line, then the received body in
// hex. Bytes 0x33 and 0x44 form words[1] as 0x4433, low byte first.
TEST_F(ErrorLog, HeaderTraceOptionLogsBothHeadersAndTheBody) {
  ScopedTempWorkingDir dir;
  iniOptions.option_Debug_MsgHeaders = 1;
  ScriptedLink link;
  link.EnableErrorLog("trace.log");
  link.PokeBytes(1, 0, {0x11, 0x22, 0x33, 0x44});
  link.QueueStrayReply(ReplyShape(0, 0x0011, 0x0002, 2));
  WORD words[2] = {};
  link.ReadWordBufferFromDpr(1, 0, words, 2, 0);
  EXPECT_EQ(words[1], 0x4433);
  EXPECT_EQ(ReadFile(dir / "trace.log"),
            kBanner +
                "CLink2Ram::ReadWordBufferFromDpr: MsgHeader sent to the device was 0011 0000 0002 \n"
                "CLink2Ram::ReadWordBufferFromDpr: MsgHeader received from the device was 0011 0002 0002 \n"
                "CLink2Ram::ReadWordBufferFromDpr: MsgHeader sent to the device was 0011 0000 0002 \n"
                "CLink2Ram::ReadWordBufferFromDpr: MsgHeader received from the device was 0011 0000 0002 \n"
                "CLink2Ram::ReadWordBufferFromDpr: ReplyMsgHeader MATCHED the RequestMsgHeader\n"
                "\nCLink2Ram::ReadWordBufferFromDpr Received message body is:\n"
                "0x0000:  11 22 33 44 \n"
                "\n");
}

// The byte counts include the 6-byte header: a byte read is 6 + 1 = 7, a word write is 6 + 2 = 8,
// and three words read are 6 + 6 = 12.
TEST_F(ErrorLog, TimingOptionWritesOneLinePerOperation) {
  ScopedTempWorkingDir dir;
  iniOptions.option_Debug_RWTiming_RWRoutines = 1;
  ScriptedLink link;
  link.PokeBytes(3, 0x10, {0x5A});
  link.ReadByteFromDpr(3, 0x10);
  link.WriteWordToDpr(1, 0x20, 7);
  WORD words[3] = {};
  link.ReadWordBufferFromDpr(1, 0x20, words, 3, 0);
  const std::string log = ReadFile(dir / "KivoTiming.log");
  using ::testing::ContainsRegex;
  EXPECT_THAT(log, ContainsRegex("ReadByteFromDpr::wholeRoutine \\(WholeRoutine took [0-9]+ millisecs; it read 7 "
                                 "bytes; the Kivo Header was: 0003 0010 0001 \\)\n"));
  EXPECT_THAT(log, ContainsRegex("WriteWordToDpr::wholeRoutine \\(WholeRoutine took [0-9]+ millisecs; it wrote 8 "
                                 "bytes; the Kivo Header was: 0019 0020 0001 \\)\n"));
  // The word-buffer read prints its step timer: the summary, then each step.
  EXPECT_THAT(log, ContainsRegex("ReadWordBufferFromDpr::wholeRoutine \\(WholeRoutine took [0-9]+ millisecs; it "
                                 "read 12 bytes; the Kivo Header was: 0011 0020 0003 \\)\n"));
  const std::vector<std::string> steps = {"1:Prep2Read",
                                          "2:Exclusive RW Lock",
                                          "3:Setup before main loop",
                                          "6:Verification of Kivo-message header",
                                          "7:Kivo-data copy",
                                          "8:Exclusive RW UNLock"};
  // Each search starts where the previous step was found, so the steps must appear in this order.
  std::size_t at = 0;
  for (const std::string& step : steps) {
    at = log.find("ReadWordBufferFromDpr:" + step + " completed at ", at);
    EXPECT_NE(at, std::string::npos) << step;
  }

  // Failed operations, and those quicker than the threshold, write no line.
  CloseTimeStampLog();
  std::filesystem::remove(dir / "KivoTiming.log");
  // A silent unit makes this read fail, and a failed read writes no timing line.
  link.SetUnitSilent(true);
  link.ReadByteFromDpr(3, 0x10);
  link.SetUnitSilent(false);
  // With a threshold of 60000 ms, these quick successful operations also fall below it and write
  // nothing.
  iniOptions.option_Debug_LogRWTimeThreshold_millisec = 60000;
  link.ReadByteFromDpr(3, 0x10);
  link.ReadWordBufferFromDpr(1, 0x20, words, 3, 0);
  EXPECT_EQ(ReadFile(dir / "KivoTiming.log").find("wholeRoutine"), std::string::npos);
}

}  // namespace
}  // namespace tvr::test

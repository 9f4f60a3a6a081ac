// The communication log "Crossport.log", compared line by line with the time prefixes masked.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "IniOptions.h"
#include "TvrKivoMs.h"
#include "in_memory_unit.h"
#include "log_lines.h"
#include "support/temp_dir.h"

namespace {

using tvr::test::LogLines;
using Lines = std::vector<std::string>;

// kLogged is the handle whose logging the tests turn on; kOther serves either as a second logged
// handle or as one left unlogged.
constexpr int kLogged = 3;
constexpr int kOther = 5;

class CommunicationLog : public testing::Test {
 protected:
  // Fills each byte with its own index, so every read has a value set by its offset (the DWord at
  // 60 reads as 0x3f3e3d3c), and points both handles at this buffer so logged offsets are relative
  // to it.
  CommunicationLog() {
    for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<BYTE>(i);
    for (int handle : {kLogged, kOther}) b2drmSetBaseAddress(Base(), handle);
  }
  ~CommunicationLog() override {
    // Close whatever is open and forget the options, so nothing is saved when the process ends.
    iniOptions.option_Debug_AlwaysOn = 1;
    // With always-on set, -1 is the call that closes the file, so this closes it whatever mode the
    // test left.
    b2drmStopDebug(-1);
    InitOptions();
  }
  // Addresses are real host pointers into memory; At turns a byte offset into one.
  DWORD_PTR Base() const { return reinterpret_cast<DWORD_PTR>(memory.data()); }
  DWORD_PTR At(std::size_t offset) const { return Base() + offset; }
  static bool LogExists() { return std::filesystem::exists("Crossport.log"); }

  // Each test runs in its own temporary working directory, where Crossport.log is created.
  tvr::test::ScopedTempWorkingDir dir;
  // Eight-byte alignment keeps the DWord accesses at offsets 40 and 60 aligned.
  alignas(8) std::array<BYTE, 64> memory{};
};

TEST_F(CommunicationLog, ALoggedWordReadIsOneLineCompletedByItsValue) {
  // Bytes 0xCD and then 0xAB read as the word 0xABCD = 43981.
  memory[16] = 0xCD;
  memory[17] = 0xAB;
  b2drmStartDebug(kLogged);
  // The value part carries its own time prefix, so <T> also appears in mid-line.
  EXPECT_EQ(b2drmReadWordFromDpr(At(16), "tvr7100card[handle].globreg->IRcommand", kLogged), 0xABCD);
  EXPECT_EQ(LogLines(), Lines{"<T>b2drm: read Word (tvr7100card[handle].globreg->IRcommand) offset[ 16, 0x10 ] = "
                              "value [ <T>43981, 0xabcd ] "});
}

// One table row: a case name, an access made through a given base and handle, and the exact log
// lines it must produce.
struct LineCase {
  const char* name;
  std::function<void(DWORD_PTR base, int handle)> access;
  Lines expected;
};

// Lets gtest print a row by its name, since the std::function member has no printable form.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// Parameterised suite reusing the CommunicationLog buffer and cleanup.
class AccessLines : public CommunicationLog, public testing::WithParamInterface<LineCase> {};

TEST_P(AccessLines, AreWrittenExactly) {
  b2drmStartDebug(kLogged);
  // Each access goes through kLogged, the handle whose logging was just started.
  GetParam().access(Base(), kLogged);
  EXPECT_EQ(LogLines(), GetParam().expected);
}

const LineCase kLineCases[] = {
    {"ByteRead",
     [](DWORD_PTR b, int h) { b2drmReadByteFromDpr(b + 5, "lbl", h); },
     {"<T>b2drm: read Byte (lbl) offset[ 5, 0x5 ] = value [ <T>5, 0x5 ] "}},
    {"DWordRead",
     [](DWORD_PTR b, int h) { b2drmReadDWordFromDpr(b + 60, "lbl", h); },
     {"<T>b2drm: read DWord (lbl) offset[ 60, 0x3c ] = value [ <T>1061043516, 0x3f3e3d3c ] "}},
    {"ByteWrite",
     [](DWORD_PTR b, int h) { b2drmWriteByteToDpr(b + 3, 0xFE, "lbl", h); },
     {"<T>b2drm: write Byte (lbl) value[ 254, 0xfe ] to offset[ 3, 0x3 ]"}},
    {"WordWrite",
     [](DWORD_PTR b, int h) { b2drmWriteWordToDpr(b + 32, 0x1234, "lbl", h); },
     {"<T>b2drm: write Word (lbl) value[ 4660, 0x1234 ] to offset[ 32, 0x20 ]"}},
    {"DWordWrite",
     [](DWORD_PTR b, int h) { b2drmWriteDWordToDpr(b + 40, 0xDEADBEEF, "lbl", h); },
     {"<T>b2drm: write DWord (lbl) value[ 3735928559, 0xdeadbeef ] to offset[ 40, 0x28 ]"}},
    {"WordBufferWrite",
     [](DWORD_PTR b, int h) {
       const WORD words[] = {0x0001, 0x00ff};
       // Buffer contents are printed in hexadecimal without leading zeros: 0x0001 and 0x00ff
       // appear as 1 and ff.
       b2drmWriteWordBufferToDpr(b + 4, words, 2, "lbl", h);
     },
     {"<T>b2drm: write (2) words to WORD Buffer [lbl] starts at offset[ 4, 0x4 ]",
      "<T>           Hex buffer content { 1 ff }"}},
    {"WordBufferRead",
     [](DWORD_PTR b, int h) {
       WORD words[2];
       // The words at offsets 8 and 10 come from bytes 8,9 and 10,11, giving 0x0908 and 0x0b0a.
       b2drmReadWordBufferFromDpr(b + 8, words, 2, "lbl", h);
     },
     {"<T>b2drm: read (2) WORDs from WORD Buffer [lbl] starts at offset[ 8, 0x8 ]",
      "<T>           Hex buffer content { 908 b0a }"}},
    {"ByteBufferRead",
     [](DWORD_PTR b, int h) {
       BYTE bytes[3];
       b2drmReadByteBufferFromDpr(b + 1, bytes, 3, "lbl", h);
     },
     {"<T>b2drm: read (3) bytes from Byte Buffer [lbl] starts at offset[ 1, 0x1 ]",
      "<T>           Hex buffer content { 1 2 3 }"}},
    {"ByteBufferWrite",
     [](DWORD_PTR b, int h) {
       const BYTE bytes[] = {0xAB};
       b2drmWriteByteBufferToDpr(b + 60, bytes, 1, "lbl", h);
     },
     {"<T>b2drm: write (1) bytes to Byte Buffer [lbl] starts at offset[ 60, 0x3c ]",
      "<T>           Hex buffer content { ab }"}},
    {"EomClearingReadOnALocalHandle",
     [](DWORD_PTR b, int h) {
       WORD words[] = {0x1111, 0x2222};
       // On a local handle the EOM-clearing read logs an error line, and the logged buffer holds
       // the caller's 0x1111 and 0x2222 untouched, not the bytes at offset 0.
       b2drmReadWordBufferFromDpr_AndClearEOMStatus(b, words, 2, "lbl", h);
     },
     {"<T>b2drm: read & ClearEOMStatus (2) WORDs from WORD Buffer [lbl] starts at offset[ 0, 0x0 ]",
      "<T>b2drm: read & ClearEOMStatus Error: 'Message-Read with EOM-Clear' not supported in local Tvr-7100 Family "
      "devices [eEomClearNotSupported]",
      "<T>           Hex buffer content { 1111 2222 }"}},
};

// Names each instantiated test after its row's name.
INSTANTIATE_TEST_SUITE_P(Table, AccessLines, testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommunicationLog, ARemoteDoubleWordReadNestsItsBufferLinesInHexadecimal) {
  tvr::test::InMemoryUnit unit;
  // The low word 0x5678 at byte 26 and the high word 0x1234 at 28 of module 4 combine into the
  // DWord 0x12345678.
  unit.SetWord(4, 26, 0x5678);
  unit.SetWord(4, 28, 0x1234);
  t_RemoteDeviceInfo& entry = remoteDevices[kLogged];
  // Makes kLogged a remote handle on module 4 of the in-memory unit; base 0 makes the logged
  // offset equal the address 26.
  entry.remoteAccess = true;
  entry.currentModuleNum = 4;
  entry.pHostToDeviceRawMemory = &unit;
  b2drmSetBaseAddress(0, kLogged);
  b2drmStartDebug(kLogged);

  EXPECT_EQ(b2drmReadDWordFromDpr(26, "lbl", kLogged), 0x12345678u);
  // Cleared right after the read, so the global table holds no pointer to the unit, which is
  // destroyed when the test ends.
  entry.pHostToDeviceRawMemory = nullptr;
  // The remote DWord read is done as a two-word buffer read whose lines fall between the start of
  // the DWord line and its value; the nested line prints the offset in hexadecimal twice.
  EXPECT_EQ(LogLines(), (Lines{"<T>b2drm: read DWord (lbl) offset[ 26, 0x1a ] = value [ <T>b2drm: read (2) WORDs from "
                               "WORD Buffer [lbl] starts at offset[ 1a, 0x1a ]",
                               "<T>           Hex buffer content { 5678 1234 }", "<T>305419896, 0x12345678 ] "}));
}

TEST_F(CommunicationLog, HandleInformationFollowsTheHandlesLogging) {
  // With handle information on, a call for a handle whose log is not open returns ekappluey.
  iniOptions.option_Debug_LogHandleInfo = 1;
  EXPECT_EQ(Log_HnI_Info(kLogged, "b2drmReadWordFromDpr"), ekappluey);  // not logged yet: nothing written
  b2drmStartDebug(kLogged);
  // Marks the handle allocated, a state the handle-information line reports.
  remoteDevices[kLogged].allocated = 1;
  b2drmSetBaseAddress(Base(), kLogged);
  BYTE byte;
  b2drmReadByteBufferFromDpr(At(0), &byte, 1, "lbl", kLogged);  // byte buffers give no handle information
  b2drmSetBaseAddress(Base(), kOther);                           // not logged: nothing
  // Only the base-address change on the logged handle produces a handle-information line.
  EXPECT_EQ(LogLines(), (Lines{"<T>*** b2drmSetBaseAddress: remoteModuleHandle = 3, allocated = 1, "
                               "pHostToDeviceRawMemory = 0x0, pHostToDeviceInterrupt = 0x0 ***",
                               "<T>b2drm: read (1) bytes from Byte Buffer [lbl] starts at offset[ 0, 0x0 ]",
                               "<T>           Hex buffer content { 0 }"}));
}

TEST_F(CommunicationLog, PerHandleLogOpensOnceAndClosesWithTheLastBoundFlaggedHandle) {
  // Both handles are allocated, that is bound, so either can keep the file open.
  remoteDevices[kLogged].allocated = 1;
  remoteDevices[kOther].allocated = 1;
  b2drmStartDebug(kLogged);
  // Free entries get the prefix "+++ " and return 0 while the file is open.
  EXPECT_EQ(b2drmLog_AddLogEntry("one"), 0);
  b2drmStartDebug(kOther);  // the file is open already: not truncated
  EXPECT_EQ(b2drmLog_AddLogEntry("two"), 0);
  b2drmStopDebug(kLogged);  // kOther is still flagged and bound
  EXPECT_FALSE(remoteDevices[kLogged].debugOn);
  EXPECT_EQ(b2drmLog_AddLogEntry("three"), 0);
  b2drmStopDebug(kOther);
  // Once the last flagged and bound handle stops, the file closes and entries are refused with
  // ekappluey.
  EXPECT_EQ(b2drmLog_AddLogEntry("four"), ekappluey);
  EXPECT_EQ(LogLines(), (Lines{"<T>+++ one", "<T>+++ two", "<T>+++ three"}));
}

TEST_F(CommunicationLog, AFlagLeftOnAfterTheFileClosedWritesNothingUntilTheLogReopens) {
  // Only kLogged is allocated here.
  remoteDevices[kLogged].allocated = 1;
  b2drmStartDebug(kLogged);
  b2drmStartDebug(kOther);  // flagged but not bound: does not keep the file open
  b2drmStopDebug(kLogged);
  ASSERT_TRUE(remoteDevices[kOther].debugOn);
  iniOptions.option_Debug_LogHandleInfo = 1;
  // A read on a flagged handle while the file is closed: neither the access line nor the handle
  // information is written.
  b2drmReadWordFromDpr(At(0), "dropped", kOther);
  EXPECT_EQ(Log_HnI_Info(kOther, "dropped"), ekappluey);
  EXPECT_TRUE(LogLines().empty());

  b2drmStartDebug(kLogged);  // reopens, and truncates
  iniOptions.option_Debug_LogHandleInfo = 0;
  b2drmReadByteFromDpr(At(2), "kept", kOther);
  // Reopening truncated the file, and kOther, still flagged, is logged again.
  EXPECT_EQ(LogLines(), Lines{"<T>b2drm: read Byte (kept) offset[ 2, 0x2 ] = value [ <T>2, 0x2 ] "});
}

TEST_F(CommunicationLog, MinusOneAndHandlesOutsideTheTableDoNothingInPerHandleMode) {
  // Covers -1 and values on both sides outside the table's range.
  for (int handle : {-1, REMOTE_DEVICE_HANDLE_COUNT, -7}) {
    b2drmStartDebug(handle);
    b2drmStopDebug(handle);
  }
  EXPECT_FALSE(LogExists());
  // No entry got flagged by any of these calls.
  for (const t_RemoteDeviceInfo& entry : remoteDevices) EXPECT_FALSE(entry.debugOn);
  EXPECT_EQ(b2drmLog_AddLogEntry("x"), ekappluey);
}

TEST_F(CommunicationLog, AlwaysOnModeLogsEveryHandleAndIgnoresPerHandleCalls) {
  // In always-on mode a per-handle start neither flags nor opens; only -1 opens and closes the
  // file.
  iniOptions.option_Debug_AlwaysOn = 1;
  b2drmStartDebug(kOther);
  EXPECT_FALSE(remoteDevices[kOther].debugOn);
  EXPECT_FALSE(LogExists());
  b2drmStartDebug(-1);
  b2drmReadByteFromDpr(At(7), "any", kOther);  // never flagged
  b2drmStopDebug(kOther);
  // Stopping one handle leaves the always-on file open.
  EXPECT_EQ(b2drmLog_AddLogEntry("still open"), 0);
  b2drmStopDebug(-1);
  EXPECT_EQ(b2drmLog_AddLogEntry("closed"), ekappluey);
  EXPECT_EQ(LogLines(), (Lines{"<T>b2drm: read Byte (any) offset[ 7, 0x7 ] = value [ <T>7, 0x7 ] ", "<T>+++ still open"}));
}

TEST_F(CommunicationLog, TheEnginesErrorReportsArriveAsEntries) {
  tvr::test::InMemoryUnit unit;
  unit.EnableErrorLog("DebugDev0Mod4_HostToRemoteDataChannel.log");
  unit.Disconnect();
  b2drmStartDebug(kLogged);
  // Disconnected, the read is not attempted: it returns 0 and records eDevNotReady.
  EXPECT_EQ(unit.ReadWordFromDpr(4, 0x20), 0);
  EXPECT_EQ(unit.GetLastError(), eDevNotReady);
  // The entry names the operation and ends with the library's message text for eDevNotReady.
  EXPECT_EQ(LogLines(), Lines{"<T>+++ [CLink2Ram::ReadWordFromDpr] Read-Word operation not attempted: " +
                              std::string(Print_Error_KIVO(eDevNotReady))});
}

TEST_F(CommunicationLog, AnEntryWhileTheLogIsClosedIsRefusedAndWritesNothing) {
  // With no log open an entry returns ekappluey, and no file appears.
  EXPECT_EQ(b2drmLog_AddLogEntry("nothing"), ekappluey);
  EXPECT_FALSE(LogExists());
}

TEST_F(CommunicationLog, AFileThatCannotBeOpenedSendsTheLinesToStandardOutput) {
  std::filesystem::create_directory("Crossport.log");  // not openable as a file, even for root
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  b2drmStartDebug(kLogged);
  EXPECT_EQ(b2drmLog_AddLogEntry("to stdout"), 0);
  b2drmStopDebug(kLogged);
  const std::string out = testing::internal::GetCapturedStdout();
  // The failed open is reported once on standard error.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "b2drmStartDebug: failed to open Crossport.log file\n");
  // The entry goes to standard output with the same time prefix and "+++ " marker it would have in
  // the file.
  EXPECT_EQ(tvr::test::MaskTimes(out), "<T>+++ to stdout\n");
}

}  // namespace

// The options file "TvrKivoMs.ini": loading into iniOptions and writing it back.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "IniOptions.h"
#include "common/bounded_text.h"
#include "ini_fixture.h"

namespace {

using tvr::test::ReadFile;
using tvr::test::WriteFile;

// iniOptions is one global record. SetUp resets it and names the relative file, which resolves
// inside the working directory that dir_ provides.
class Options : public ::testing::Test {
 protected:
  void SetUp() override {
    InitOptions();
    tvr::common::CopyText(iniOptions.iniFileName, "TvrKivoMs.ini");
  }

  // Writes the given text as the options file, then requires the load to succeed.
  void Load(const std::string& file) {
    WriteFile("TvrKivoMs.ini", file);
    ASSERT_EQ(LoadIniOptions(), 0);
  }

  // getline drops the final line break, so a trailing empty element stands for a real blank line.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  tvr::test::ScopedTempWorkingDir dir_;
};

// Gives each field its own value, saves, checks chosen lines, then reloads into a fresh record and
// compares all of its bytes. Unsigned fields are written as signed decimals: 3000000000 -
// 4294967296 = -1294967296, and 4294967295 becomes -1. Both must load back to the same bits.
TEST_F(Options, SavedFileLoadsBackToTheSameRecord) {
  iniOptions.saveIniFile = 1;
  iniOptions.option_Debug_AlwaysOn = 1;
  iniOptions.option_Debug_MsgHeaders = 2;
  iniOptions.option_Debug_FTInterface = 3;
  iniOptions.option_Debug_LogHandleInfo = 4;
  iniOptions.option_Debug_WhoCalledInit = -5;
  iniOptions.option_Debug_LogUsbIntTimeouts = 6;
  iniOptions.option_Debug_RWTiming_JustRWCalls = 7;
  iniOptions.option_Debug_RWTiming_RWRoutines = 8;
  iniOptions.option_Debug_LogRWTBeforeMsg = 9;
  iniOptions.option_Debug_LogRWTimeThreshold_millisec = 3000000000u;
  iniOptions.option_Debug_MeasureIntTiming = 11;
  iniOptions.option_MsgHeader_VersionOverride = -1;
  iniOptions.option_IntNotification_Timeout_Millisec = 4294967295u;
  iniOptions.option_IntNotification_SleepOverride_Millisec = 14;
  // The copy is taken before saving so the reload is compared with what was set.
  const t_IniOptions saved = iniOptions;
  ASSERT_EQ(SaveIniOptions(), 0);

  const auto lines = Lines(ReadFile("TvrKivoMs.ini"));
  ASSERT_EQ(lines.size(), 73u);
  EXPECT_EQ(lines[0], "; TvrKivoMs options (ini) file");
  EXPECT_EQ(lines[2], "; The inifilename is \"TvrKivoMs.ini\"");
  EXPECT_EQ(lines[6], "saveIniFile=1");
  EXPECT_EQ(lines[49], "option_Debug_LogRWTimeThreshold_millisec=-1294967296");  // signed decimal
  EXPECT_EQ(lines[58], "option_MsgHeader_VersionOverride=-1");
  EXPECT_EQ(lines[67], "option_IntNotification_Timeout_Millisec=-1");
  EXPECT_EQ(lines[71], "option_IntNotification_SleepOverride_Millisec=14");
  EXPECT_EQ(lines[72], "");

  // Resetting before the load makes any field that the load fails to restore differ from the saved
  // copy.
  InitOptions();
  tvr::common::CopyText(iniOptions.iniFileName, "TvrKivoMs.ini");
  ASSERT_EQ(LoadIniOptions(), 0);
  EXPECT_EQ(std::memcmp(&iniOptions, &saved, sizeof saved), 0);
}

struct LineCase {
  const char* name;
  const char* file;
  // Points at the int field this case checks.
  int t_IniOptions::*field;
  int expected;
};

class OptionsLine : public Options, public ::testing::WithParamInterface<LineCase> {};

TEST_P(OptionsLine, SetsTheFieldTheKeyNames) {
  Load(GetParam().file);
  EXPECT_EQ(iniOptions.*GetParam().field, GetParam().expected);
}

// Key names match in any case, blanks around '=' are ignored, and a key that begins with a known
// name matches it. A leading blank, a DUMMY_ prefix or ';' prevents any match. A later line
// overrides an earlier one, and a non-number reads 0. Numbers too large for an int saturate. The
// version override keeps 7 but turns 9, -5 and 4294967297 (which would be 1 if cut to 32 bits)
// into -1. A load that finds the file sets saveIniFile to 1 unless the file sets it.
const LineCase kLineCases[] = {
    {"LowerCaseKeyAndBlanksAroundEquals", "option_debug_alwayson = 1\n", &t_IniOptions::option_Debug_AlwaysOn, 1},
    {"KeyThatBeginsWithANameMatchesIt", "OPTION_DEBUG_ALWAYSONANDMORE=1\n", &t_IniOptions::option_Debug_AlwaysOn, 1},
    {"LeadingBlankIsPartOfTheKey", " option_Debug_AlwaysOn=1\n", &t_IniOptions::option_Debug_AlwaysOn, 0},
    {"DummyKeysAreSkipped", "DUMMY_option_Debug_AlwaysOn=1\n", &t_IniOptions::option_Debug_AlwaysOn, 0},
    {"CommentLinesAreSkipped", ";option_Debug_AlwaysOn=1\n", &t_IniOptions::option_Debug_AlwaysOn, 0},
    {"NotANumberReadsZero", "option_Debug_AlwaysOn=1\noption_Debug_AlwaysOn=on\n", &t_IniOptions::option_Debug_AlwaysOn, 0},
    {"DigitsUpToTheFirstNonDigit", "option_Debug_MsgHeaders=-12abc\n", &t_IniOptions::option_Debug_MsgHeaders, -12},
    {"LastLineWithoutLineBreakCounts", "x=1\noption_Debug_MsgHeaders=1", &t_IniOptions::option_Debug_MsgHeaders, 1},
    {"CrLfLines", "option_Debug_MsgHeaders=3\r\n", &t_IniOptions::option_Debug_MsgHeaders, 3},
    {"OutOfRangeSaturates", "option_Debug_MsgHeaders=99999999999999\n", &t_IniOptions::option_Debug_MsgHeaders,
     2147483647},
    {"VersionSevenIsKept", "option_MsgHeader_VersionOverride=7\n", &t_IniOptions::option_MsgHeader_VersionOverride, 7},
    {"VersionNineIsOwnVersion", "option_MsgHeader_VersionOverride=9\n", &t_IniOptions::option_MsgHeader_VersionOverride,
     -1},
    {"VersionMinusFiveIsOwnVersion", "option_MsgHeader_VersionOverride=-5\n",
     &t_IniOptions::option_MsgHeader_VersionOverride, -1},
    {"VersionThatWrapsTo32BitsIsStillOutOfRange", "option_MsgHeader_VersionOverride=4294967297\n",
     &t_IniOptions::option_MsgHeader_VersionOverride, -1},
    {"SaveSwitchFromTheFile", "saveIniFile=0\n", &t_IniOptions::saveIniFile, 0},
    {"LoadingArmsTheSave", "; nothing\n", &t_IniOptions::saveIniFile, 1},
};

INSTANTIATE_TEST_SUITE_P(Lines, OptionsLine, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A later load with the other spelling replaces the value. A sleep override of -1 is stored as
// 4294967295 in the unsigned field.
TEST_F(Options, TimeoutTakesEitherSpellingOfItsKey) {
  Load("option_IntNotification_TimeoutMillisec=250\n");
  EXPECT_EQ(iniOptions.option_IntNotification_Timeout_Millisec, 250u);
  Load("option_IntNotification_Timeout_Millisec=300\noption_IntNotification_SleepOverride_Millisec=-1\n");
  EXPECT_EQ(iniOptions.option_IntNotification_Timeout_Millisec, 300u);
  EXPECT_EQ(iniOptions.option_IntNotification_SleepOverride_Millisec, 4294967295u);
}

// The end of an overlong comment line is not taken as a line of its own, and a line of 300 blanks
// does not swallow the line after it.
TEST_F(Options, TailOfAnOverlongLineIsNotReadAsALine) {
  Load("; " + std::string(260, 'c') + " option_Debug_AlwaysOn=1\noption_Debug_MsgHeaders=1\n" +
       std::string(300, ' ') + "\noption_Debug_LogHandleInfo=1\n");
  EXPECT_EQ(iniOptions.option_Debug_AlwaysOn, 0);
  EXPECT_EQ(iniOptions.option_Debug_MsgHeaders, 1);
  EXPECT_EQ(iniOptions.option_Debug_LogHandleInfo, 1);
}

TEST_F(Options, BinaryJunkIsSkippedLineByLine) {
  // Each junk line is skipped on its own: the NUL/0xff line, the key starting with byte 1, and a
  // value starting with NUL that reads 0. The last line is still read.
  const char junk[] = "\0\0=\xff\n\x01option_Debug_AlwaysOn=1\noption_Debug_MsgHeaders=\0 1\noption_Debug_FTInterface=1\n";
  // sizeof minus one keeps the embedded NULs and drops only the literal's terminator.
  Load(std::string(junk, sizeof junk - 1));
  EXPECT_EQ(iniOptions.option_Debug_AlwaysOn, 0);
  EXPECT_EQ(iniOptions.option_Debug_MsgHeaders, 0);
  EXPECT_EQ(iniOptions.option_Debug_FTInterface, 1);
}

// With no file the load still succeeds and leaves the record all zero apart from its name.
// saveIniFile stays 0, so saving creates no file.
TEST_F(Options, MissingFileChangesNothingAndNothingIsSaved) {
  ASSERT_EQ(LoadIniOptions(), 0);
  t_IniOptions cleared{};
  tvr::common::CopyText(cleared.iniFileName, "TvrKivoMs.ini");
  EXPECT_EQ(std::memcmp(&iniOptions, &cleared, sizeof cleared), 0);
  EXPECT_EQ(SaveIniOptions(), 0);
  EXPECT_FALSE(std::filesystem::exists("TvrKivoMs.ini"));
}

// When the file sets saveIniFile=0, saving succeeds but leaves the file byte for byte as it was.
TEST_F(Options, FileThatTurnsSavingOffIsLeftAsItIs) {
  const std::string file = "saveIniFile=0\noption_Debug_AlwaysOn=1\n";
  Load(file);
  EXPECT_EQ(iniOptions.option_Debug_AlwaysOn, 1);
  EXPECT_EQ(SaveIniOptions(), 0);
  EXPECT_EQ(ReadFile("TvrKivoMs.ini"), file);
}

// Saving returns 1 when the file cannot be created. That includes a missing directory, a name
// filling the whole buffer with no terminator, and an empty name. A load from the unterminated
// name still returns 0.
TEST_F(Options, SaveAnswersOneWhenTheFileCannotBeCreated) {
  iniOptions.saveIniFile = 1;
  tvr::common::CopyText(iniOptions.iniFileName, "no/such/dir/TvrKivoMs.ini");
  EXPECT_EQ(SaveIniOptions(), 1);
  std::memset(iniOptions.iniFileName, 'x', sizeof iniOptions.iniFileName);  // no terminator
  EXPECT_EQ(SaveIniOptions(), 1);
  EXPECT_EQ(LoadIniOptions(), 0);
  iniOptions.iniFileName[0] = '\0';
  EXPECT_EQ(SaveIniOptions(), 1);
}

}  // namespace

/*
 * Tests of the timing log helpers, which write lines to KivoTiming.log in the working directory:
 * TimeStampFPrint prefixes each line with the running seconds since the first visit and the
 * milliseconds since the previous one, and JustFPrint writes the text unchanged. Each writer opens
 * the log on first use and answers -1 while it cannot be opened. Other tests cover the nanosecond
 * performance counter, the microsecond stopwatch, the date-time string, and t_DebugTiming, which
 * records up to 100 cumulative snapshots and prints them after a summary line. TearDown closes the
 * log after every test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KivoTiming.h"
#include "support/temp_dir.h"

namespace {

// Splits text at newlines; a trailing newline adds no empty last line, while blank lines inside
// are kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each test runs in a process of its own, so the running clock starts at the test's first visit.
class TimingLog : public testing::Test {
 protected:
  void TearDown() override { CloseTimeStampLog(); }
  // Reads the whole log back from the test's own temporary working directory.
  std::string Log() const { return tvr::test::ReadFile(dir_ / "KivoTiming.log"); }
  tvr::test::ScopedTempWorkingDir dir_;
};

TEST_F(TimingLog, FirstLineShowsZeroRunningAndDeltaThenTheCallersText) {
  ASSERT_EQ(TimeStampFPrint("value %d", 42), 0);
  // On the first visit both the running time and the delta are zero, padded to fixed widths.
  EXPECT_EQ(Log(), "Runningtime (sec):   0.000000 (delta (ms) =    0.000): value 42\n");
}

TEST_F(TimingLog, SecondLineCarriesTheDeltaSinceThePreviousVisit) {
  TimeStampFPrint("one");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  TimeStampFPrint("two");
  const auto lines = Lines(Log());
  ASSERT_EQ(lines.size(), 2u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[1], m,
                               std::regex(R"(Runningtime \(sec\): +(\d+\.\d{6}) \(delta \(ms\) = +(\d+\.\d{3})\): two)")));
  const double running = std::stod(m[1]);
  const double delta = std::stod(m[2]);
  EXPECT_GE(delta, 20.0);
  // Scaled to milliseconds, the running time matches the delta within 1 ms, because only the first
  // line lies between the clock's start and this one; a delta of 20.4 goes with a running time
  // near 0.0204 seconds.
  EXPECT_NEAR(running * 1000.0, delta, 1.0);
}

TEST_F(TimingLog, JustFPrintWritesTheTextAsGiven) {
  JustFPrint("raw %s", "text");
  // JustFPrint adds no newline of its own; the line ends only because the caller passes one.
  JustFPrint("\n");
  EXPECT_EQ(Log(), "raw text\n");
}

TEST_F(TimingLog, CloseThenWriteRecreatesAnEmptyLog) {
  TimeStampFPrint("before");
  CloseTimeStampLog();
  // After CloseTimeStampLog the next writer recreates the log empty, so "before" is gone.
  ASSERT_EQ(JustFPrint("after\n"), 0);
  EXPECT_EQ(Log(), "after\n");
}

TEST_F(TimingLog, WritersAnswerMinusOneAndWriteNothingWhileTheLogCannotOpen) {
  // A directory under the log's name makes every attempt to open it fail.
  std::filesystem::create_directory(dir_ / "KivoTiming.log");  // a directory cannot be opened for writing
  EXPECT_EQ(InitProfiler(), -1);
  EXPECT_EQ(TimeStampFPrint("lost"), -1);
  EXPECT_EQ(JustFPrint("lost"), -1);
  // TimeStampErrorFPrint fails in the same way as the other writers.
  EXPECT_EQ(TimeStampErrorFPrint(-3231, "%s"), -1);
  std::filesystem::remove(dir_ / "KivoTiming.log");
  EXPECT_EQ(TimeStampFPrint("found"), 0);  // the next call opens it
  EXPECT_NE(Log().find("found\n"), std::string::npos);
}

TEST_F(TimingLog, LongFormatsAndArgumentsAreWrittenWhole) {
  const std::string longText(3000, 'x');
  ASSERT_EQ(TimeStampFPrint("%s", longText.c_str()), 0);
  const auto lines = Lines(Log());
  ASSERT_EQ(lines.size(), 1u);
  // The 3000-character argument appears whole at the end of the single line, after the prefix.
  EXPECT_EQ(lines[0].substr(lines[0].size() - 3000), longText);
}

TEST_F(TimingLog, ConcurrentWritersOpenOnceAndNeverInterleaveLines) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      // Four threads write 200 lines each; 800 lines that each match the full shape show that none
      // were torn or merged.
      for (int i = 0; i < 200; ++i) TimeStampFPrint("thread %d line %d end", t, i);
    });
  for (auto& thread : threads) thread.join();
  const auto lines = Lines(Log());
  ASSERT_EQ(lines.size(), 800u);
  const std::regex shape(R"(Runningtime \(sec\): +\d+\.\d{6} \(delta \(ms\) = +\d+\.\d{3}\): thread \d line \d+ end)");
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, shape)) << line;
}

TEST_F(TimingLog, TimeStampErrorFPrintWritesItsFixedText) {
  // The %s in the format receives a fixed message, not a text looked up for -3231.
  TimeStampErrorFPrint(-3231, "error: %s");
  EXPECT_NE(Log().find("error: TimeStampErrorFPrint needs to resolve CLink2Ram::GetErrorString call!\n"),
            std::string::npos);
}

TEST_F(TimingLog, RunningNDeltaStringHasThePrefixShape) {
  char out[100];
  GenRunningNDeltaString(out);
  // Called before any other writer, so the running and delta fields are both zero.
  EXPECT_STREQ(out, "Runningtime (sec):   0.000000 (delta (ms) =    0.000): ");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "KivoTiming.log"));  // it opens the log as well
}

TEST(TickClock, CountsNanosecondsOfTheMonotonicClock) {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  // The frequency is fixed at one billion ticks per second, so a difference of counts is in
  // nanoseconds: a 5 ms sleep is at least 5000000 ticks.
  EXPECT_EQ(frequency.QuadPart, 1000000000);
  LARGE_INTEGER a{}, b{};
  QueryPerformanceCounter(&a);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  QueryPerformanceCounter(&b);
  EXPECT_GE(b.QuadPart - a.QuadPart, 5000000);
  // A null argument must be accepted without a crash.
  QueryPerformanceCounter(nullptr);
}

TEST(Stopwatch, AnswersSmallRightAfterStartAndGrowsWithTime) {
  LARGE_INTEGER watch{};
  StartWinTimer(&watch);
  // Right after StartWinTimer the elapsed time is under 10000 µs; after a 3 ms sleep it is at
  // least 3000.
  EXPECT_LT(GetElapsedWinTime_MicroSec(&watch), 10000u);
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  EXPECT_GE(GetElapsedWinTime_MicroSec(&watch), 3000u);
  // A null stopwatch answers 0.
  EXPECT_EQ(GetElapsedWinTime_MicroSec(nullptr), 0u);
}

TEST(DateTimeString, RearrangesCtimeIntoSixteenCharacters) {
  char out[32];
  std::memset(out, '#', sizeof out);
  const std::time_t before = std::time(nullptr);
  GenDateTimeString(out);
  // A four-digit year, a three-letter month, a two-character day, a dash and six digits make up
  // the sixteen characters, with the terminator after them.
  ASSERT_EQ(std::strlen(out), 16u);
  std::tm local{};
  localtime_r(&before, &local);
  // The year comes first, checked against the local time read just before the call.
  EXPECT_EQ(std::string(out, 4), std::to_string(local.tm_year + 1900));
  EXPECT_TRUE(std::regex_match(std::string(out),
                               std::regex(R"(\d{4}(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[ 1-3]\d-\d{6})")));
  // Days 1..9 keep ctime's blank padding: the 8th character is a blank, the 9th the digit.
  if (local.tm_mday < 10) {
    EXPECT_EQ(out[7], ' ');
    EXPECT_EQ(out[8], '0' + local.tm_mday);
  }
}

// Reuses TimingLog's temporary directory and its closing of the log, and adds a zeroed
// t_DebugTiming for each test.
class StepTimer : public TimingLog {
 protected:
  t_DebugTiming timer_{};
};

TEST_F(StepTimer, WithoutStepsTotalsZeroAndPrintsTheSummaryAndTwoEmptyLines) {
  InitDebugTimer(&timer_);
  // With no snapshot the total is 0, and the print still writes the summary line and two blank
  // lines.
  EXPECT_EQ(TotalMillisecDebugTimer(&timer_), 0u);
  PrintStepsDebugTimer(&timer_, "summary");
  const auto lines = Lines(Log());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("): summary"), std::string::npos);
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "");
}

TEST_F(StepTimer, RecordsCumulativeStepsAndPrintsThemInOrder) {
  InitDebugTimer(&timer_);
  // Snapshots hold milliseconds counted cumulatively from InitDebugTimer, so the second step holds
  // at least the 4 ms slept, and the total equals the last step's value.
  SnapshotDebugTimer(&timer_, "open");
  std::this_thread::sleep_for(std::chrono::milliseconds(4));
  SnapshotDebugTimer(&timer_, "read");
  EXPECT_EQ(timer_.currentStep, 2);
  EXPECT_GE(timer_.debugSteps[1].step_Elapsed_MilliSec, 4u);
  EXPECT_EQ(TotalMillisecDebugTimer(&timer_), timer_.debugSteps[1].step_Elapsed_MilliSec);
  // The stored description is the given text, then " completed at ", then the elapsed
  // milliseconds.
  EXPECT_EQ(std::string(timer_.debugSteps[1].stepDescription),
            "read completed at " + std::to_string(timer_.debugSteps[1].step_Elapsed_MilliSec));
  PrintStepsDebugTimer(&timer_, "sum");
  const auto lines = Lines(Log());
  // Five lines: the summary, a blank line, one line per step in order, then a final blank line.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], timer_.debugSteps[0].stepDescription);
  EXPECT_EQ(lines[3], timer_.debugSteps[1].stepDescription);
  EXPECT_EQ(lines[4], "");
}

TEST_F(StepTimer, IgnoresTheHundredAndFirstStepAndCutsLongDescriptions) {
  InitDebugTimer(&timer_);
  for (int i = 0; i < 100; ++i) SnapshotDebugTimer(&timer_, "step");
  const t_DebugTiming before = timer_;
  // The 101st snapshot leaves the whole struct unchanged byte for byte, step count included.
  SnapshotDebugTimer(&timer_, "extra");
  EXPECT_EQ(timer_.currentStep, 100);
  EXPECT_EQ(std::memcmp(&before, &timer_, sizeof timer_), 0);

  InitDebugTimer(&timer_);
  const std::string longText(1000, 'd');
  // A 1000-character text is cut to fewer than 260 characters, and the stored description still
  // contains " completed at ".
  SnapshotDebugTimer(&timer_, longText.c_str());
  const std::string description = timer_.debugSteps[0].stepDescription;
  EXPECT_LT(description.size(), 260u);
  EXPECT_NE(description.find(" completed at "), std::string::npos);
}

}  // namespace

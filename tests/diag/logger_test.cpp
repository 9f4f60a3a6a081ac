/*
 * Tests of CLogger, which formats printf-style entries into an in-memory queue that
 * GetNextLogEntry hands back oldest first, and can also append each entry as a flushed line to a
 * file opened by TurnOnLogToFile. The queue and the file are switched separately: with
 * TurnOffInternalLog nothing is queued, yet file lines are still written. The tests fix the order
 * of entries, the 1023-character cut, literal prefixes, truncation on reopening, silence on an
 * unopenable path, and whole entries under concurrent writers. A last test checks that
 * CCriticalSectionSynchronization serialises a shared counter.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CriticalSection.h"
#include "Logger.h"
#include "support/temp_dir.h"

namespace {

// Pops entries until GetNextLogEntry answers false and returns them in queue order, so it also
// leaves the logger's queue empty.
std::vector<std::string> Drain(CLogger& logger) {
  std::vector<std::string> entries;
  std::string entry;
  while (logger.GetNextLogEntry(entry)) entries.push_back(entry);
  return entries;
}

TEST(Logger, QueuesEntriesInOrderAndAnswersFalseWhenEmpty) {
  CLogger logger;
  logger.AddToLog("plain text");
  logger.AddToLog("second %d", 2);
  logger.AddToLog("%s", "third");
  // A sentinel value shows that GetNextLogEntry leaves its argument unchanged when the queue is
  // empty.
  std::string untouched = "keep";
  EXPECT_EQ(Drain(logger), (std::vector<std::string>{"plain text", "second 2", "third"}));
  EXPECT_FALSE(logger.GetNextLogEntry(untouched));
  EXPECT_EQ(untouched, "keep");
}

TEST(Logger, InternalLogOffStopsNewEntriesButKeepsQueuedOnes) {
  CLogger logger;
  logger.AddToLog("kept");
  logger.TurnOffInternalLog();
  logger.AddToLog("dropped");
  logger.TurnOnInternalLog();
  logger.AddToLog("back");
  EXPECT_EQ(Drain(logger), (std::vector<std::string>{"kept", "back"}));
  // Clear discards queued entries; the second Clear, after "x" was added, shows it works on
  // entries added later too.
  logger.Clear();
  logger.AddToLog("x");
  logger.Clear();
  EXPECT_TRUE(Drain(logger).empty());
}

TEST(Logger, PrefixComesFirstAndIsTakenLiterally) {
  CLogger logger;
  logger.AddToLogWithPrefix("value %d", "[CLink2Ram::Read] ", 5);
  // A '%' in a prefix (a header dump, a file name) must not eat the format's arguments.
  logger.AddToLogWithPrefix("n=%d", "100%s ", 7);
  // A null prefix is accepted and yields the formatted text alone.
  logger.AddToLogWithPrefix("only format", nullptr);
  EXPECT_EQ(Drain(logger),
            (std::vector<std::string>{"[CLink2Ram::Read] value 5", "100%s n=7", "only format"}));
}

TEST(Logger, CutsEntriesAt1023Characters) {
  CLogger logger;
  const std::string longText(5000, 'a');
  logger.AddToLog("%s", longText.c_str());
  // The prefix counts toward the 1023-character limit: a 2000-character prefix fills the whole
  // entry, so none of the formatted text survives.
  logger.AddToLogWithPrefix("%s", std::string(2000, 'p').c_str(), longText.c_str());
  const auto entries = Drain(logger);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], std::string(1023, 'a'));
  EXPECT_EQ(entries[1], std::string(1023, 'p'));
}

TEST(Logger, FileEntriesAreWholeFlushedLines) {
  // The relative name "errors.log" lands in this fresh working directory, which the test reads
  // back through dir.
  tvr::test::ScopedTempWorkingDir dir;
  CLogger logger;
  logger.TurnOffInternalLog();
  logger.TurnOnLogToFile("errors.log");
  logger.AddToLog("first %d", 1);
  EXPECT_EQ(tvr::test::ReadFile(dir / "errors.log"), "first 1\n");  // flushed before returning
  logger.AddToLog("second");
  EXPECT_EQ(tvr::test::ReadFile(dir / "errors.log"), "first 1\nsecond\n");
  // With the internal log off, the entries reached the file but were never queued.
  EXPECT_TRUE(Drain(logger).empty());
  logger.TurnOffLogToFile();
  logger.AddToLog("not in file");
  // After TurnOffLogToFile the entry is no longer appended to the file.
  EXPECT_EQ(tvr::test::ReadFile(dir / "errors.log"), "first 1\nsecond\n");
}

TEST(Logger, ReopeningTruncatesAndAnUnopenableFileIsSilent) {
  tvr::test::ScopedTempWorkingDir dir;
  {
    CLogger logger;
    logger.TurnOnLogToFile("errors.log");
    logger.AddToLog("old");
  }
  CLogger logger;
  logger.TurnOnLogToFile("errors.log");
  // Opening an existing file again empties it: the earlier logger's "old" line is gone before
  // anything new is written.
  EXPECT_EQ(tvr::test::ReadFile(dir / "errors.log"), "");
  logger.TurnOffLogToFile();
  // A path in a missing directory fails to open with no error, and later entries still reach the
  // queue.
  logger.TurnOnLogToFile("no/such/dir/errors.log");
  logger.AddToLog("goes to the queue only");
  EXPECT_EQ(Drain(logger), std::vector<std::string>{"goes to the queue only"});
}

// Four threads adding long entries to one logger while a fifth drains it: every entry arrives whole, once,
// in its thread's order, in the queue and in the file alike.
TEST(Logger, EntriesFromManyThreadsStayWholeInTheQueueAndTheFile) {
  tvr::test::ScopedTempWorkingDir dir;
  CLogger logger;
  logger.TurnOnLogToFile("threads.log");
  constexpr int kThreads = 4;
  constexpr int kEntries = 2000;
  const std::string padding(200, '.');  // long enough that unguarded writes would tear
  std::atomic<int> writersLeft{kThreads};
  std::vector<std::string> drained;
  // The drainer keeps draining until every writer has finished; whatever arrives after its last
  // pass is collected once all threads are joined.
  std::thread drainer([&] {
    std::string entry;
    while (writersLeft > 0) {
      while (logger.GetNextLogEntry(entry)) drained.push_back(entry);
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kEntries; ++i) logger.AddToLog("thread %d entry %d %s", t, i, padding.c_str());
      // The count is lowered only after a thread's last AddToLog, so when it reaches zero every
      // entry has already been added.
      --writersLeft;
    });
  }
  for (std::thread& writer : writers) writer.join();
  drainer.join();
  for (std::string entry; logger.GetNextLogEntry(entry);) drained.push_back(entry);

  std::vector<std::string> fileLines;
  std::istringstream file(tvr::test::ReadFile(dir / "threads.log"));
  for (std::string line; std::getline(file, line);) fileLines.push_back(line);
  // The same checks run on the drained queue and on the file's lines: exactly 8000 entries, each
  // equal to its full expected text, and per thread the entry numbers run 0, 1, 2 and on with no
  // gap or repeat.
  for (const auto* entries : {&drained, &fileLines}) {
    ASSERT_EQ(entries->size(), std::size_t{kThreads * kEntries});
    std::vector<int> next(kThreads, 0);
    for (const std::string& entry : *entries) {
      int t = -1;
      ASSERT_EQ(std::sscanf(entry.c_str(), "thread %d", &t), 1) << entry;
      ASSERT_TRUE(t >= 0 && t < kThreads) << entry;
      ASSERT_EQ(entry, "thread " + std::to_string(t) + " entry " + std::to_string(next[t]) + " " + padding);
      ++next[t];
    }
  }
}

// Four threads each take the lock 20000 times around a plain increment; a total of exactly 80000
// shows no increment was lost.
TEST(CriticalSection, SerialisesThreads) {
  CCriticalSectionSynchronization lock;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        lock.Lock();
        ++counter;
        lock.Unlock();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 80000);
}

}  // namespace

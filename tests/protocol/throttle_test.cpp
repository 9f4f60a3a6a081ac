// The write throttle: a unit's request buffer is kept from overflowing by a read before the eleventh
// write in a row on a data connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "support/temp_dir.h"

namespace tvr::test {
namespace {

using WriteThrottle = EngineTest;

// 'w' for each write request, 'r' for each read request, in the order sent.
std::string Directions(const ScriptedLink& link) {
  std::string directions;
  for (const Request& request : Requests(link)) directions += (request.command & MSGCMD_WRITE) ? 'w' : 'r';
  return directions;
}

TEST_F(WriteThrottle, ReadOfByteZeroGoesOutBetweenTheTenthAndEleventhWrite) {
  ScopedTempWorkingDir dir;
  ScriptedLink link;
  link.EnableErrorLog("conn.log");
  for (WORD i = 0; i < 11; ++i) link.WriteWordToDpr(5, static_cast<WORD>(0x100 + 2 * i), i);
  EXPECT_EQ(link.GetLastError(), 0);
  EXPECT_EQ(Directions(link), std::string(10, 'w') + "rw");
  EXPECT_EQ(Requests(link)[10], (Request{0x0005, 0x0000, 1, 6}));  // byte 0 of the module written to
  EXPECT_EQ(link.PeekBytes(5, 0x100 + 20, 2), (std::vector<BYTE>{10, 0}));  // the 11th write still lands
  EXPECT_NE(ReadFile(dir / "conn.log")
                .find("ConsecutiveWriteCounter = 11, hence Prep2Write is inserting a extra read (module 5, offset: "
                      "0x0000)\n"),
            std::string::npos);
}

// The inserted read restarts the count, and the write that called for it does not count: in one long run
// of writes the reads go out before writes 11, 22, 33, ...
TEST_F(WriteThrottle, ReadGoesOutBeforeEveryEleventhWrite) {
  ScriptedLink link;
  const BYTE bytes[3] = {1, 2, 3};
  for (int i = 0; i < 40; ++i) {
    if (i % 2) {
      link.WriteByteToDpr(1, 0x10, 7);
    } else {
      link.WriteByteBufferToDpr(1, 0x20, bytes, 3);  // a buffer write counts once
    }
  }
  std::vector<int> readBeforeWrite;  // the numbers of the writes that a read went out before
  int writes = 0;
  for (const char direction : Directions(link)) {
    if (direction == 'w') {
      ++writes;
    } else {
      readBeforeWrite.push_back(writes + 1);
    }
  }
  EXPECT_EQ(writes, 40);
  EXPECT_EQ(readBeforeWrite, (std::vector<int>{11, 22, 33}));
}

TEST_F(WriteThrottle, EveryReadRestartsTheCount) {
  ScriptedLink link;
  for (int i = 0; i < 10; ++i) link.WriteWordToDpr(0, 0, 1);
  link.ReadWordFromDpr(0, 0);
  for (int i = 0; i < 10; ++i) link.WriteWordToDpr(0, 0, 1);
  EXPECT_EQ(Directions(link), std::string(10, 'w') + "r" + std::string(10, 'w'));
}

// Four threads share one logged connection, each writing its own module (single words and buffers) with
// a read now and then: on the wire no run of writes is longer than eleven (the write after an inserted
// read and ten more), and the log shows each inserted read once, whole, with the count 11 and the module
// of the write that follows it.
TEST_F(WriteThrottle, ThreadsSharingAConnectionNeverSendMoreThanElevenWritesInARow) {
  ScopedTempWorkingDir dir;
  ScriptedLink link;
  link.EnableErrorLog("conn.log");
  constexpr WORD kThreads = 4;
  constexpr int kOperations = 400;
  std::vector<std::thread> threads;
  for (WORD module = 0; module < kThreads; ++module) {
    threads.emplace_back([&link, module] {
      const BYTE bytes[3] = {1, 2, 3};
      for (int i = 0; i < kOperations; ++i) {
        if (i % 29 == 28) {
          link.ReadWordFromDpr(module, 0x40);
        } else if (i % 3 == 0) {
          link.WriteByteBufferToDpr(module, 0x20, bytes, 3);
        } else {
          link.WriteWordToDpr(module, 0x10, static_cast<WORD>(i));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  const std::string directions = Directions(link);
  std::size_t longestRun = 0;
  for (std::size_t at = 0; at < directions.size();) {
    const std::size_t end = std::min(directions.find('r', at), directions.size());
    longestRun = std::max(longestRun, end - at);
    at = end + 1;
  }
  EXPECT_LE(longestRun, 11u);

  // The inserted reads: byte 0 of a module, one byte; the threads' own reads are word reads.
  std::vector<std::string> expected;
  std::vector<Request> requests = Requests(link);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].command > 7 || requests[i].offset != 0) continue;
    ASSERT_LT(i + 1, requests.size());
    EXPECT_EQ(requests[i + 1].command & 7, requests[i].command) << "the read goes to the module written next";
    expected.push_back("ConsecutiveWriteCounter = 11, hence Prep2Write is inserting a extra read (module " +
                       std::to_string(requests[i].command) + ", offset: 0x0000)");
  }
  EXPECT_FALSE(expected.empty());
  std::vector<std::string> logged;
  std::istringstream log(ReadFile(dir / "conn.log"));
  for (std::string line; std::getline(log, line);) {
    if (line != "Beginning Link2Ram Error Log..." && !line.empty()) logged.push_back(line);
  }
  EXPECT_EQ(logged, expected);
}

TEST_F(WriteThrottle, InterruptChannelIsNeverThrottled) {
  ScriptedLink link;
  link.SetInterruptState(true);
  for (int i = 0; i < 30; ++i) link.WriteByteToDpr(2, 0x40, 1);
  EXPECT_EQ(Directions(link), std::string(30, 'w'));
}

}  // namespace
}  // namespace tvr::test

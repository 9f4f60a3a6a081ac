// The write throttle: a unit's request buffer is kept from overflowing by a read after every ten writes
// in a row on a data connection.
#include <gtest/gtest.h>

#include <string>

#include "protocol/engine_fixture.h"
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
  ScopedTempDir dir;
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

TEST_F(WriteThrottle, NoRunOfWritesIsLongerThanTen) {
  ScriptedLink link;
  const BYTE bytes[3] = {1, 2, 3};
  for (int i = 0; i < 32; ++i) {
    if (i % 2) {
      link.WriteByteToDpr(1, 0x10, 7);
    } else {
      link.WriteByteBufferToDpr(1, 0x20, bytes, 3);  // a buffer write counts once
    }
  }
  EXPECT_EQ(Directions(link), std::string(10, 'w') + "r" + std::string(10, 'w') + "r" + std::string(10, 'w') +
                                  "r" + std::string(2, 'w'));
}

TEST_F(WriteThrottle, EveryReadRestartsTheCount) {
  ScriptedLink link;
  for (int i = 0; i < 10; ++i) link.WriteWordToDpr(0, 0, 1);
  link.ReadWordFromDpr(0, 0);
  for (int i = 0; i < 10; ++i) link.WriteWordToDpr(0, 0, 1);
  EXPECT_EQ(Directions(link), std::string(10, 'w') + "r" + std::string(10, 'w'));
}

TEST_F(WriteThrottle, InterruptChannelIsNeverThrottled) {
  ScriptedLink link;
  link.SetInterruptState(true);
  for (int i = 0; i < 30; ++i) link.WriteByteToDpr(2, 0x40, 1);
  EXPECT_EQ(Directions(link), std::string(30, 'w'));
}

}  // namespace
}  // namespace tvr::test

// The engine allocates nothing per transaction: both message buffers and the headers live in the
// connection. This test program replaces the global operator new with a counting one, and the scripted
// transport allocates nothing once built, so every count seen here is the engine's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine_fixture.h"

namespace {
std::atomic<long> newCalls{0};
}  // namespace

// The replacements pair malloc with free themselves; GCC, seeing them inlined into the standard
// allocators, takes free for a mismatch with new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  ++newCalls;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace tvr::test {
namespace {

TEST_F(EngineTest, TransactionsAllocateNothing) {
  ScriptedLink link;
  std::vector<WORD> words(1000, 0x1234);
  std::vector<BYTE> bytes(3000, 0x56);
  DWORD count = 0;
  // Trouble for the retry paths, scripted before counting (scripting itself allocates).
  link.QueueDelivery(2);  // the two chunks of the word-buffer read
  link.QueueStrayReply(ReplyShape(0, 0x0003, 0x77, 1));
  link.QueueLostReply();
  link.QueueReadError(eReadSocketError);

  const long before = newCalls.load();
  link.WriteWordBufferToDpr(1, 0, words.data(), 1000);
  link.ReadWordBufferFromDpr(1, 0, words.data(), 1000, MSGCMD_CLEAR_EOM);
  link.ReadByteFromDpr(3, 0x10);  // a foreign reply, a lost one, a failed read, a resend, the reply
  link.WriteByteBufferToDpr(2, 0xF000, bytes.data(), 3000);
  link.ReadByteBufferFromDpr(2, 0xF000, bytes.data(), 3000);
  for (int i = 0; i < 25; ++i) link.WriteWordToDpr(4, static_cast<WORD>(2 * i), 1);  // with throttle reads
  link.ReadWordFromDpr(4, 0);
  link.Get_Module_Interrupt_Count(4, 0x40, &count);
  link.SetUnitSilent(true);
  link.ReadWordFromDpr(4, 0);  // five requests, fifty empty reads
  const long during = newCalls.load() - before;

  EXPECT_EQ(link.GetLastError(), ScriptedLink::kReadTimeoutCode);
  EXPECT_GT(link.Sent().size(), 40u);
  EXPECT_EQ(during, 0);
}

TEST_F(EngineTest, CountingOperatorNewSeesAllocations) {
  const long before = newCalls.load();
  auto* probe = new std::vector<int>(16);
  delete probe;
  EXPECT_GE(newCalls.load() - before, 2);
}

}  // namespace
}  // namespace tvr::test

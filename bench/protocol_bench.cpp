// What the transaction engine adds to each remote access: the same request/reply exchanges through the
// engine (header build, lock, reply matching, chunking, body copy) and as bare transport calls with a
// pre-built request, both over an in-memory transport that answers at once. Read the ratio
// Engine/Bare; the absolute times say nothing about a real wire.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "IniOptions.h"
#include "Link2Ram.h"

namespace {

// The C library's copy, called as the engine's compiled code calls it: without this the compiler expands
// the baseline's copies of these fixed buffers inline into much slower string instructions.
void* (*volatile Copy)(void*, const void*, std::size_t) = std::memcpy;

// A unit in memory: every request is answered at once with its own header and module 0's bytes.
class EchoLink : public CLink2Ram {
 public:
  EchoLink() {
    mHardwareBufferSize = mMaxMessageSizeSupported = 1471;
    mDeviceIsOpen = true;
    mMLoopThreadParams.deviceIsConnected = true;
    memory_.fill(0x5A);
  }

  // One exchange without the engine: the request in mWriteMessage is already built.
  void BareExchange(const std::array<BYTE, 6>& request, unsigned int replySize, WORD* out, unsigned int words) {
    Copy(mWriteMessage, request.data(), request.size());
    mWriteMessageToDpr(6);
    mReadMessageFromDpr(replySize);
    if (mLastError == 0 && std::memcmp(mReadMessage, mWriteMessage, 6) == 0) {
      Copy(out, mReadMessage + 6, words * 2);
    }
  }

 protected:
  void mOpen() override {}
  void mCloseDerived() override {}
  void mWriteMessageToDpr(unsigned int numCharsToWrite) override {
    mLastError = 0;
    Copy(pending_.data(), mWriteMessage, numCharsToWrite);
    pendingSize_ = numCharsToWrite;
  }
  void mReadMessageFromDpr(unsigned int numCharsToRead) override {
    mLastError = 0;
    Copy(mReadMessage, pending_.data(), pendingSize_);
    Copy(mReadMessage + pendingSize_, memory_.data(), numCharsToRead - pendingSize_);
  }
  void mReadMessageFromDpr_Debug(unsigned int numCharsToRead, t_DebugTiming*) override {
    mReadMessageFromDpr(numCharsToRead);
  }
  void mWriteBufferToDevice(const BYTE*, unsigned int, unsigned int* written) override { *written = 0; }
  bool mReadBufferFromDevice(BYTE*, unsigned int, unsigned int* received) override {
    *received = 0;
    return false;
  }
  void mSetRWTimeouts() override {}
  void mWait_For_Module_Interrupt(WORD, unsigned int, unsigned int, int* status) override { *status = 0; }

 private:
  std::array<BYTE, LINK2RAM_MESSAGE_BUFFER_SIZE> pending_{};
  unsigned int pendingSize_ = 0;
  std::array<BYTE, LINK2RAM_MESSAGE_BUFFER_SIZE> memory_{};
};

void BM_Bare_WordRead(benchmark::State& state) {
  EchoLink link;
  const std::array<BYTE, 6> request = {0x10, 0x00, 0x20, 0x00, 0x01, 0x00};
  WORD value = 0;
  for (auto _ : state) {
    link.BareExchange(request, 8, &value, 1);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_Bare_WordRead);

void BM_Engine_WordRead(benchmark::State& state) {
  iniOptions.option_MsgHeader_VersionOverride = -1;
  EchoLink link;
  for (auto _ : state) benchmark::DoNotOptimize(link.ReadWordFromDpr(0, 0x20));
}
BENCHMARK(BM_Engine_WordRead);

// 1000 words: two messages over a UDP-sized transport (732 + 268 words).
void BM_Bare_WordBuffer1000(benchmark::State& state) {
  EchoLink link;
  std::vector<WORD> words(1000);
  const std::array<BYTE, 6> first = {0x10, 0x00, 0x00, 0x00, 0xDC, 0x02};
  const std::array<BYTE, 6> second = {0x10, 0x00, 0xB8, 0x05, 0x0C, 0x01};
  for (auto _ : state) {
    link.BareExchange(first, 6 + 2 * 732, words.data(), 732);
    link.BareExchange(second, 6 + 2 * 268, words.data() + 732, 268);
    benchmark::DoNotOptimize(words.data());
  }
}
BENCHMARK(BM_Bare_WordBuffer1000);

void BM_Engine_WordBuffer1000(benchmark::State& state) {
  EchoLink link;
  std::vector<WORD> words(1000);
  for (auto _ : state) {
    link.ReadWordBufferFromDpr(0, 0, words.data(), 1000, 0);
    benchmark::DoNotOptimize(words.data());
  }
}
BENCHMARK(BM_Engine_WordBuffer1000);

}  // namespace
BENCHMARK_MAIN();

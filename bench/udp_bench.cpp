// The remote path's cost over loopback against the unit simulator, as ratios to a bare client doing
// the same datagram exchanges in the same run:
//   single-word read through the engine and the UDP transport  vs  one raw request/reply ping-pong;
//   64 KiB word-buffer read                                     vs  raw requests with the same chunking.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "IniOptions.h"
#include "UdpLink2Ram.h"
#include "sim/raw_client.h"
#include "unit/unit_server.h"

namespace {

constexpr WORD kModule = 1;
constexpr unsigned kBufferWords = 32768;  // 64 KiB
constexpr unsigned kWordsPerV0Message = (1471 - 6) / 2;

struct Bench {
  Bench() {
    iniOptions.option_MsgHeader_VersionOverride = -1;
    if (server.Start() != 0) throw std::runtime_error(server.ErrorText());
    link = std::make_unique<CUdpLink2Ram>("127.0.0.1", server.DataPort(), "0.0.0.0", 0);
    if (!*link) throw std::runtime_error("no connection to the simulator");
  }
  tvr::sim::UnitServer server;
  std::unique_ptr<CUdpLink2Ram> link;
  tvr::test::RawClient raw;
};

Bench& Shared() {
  static Bench bench;
  return bench;
}

bool RawExchange(tvr::test::RawClient& raw, std::uint16_t port, std::uint32_t offset, std::uint16_t words) {
  const auto reply = raw.Ask(port, tvr::test::Header(0, tvr::test::ReadWordsCmd(kModule), offset, words));
  return reply && reply->bytes.size() == 6u + 2u * words;
}

void BM_RawPingPongWord(benchmark::State& state) {
  Bench& b = Shared();
  for (auto _ : state) {
    if (!RawExchange(b.raw, b.server.DataPort(), 0x10, 1)) state.SkipWithError("raw exchange failed");
  }
}
BENCHMARK(BM_RawPingPongWord)->UseRealTime();

void BM_LinkReadWord(benchmark::State& state) {
  Bench& b = Shared();
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.link->ReadWordFromDpr(kModule, 0x10));
    if (b.link->GetLastError() != 0) state.SkipWithError("read failed");
  }
}
BENCHMARK(BM_LinkReadWord)->UseRealTime();

void BM_RawChunkedRead64K(benchmark::State& state) {
  Bench& b = Shared();
  for (auto _ : state) {
    for (unsigned done = 0; done < kBufferWords;) {
      const unsigned n = std::min(kWordsPerV0Message, kBufferWords - done);
      if (!RawExchange(b.raw, b.server.DataPort(), 2 * done, static_cast<std::uint16_t>(n)))
        state.SkipWithError("raw exchange failed");
      done += n;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferWords * 2);
}
BENCHMARK(BM_RawChunkedRead64K)->UseRealTime();

void BM_LinkReadBuffer64K(benchmark::State& state) {
  Bench& b = Shared();
  std::vector<WORD> words(kBufferWords);
  for (auto _ : state) {
    b.link->ReadWordBufferFromDpr(kModule, 0, words.data(), kBufferWords);
    if (b.link->GetLastError() != 0) state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferWords * 2);
}
BENCHMARK(BM_LinkReadBuffer64K)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

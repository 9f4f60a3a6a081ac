// The remote path's cost over loopback against the unit simulator, as ratios to a bare client doing
// the same datagram exchanges in the same run:
//   single-word read through the engine and the UDP transport  vs  one raw request/reply ping-pong,
//     with version 0 headers and with version 1 headers (a unit that echoes the reply tag);
//   64 KiB word-buffer read                                     vs  raw requests with the same chunking.
// Loopback round trips swing several-fold between runs, so separate medians cannot be compared: the
// Paired* benchmarks make both measurements back to back in each iteration and report the median of
// their ratios (`ratio`, ours over raw) beside the raw side's own median.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "paired_median.h"
#include "IniOptions.h"
#include "UdpLink2Ram.h"
#include "support/raw_client.h"
#include "sim/unit/unit_server.h"

namespace {

constexpr WORD kModule = 1;
constexpr unsigned kBufferWords = 32768;  // 64 KiB
constexpr unsigned kWordsPerV0Message = (1471 - 6) / 2;

// The baseline client: one socket, one preallocated buffer, sendto then poll and recv, nothing else.
class LeanClient {
 public:
  LeanClient() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
  }
  ~LeanClient() { close(fd_); }

  bool Exchange(std::uint16_t port, std::uint32_t offset, std::uint16_t words, unsigned version = 0) {
    const tvr::test::Bytes request = tvr::test::Header(version, tvr::test::ReadWordsCmd(kModule), offset, words);
    sockaddr_in unit{};
    unit.sin_family = AF_INET;
    unit.sin_port = htons(port);
    unit.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd_, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&unit), sizeof unit);
    pollfd watch{fd_, POLLIN, 0};
    if (poll(&watch, 1, 1000) != 1) return false;
    return recv(fd_, buffer_, sizeof buffer_, 0) == static_cast<ssize_t>(request.size() + 2u * words);
  }

 private:
  int fd_;
  std::uint8_t buffer_[2048];
};

struct Bench {
  explicit Bench(unsigned version) : server(ConfigFor(version)) {
    iniOptions.option_MsgHeader_VersionOverride = -1;
    if (server.Start() != 0) throw std::runtime_error(server.ErrorText());
    link = std::make_unique<CUdpLink2Ram>("127.0.0.1", server.DataPort(), "0.0.0.0", 0);
    if (!*link) throw std::runtime_error("no connection to the simulator");
    if (link->GetMsgHeaderVersion() != version) throw std::runtime_error("the unit's header version was not taken");
  }
  static tvr::sim::unit::ServerConfig ConfigFor(unsigned version) {
    tvr::sim::unit::ServerConfig config;
    config.unit.headerVersion = version;
    return config;
  }
  tvr::sim::unit::UnitServer server;
  std::unique_ptr<CUdpLink2Ram> link;
  LeanClient raw;
};

template <unsigned Version>
Bench& Shared() {
  static Bench bench(Version);
  return bench;
}

template <unsigned Version>
void BM_RawPingPongWord(benchmark::State& state) {
  Bench& b = Shared<Version>();
  for (auto _ : state) {
    if (!b.raw.Exchange(b.server.DataPort(), 0x10, 1, Version)) state.SkipWithError("raw exchange failed");
  }
}
BENCHMARK_TEMPLATE(BM_RawPingPongWord, 0)->UseRealTime();
BENCHMARK_TEMPLATE(BM_RawPingPongWord, 1)->UseRealTime();

template <unsigned Version>
void BM_LinkReadWord(benchmark::State& state) {
  Bench& b = Shared<Version>();
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.link->ReadWordFromDpr(kModule, 0x10));
    if (b.link->GetLastError() != 0) state.SkipWithError("read failed");
  }
}
BENCHMARK_TEMPLATE(BM_LinkReadWord, 0)->UseRealTime();
BENCHMARK_TEMPLATE(BM_LinkReadWord, 1)->UseRealTime();

void BM_RawChunkedRead64K(benchmark::State& state) {
  Bench& b = Shared<0>();
  for (auto _ : state) {
    for (unsigned done = 0; done < kBufferWords;) {
      const unsigned n = std::min(kWordsPerV0Message, kBufferWords - done);
      if (!b.raw.Exchange(b.server.DataPort(), 2 * done, static_cast<std::uint16_t>(n)))
        state.SkipWithError("raw exchange failed");
      done += n;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferWords * 2);
}
BENCHMARK(BM_RawChunkedRead64K)->UseRealTime();

void BM_LinkReadBuffer64K(benchmark::State& state) {
  Bench& b = Shared<0>();
  std::vector<WORD> words(kBufferWords);
  for (auto _ : state) {
    b.link->ReadWordBufferFromDpr(kModule, 0, words.data(), kBufferWords);
    if (b.link->GetLastError() != 0) state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferWords * 2);
}
BENCHMARK(BM_LinkReadBuffer64K)->UseRealTime();

// Times `raw` and `ours` back to back in each iteration; ours is the iteration's time.
template <class Raw, class Ours>
void Paired(benchmark::State& state, Raw&& raw, Ours&& ours) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> ratios;
  std::vector<double> raws;
  for (auto _ : state) {
    const Clock::time_point a = Clock::now();
    if (!raw()) state.SkipWithError("raw exchange failed");
    const Clock::time_point b = Clock::now();
    if (!ours()) state.SkipWithError("read failed");
    const Clock::time_point c = Clock::now();
    const std::chrono::duration<double> rawTook = b - a;
    const std::chrono::duration<double> oursTook = c - b;
    state.SetIterationTime(oursTook.count());
    raws.push_back(rawTook.count() * 1e6);
    ratios.push_back(oursTook.count() / rawTook.count());
  }
  state.counters["ratio"] = Median(ratios);
  state.counters["raw_us"] = Median(raws);
}

template <unsigned Version>
void BM_PairedWord(benchmark::State& state) {
  Bench& b = Shared<Version>();
  Paired(
      state, [&] { return b.raw.Exchange(b.server.DataPort(), 0x10, 1, Version); },
      [&] {
        benchmark::DoNotOptimize(b.link->ReadWordFromDpr(kModule, 0x10));
        return b.link->GetLastError() == 0;
      });
}
BENCHMARK_TEMPLATE(BM_PairedWord, 0)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_PairedWord, 1)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_Paired64K(benchmark::State& state) {
  Bench& b = Shared<0>();
  std::vector<WORD> words(kBufferWords);
  Paired(
      state,
      [&] {
        for (unsigned done = 0; done < kBufferWords;) {
          const unsigned n = std::min(kWordsPerV0Message, kBufferWords - done);
          if (!b.raw.Exchange(b.server.DataPort(), 2 * done, static_cast<std::uint16_t>(n))) return false;
          done += n;
        }
        return true;
      },
      [&] {
        b.link->ReadWordBufferFromDpr(kModule, 0, words.data(), kBufferWords);
        return b.link->GetLastError() == 0;
      });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferWords * 2);
}
BENCHMARK(BM_Paired64K)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

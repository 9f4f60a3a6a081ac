// The local hot path of the bridge: b2drmReadWordFromDpr on a local handle with logging off, against a
// direct volatile read of the same word in the same run (the baseline), and against the same volatile
// read behind an out-of-line call (what any exported function costs before it does anything). Read the
// ratios BridgeRead/DirectVolatileRead and BridgeRead/OutOfLineVolatileRead.
#include <benchmark/benchmark.h>

#include <array>

#include "TvrKivoMs.h"

namespace {

constexpr int kLocalHandle = 220;
alignas(64) std::array<WORD, 256> deviceMemory{};

DWORD_PTR WordAddress() { return reinterpret_cast<DWORD_PTR>(&deviceMemory[10]); }

void BM_DirectVolatileRead(benchmark::State& state) {
  const volatile WORD* word = &deviceMemory[10];
  for (auto _ : state) {
    WORD value = *word;
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_DirectVolatileRead);

[[gnu::noinline]] WORD OutOfLineRead(DWORD_PTR address, LPCSTR, int) {
  return *reinterpret_cast<const volatile WORD*>(address);
}
WORD (*volatile outOfLineRead)(DWORD_PTR, LPCSTR, int) = OutOfLineRead;

void BM_OutOfLineVolatileRead(benchmark::State& state) {
  const DWORD_PTR address = WordAddress();
  auto* read = outOfLineRead;
  for (auto _ : state) {
    WORD value = read(address, "", kLocalHandle);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_OutOfLineVolatileRead);

void BM_BridgeRead(benchmark::State& state) {
  b2drmSetBaseAddress(reinterpret_cast<DWORD_PTR>(deviceMemory.data()), kLocalHandle);
  const DWORD_PTR address = WordAddress();
  for (auto _ : state) {
    WORD value = b2drmReadWordFromDpr(address, "tvr7100card[handle].globreg->IRcommand", kLocalHandle);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_BridgeRead);

}  // namespace

BENCHMARK_MAIN();

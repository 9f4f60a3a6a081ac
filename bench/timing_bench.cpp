// Cost of one timing-log line (the price of turning timing diagnostics on for every remote access),
// against a bare fprintf + fflush of the same text to the same kind of file.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "KivoTiming.h"
#include "support/temp_dir.h"

namespace {

void BM_BaselineFprintfFlush(benchmark::State& state) {
  tvr::test::ScopedTempWorkingDir dir;
  FILE* file = std::fopen("baseline.log", "w");
  for (auto _ : state) {
    std::fprintf(file, "Runningtime (sec): %10.6f (delta (ms) = %8.3f): read word %d\n", 1.0, 0.5, 7);
    std::fflush(file);
  }
  std::fclose(file);
}
BENCHMARK(BM_BaselineFprintfFlush);

void BM_TimeStampFPrint(benchmark::State& state) {
  tvr::test::ScopedTempWorkingDir dir;
  for (auto _ : state) TimeStampFPrint("read word %d", 7);
  CloseTimeStampLog();
}
BENCHMARK(BM_TimeStampFPrint);

void BM_QueryPerformanceCounter(benchmark::State& state) {
  LARGE_INTEGER ticks;
  for (auto _ : state) {
    QueryPerformanceCounter(&ticks);
    benchmark::DoNotOptimize(ticks);
  }
}
BENCHMARK(BM_QueryPerformanceCounter);

}  // namespace

BENCHMARK_MAIN();

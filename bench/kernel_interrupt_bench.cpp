// Interrupt hand-off of the local board path: a thread blocked in Tvr_Wait_For_Module_Interrupt on the
// simulated board driver, woken by a raised interrupt and answering through a condition variable, against
// the same hand-off between two threads over plain condition variables in the same run (the baseline).
// Read the ratio KernelModuleWait/ConditionVariableHandOff.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "board/kernel_port.h"
#include "deviceio.h"
#include "sim/board/simulated_board_driver.h"

namespace {

// A counter one thread bumps and another waits for.
class Signal {
 public:
  void Bump() {
    {
      std::lock_guard guard(mutex_);
      ++count_;
    }
    changed_.notify_one();
  }
  void AwaitAbove(uint64_t seen) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return count_ > seen; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t count_ = 0;
};

// Each iteration: raise, then wait for the waiter's answer.
void RunHandOff(benchmark::State& state, const std::function<void()>& raise, const std::function<bool()>& wait) {
  Signal answered;
  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false};
  std::thread waiter([&] {
    while (!stop.load()) {
      if (!wait()) failed = true;
      answered.Bump();
      if (failed) return;
    }
  });
  uint64_t rounds = 0;
  for (auto _ : state) {
    raise();
    answered.AwaitAbove(rounds++);
    if (failed) {
      state.SkipWithError("the wait failed");
      break;
    }
  }
  stop = true;
  raise();
  waiter.join();
}

void BM_ConditionVariableHandOff(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable raised;
  uint64_t pending = 0;
  RunHandOff(
      state,
      [&] {
        {
          std::lock_guard guard(mutex);
          ++pending;
        }
        raised.notify_all();
      },
      [&] {
        std::unique_lock lock(mutex);
        raised.wait(lock, [&] { return pending > 0; });
        pending = 0;
        return true;
      });
}
BENCHMARK(BM_ConditionVariableHandOff)->Repetitions(5)->ReportAggregatesOnly()->UseRealTime();

void BM_KernelModuleWait(benchmark::State& state) {
  tvr::sim::board::SimulatedBoardDriver driver;
  driver.AddBoard(0);
  tvr::board::ScopedKernelPort port{driver};
  if (OpenKernelDevice(0) != 0) {
    state.SkipWithError("cannot open the simulated board");
    return;
  }
  RunHandOff(
      state, [&] { driver.Interrupts().Raise(0, 3); },
      [] { return Tvr_Wait_For_Module_Interrupt(0, 3, 0xFFFFFFFFu) == 0; });
  CloseKernelDevice(0);
}
BENCHMARK(BM_KernelModuleWait)->Repetitions(5)->ReportAggregatesOnly()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

/*
 * Runs one transport's soak: one thread per worker in the spec, all sharing a Stats, a CallClock
 * and a call budget, plus a watchdog thread that wakes every 100 ms. The watchdog calls the spec's
 * restart once, when the budget has fallen to half, and ends the whole process with status 3 after
 * printing a report if any call has run longer than kHangLimit. Once every worker has joined, the
 * report is printed and the status depends only on the wrong-value count. AddWorker, PrintFaults
 * and Sum help the transport runs build the spec and its fault lines.
 */
#include "soak/soak_phase.h"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <thread>

#include "IniOptions.h"

namespace tvr::soak {
namespace {

void PrintReport(const PhaseSpec& spec, const Stats& stats, std::chrono::seconds took, int hangs) {
  std::cout << "== soak report: " << spec.title << "\n";
  stats.Print(std::cout);
  if (spec.printFaults) spec.printFaults(std::cout);
  std::cout << "  header versions spoken         ";
  // HeaderVersions is a bit set, so a value of 0b11 prints "0 1 ".
  for (unsigned v = 0; v < 8; ++v)
    if ((stats.HeaderVersions() >> v) & 1u) std::cout << v << " ";
  std::cout << "\n  wall time                     " << took.count() << " s\n"
            << "  longest single call           " << stats.Longest().count() / 1000.0 << " ms\n"
            << "  wrong values as success       " << stats.WrongValues() << "\n"
            << "  woken by a duplicated notification " << stats.DuplicateWakeUps() << "\n";
  stats.PrintWrongValues(std::cout);
  std::cout << "  hangs (no return in " << kHangLimit.count() << " s)     " << hangs << std::endl;
}

}  // namespace

int RunPhase(const PhaseSpec& spec, std::int64_t calls) {
  // Each unit's header version is its own, whatever an options file loaded earlier said.
  iniOptions.option_MsgHeader_VersionOverride = -1;
  Stats stats;
  CallClock clock;
  // The budget starts at the call count and is shared by every worker; the watchdog reads it to
  // find the half-way point.
  std::atomic<std::int64_t> budget{calls};
  std::atomic<bool> done{false};
  const auto started = Stats::Clock::now();
  auto took = [&] { return std::chrono::duration_cast<std::chrono::seconds>(Stats::Clock::now() - started); };

  std::thread watchdog([&] {
    // With no restart function, restarted starts true, so none is ever called.
    bool restarted = !spec.restart;
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // With 100000 calls, the restart comes at the first 100 ms check after the budget reaches
      // 50000, so it can land a little past the half mark.
      if (!restarted && budget.load() <= calls / 2) {
        spec.restart();
        restarted = true;
      }
      if (clock.OldestRunning() > kHangLimit) {
        // The report is printed while the workers still run, so its counts are a snapshot; _exit
        // ends the process without joining threads, including the one that hung.
        PrintReport(spec, stats, took(), 1);
        std::cout << "a call has not returned for " << kHangLimit.count() << " s: ending the run" << std::endl;
        _exit(3);
      }
    }
  });
  std::vector<std::unique_ptr<Worker>> workers;
  for (const auto& [plan, side] : spec.workers)
    workers.push_back(std::make_unique<Worker>(plan, *side, stats, clock, budget));
  std::vector<std::thread> threads;
  // The lambda captures a reference into workers, which is not resized after this point.
  for (auto& worker : workers) threads.emplace_back([&worker] { worker->Run(); });
  for (auto& thread : threads) thread.join();
  // done is set only after the last worker has joined, so the whole run stays watched.
  done.store(true);
  watchdog.join();

  PrintReport(spec, stats, took(), 0);
  return stats.WrongValues() == 0 ? 0 : 1;
}

void AddWorker(PhaseSpec& spec, std::size_t slot, int device, std::vector<unsigned> modules, std::uint32_t seed,
               UnitSide* unit) {
  WorkerPlan plan;
  plan.device = device;
  plan.modules = std::move(modules);
  // Ten handles per slot keep workers apart: slot 0 starts at 1 and slot 2 at 21.
  plan.firstHandle = 1 + 10 * static_cast<int>(slot);
  plan.slot = slot;
  plan.seed = seed;
  spec.workers.emplace_back(plan, unit);
}

void PrintFaults(std::ostream& out, const char* direction, const sim::unit::FaultCounters& c) {
  out << "  faults " << direction << ": " << c.datagrams << " passed, " << c.lost << " lost, " << c.duplicated
      << " duplicated, " << c.delayed << " reordered, " << c.corrupted << " corrupted, " << c.truncated
      << " truncated, " << c.oversized << " oversized, " << c.strays << " strays\n";
}

// Adds field by field; the UDP run uses it to keep counts across SetFaults calls that start a
// server's counters again.
sim::unit::FaultCounters Sum(const sim::unit::FaultCounters& a, const sim::unit::FaultCounters& b) {
  sim::unit::FaultCounters s;
  s.datagrams = a.datagrams + b.datagrams;
  s.lost = a.lost + b.lost;
  s.duplicated = a.duplicated + b.duplicated;
  s.delayed = a.delayed + b.delayed;
  s.corrupted = a.corrupted + b.corrupted;
  s.truncated = a.truncated + b.truncated;
  s.oversized = a.oversized + b.oversized;
  s.strays = a.strays + b.strays;
  return s;
}

}  // namespace tvr::soak

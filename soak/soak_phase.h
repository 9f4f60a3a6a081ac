#pragma once
// One soak run over one transport: its workers, the unit restart made when half the calls are done, and
// the report. A watchdog ends the process when a call does not return.
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/unit/fault_plan.h"
#include "soak/soak_worker.h"

namespace tvr::soak {

inline constexpr std::chrono::seconds kHangLimit{30};

struct PhaseSpec {
  std::string title;
  std::vector<std::pair<WorkerPlan, UnitSide*>> workers;
  std::function<void()> restart;                       // once, when half the calls are done
  std::function<void(std::ostream&)> printFaults;      // the faults the simulated link made
};

// Adds the worker in `slot`: its handles are numbered from 1 + 10 * slot.
void AddWorker(PhaseSpec& spec, std::size_t slot, int device, std::vector<unsigned> modules, std::uint32_t seed,
               UnitSide* unit);

// Exit status: 0 when every must-be-zero count is 0, 1 when a wrong value was reported as success,
// 3 when a call hung (the process ends at once then).
int RunPhase(const PhaseSpec& spec, std::int64_t calls);

void PrintFaults(std::ostream& out, const char* direction, const sim::unit::FaultCounters& counters);
sim::unit::FaultCounters Sum(const sim::unit::FaultCounters& a, const sim::unit::FaultCounters& b);

}  // namespace tvr::soak

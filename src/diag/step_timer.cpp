// Step timer: up to 100 named, cumulative steps of one operation, printed into the timing log.
#include <cstring>

#include "KivoTiming.h"
#include "common/bounded_text.h"

void InitDebugTimer(t_DebugTiming* timer) {
  if (timer == nullptr) return;
  // Every step's flag is cleared because the printer stops at the first step not marked valid, so
  // stale steps from an earlier run would otherwise print.
  for (t_Steps& step : timer->debugSteps) {
    step.stepDataValid = 0;
    step.step_Elapsed_MilliSec = 0;
    std::memset(step.stepDescription, 0, sizeof step.stepDescription);
  }
  timer->currentStep = 0;
  StartWinTimer(&timer->stepTimer);
}

void SnapshotDebugTimer(t_DebugTiming* timer, const char* description) {
  // Once all MAX_DEBUG_STEPS steps are used, later snapshots are dropped and currentStep stays at
  // the limit.
  if (timer == nullptr || timer->currentStep < 0 || timer->currentStep >= MAX_DEBUG_STEPS) return;
  t_Steps& step = timer->debugSteps[timer->currentStep];
  // Time counts from InitDebugTimer, not from the previous snapshot: 12,345,678 microseconds are
  // stored as 12345 ms.
  step.step_Elapsed_MilliSec =
      static_cast<uint32_t>(GetElapsedWinTime_MicroSec(&timer->stepTimer) / 1000);
  // Room is kept for " completed at " and ten digits: a long description is cut, never the count.
  tvr::common::FormatText(step.stepDescription, "%.235s completed at %u", description ? description : "",
                  step.step_Elapsed_MilliSec);
  step.stepDataValid = 1;
  ++timer->currentStep;
}

uint32_t TotalMillisecDebugTimer(t_DebugTiming* timer) {
  if (timer == nullptr || timer->currentStep <= 0) return 0;
  // Times are cumulative, so the last recorded step holds the total, and the clamp keeps the index
  // inside debugSteps.
  const int last = timer->currentStep > MAX_DEBUG_STEPS ? MAX_DEBUG_STEPS : timer->currentStep;
  return timer->debugSteps[last - 1].step_Elapsed_MilliSec;
}

void PrintStepsDebugTimer(t_DebugTiming* timer, const char* summary) {
  if (timer == nullptr) return;
  TimeStampFPrint("%s\n", summary ? summary : "");
  for (const t_Steps& step : timer->debugSteps) {
    if (step.stepDataValid != 1) break;
    // The length is bounded by the field's size, so a description without a terminator still
    // prints no further than its array.
    JustFPrint("%.*s\n", static_cast<int>(tvr::common::BoundedLength(step.stepDescription,
                                                               sizeof step.stepDescription)),
               step.stepDescription);
  }
  JustFPrint("\n");
}

// The running/delta clock and the timestamped log "KivoTiming.log". One mutex guards the clock
// readings and another the log handle, so the lazy open cannot race, a close cannot pull the file from
// under a writer, and each line is written whole.
#include <array>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "KivoTiming.h"
#include "common/bounded_text.h"
#include "diag/timing_state.h"

namespace tvr::diag {
namespace {

constexpr char kLogName[] = "KivoTiming.log";
constexpr char kPrefixFormat[] = "Runningtime (sec): %10.6f (delta (ms) = %8.3f): ";

struct RunningClock {
  std::mutex lock;
  bool clockStarted = false;
  int64_t initialTicks = 0;
  int64_t prevVisitTicks = 0;
};
RunningClock runningClock;

struct TimingLog {
  std::mutex lock;
  FILE* pLogFile = nullptr;
  bool logfileOpened = false;
};
TimingLog timingLog;

// Caller holds timingLog.lock. A failed open leaves the log closed, so every writer keeps answering -1
// (and tries again next time) instead of writing to a file that is not there.
int OpenLogLocked() {
  if (timingLog.logfileOpened && timingLog.pLogFile != nullptr) return 0;
  timingLog.pLogFile = std::fopen(kLogName, "w");
  timingLog.logfileOpened = timingLog.pLogFile != nullptr;
  return timingLog.logfileOpened ? 0 : -1;
}

void FormatPrefix(std::span<char> out, double running, double delta) {
  tvr::common::FormatText(out, kPrefixFormat, running, delta);
}

int VTimeStamp(const char* format, va_list args) {
  double running = 0;
  double delta = 0;
  GetRunningNDeltaTime(&running, &delta);  // advances the delta even when nothing can be written
  std::lock_guard guard(timingLog.lock);
  if (OpenLogLocked() < 0) return -1;
  std::array<char, 100> prefix;
  FormatPrefix(prefix, running, delta);
  std::fputs(prefix.data(), timingLog.pLogFile);
  if (format != nullptr) std::vfprintf(timingLog.pLogFile, format, args);
  std::fputc('\n', timingLog.pLogFile);
  std::fflush(timingLog.pLogFile);
  return 0;
}

}  // namespace
}  // namespace tvr::diag

using namespace tvr::diag;

void GetRunningNDeltaTime(double* runningSeconds, double* deltaMilliseconds) {
  double running = 0;
  double delta = 0;
  {
    std::lock_guard guard(runningClock.lock);
    const int64_t now = tvr::diag::ReadTicks();
    if (!runningClock.clockStarted) {
      tvr::diag::lpFrequency.store(tvr::diag::kTicksPerSecond, std::memory_order_relaxed);
      runningClock.initialTicks = now;
      runningClock.prevVisitTicks = now;
      runningClock.clockStarted = true;
    }
    const double frequency = static_cast<double>(tvr::diag::kTicksPerSecond);
    delta = static_cast<double>(now - runningClock.prevVisitTicks) * 1000.0 / frequency;
    running = static_cast<double>(now - runningClock.initialTicks) / frequency;
    runningClock.prevVisitTicks = now;
  }
  if (runningSeconds != nullptr) *runningSeconds = running;
  if (deltaMilliseconds != nullptr) *deltaMilliseconds = delta;
}

void GenRunningNDeltaString(char* out) {
  double running = 0;
  double delta = 0;
  GetRunningNDeltaTime(&running, &delta);
  InitProfiler();
  if (out != nullptr) FormatPrefix({out, 100}, running, delta);
}

void GenDateTimeString(char* out) {
  if (out == nullptr) return;
  // ctime's fixed layout "Www Mmm dd hh:mm:ss yyyy\n", rearranged to "yyyyMmmdd-hhmmss".
  const std::time_t now = std::time(nullptr);
  std::array<char, 32> c{};
  if (ctime_r(&now, c.data()) == nullptr || c[24] != '\n') {
    out[0] = '\0';
    return;
  }
  const std::array<int, 16> from{20, 21, 22, 23, 4, 5, 6, 8, 9, -1, 11, 12, 14, 15, 17, 18};
  for (std::size_t i = 0; i < from.size(); ++i) out[i] = from[i] < 0 ? '-' : c[from[i]];
  out[16] = '\0';
}

int InitProfiler(void) {
  std::lock_guard guard(timingLog.lock);
  return OpenLogLocked();
}

int TimeStampFPrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = VTimeStamp(format, args);
  va_end(args);
  return result;
}

int TimeStampErrorFPrint(int /*errorNumber*/, const char* format, ...) {
  static const char kPending[256] =
      "TimeStampErrorFPrint needs to resolve CLink2Ram::GetErrorString call!";
  return TimeStampFPrint(format, kPending);
}

int JustFPrint(const char* format, ...) {
  std::lock_guard guard(timingLog.lock);
  if (OpenLogLocked() < 0) return -1;
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    std::vfprintf(timingLog.pLogFile, format, args);
    va_end(args);
  }
  std::fflush(timingLog.pLogFile);
  return 0;
}

int CloseTimeStampLog(void) {
  std::lock_guard guard(timingLog.lock);
  if (timingLog.pLogFile != nullptr) std::fclose(timingLog.pLogFile);
  timingLog.pLogFile = nullptr;
  timingLog.logfileOpened = false;
  return 0;
}

#ifndef TVR_KIVO_TIMING_H
#define TVR_KIVO_TIMING_H

// Monotonic tick clock (nanosecond ticks), the process-wide running/delta clock, the timestamped log
// "KivoTiming.log" in the current directory, a microsecond stopwatch and a 100-step timer.
#include "TvrExport.h"
#include "WinTypes.h"

#define MAX_DEBUG_STEPS 100
#define STEP_DESCRIPTION_LENGTH 260

typedef struct {
  int stepDataValid;
  uint32_t step_Elapsed_MilliSec;
  char stepDescription[STEP_DESCRIPTION_LENGTH];
} t_Steps;

typedef struct {
  LARGE_INTEGER stepTimer;
  int currentStep;
  t_Steps debugSteps[MAX_DEBUG_STEPS];
} t_DebugTiming;

TVR_BEGIN_C
TVR_API void QueryPerformanceFrequency(LARGE_INTEGER* frequency);
TVR_API void QueryPerformanceCounter(LARGE_INTEGER* ticks);

// 0 when the log is open, -1 when it could not be opened (a later call tries again).
TVR_API int InitProfiler(void);
// "2026Dec 9-160352": year, month, day (blank-padded), hyphen, hhmmss. out holds at least 17 bytes.
TVR_API void GenDateTimeString(char* out);
TVR_API void GetRunningNDeltaTime(double* runningSeconds, double* deltaMilliseconds);
// "Runningtime (sec): %10.6f (delta (ms) = %8.3f): "; out holds at least 100 bytes. Opens the log.
TVR_API void GenRunningNDeltaString(char* out);
TVR_API int TimeStampFPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
TVR_API int TimeStampErrorFPrint(int errorNumber, const char* format, ...);
TVR_API int JustFPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
TVR_API int CloseTimeStampLog(void);

TVR_API void StartWinTimer(LARGE_INTEGER* stopwatch);
TVR_API uint64_t GetElapsedWinTime_MicroSec(LARGE_INTEGER* stopwatch);

TVR_API void InitDebugTimer(t_DebugTiming* timer);
TVR_API void SnapshotDebugTimer(t_DebugTiming* timer, const char* description);
TVR_API uint32_t TotalMillisecDebugTimer(t_DebugTiming* timer);
TVR_API void PrintStepsDebugTimer(t_DebugTiming* timer, const char* summary);
TVR_END_C

#endif

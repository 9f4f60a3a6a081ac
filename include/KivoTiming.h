#ifndef TVR_KIVO_TIMING_H
#define TVR_KIVO_TIMING_H

/** @file KivoTiming.h
 * Timing for diagnostics: a monotonic tick clock (nanosecond ticks), the process-wide running/delta
 * clock, the timestamped log "KivoTiming.log" in the current directory, a microsecond stopwatch and a
 * step timer of up to 100 named steps.
 */
#include "TvrExport.h"
#include "WinTypes.h"

/** Number of steps a step timer records; later snapshots are ignored. */
#define MAX_DEBUG_STEPS 100
/** Room of one step's text, terminator included. */
#define STEP_DESCRIPTION_LENGTH 260

/** One recorded step of a step timer. */
typedef struct {
  int stepDataValid;               ///< 1 when the entry holds a recorded step, else 0.
  uint32_t step_Elapsed_MilliSec;  ///< Milliseconds from the timer's start to this step.
  char stepDescription[STEP_DESCRIPTION_LENGTH];  ///< "<description> completed at <milliseconds>", terminated.
} t_Steps;

/** A step timer: the steps of one operation, owned by the caller (usually a local variable). */
typedef struct {
  LARGE_INTEGER stepTimer;  ///< Stopwatch reading taken by InitDebugTimer.
  int currentStep;          ///< Steps recorded so far (0..100), the index of the next free entry.
  t_Steps debugSteps[MAX_DEBUG_STEPS];  ///< The recorded steps, in the order recorded.
} t_DebugTiming;

TVR_BEGIN_C
/** The tick frequency: always 1,000,000,000 ticks per second.
 * @param[out] frequency Receives 1000000000; null writes nothing.
 * @par On failure
 * Cannot fail.
 * @par Threads
 * Any thread.
 */
TVR_API void QueryPerformanceFrequency(LARGE_INTEGER* frequency);
/** The current tick count: nanoseconds of the monotonic clock (not wall-clock time).
 * @param[out] ticks Receives the reading; null writes nothing.
 * @par On failure
 * Cannot fail.
 * @par Threads
 * Any thread.
 */
TVR_API void QueryPerformanceCounter(LARGE_INTEGER* ticks);

/** Opens the timing log "KivoTiming.log" in the current directory (truncated) unless it is open.
 * @retval 0 The log is open.
 * @retval -1 The log could not be opened; a later call tries again.
 * @par On failure
 * The log stays closed and every writer answers -1.
 * @par Threads
 * Any thread; the log handle is guarded by a lock of its own.
 */
TVR_API int InitProfiler(void);
/** The local date and time as 16 characters: year, month name, day (blank-padded), a hyphen and hhmmss,
 * for example "2026Dec 9-160352".
 * @param[out] out Receives the text; holds at least 17 bytes. Null writes nothing.
 * @par On failure
 * When the time cannot be had, out is made empty.
 * @par Threads
 * Any thread.
 */
TVR_API void GenDateTimeString(char* out);
/** Reads the process-wide running/delta clock, which starts at the first call in the process.
 * @param[out] runningSeconds Seconds since the clock started; null is allowed.
 * @param[out] deltaMilliseconds Milliseconds since the previous reading by any caller in the process
 *             (0 at the first call); null is allowed.
 * @par On failure
 * Cannot fail.
 * @par Threads
 * Any thread; the readings are taken under a lock of their own.
 */
TVR_API void GetRunningNDeltaTime(double* runningSeconds, double* deltaMilliseconds);
/** Formats the running/delta prefix "Runningtime (sec): %10.6f (delta (ms) = %8.3f): " (it ends with a
 * blank) from a new clock reading, and opens the timing log.
 * @param[out] out Receives the prefix; holds at least 100 bytes. Null writes nothing.
 * @par On failure
 * A log that cannot be opened is not reported.
 * @par Threads
 * Any thread.
 */
TVR_API void GenRunningNDeltaString(char* out);
/** Writes one line into the timing log: the running/delta prefix, the formatted text and a line end;
 * the file is flushed.
 * @param[in] format printf format; null writes the prefix alone.
 * @param[in] ... The format's arguments.
 * @retval 0 Written.
 * @retval -1 The log could not be opened; nothing was written.
 * @par On failure
 * The delta clock advances even when nothing can be written.
 * @par Threads
 * Any thread; each line is written whole.
 */
TVR_API int TimeStampFPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
/** Writes one timestamped line whose format receives a fixed placeholder text as its only argument;
 * errorNumber and any further arguments are not used.
 * @param[in] errorNumber Not used.
 * @param[in] format printf format taking one text argument.
 * @param[in] ... Not used.
 * @retval 0 Written.
 * @retval -1 The log could not be opened; nothing was written.
 * @par On failure
 * As TimeStampFPrint.
 * @par Threads
 * Any thread.
 */
TVR_API int TimeStampErrorFPrint(int errorNumber, const char* format, ...);
/** Writes the formatted text into the timing log as it is: no prefix, no line end added; flushed.
 * @param[in] format printf format; null writes nothing (but still opens the log).
 * @param[in] ... The format's arguments.
 * @retval 0 Written.
 * @retval -1 The log could not be opened; nothing was written.
 * @par On failure
 * Nothing is written.
 * @par Threads
 * Any thread; each piece is written whole.
 */
TVR_API int JustFPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
/** Closes the timing log; the next write opens it again, truncated.
 * @return Always 0.
 * @par On failure
 * Cannot fail.
 * @par Threads
 * Any thread; a write under way finishes first.
 */
TVR_API int CloseTimeStampLog(void);

/** Starts a stopwatch.
 * @param[out] stopwatch Receives the current tick reading; null writes nothing.
 * @par On failure
 * Cannot fail.
 * @par Threads
 * Any thread; the stopwatch belongs to the caller.
 */
TVR_API void StartWinTimer(LARGE_INTEGER* stopwatch);
/** Time since a stopwatch was started.
 * @param[in] stopwatch A stopwatch started by StartWinTimer.
 * @return Whole microseconds elapsed (truncated); 0 for a null stopwatch.
 * @par On failure
 * A stopwatch holding a reading from the future answers the largest value.
 * @par Threads
 * Any thread.
 */
TVR_API uint64_t GetElapsedWinTime_MicroSec(LARGE_INTEGER* stopwatch);

/** Clears all 100 steps of a step timer and starts it.
 * @param[out] timer The step timer; null does nothing.
 * @par On failure
 * Cannot fail.
 * @par Threads
 * The thread that owns the timer.
 */
TVR_API void InitDebugTimer(t_DebugTiming* timer);
/** Records one step: the milliseconds since InitDebugTimer and the text "<description> completed at
 * <milliseconds>" (a long description is cut, never the number).
 * @param[in,out] timer The step timer; null does nothing.
 * @param[in] description The step's text; null counts as empty.
 * @par On failure
 * A 101st step is ignored.
 * @par Threads
 * The thread that owns the timer.
 */
TVR_API void SnapshotDebugTimer(t_DebugTiming* timer, const char* description);
/** The milliseconds of the last recorded step.
 * @param[in] timer The step timer.
 * @return Milliseconds; 0 when no step is recorded or timer is null.
 * @par On failure
 * Cannot fail.
 * @par Threads
 * The thread that owns the timer.
 */
TVR_API uint32_t TotalMillisecDebugTimer(t_DebugTiming* timer);
/** Writes the summary as a timestamped line and then every recorded step, one per line, into the
 * timing log, followed by an empty line.
 * @param[in] timer The step timer; null does nothing.
 * @param[in] summary The summary line; null counts as empty.
 * @par On failure
 * A log that cannot be opened makes it write nothing; nothing is reported.
 * @par Threads
 * The thread that owns the timer.
 */
TVR_API void PrintStepsDebugTimer(t_DebugTiming* timer, const char* summary);
TVR_END_C

#endif

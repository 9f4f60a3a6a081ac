#ifndef TVR_LOGGER_H
#define TVR_LOGGER_H

/** @file Logger.h
 * CLogger, the message logger every connection owns as its error log. Each formatted entry can be kept
 * in an in-memory first-in-first-out queue (the internal log) for a caller to drain, and appended as a
 * line to a text file.
 */
#include <cstdarg>
#include <fstream>
#include <queue>
#include <string>

#include "CriticalSection.h"
#include "TvrExport.h"

/** Formatted diagnostic entries, kept in an in-memory FIFO (the internal log) and/or appended as lines
 * to a text file.
 *
 * A new logger has the internal log on and the file off. The queue grows without limit while the
 * internal log is on and nobody drains it. Nothing is ever reported as an error: a file that cannot be
 * opened makes later file entries vanish silently.
 *
 * @par Threads
 * Any thread may add, drain or switch: each entry goes into the queue and the file whole, under the
 * logger's own lock.
 */
class TVR_API CLogger {
 public:
  /** An empty queue, the internal log on, the file closed.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * Any thread.
   */
  CLogger();
  /** Closes the file if it is open and discards the queued entries.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * Any thread, once no other thread uses the logger.
   */
  ~CLogger();
  CLogger(const CLogger&) = delete;
  CLogger& operator=(const CLogger&) = delete;

  /** Sends later entries to a file as well: truncates the file, or creates it.
   * @param[in] fileName Name of the file, relative to the current directory unless absolute.
   * @par On failure
   * A file that cannot be opened (or a second file while one is open) leaves the stream failed: later
   * file entries are dropped silently until TurnOffLogToFile. Nothing is reported.
   * @par Threads
   * Any thread.
   */
  void TurnOnLogToFile(std::string fileName);
  /** Stops writing to the file and closes it.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * Any thread.
   */
  void TurnOffLogToFile();
  /** Keeps later entries in the queue as well.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * Any thread.
   */
  void TurnOnInternalLog();
  /** Stops keeping later entries in the queue; entries already queued stay.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * Any thread.
   */
  void TurnOffInternalLog();

  /** Adds one entry formatted as printf does. Entries are cut at 1023 characters.
   * @param[in] format printf format; a null format adds nothing.
   * @param[in] ... The format's arguments.
   * @par On failure
   * Cannot fail; a file entry that cannot be written is dropped.
   * @par Threads
   * Any thread.
   */
  void AddToLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
  /** As AddToLog, with an already captured argument list.
   * @param[in] format printf format; a null format adds nothing.
   * @param[in] args The format's arguments.
   * @par On failure
   * Cannot fail; a file entry that cannot be written is dropped.
   * @par Threads
   * Any thread.
   */
  void vAddToLog(const char* format, va_list args);
  /** Adds one entry that starts with a prefix. Note the order: the format first, then the prefix, then
   * the format's arguments. The prefix is taken literally (a '%' in it is no conversion); the entry is
   * cut at 1023 characters.
   * @param[in] format printf format of the text after the prefix; a null format adds nothing.
   * @param[in] prefix Text put first; null counts as empty.
   * @param[in] ... The format's arguments.
   * @par On failure
   * Cannot fail; a file entry that cannot be written is dropped.
   * @par Threads
   * Any thread.
   */
  void AddToLogWithPrefix(const char* format, const char* prefix, ...);
  /** As AddToLogWithPrefix, with an already captured argument list.
   * @param[in] format printf format of the text after the prefix; a null format adds nothing.
   * @param[in] prefix Text put first, taken literally; null counts as empty.
   * @param[in] args The format's arguments.
   * @par On failure
   * Cannot fail; a file entry that cannot be written is dropped.
   * @par Threads
   * Any thread.
   */
  void vAddToLogWithPrefix(const char* format, const char* prefix, va_list args);

  /** Takes the oldest queued entry.
   * @param[out] entry Receives the entry, which leaves the queue.
   * @return true with an entry; false when the queue is empty.
   * @par On failure
   * An empty queue answers false and leaves entry unchanged.
   * @par Threads
   * Any thread; entries come out in the order they were added.
   */
  bool GetNextLogEntry(std::string& entry);
  /** Removes every queued entry.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * Any thread.
   */
  void Clear();
  /** Flushes the file (every entry is already flushed when it is added).
   * @par On failure
   * Cannot fail.
   * @par Threads
   * Any thread.
   */
  void Flush();

 private:
  __attribute__((visibility("hidden"))) void AddEntry(const char* text);

  std::queue<std::string> mLog;
  bool mIsReporting;
  CCriticalSectionSynchronization* mpCriticalSection;  // the logger's own lock, made and freed with it
  std::fstream mFile;
  bool mDoInternalLogging;
  bool mDoLogToFile;
};

#endif

#ifndef TVR_LOGGER_H
#define TVR_LOGGER_H

// CLogger: formatted diagnostic entries kept in an in-memory FIFO (the internal log) and/or appended as
// lines to a text file. Any thread may add, drain or switch: each entry goes in whole, under the
// logger's own lock.
#include <cstdarg>
#include <fstream>
#include <queue>
#include <string>

#include "CriticalSection.h"
#include "TvrExport.h"

class TVR_API CLogger {
 public:
  CLogger();
  ~CLogger();
  CLogger(const CLogger&) = delete;
  CLogger& operator=(const CLogger&) = delete;

  // Truncates or creates the file; a file that cannot be opened silently drops later file entries.
  void TurnOnLogToFile(std::string fileName);
  void TurnOffLogToFile();
  void TurnOnInternalLog();
  void TurnOffInternalLog();

  // Entries are cut at 1023 characters.
  void AddToLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void vAddToLog(const char* format, va_list args);
  // Note the order: the format first, then the prefix, then the format's arguments. The prefix is
  // taken literally.
  void AddToLogWithPrefix(const char* format, const char* prefix, ...);
  void vAddToLogWithPrefix(const char* format, const char* prefix, va_list args);

  // Moves the oldest entry into entry and answers true; false (entry unchanged) when the queue is empty.
  bool GetNextLogEntry(std::string& entry);
  void Clear();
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

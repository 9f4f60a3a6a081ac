#pragma once
// The communication log "Crossport.log": the file, its lock, the running/delta prefix and the banners.
// Several layers write to it (the bridge's access and connection lines, the transaction engine's error
// reports); which handles log, and when the log starts and stops, is the bridge's policy.
//
// Lines are written only while the log has a stream, each under the log's lock (so lines from several
// threads never corrupt the stream, though pieces of them may alternate), and each ends with a flush.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <ostream>

namespace tvr::diag {

// The two ways the log is opened: for every handle from library start, or by the first handle that asks.
enum class LogMode { kAlwaysOn, kPerHandle };

// The open flags (KivoLog_AlwaysOn_FileIsOpen and KivoLog_FileIsOpen). Every memory access tests the
// always-on flag, so they are plain atomics, free of any construction order.
inline constinit std::atomic<bool> logAlwaysOnOpen{false};
inline constinit std::atomic<bool> logPerHandleOpen{false};

inline bool CommunicationLogAlwaysOn() noexcept { return logAlwaysOnOpen.load(std::memory_order_relaxed); }
inline bool CommunicationLogOpen() noexcept {
  return logPerHandleOpen.load(std::memory_order_relaxed) || CommunicationLogAlwaysOn();
}

// Both flags false, as at library start. Also builds the log's stream object, so the caller (the
// library's static initialiser) outlives it.
void ResetCommunicationLog();

// Holds the log's lock while a caller decides, from state of its own, whether to open or close the log.
class CommunicationLogControl {
 public:
  CommunicationLogControl();
  CommunicationLogControl(const CommunicationLogControl&) = delete;
  CommunicationLogControl& operator=(const CommunicationLogControl&) = delete;

  bool IsOpen(LogMode mode) const noexcept;
  // Sets the mode's flag and opens the file, emptying it; when the file cannot be opened the message
  // goes to standard error and the lines to standard output.
  void Open(LogMode mode);
  // Closes the file and clears both flags.
  void Close();

 private:
  std::lock_guard<std::mutex> guard_;
};

// One piece of the log: holds the log's lock for its lifetime. False when the log has no stream: such
// lines are dropped.
class LogLine {
 public:
  LogLine();
  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;
  explicit operator bool() const noexcept { return stream_ != nullptr; }
  std::ostream& stream() noexcept { return *stream_; }
  // The running/delta prefix of the timing clock, taken now.
  std::ostream& WithPrefix();
  // Between a read announcement and its value completion, numbers of the current base come out in
  // hexadecimal (the nested lines of a remote double-word read).
  void EnterValue() noexcept;
  void LeaveValue() noexcept;
  // A number in the current base; the stream is left in decimal.
  std::ostream& CurrentBase(uint64_t value);

 private:
  std::lock_guard<std::mutex> guard_;
  std::ostream* stream_;
};

// Date string, the text, a line end and an empty line.
void WriteLogBanner(const char* text);

// The entry line "+++ text" for whoever reports through the log (the transaction engine's error texts):
// 0 when written, ekappluey when the log is not open in either mode.
int AddCommunicationLogEntry(const char* text);

}  // namespace tvr::diag

#pragma once
// The bridge's communication log "Crossport.log": its state and the writers of its lines. Lines are
// written only while the log has a stream, each under the log's lock (so lines from several threads
// never corrupt the stream, though pieces of them may alternate), and each ends with a flush.
#include <atomic>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <ostream>

#include "TvrKivoMs.h"

namespace tvr::bridge {

struct CommunicationLogState {
  std::mutex lock;
  std::ofstream KivoLogFileStream;
  std::ostream* KivoLog = nullptr;  // the file, standard output when the file could not be opened, or null
  std::atomic<bool> KivoLog_AlwaysOn_FileIsOpen{false};
  std::atomic<bool> KivoLog_FileIsOpen{false};
  // Between a read announcement and its value completion, numbers of the current base come out in
  // hexadecimal (the nested lines of a remote double-word read).
  bool hexUntilValue = false;
};
extern CommunicationLogState communicationLog;

// Logging is active for a handle in per-handle mode by its flag, and for every handle in always-on mode.
inline bool LoggingActive(const t_RemoteDeviceInfo& entry) noexcept {
  return entry.debugOn || communicationLog.KivoLog_AlwaysOn_FileIsOpen.load(std::memory_order_relaxed);
}

// One piece of the log: holds the log's lock for its lifetime. False when the log has no stream, for
// example for a handle that kept its flag after another handle's stop closed the file: such lines are
// dropped.
class LogLine {
 public:
  LogLine();
  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;
  explicit operator bool() const noexcept { return stream_ != nullptr; }
  std::ostream& stream() noexcept { return *stream_; }
  // The running/delta prefix of the timing clock, taken now.
  std::ostream& WithPrefix();
  // A number in the current base (see hexUntilValue); the stream is left in decimal.
  std::ostream& CurrentBase(uint64_t value);

 private:
  std::lock_guard<std::mutex> guard_;
  std::ostream* stream_;
};

// A caller's label or description; null reads as empty.
inline const char* Text(const char* text) noexcept { return text != nullptr ? text : ""; }

inline constexpr char kStartBanner[] = "b2drm: Beginning CInitRemoteDevicesInstance()";
inline constexpr char kWrapUpBanner[] = "b2drm: Wrapping up ~CInitRemoteDevicesInstance()";
void LogBanner(const char* text);

// Lines of the memory access entry points. widthName is "Byte", "Word" or "DWord".
void LogReadAnnouncement(const char* widthName, const char* paramName, uintptr_t offset);
void LogValueCompletion(uint32_t value);
void LogWriteLine(const char* widthName, const char* paramName, uint32_t value, uintptr_t offset);

enum class BufferTransfer { kReadWords, kReadWordsClearEom, kWriteWords, kReadBytes, kWriteBytes };
void LogBufferAnnouncement(BufferTransfer transfer, unsigned int count, const char* paramName, uintptr_t offset);
void LogHexDump(const WORD* words, unsigned int count);
void LogHexDump(const BYTE* bytes, unsigned int count);
void LogEomClearNotSupported();

}  // namespace tvr::bridge

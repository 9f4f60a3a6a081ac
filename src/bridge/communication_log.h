#pragma once
// The bridge's policy over the communication log (diag/communication_log.h): which handles log, and the
// lines of the memory access entry points.
#include <cstdint>

#include "TvrKivoMs.h"
#include "diag/communication_log.h"

namespace tvr::bridge {

using tvr::diag::LogLine;

// Logging is active for a handle in per-handle mode by its flag, and for every handle in always-on mode.
inline bool LoggingActive(const t_RemoteDeviceInfo& entry) noexcept {
  return entry.debugOn || tvr::diag::CommunicationLogAlwaysOn();
}

// A caller's label or description; null reads as empty.
inline const char* Text(const char* text) noexcept { return text != nullptr ? text : ""; }

inline constexpr char kStartBanner[] = "b2drm: Beginning CInitRemoteDevicesInstance()";
inline constexpr char kWrapUpBanner[] = "b2drm: Wrapping up ~CInitRemoteDevicesInstance()";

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

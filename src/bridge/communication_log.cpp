// Starting and stopping the communication log, its two public line writers, and the lines of the memory
// access entry points.
#include "bridge/communication_log.h"

#include "IniOptions.h"
#include "bridge/device_table.h"

namespace tvr::bridge {
namespace {

// Per-handle mode holds when option_Debug_AlwaysOn is 0; any other value is always-on mode, where
// only handle -1 starts or stops the log.
bool PerHandleMode() { return iniOptions.option_Debug_AlwaysOn == 0; }

// Writes one prefixed line with every element in hex, separated by spaces; each element is widened
// to unsigned int so that a BYTE prints as a number rather than as a character. A null array or a
// count of 0 gives "{ }", and the stream is put back to decimal for the lines after.
template <class Element>
void HexDump(const Element* elements, unsigned int count) {
  LogLine line;
  // A LogLine that tests false writes nothing, so every writer in this file returns here without
  // touching the stream.
  if (!line) return;
  std::ostream& out = line.WithPrefix() << "           Hex buffer content { " << std::hex;
  for (unsigned int i = 0; elements != nullptr && i < count; ++i) out << static_cast<unsigned int>(elements[i]) << ' ';
  out << std::dec << "}" << std::endl;
}

}  // namespace

void LogReadAnnouncement(const char* widthName, const char* paramName, uintptr_t offset) {
  LogLine line;
  if (!line) return;
  // The line stops after "value [ " with no newline; LogValueCompletion finishes it once the read
  // has its value, and EnterValue and LeaveValue pair the two calls.
  line.WithPrefix() << "b2drm: read " << widthName << " (" << Text(paramName) << ") offset[ ";
  line.CurrentBase(offset) << ", 0x" << std::hex << offset << std::dec << " ] = value [ ";
  line.EnterValue();
}

void LogValueCompletion(uint32_t value) {
  LogLine line;
  if (!line) return;
  line.LeaveValue();
  // Example: value 300 gives "300, 0x12c ] " and ends the line.
  line.WithPrefix() << value << ", 0x" << std::hex << value << std::dec << " ] " << std::endl;
}

void LogWriteLine(const char* widthName, const char* paramName, uint32_t value, uintptr_t offset) {
  LogLine line;
  if (!line) return;
  line.WithPrefix() << "b2drm: write " << widthName << " (" << Text(paramName) << ") value[ ";
  // The offset is written in decimal and hex; for value 5 at offset 0x10 the line ends "0x5 ] to
  // offset[ 16, 0x10 ]".
  line.CurrentBase(value) << ", 0x" << std::hex << value << std::dec << " ] to offset[ " << offset << ", 0x"
                          << std::hex << offset << std::dec << " ]" << std::endl;
}

void LogBufferAnnouncement(BufferTransfer transfer, unsigned int count, const char* paramName, uintptr_t offset) {
  struct Words {
    const char* opening;
    const char* closing;
  };
  // Indexed by BufferTransfer's underlying value, so the rows must stay in the enum's order;
  // kReadBytes, which is 3, picks the "bytes from Byte Buffer" row.
  static constexpr Words kWords[] = {
      {"b2drm: read (", ") WORDs from WORD Buffer ["},
      {"b2drm: read & ClearEOMStatus (", ") WORDs from WORD Buffer ["},
      {"b2drm: write (", ") words to WORD Buffer ["},
      {"b2drm: read (", ") bytes from Byte Buffer ["},
      {"b2drm: write (", ") bytes to Byte Buffer ["},
  };
  const Words& words = kWords[static_cast<int>(transfer)];
  LogLine line;
  if (!line) return;
  line.WithPrefix() << words.opening;
  // Example: 4 words read for "rx" at offset 0x100 gives "b2drm: read (4) WORDs from WORD Buffer
  // [rx] starts at offset[ " followed by the offset and ", 0x100 ]".
  line.CurrentBase(count) << words.closing << Text(paramName) << "] starts at offset[ ";
  line.CurrentBase(offset) << ", 0x" << std::hex << offset << std::dec << " ]" << std::endl;
}

void LogHexDump(const WORD* words, unsigned int count) { HexDump(words, count); }

void LogHexDump(const BYTE* bytes, unsigned int count) { HexDump(bytes, count); }

void LogEomClearNotSupported() {
  LogLine line;
  if (!line) return;
  line.WithPrefix() << "b2drm: read & ClearEOMStatus Error: 'Message-Read with EOM-Clear' not supported in local "
                       "Tvr-7100 Family devices [eEomClearNotSupported]"
                    << std::endl;
}

}  // namespace tvr::bridge

using tvr::diag::CommunicationLogControl;
using tvr::diag::LogMode;

// In per-handle mode this flags the handle's entry and opens the per-handle log if it is not open
// yet; in always-on mode only -1 opens the always-on log, and every other handle does nothing.
void b2drmStartDebug(int remoteModuleHandle) {
  CommunicationLogControl log;
  if (tvr::bridge::PerHandleMode()) {
    // Only a handle of the table can be flagged; -1 names the always-on log, which this mode has not.
    t_RemoteDeviceInfo* entry = tvr::bridge::Entry(remoteModuleHandle);
    if (entry == nullptr) return;
    entry->debugOn = true;
    if (!log.IsOpen(LogMode::kPerHandle)) log.Open(LogMode::kPerHandle);
  } else if (remoteModuleHandle == -1 && !log.IsOpen(LogMode::kAlwaysOn)) {
    log.Open(LogMode::kAlwaysOn);
  }
}

// In per-handle mode an unknown or unflagged handle returns at once; otherwise its flag is
// cleared, and the log closes only when no other allocated entry is still flagged. In always-on
// mode only -1 closes the log.
void b2drmStopDebug(int remoteModuleHandle) {
  CommunicationLogControl log;
  if (tvr::bridge::PerHandleMode()) {
    t_RemoteDeviceInfo* entry = tvr::bridge::Entry(remoteModuleHandle);
    if (entry == nullptr || !entry->debugOn) return;
    entry->debugOn = false;
    for (const t_RemoteDeviceInfo& other : remoteDevices) {
      // An entry flagged but not allocated does not keep the log open.
      if (&other != entry && other.debugOn && other.allocated == 1) return;
    }
  } else if (remoteModuleHandle != -1) {
    return;
  }
  log.Close();
}

// Returns ekappluey for an unknown handle, inactive logging or an unwritable line; otherwise it
// writes the handle, its allocated value and both channel pointers, and returns 0.
int Log_HnI_Info(int remoteModuleHandle, LPCSTR pDescriptString) {
  const t_RemoteDeviceInfo* entry = tvr::bridge::Entry(remoteModuleHandle);
  if (entry == nullptr || !tvr::bridge::LoggingActive(*entry)) return ekappluey;
  tvr::bridge::LogLine line;
  if (!line) return ekappluey;
  line.WithPrefix() << "*** " << tvr::bridge::Text(pDescriptString) << ": remoteModuleHandle = " << remoteModuleHandle
                    << ", allocated = " << entry->allocated << ", pHostToDeviceRawMemory = 0x"
                    << static_cast<const void*>(entry->pHostToDeviceRawMemory) << ", pHostToDeviceInterrupt = 0x"
                    << static_cast<const void*>(entry->pHostToDeviceInterrupt) << " ***" << std::endl;
  return 0;
}

// The diag layer's result is passed back unchanged.
int b2drmLog_AddLogEntry(LPCSTR pLogEntryString) { return tvr::diag::AddCommunicationLogEntry(pLogEntryString); }

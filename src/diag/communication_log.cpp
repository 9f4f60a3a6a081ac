// The communication log's file and lock, its line prefix and its banners.
#include "diag/communication_log.h"

#include <array>
#include <fstream>
#include <iostream>

#include "KivoTiming.h"

namespace tvr::diag {
namespace {

constexpr char kLogFileName[] = "Crossport.log";

constinit std::mutex logLock;
// Where lines go: the file, standard output when the file could not be opened, or null when closed.
constinit std::ostream* logStream = nullptr;
constinit bool hexUntilValue = false;

// Built on first use: the library's static initialiser makes that use (ResetCommunicationLog), so the
// file stream is destroyed after the initialiser's own destructor has written its last banner.
std::ofstream& LogFile() {
  static std::ofstream file;
  return file;
}

}  // namespace

void ResetCommunicationLog() {
  LogFile();
  logAlwaysOnOpen = false;
  logPerHandleOpen = false;
}

CommunicationLogControl::CommunicationLogControl() : guard_(logLock) {}

bool CommunicationLogControl::IsOpen(LogMode mode) const noexcept {
  return mode == LogMode::kAlwaysOn ? logAlwaysOnOpen.load() : logPerHandleOpen.load();
}

void CommunicationLogControl::Open(LogMode mode) {
  (mode == LogMode::kAlwaysOn ? logAlwaysOnOpen : logPerHandleOpen) = true;
  std::ofstream& file = LogFile();
  if (file.is_open()) file.close();
  file.clear();
  file.open(kLogFileName, std::ios::out | std::ios::trunc);
  if (file.is_open()) {
    logStream = &file;
  } else {
    std::cerr << "b2drmStartDebug: failed to open Crossport.log file" << std::endl;
    logStream = &std::cout;
  }
  hexUntilValue = false;
}

void CommunicationLogControl::Close() {
  std::ofstream& file = LogFile();
  if (file.is_open()) file.close();
  logAlwaysOnOpen = false;
  logPerHandleOpen = false;
  logStream = nullptr;
  hexUntilValue = false;
}

LogLine::LogLine() : guard_(logLock), stream_(logStream) {}

std::ostream& LogLine::WithPrefix() {
  std::array<char, 100> prefix{};
  GenRunningNDeltaString(prefix.data());
  return *stream_ << prefix.data();
}

void LogLine::EnterValue() noexcept { hexUntilValue = true; }

void LogLine::LeaveValue() noexcept { hexUntilValue = false; }

std::ostream& LogLine::CurrentBase(uint64_t value) {
  if (hexUntilValue) return *stream_ << std::hex << value << std::dec;
  return *stream_ << value;
}

void WriteLogBanner(const char* text) {
  LogLine line;
  if (!line) return;
  std::array<char, 32> date{};
  GenDateTimeString(date.data());
  line.stream() << date.data() << (text != nullptr ? text : "") << std::endl << std::endl;
}

}  // namespace tvr::diag

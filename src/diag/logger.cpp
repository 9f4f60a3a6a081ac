#include "Logger.h"

#include <array>

#include "common/bounded_text.h"

namespace tvr::diag {
namespace {
// Working buffer of one entry: at most 1023 characters and the terminator.
constexpr std::size_t kEntryCapacity = 1024;

// The logger's lock for one step: an entry goes into the queue and the file whole, and draining or
// switching never meets a half-added entry, whatever the threads that share the logger.
class Held {
 public:
  explicit Held(const CCriticalSectionSynchronization* lock) : lock_(lock) { lock_->Lock(); }
  ~Held() { lock_->Unlock(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  const CCriticalSectionSynchronization* lock_;
};
}  // namespace
}  // namespace tvr::diag

using namespace tvr::diag;

CLogger::CLogger()
    : mIsReporting(true),
      mpCriticalSection(new CCriticalSectionSynchronization),
      mDoInternalLogging(true),
      mDoLogToFile(false) {}

CLogger::~CLogger() {
  if (mFile.is_open()) mFile.close();
  delete mpCriticalSection;
}

void CLogger::TurnOnLogToFile(std::string fileName) {
  Held held(mpCriticalSection);
  mDoLogToFile = true;
  // A second open while one is open fails, as a failed open does: the stream is left failed.
  if (mFile.is_open()) {
    mFile.setstate(std::ios::failbit);
    return;
  }
  mFile.clear();
  mFile.open(fileName, std::ios::out | std::ios::trunc);
}

void CLogger::TurnOffLogToFile() {
  Held held(mpCriticalSection);
  mDoLogToFile = false;
  if (mFile.is_open()) mFile.close();
  mFile.clear();
}

void CLogger::TurnOnInternalLog() {
  Held held(mpCriticalSection);
  mDoInternalLogging = true;
}

void CLogger::TurnOffInternalLog() {
  Held held(mpCriticalSection);
  mDoInternalLogging = false;
}

void CLogger::AddToLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vAddToLog(format, args);
  va_end(args);
}

void CLogger::vAddToLog(const char* format, va_list args) {
  if (!mIsReporting || format == nullptr) return;
  std::array<char, kEntryCapacity> text;
  tvr::common::VFormatText(text, format, args);
  AddEntry(text.data());
}

void CLogger::AddToLogWithPrefix(const char* format, const char* prefix, ...) {
  va_list args;
  va_start(args, prefix);
  vAddToLogWithPrefix(format, prefix, args);
  va_end(args);
}

void CLogger::vAddToLogWithPrefix(const char* format, const char* prefix, va_list args) {
  if (!mIsReporting || format == nullptr) return;
  // The prefix is copied as text, not used as part of the format: a '%' in a header dump or a file
  // name must not consume the caller's arguments.
  std::array<char, kEntryCapacity> text;
  const std::size_t used = tvr::common::CopyText(text, prefix);
  tvr::common::VFormatText(std::span<char>(text).subspan(used), format, args);
  AddEntry(text.data());
}

void CLogger::AddEntry(const char* text) {
  Held held(mpCriticalSection);
  if (mDoInternalLogging) mLog.emplace(text);
  if (mDoLogToFile && mFile.is_open() && mFile.good()) {
    mFile << text << '\n';
    mFile.flush();
  }
}

bool CLogger::GetNextLogEntry(std::string& entry) {
  Held held(mpCriticalSection);
  if (mLog.empty()) return false;
  entry = std::move(mLog.front());
  mLog.pop();
  return true;
}

void CLogger::Clear() {
  Held held(mpCriticalSection);
  std::queue<std::string>().swap(mLog);
}

void CLogger::Flush() {
  Held held(mpCriticalSection);
  if (mFile.is_open()) mFile.flush();
}

// The unit manager's debug log: one file for the process, or standard output when it cannot be opened.
#include <cstdarg>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>

#include "common/bounded_text.h"
#include "kivo/kivo_internal.h"

namespace tvr::kivo {
namespace {

std::mutex logMutex;
std::ofstream KivoInterfaceLogFileStream;
std::ostream* KivoInterfaceLog = nullptr;
std::set<const CKIVOInterface*> logUsers;  // objects that started the log and have not stopped it

}  // namespace

void StartDebugLog(const CKIVOInterface* owner, const char* fileName) {
  const std::lock_guard lock(logMutex);
  const bool alreadyOpen = KivoInterfaceLog != nullptr;
  logUsers.insert(owner);
  if (alreadyOpen) return;  // another object's log: this one writes into it too
  if (fileName != nullptr) KivoInterfaceLogFileStream.open(fileName, std::ios::out | std::ios::trunc);
  if (fileName == nullptr || !KivoInterfaceLogFileStream.is_open()) {
    std::cerr << "KivoStartDebug: failed to open " << (fileName != nullptr ? fileName : "") << " file" << std::endl;
    KivoInterfaceLog = &std::cout;
  } else {
    KivoInterfaceLog = &KivoInterfaceLogFileStream;
  }
}

void StopDebugLog(const CKIVOInterface* owner) {
  const std::lock_guard lock(logMutex);
  logUsers.erase(owner);
  if (!logUsers.empty()) return;
  if (KivoInterfaceLogFileStream.is_open()) KivoInterfaceLogFileStream.close();
  KivoInterfaceLog = nullptr;
}

void DebugLine(const CKIVOInterface& object, const char* format, ...) {
  if (!object.mDebugOn) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  common::VFormatText(line, format, args);
  va_end(args);
  const std::lock_guard lock(logMutex);
  if (KivoInterfaceLog == nullptr) return;
  *KivoInterfaceLog << line << std::endl;
}

}  // namespace tvr::kivo

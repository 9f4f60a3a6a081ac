#include "report_spy.h"

#include <mutex>

#include "diag/communication_log.h"

namespace {
std::mutex spyMutex;
std::vector<std::string> communicationLog;
std::vector<std::string> errorReports;
}  // namespace

// Stands in for the communication log's entry call (whose file then stays out of this program), so the
// tests see exactly what the engine hands to the log.
int tvr::diag::AddCommunicationLogEntry(const char* pLogEntry) {
  std::lock_guard lock(spyMutex);
  communicationLog.emplace_back(pLogEntry);
  return 0;
}

namespace tvr::test {

std::vector<std::string> CommunicationLogEntries() {
  std::lock_guard lock(spyMutex);
  return communicationLog;
}

void RecordErrorReport(const char* text) {
  std::lock_guard lock(spyMutex);
  errorReports.emplace_back(text);
}

std::vector<std::string> ErrorReports() {
  std::lock_guard lock(spyMutex);
  return errorReports;
}

}  // namespace tvr::test

#pragma once
// Where a connection's error reports go, seen from the tests: the communication log (the engine's one
// entry call, replaced in this test program) and an error callback.
#include <string>
#include <vector>

namespace tvr::test {

std::vector<std::string> CommunicationLogEntries();
// An error callback for CLink2Ram::RegisterErrorCallback that keeps every text.
void RecordErrorReport(const char* text);
std::vector<std::string> ErrorReports();

}  // namespace tvr::test

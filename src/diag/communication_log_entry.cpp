// The log's entry line, kept alone in its file: it is the one call through which the transaction engine
// reports, so a test program of the engine can stand in for it and see exactly what is reported.
#include "Link2Ram_Error.h"
#include "diag/communication_log.h"

namespace tvr::diag {

int AddCommunicationLogEntry(const char* text) {
  if (!CommunicationLogOpen()) return ekappluey;
  LogLine line;
  if (!line) return ekappluey;
  line.WithPrefix() << "+++ " << (text != nullptr ? text : "") << std::endl;
  return 0;
}

}  // namespace tvr::diag

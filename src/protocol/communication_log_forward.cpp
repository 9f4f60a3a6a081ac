// Kept alone in its file: the bridge owns the communication log, and its entry point takes the text
// (its result, like every caller's, is ignored: a closed log simply drops the entry).
#include "protocol/communication_log_forward.h"

#include "TvrKivoMs.h"

namespace tvr::protocol {

void ForwardToCommunicationLog(const char* pLogEntry) {
  b2drmLog_AddLogEntry(pLogEntry);
}

}  // namespace tvr::protocol

// Kept alone in its file: the bridge owns the communication log and completes this call with its entry
// point b2drmLog_AddLogEntry(pLogEntry) (whose result, like every caller's, is ignored).
#include "protocol/communication_log_forward.h"

namespace tvr::protocol {

void ForwardToCommunicationLog(const char* pLogEntry) {
  static_cast<void>(pLogEntry);
}

}  // namespace tvr::protocol

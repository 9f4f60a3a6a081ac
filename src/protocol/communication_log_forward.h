#pragma once
// The one place where a connection's error texts leave for the bridge's communication log
// ("Crossport.log"); LogError calls it while the connection's error logging is enabled.
namespace tvr::protocol {

void ForwardToCommunicationLog(const char* pLogEntry);

}  // namespace tvr::protocol

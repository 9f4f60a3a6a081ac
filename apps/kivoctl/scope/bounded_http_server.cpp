/*
 * Replaces cpp-httplib's per-connection handling. Each accepted socket gets a BoundedStream
 * limited in bytes and time, serves exactly one request, and is then shut down and closed.
 */
#include "scope/bounded_http_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include "scope/bounded_stream.h"

namespace kivoctl::scope {

bool BoundedHttpServer::process_and_close_socket(socket_t sock) {
  bool processed = false;
  {
    // The one time limit serves both as the read deadline and as the write time-out.
    BoundedStream stream(sock, maxRequestBytes_, maxRequestTime_, maxRequestTime_);
    bool closed = false;
    // true marks this as the connection's last request, so no keep-alive request is read.
    processed = process_request(stream, true, closed, [&stream](httplib::Request& request) {
      stream.get_remote_ip_and_port(request.remote_addr, request.remote_port);
      stream.get_local_ip_and_port(request.local_addr, request.local_port);
    });
  }
  // The stream is gone by now; shutdown ends both directions before the descriptor is closed.
  shutdown(sock, SHUT_RDWR);
  close(sock);
  return processed;
}

}  // namespace kivoctl::scope

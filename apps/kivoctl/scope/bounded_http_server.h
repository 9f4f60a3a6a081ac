#pragma once
// cpp-httplib's server with every connection read through a BoundedStream, one request per connection:
// the library itself reads headers without limit while it waits for the end of them.
#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace kivoctl::scope {

class BoundedHttpServer : public httplib::Server {
 public:
  BoundedHttpServer(std::size_t maxRequestBytes, std::chrono::milliseconds maxRequestTime)
      : maxRequestBytes_(maxRequestBytes), maxRequestTime_(maxRequestTime) {}

 private:
  bool process_and_close_socket(socket_t sock) override;

  std::size_t maxRequestBytes_;
  std::chrono::milliseconds maxRequestTime_;
};

}  // namespace kivoctl::scope

#pragma once
// The scope's HTTP side: the built-in assets, the snapshot of every unit, and (with --allow-writes) the
// verified write. Every request passes the rate limit and the RequestGuard first; what is refused never
// reaches a poller. Bounded: requests per second, one request per connection of at most 16 KiB read
// within 5 s (lines of 8 KiB, bodies of 4 KiB), worker threads, and items per snapshot request.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scope/access_token.h"
#include "scope/rate_limiter.h"
#include "scope/scope_config.h"
#include "scope/unit_poller.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace kivoctl::scope {

class ScopeServer {
 public:
  ScopeServer(const ScopeConfig& config, const AccessToken& token, std::vector<UnitPoller*> units);
  ~ScopeServer();
  ScopeServer(const ScopeServer&) = delete;
  ScopeServer& operator=(const ScopeServer&) = delete;

  // Binds the listening socket; throws PlainFailure. Answers the port.
  std::uint16_t Bind();
  // Serves until Stop (from another thread).
  void Serve();
  void Stop();

 private:
  void Route();
  bool Refuse(const httplib::Request& request, httplib::Response& response);
  void Snapshot(const httplib::Request& request, httplib::Response& response);
  void Poke(const httplib::Request& request, httplib::Response& response);

  ScopeConfig config_;
  const AccessToken& token_;
  std::vector<UnitPoller*> units_;
  std::unique_ptr<httplib::Server> server_;
  RateLimiter limiter_;
  std::uint16_t port_ = 0;
  std::string page_;  // the page with the token written into its links
};

}  // namespace kivoctl::scope

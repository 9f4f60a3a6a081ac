#pragma once
// Who may talk to the scope. A request is refused unless it carries the token, names the scope by an
// address (an IPv4 literal, localhost or [::1]) with the scope's port as its Host, so that a name an
// attacker controls cannot be rebound to this machine, and, when a browser says where it comes from
// (Origin, Sec-Fetch-Site), comes from the scope's own page.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "scope/access_token.h"

namespace kivoctl::scope {

struct RequestFacts {
  std::string_view host;           // the Host header ("" when absent)
  std::optional<std::string_view> origin;
  std::optional<std::string_view> fetchSite;  // Sec-Fetch-Site
  std::string_view token;          // the token parameter ("" when absent)
};

struct Refusal {
  int httpStatus;
  std::string reason;
};

class RequestGuard {
 public:
  RequestGuard(const AccessToken& token, std::uint16_t port) : token_(token), port_(port) {}
  std::optional<Refusal> Check(const RequestFacts& facts) const;

 private:
  bool HostIsOurs(std::string_view host) const;

  const AccessToken& token_;
  std::uint16_t port_;
};

}  // namespace kivoctl::scope

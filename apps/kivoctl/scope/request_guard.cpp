/*
 * Checks a request's Host, Origin, Sec-Fetch-Site and token in that order. The first check that
 * fails is returned as a 403 refusal.
 */
#include "scope/request_guard.h"

#include <arpa/inet.h>

namespace kivoctl::scope {

bool RequestGuard::HostIsOurs(std::string_view host) const {
  const std::string suffix = ":" + std::to_string(port_);
  if (host.size() <= suffix.size() || !host.ends_with(suffix)) return false;
  const std::string name(host.substr(0, host.size() - suffix.size()));
  if (name == "localhost" || name == "[::1]") return true;
  in_addr address{};
  // Any IPv4 literal is accepted, not only the bound address; every other name fails.
  return inet_pton(AF_INET, name.c_str(), &address) == 1;
}

std::optional<Refusal> RequestGuard::Check(const RequestFacts& facts) const {
  if (!HostIsOurs(facts.host)) return Refusal{403, "the Host header does not name this scope"};
  if (facts.origin && *facts.origin != "http://" + std::string(facts.host)) {
    return Refusal{403, "requests from other sites are refused"};
  }
  // An absent header is allowed, and so is "none", a navigation the user started directly.
  if (facts.fetchSite && *facts.fetchSite != "same-origin" && *facts.fetchSite != "none") {
    return Refusal{403, "requests from other sites are refused"};
  }
  if (!token_.Matches(facts.token)) return Refusal{403, "open the URL the scope printed: it carries the token"};
  return std::nullopt;
}

}  // namespace kivoctl::scope

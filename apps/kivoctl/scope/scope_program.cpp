#include "scope/scope_program.h"

#include <arpa/inet.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "device_address.h"
#include "output.h"
#include "scope/access_token.h"
#include "scope/scope_server.h"
#include "scope/unit_poller.h"
#include "status_text.h"

namespace kivoctl::scope {
namespace {

// The eight module handles of unit i: 200 down, eight apart, clear of the handles the library derives
// from board handles and device numbers of the registry.
int FirstHandleOf(std::size_t unit) { return UnitSession::kDefaultFirstHandle - 8 * static_cast<int>(unit); }

bool IsLoopback(const std::string& address) {
  in_addr parsed{};
  return inet_pton(AF_INET, address.c_str(), &parsed) == 1 && (ntohl(parsed.s_addr) >> 24) == 127;
}

}  // namespace

int RunScope(const ScopeConfig& config, bool json) {
  if (config.units.empty() || config.units.size() > kMaxUnits) {
    throw UsageError("the scope watches 1 to " + std::to_string(kMaxUnits) + " units");
  }
  in_addr parsed{};
  if (inet_pton(AF_INET, config.bindAddress.c_str(), &parsed) != 1) {
    throw UsageError("--bind takes an IPv4 address, not '" + config.bindAddress + "'");
  }

  // Ctrl-C and SIGTERM are taken by this thread alone (sigwait below): every thread started from here on
  // inherits the mask. A page that goes away mid-answer must not end the program.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // Private registries stack (each copies the one in force), so they are let go in the reverse order.
  std::vector<std::unique_ptr<ResolvedDevice>> devices;
  struct ReleaseInReverse {
    std::vector<std::unique_ptr<ResolvedDevice>>& devices;
    ~ReleaseInReverse() {
      while (!devices.empty()) devices.pop_back();
    }
  } releaseDevices{devices};
  for (const DeviceAddress& address : config.units) devices.push_back(std::make_unique<ResolvedDevice>(address));

  std::mutex bindLock;
  std::vector<std::unique_ptr<UnitPoller>> pollers;
  std::vector<UnitPoller*> units;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    pollers.push_back(std::make_unique<UnitPoller>(DescribeAddress(devices[i]->Address()), devices[i]->Number(),
                                                   FirstHandleOf(i), config.refresh, bindLock));
    units.push_back(pollers.back().get());
  }

  const AccessToken token;
  ScopeServer server(config, token, units);
  const std::uint16_t port = server.Bind();
  const std::string host = config.bindAddress == "0.0.0.0" ? "127.0.0.1" : config.bindAddress;
  const std::string url = "http://" + host + ":" + std::to_string(port) + "/?token=" + token.Text();
  if (!IsLoopback(config.bindAddress)) {
    std::fprintf(stderr,
                 "kivoctl: the scope listens on %s: whoever reaches this machine there and has the URL can %s the "
                 "units\n",
                 config.bindAddress.c_str(), config.allowWrites ? "read and write" : "read");
  }
  for (auto& poller : pollers) poller->Start();
  std::thread serving([&server] { server.Serve(); });

  if (json) {
    EmitJson({{"url", url}, {"port", port}, {"refresh_ms", config.refresh.count()}, {"allow_writes", config.allowWrites}},
             true);
  } else {
    std::printf("kivoctl scope: open %s\n", url.c_str());
    std::printf("  %zu unit(s), read every %lld ms; writes %s. Ctrl-C stops the scope.\n", units.size(),
                static_cast<long long>(config.refresh.count()),
                config.allowWrites ? "allowed (each verified by reading it back)" : "off (--allow-writes turns them on)");
    std::fflush(stdout);
  }

  int received = 0;
  sigwait(&stopSignals, &received);
  server.Stop();
  serving.join();
  for (auto& poller : pollers) poller->Stop();
  return 0;
}

}  // namespace kivoctl::scope

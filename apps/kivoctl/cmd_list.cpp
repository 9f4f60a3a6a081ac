// list: the devices of the registry, and (once USB support is in) the units attached over USB.
#include <cstdio>

#include "commands.h"
#include "private_registry.h"
#include "registry_listing.h"
#include "status_text.h"

namespace kivoctl {
namespace {

constexpr const char* kUsbNotAvailable = "not available yet (this build has no USB support)";

int RunList(const GlobalOptions& options) {
  const std::string path = RegistryPathInForce();
  const std::vector<ListedDevice> devices = ListRegistry();
  if (options.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const ListedDevice& d : devices) {
      nlohmann::json entry{{"device", d.number}, {"remote", d.remote}};
      entry["connection"] = d.connection.empty() ? nlohmann::json(nullptr) : nlohmann::json(d.connection);
      entry["address"] = d.address.empty() ? nlohmann::json(nullptr) : nlohmann::json(d.address);
      entry["device_type"] = d.deviceType.empty() ? nlohmann::json(nullptr) : nlohmann::json(d.deviceType);
      if (d.status) entry["error"] = {{"status", *d.status}, {"text", StatusText(*d.status)}};
      list.push_back(entry);
    }
    EmitJson({{"registry", path}, {"devices", list}, {"usb_units", nullptr}});
    return 0;
  }
  std::printf("registry: %s\n", path.c_str());
  if (devices.empty()) {
    std::printf("no devices listed\n");
  } else {
    std::printf("%-6s %-7s %-4s %-24s %s\n", "DEV", "KIND", "LINK", "ADDRESS", "TYPE");
    for (const ListedDevice& d : devices) {
      const std::string address = d.status ? "(" + StatusText(*d.status) + ")" : d.address;
      std::printf("%-6u %-7s %-4s %-24s %s\n", d.number, d.remote ? "remote" : "local",
                  d.connection.empty() ? "-" : d.connection.c_str(), address.empty() ? "-" : address.c_str(),
                  d.deviceType.c_str());
    }
  }
  std::printf("units attached over USB: %s\n", kUsbNotAvailable);
  return 0;
}

}  // namespace

void AddListCommand(CLI::App& app, const GlobalOptions& options, Runner& chosen) {
  CLI::App* list = app.add_subcommand("list", "the devices the registry lists: number, local or remote, link, address");
  list->callback([&options, &chosen] { chosen = [&options] { return RunList(options); }; });
}

}  // namespace kivoctl

// net: the network settings the unit keeps in its flash (IP and MAC address), read, or programmed and
// read back. Programming takes the unit a few seconds: it reports its progress in its status word.
#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>

#include "commands.h"
#include "device_address.h"
#include "status_text.h"
#include "unit_manager.h"

namespace kivoctl {
namespace {

struct NetArguments {
  std::string device;
  std::vector<std::string> settings;  // IP MAC, or empty to read
};

// 0.0.0.0 is no unit's address: the unit would not be found again.
bool IsUnitIp(const std::string& text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1 && address.s_addr != 0;
}

// Six bytes of one or two hexadecimal digits, separated all by colons or all by hyphens.
bool IsMac(const std::string& text) {
  const char separator = text.find('-') != std::string::npos ? '-' : ':';
  std::size_t at = 0;
  for (int field = 0; field < 6; ++field) {
    if (field > 0 && (at >= text.size() || text[at++] != separator)) return false;
    int digits = 0;
    while (at < text.size() && digits < 2 && std::isxdigit(static_cast<unsigned char>(text[at]))) ++at, ++digits;
    if (digits == 0) return false;
  }
  return at == text.size();
}

void Print(const GlobalOptions& options, std::uint16_t device, const NetworkSettings& net, bool programmed) {
  if (options.json) {
    EmitJson({{"device", device}, {"ip_address", net.ip}, {"mac_address", net.mac}, {"programmed", programmed}});
    return;
  }
  std::printf("device %u%s\n", device, programmed ? ": network settings programmed" : "");
  std::printf("  %-18s %s\n", "IP address", net.ip.c_str());
  std::printf("  %-18s %s\n", "MAC address", net.mac.c_str());
}

int RunNet(const GlobalOptions& options, const NetArguments& a) {
  const bool programming = !a.settings.empty();
  if (programming) {
    if (!IsUnitIp(a.settings[0])) throw UsageError("--set takes a dotted IPv4 address, not '" + a.settings[0] + "'");
    if (!IsMac(a.settings[1])) {
      throw UsageError("--set takes a MAC address XX:XX:XX:XX:XX:XX (or with hyphens), not '" + a.settings[1] + "'");
    }
  }
  const ResolvedDevice device(DeviceArgument(a.device));
  UnitManager unit(device.Number());
  if (programming) {
    try {
      unit.ProgramNetwork(a.settings[0], a.settings[1]);
    } catch (const OperationFailure& failure) {
      // Not the addresses asked for: those the unit keeps, when it still answers.
      std::optional<NetworkSettings> kept;
      try {
        kept = unit.Network();
      } catch (const OperationFailure&) {
      }
      std::fprintf(stderr, "kivoctl: %s\n", failure.what());
      if (options.json) {
        nlohmann::json document{{"device", device.Number()}, {"programmed", false},
                                {"error", ErrorJson(failure.what(), failure.Status())}};
        document["ip_address"] = kept ? nlohmann::json(kept->ip) : nlohmann::json(nullptr);
        document["mac_address"] = kept ? nlohmann::json(kept->mac) : nlohmann::json(nullptr);
        EmitJson(document);
      } else if (kept) {
        std::printf("device %u: programming failed; the unit keeps\n", device.Number());
        std::printf("  %-18s %s\n", "IP address", kept->ip.c_str());
        std::printf("  %-18s %s\n", "MAC address", kept->mac.c_str());
      }
      return 1;
    }
  }
  Print(options, device.Number(), unit.Network(), programming);
  return 0;
}

}  // namespace

void AddNetCommand(CLI::App& app, const GlobalOptions& options, Runner& chosen) {
  CLI::App* net = app.add_subcommand("net", "read the unit's stored IP and MAC address, or program new ones");
  auto a = std::make_shared<NetArguments>();
  AddDeviceArgument(*net, a->device);
  net->add_option("--set", a->settings, "IP MAC: program these settings into the unit, then read them back")
      ->expected(2);
  net->footer("Programming stores the settings in the unit's flash; exit status 1 when the unit reports a failure.");
  net->callback([&options, &chosen, a] { chosen = [&options, a] { return RunNet(options, *a); }; });
}

}  // namespace kivoctl

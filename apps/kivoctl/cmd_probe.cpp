// probe: is the unit there, and what does its register bank say it is.
#include <array>
#include <cstdio>

#include "commands.h"
#include "device_address.h"
#include "status_text.h"
#include "unit_session.h"

namespace kivoctl {
namespace {

// Register bank words used here (byte offsets in module 4).
constexpr std::size_t kBoardSigId = 0 / 2;
constexpr std::size_t kModuleInfo = 8 / 2;              // modules 0..3
constexpr std::size_t kBoardType = 50 / 2;
constexpr std::size_t kModuleInfoSecondGroup = 56 / 2;  // modules 4..7
constexpr std::size_t kBankWordsRead = 64 / 2;

// What the register bank holds but only the unit-management layer reads and interprets.
struct PendingField {
  const char* text;
  const char* json;
};
constexpr PendingField kNeedsUnitManagement[] = {
    {"firmware revision", "firmware_revision"}, {"hardware revision", "hardware_revision"},
    {"serial number", "serial_number"},         {"IP address", "ip_address"},
    {"MAC address", "mac_address"},             {"battery", "battery"},
    {"power state", "power_state"}};
constexpr const char* kNotAvailable = "not available (needs unit management)";

const char* FamilyName(std::uint16_t signature) {
  switch (signature & 0xFF00) {
    case 0x4000:
    case 0x4E00:
    case 0xAF00:
      return "7100 series";
    default:
      return "not a 7100-series signature";
  }
}

struct ProbeResult {
  std::string address;
  bool reachable = false;
  std::optional<int> status;
  unsigned headerVersion = 0;
  std::uint16_t signature = 0;
  std::uint16_t boardType = 0;
  std::array<std::uint16_t, kModuleCount> moduleTypes{};
};

void Print(const GlobalOptions& options, const ProbeResult& r, std::uint16_t device) {
  if (options.json) {
    nlohmann::json document{{"device", device}, {"address", r.address}, {"reachable", r.reachable}};
    if (r.status) document["error"] = {{"status", *r.status}, {"text", StatusText(*r.status)}};
    if (r.reachable) {
      document["header_version"] = r.headerVersion;
      document["signature"] = r.signature;
      document["family"] = FamilyName(r.signature);
      document["unique_id"] = r.signature & 0xFF;
      document["board_type"] = r.boardType;
      document["module_types"] = r.moduleTypes;
    }
    for (const PendingField& field : kNeedsUnitManagement) document[field.json] = nullptr;
    EmitJson(document);
    return;
  }
  std::printf("%s\n", r.address.c_str());
  std::printf("  %-18s %s\n", "reachable", r.reachable ? "yes" : ("no: " + StatusText(*r.status)).c_str());
  if (r.reachable) {
    std::printf("  %-18s %u\n", "header version", r.headerVersion);
    std::printf("  %-18s %s (%s, unique ID %u)\n", "signature", Hex(r.signature, 4).c_str(), FamilyName(r.signature),
                r.signature & 0xFFu);
    std::printf("  %-18s %s\n", "board type", Hex(r.boardType, 4).c_str());
    std::printf("  %-18s", "module types");
    for (unsigned m = 0; m < kModuleCount; ++m) std::printf(" %u:%u", m, r.moduleTypes[m]);
    std::printf("\n");
    for (const PendingField& field : kNeedsUnitManagement) std::printf("  %-18s %s\n", field.text, kNotAvailable);
  }
}

int RunProbe(const GlobalOptions& options, const std::string& deviceText) {
  const ResolvedDevice device(DeviceArgument(deviceText));
  ProbeResult result;
  result.address = DescribeAddress(device.Address());
  if (!device.FromRegistry()) result.address += " (device " + std::to_string(device.Number()) + " of a private registry)";
  UnitSession session(device.Number());
  try {
    session.Bind(kRegisterBankModule);
    result.reachable = true;
    result.headerVersion = session.HeaderVersion(kRegisterBankModule);
    std::array<std::uint16_t, kBankWordsRead> bank{};
    session.ReadWords(kRegisterBankModule, 0, bank);
    result.signature = bank[kBoardSigId];
    result.boardType = bank[kBoardType];
    for (unsigned m = 0; m < kModuleCount; ++m) {
      result.moduleTypes[m] = static_cast<std::uint16_t>((m < 4 ? bank[kModuleInfo + m] : bank[kModuleInfoSecondGroup + m - 4]) & 0x1F);
    }
  } catch (const OperationFailure& failure) {
    result.status = failure.Status();
    if (!result.reachable) {
      Print(options, result, device.Number());
      // The report above says what happened; the status text goes to standard error as for any failure.
      std::fprintf(stderr, "kivoctl: %s\n", failure.what());
      return 1;
    }
    throw;
  }
  Print(options, result, device.Number());
  return 0;
}

}  // namespace

void AddProbeCommand(CLI::App& app, const GlobalOptions& options, Runner& chosen) {
  CLI::App* probe = app.add_subcommand(
      "probe", "is the unit reachable; header version, signature, board type and module types");
  auto device = std::make_shared<std::string>();
  probe->add_option("DEV", *device, "device number, udp://HOST[:PORT] or usb://SERIAL")->required();
  probe->callback([&options, &chosen, device] { chosen = [&options, device] { return RunProbe(options, *device); }; });
}

}  // namespace kivoctl

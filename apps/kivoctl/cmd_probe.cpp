// probe: is the unit there, and what does its register bank say it is.
#include <array>
#include <cstdio>

#include "commands.h"
#include "device_address.h"
#include "status_text.h"
#include "unit_manager.h"
#include "unit_session.h"

namespace kivoctl {
namespace {

// Register bank words used here (byte offsets in module 4).
constexpr std::size_t kBoardSigId = 0 / 2;
// The constants are word indices, each a byte offset halved. Words 4 to 7 hold the info of modules
// 0 to 3.
constexpr std::size_t kModuleInfo = 8 / 2;              // modules 0..3
constexpr std::size_t kBoardType = 50 / 2;
// Words 28 to 31 hold the info of modules 4 to 7.
constexpr std::size_t kModuleInfoSecondGroup = 56 / 2;  // modules 4..7
// Reading 32 words, bytes 0 to 63, covers every index above.
constexpr std::size_t kBankWordsRead = 64 / 2;

// The power flag word's active-low bits, as the library decodes them.
struct PowerFlag {
  // A pointer to member lets this one table drive both the text line and the JSON object.
  bool t_KivoPowerFlags::*flag;
  const char* text;
  const char* json;
};
constexpr PowerFlag kPowerFlags[] = {
    {&t_KivoPowerFlags::flag_PowerPortHasPower, "power port powered", "power_port_has_power"},
    {&t_KivoPowerFlags::flag_PowerPortExceedsSafeCurrent, "power port over current", "power_port_exceeds_safe_current"},
    {&t_KivoPowerFlags::flag_PowerPortExceedsSafeChargerCurrent, "power port over charger current",
     "power_port_exceeds_safe_charger_current"},
    {&t_KivoPowerFlags::flag_PowerPortExceedsSafePcUsbCurrent, "power port over PC USB current",
     "power_port_exceeds_safe_pc_usb_current"},
    {&t_KivoPowerFlags::flag_CommPortEnumerated, "comm port enumerated", "comm_port_enumerated"},
    {&t_KivoPowerFlags::flag_CommPortHasPower, "comm port powered", "comm_port_has_power"},
    {&t_KivoPowerFlags::flag_CommPortExceedsSafeCurrent, "comm port over current", "comm_port_exceeds_safe_current"},
    {&t_KivoPowerFlags::flag_CommPortSuspended, "comm port suspended", "comm_port_suspended"},
    {&t_KivoPowerFlags::flag_BatteryInstalled, "battery installed", "battery_installed"},
};

// What the unit says of itself through the unit management.
struct UnitFacts {
  Revision firmware;
  Revision hardware;
  std::uint16_t serialNumber = 0;
  NetworkSettings network;
  BatteryState battery;
  t_KivoPowerFlags power{};
};

// Opens its own UnitManager, and any of these reads may throw OperationFailure, which RunProbe
// catches. The power flags are decoded by the library from the powerStatus word of the battery
// record.
UnitFacts ReadUnitFacts(std::uint16_t device) {
  UnitManager unit(device);
  UnitFacts facts;
  facts.firmware = unit.Firmware();
  facts.hardware = unit.Hardware();
  facts.serialNumber = unit.SerialNumber();
  facts.network = unit.Network();
  facts.battery = unit.Battery();
  CKIVOInterface decoder;
  decoder.InterpretKivoPowerFlags_KIVO(facts.battery.record.powerStatus, &facts.power);
  return facts;
}

// Major 2 and minor 5 give "2.5". Minor 10 gives "2.10", without padding.
std::string RevisionText(const Revision& r) { return std::to_string(r.major) + "." + std::to_string(r.minor); }

// Charge, voltage and capacities are shown only when a battery is installed.
std::string BatteryText(const BatteryState& b) {
  if (!b.installed) return "not installed";
  return "installed, " + std::to_string(b.record.relativeCharge) + " % charged, " + std::to_string(b.record.voltage) +
         " mV, " + std::to_string(b.record.remainingCapacity) + " of " + std::to_string(b.record.fullCapacity) + " mAh";
}

// Starts with the power word in four hexadecimal digits, then names each set flag. Battery
// installed is skipped, because the battery line already shows it. With no other flag set, " no
// port powered" is appended.
std::string PowerText(const UnitFacts& f) {
  std::string text = Hex(f.battery.record.powerStatus, 4) + ":";
  bool any = false;
  for (const PowerFlag& flag : kPowerFlags) {
    if (flag.flag == &t_KivoPowerFlags::flag_BatteryInstalled || !(f.power.*flag.flag)) continue;
    text += std::string(any ? ", " : " ") + flag.text;
    any = true;
  }
  return any ? text : text + " no port powered";
}

// Unlike the text form, the JSON gives every flag, including battery installed, as a boolean next
// to the raw word.
nlohmann::json FactsJson(const UnitFacts& f) {
  nlohmann::json power{{"word", f.battery.record.powerStatus}};
  for (const PowerFlag& flag : kPowerFlags) power[flag.json] = f.power.*flag.flag;
  nlohmann::json battery{{"installed", f.battery.installed}};
  // The battery details, including the cycle count that the text form leaves out, are added only
  // when a battery is installed.
  if (f.battery.installed) {
    battery.update({{"relative_charge_percent", f.battery.record.relativeCharge},
                    {"voltage_mv", f.battery.record.voltage},
                    {"remaining_capacity_mah", f.battery.record.remainingCapacity},
                    {"full_capacity_mah", f.battery.record.fullCapacity},
                    {"cycle_count", f.battery.record.cycleCount}});
  }
  return {{"firmware_revision", {{"major", f.firmware.major}, {"minor", f.firmware.minor}}},
          {"hardware_revision", {{"major", f.hardware.major}, {"minor", f.hardware.minor}}},
          {"serial_number", f.serialNumber},
          {"ip_address", f.network.ip},
          {"mac_address", f.network.mac},
          {"battery", battery},
          {"power_state", power}};
}

// Only the high byte selects the family, and the low byte is the unique ID printed beside it. For
// example, 0x4E12 masks to 0x4E00, so it is 7100 series with unique ID 18.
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

// reachable turns true once Bind succeeds. status and failure are set only when an
// OperationFailure was caught.
struct ProbeResult {
  std::string address;
  bool reachable = false;
  std::optional<int> status;
  std::string failure;  // what failed, when status is set
  unsigned headerVersion = 0;
  std::uint16_t signature = 0;
  std::uint16_t boardType = 0;
  std::array<std::uint16_t, kModuleCount> moduleTypes{};
  UnitFacts facts;
};

void Print(const GlobalOptions& options, const ProbeResult& r, std::uint16_t device) {
  if (options.json) {
    nlohmann::json document{{"device", device}, {"address", r.address}, {"reachable", r.reachable}};
    // In RunProbe, this is printed only for an unreachable unit. A failure after the unit was
    // reached is rethrown and never reaches Print.
    if (r.status) document["error"] = ErrorJson(r.failure, r.status);
    if (r.reachable) {
      document["header_version"] = r.headerVersion;
      document["signature"] = r.signature;
      document["family"] = FamilyName(r.signature);
      document["unique_id"] = r.signature & 0xFF;
      document["board_type"] = r.boardType;
      document["module_types"] = r.moduleTypes;
      document.update(FactsJson(r.facts));
    }
    EmitJson(document);
    return;
  }
  std::printf("%s\n", r.address.c_str());
  // *r.status is dereferenced only when the unit is unreachable, and RunProbe sets the status in
  // that case before calling Print.
  std::printf("  %-18s %s\n", "reachable", r.reachable ? "yes" : ("no: " + StatusText(*r.status)).c_str());
  if (r.reachable) {
    std::printf("  %-18s %u\n", "header version", r.headerVersion);
    std::printf("  %-18s %s (%s, unique ID %u)\n", "signature", Hex(r.signature, 4).c_str(), FamilyName(r.signature),
                r.signature & 0xFFu);
    std::printf("  %-18s %s\n", "board type", Hex(r.boardType, 4).c_str());
    std::printf("  %-18s", "module types");
    // Each module's type is printed as module:type, in the decimal 5-bit form kept by RunProbe.
    for (unsigned m = 0; m < kModuleCount; ++m) std::printf(" %u:%u", m, r.moduleTypes[m]);
    std::printf("\n");
    const UnitFacts& f = r.facts;
    std::printf("  %-18s %s\n", "firmware revision", RevisionText(f.firmware).c_str());
    std::printf("  %-18s %s\n", "hardware revision", RevisionText(f.hardware).c_str());
    std::printf("  %-18s %u\n", "serial number", f.serialNumber);
    std::printf("  %-18s %s\n", "IP address", f.network.ip.c_str());
    std::printf("  %-18s %s\n", "MAC address", f.network.mac.c_str());
    std::printf("  %-18s %s\n", "battery", BatteryText(f.battery).c_str());
    std::printf("  %-18s %s\n", "power state", PowerText(f).c_str());
  }
}

int RunProbe(const GlobalOptions& options, const std::string& deviceText) {
  const ResolvedDevice device(DeviceArgument(deviceText));
  ProbeResult result;
  result.address = DescribeAddress(device.Address());
  // A device that did not come from the registry gets its number noted after the address.
  if (!device.FromRegistry()) result.address += " (device " + std::to_string(device.Number()) + " of a private registry)";
  UnitSession session(device.Number());
  try {
    // Bind is the reachability test. reachable is set only after it returns, so a throw here
    // leaves it false.
    session.Bind(kRegisterBankModule);
    result.reachable = true;
    result.headerVersion = session.HeaderVersion(kRegisterBankModule);
    std::array<std::uint16_t, kBankWordsRead> bank{};
    session.ReadWords(kRegisterBankModule, 0, bank);
    result.signature = bank[kBoardSigId];
    result.boardType = bank[kBoardType];
    for (unsigned m = 0; m < kModuleCount; ++m) {
      // Modules 0 to 3 come from words 4 to 7, and modules 4 to 7 from words 28 to 31, with the
      // low 5 bits kept. For example, module 5 reads bank[29].
      result.moduleTypes[m] = static_cast<std::uint16_t>((m < 4 ? bank[kModuleInfo + m] : bank[kModuleInfoSecondGroup + m - 4]) & 0x1F);
    }
    // The unit facts come last, so a failure here happens after reachable was set and takes the
    // rethrow path.
    result.facts = ReadUnitFacts(device.Number());
  } catch (const OperationFailure& failure) {
    result.status = failure.Status();
    result.failure = failure.what();
    // An unreachable unit is still reported in full, and the command ends with status 1 itself.
    if (!result.reachable) {
      Print(options, result, device.Number());
      // The report above says what happened; the status text goes to standard error as for any failure.
      std::fprintf(stderr, "kivoctl: %s\n", failure.what());
      return 1;
    }
    // Failures after the unit was reached go to the general error handling unchanged.
    throw;
  }
  Print(options, result, device.Number());
  return 0;
}

}  // namespace

void AddProbeCommand(CLI::App& app, const GlobalOptions& options, Runner& chosen) {
  CLI::App* probe = app.add_subcommand(
      "probe", "is the unit reachable; header version, signature, board type, module types, revisions, serial number,\n"
      "network settings, battery and power state");
  auto device = std::make_shared<std::string>();
  AddDeviceArgument(*probe, *device);
  // The shared device string outlives parsing inside the chosen runner, which calls RunProbe
  // afterwards.
  probe->callback([&options, &chosen, device] { chosen = [&options, device] { return RunProbe(options, *device); }; });
}

}  // namespace kivoctl

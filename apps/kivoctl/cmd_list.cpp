// list: the devices of the registry, and the units attached over USB.
#include <array>
#include <cstdio>
#include <cstring>

#include "KivoInterface.h"

#include "commands.h"
#include "private_registry.h"
#include "registry_check.h"
#include "registry_listing.h"
#include "status_text.h"

namespace kivoctl {
namespace {

// Serial and description are copied out of the scan record's fixed-size character fields.
struct UsbUnit {
  std::string serial;
  std::string description;
};

// Every attached unit once (by its interface A), as the unit management's USB scan finds them. A scan
// that finds nothing, or cannot look (no USB access), lists none.
std::vector<UsbUnit> AttachedUsbUnits() {
  // The zeroed array is the only storage the scan may fill. Its size is passed as the bound.
  std::array<t_KivoDataInfo, KIVO_SCAN_LIST_LENGTH> found{};
  int count = 0;
  CKIVOInterface scanner;
  // A scan that fails gives an empty list, so the registry part of the listing still prints.
  if (!scanner.GetUsbKivoDataInfoBounded(static_cast<int>(found.size()), &count, found.data())) return {};
  std::vector<UsbUnit> units;
  // The count is also clamped to the array size, in case the scan reports more entries than it
  // stored.
  for (int i = 0; i < count && i < static_cast<int>(found.size()); ++i) {
    const t_KivoDataInfo& info = found[static_cast<std::size_t>(i)];
    // strnlen is bounded by each field's size, so a field without a terminating zero is copied
    // whole and never read past its end.
    units.push_back({std::string(info.SerialNumber, strnlen(info.SerialNumber, sizeof info.SerialNumber)),
                     std::string(info.Description, strnlen(info.Description, sizeof info.Description))});
  }
  return units;
}

int RunList(const GlobalOptions& options) {
  // The registry path in force is checked before listing, and this same path is reported in both
  // output forms.
  const std::string path = RegistryPathInForce();
  CheckRegistryFile(path);
  const std::vector<ListedDevice> devices = ListRegistry();
  const std::vector<UsbUnit> usbUnits = AttachedUsbUnits();
  if (options.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const ListedDevice& d : devices) {
      nlohmann::json entry{{"device", d.number}, {"remote", d.remote}};
      // Empty connection, address or type become JSON null rather than empty strings.
      entry["connection"] = d.connection.empty() ? nlohmann::json(nullptr) : nlohmann::json(d.connection);
      entry["address"] = d.address.empty() ? nlohmann::json(nullptr) : nlohmann::json(d.address);
      entry["device_type"] = d.deviceType.empty() ? nlohmann::json(nullptr) : nlohmann::json(d.deviceType);
      // A device whose entry could not be resolved carries its status code and the code's text.
      if (d.status) entry["error"] = {{"status", *d.status}, {"text", StatusText(*d.status)}};
      list.push_back(entry);
    }
    nlohmann::json usb = nlohmann::json::array();
    for (const UsbUnit& u : usbUnits) usb.push_back({{"serial", u.serial}, {"description", u.description}});
    EmitJson({{"registry", path}, {"devices", list}, {"usb_units", usb}});
    return 0;
  }
  std::printf("registry: %s\n", path.c_str());
  if (devices.empty()) {
    std::printf("no devices listed\n");
  } else {
    std::printf("%-6s %-7s %-4s %-24s %s\n", "DEV", "KIND", "LINK", "ADDRESS", "TYPE");
    for (const ListedDevice& d : devices) {
      // In the table, a failed entry shows its status text in parentheses where the address would
      // be.
      const std::string address = d.status ? "(" + StatusText(*d.status) + ")" : d.address;
      std::printf("%-6u %-7s %-4s %-24s %s\n", d.number, d.remote ? "remote" : "local",
                  d.connection.empty() ? "-" : d.connection.c_str(), address.empty() ? "-" : address.c_str(),
                  d.deviceType.c_str());
    }
  }
  if (usbUnits.empty()) {
    std::printf("units attached over USB: none\n");
  } else {
    std::printf("units attached over USB (DEV usb://SERIAL):\n");
    for (const UsbUnit& u : usbUnits) std::printf("  %-24s %s\n", u.serial.c_str(), u.description.c_str());
  }
  return 0;
}

}  // namespace

void AddListCommand(CLI::App& app, const GlobalOptions& options, Runner& chosen) {
  CLI::App* list = app.add_subcommand("list", "the devices the registry lists (number, local or remote, link, address) and the units attached over USB");
  list->callback([&options, &chosen] { chosen = [&options] { return RunList(options); }; });
}

}  // namespace kivoctl

#include "device_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "numbers.h"
#include "registry_check.h"

namespace kivoctl {
namespace {

constexpr std::string_view kUdpScheme = "udp://";
constexpr std::string_view kUsbScheme = "usb://";

// A dotted IPv4 address as it stands, or the first IPv4 address of a host name.
std::optional<std::string> ResolveIpv4(const std::string& host) {
  // A valid dotted address is returned unchanged with no lookup. Any other text, a malformed
  // dotted one included, goes to getaddrinfo.
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) == 1) return host;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  // Only the first result is used. The list is freed before returning, whether or not inet_ntop
  // succeeds.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  // This cast holds because the hints restricted the family to AF_INET.
  const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const bool ok = inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) != nullptr;
  freeaddrinfo(found);
  return ok ? std::optional<std::string>(text) : std::nullopt;
}

std::variant<DeviceAddress, std::string> ParseUdp(std::string_view rest) {
  std::string host(rest);
  std::uint16_t port = kDefaultUdpPort;
  // The last colon splits host from port: "HOST:6000" gives port 6000, and plain "HOST" keeps
  // kDefaultUdpPort.
  const std::size_t colon = rest.rfind(':');
  if (colon != std::string_view::npos) {
    host = std::string(rest.substr(0, colon));
    const auto number = ParseNumber(rest.substr(colon + 1), 0xFFFF);
    // Non-numbers, values above 65535 and port 0 are all refused, so "HOST:" and "HOST:0" both
    // fail here.
    if (!number || *number == 0) return "the port of a udp:// address is a number from 1 to 65535";
    port = static_cast<std::uint16_t>(*number);
  }
  if (host.empty()) return "a udp:// address names a host: udp://HOST[:PORT]";
  const auto ip = ResolveIpv4(host);
  if (!ip) return "no IPv4 address for host '" + host + "'";
  // INADDR_ANY names no host: datagrams to it reach this machine, whatever answers there.
  if (*ip == "0.0.0.0") {
    return "udp://" + host + " is the unspecified address 0.0.0.0, not a unit's: name the unit's own address";
  }
  // The stored host is the resolved dotted form, not the name that was given.
  return DeviceAddress(UdpAddress{*ip, port});
}

}  // namespace

std::variant<DeviceAddress, std::string> ParseDeviceAddress(const std::string& text) {
  const std::string_view view(text);
  // The udp prefix is tried before usb, and both before a number. Text such as "udp:/x" falls to
  // ParseNumber and gets the generic message.
  if (view.starts_with(kUdpScheme)) return ParseUdp(view.substr(kUdpScheme.size()));
  if (view.starts_with(kUsbScheme)) {
    const std::string serial(view.substr(kUsbScheme.size()));
    // The registry holds the serial as one value: no line breaks, and nothing the INI dialect would cut.
    if (serial.empty() || serial.size() > 25 || serial.find_first_of("\r\n\f\x1a=[]") != std::string::npos) {
      return "a usb:// address names the unit's serial number (1 to 25 characters): usb://SERIAL";
    }
    return DeviceAddress(UsbAddress{serial});
  }
  // A plain number is accepted only up to 65535, the width of RegistryDevice::number.
  if (const auto number = ParseNumber(view, 0xFFFF)) return DeviceAddress(RegistryDevice{static_cast<std::uint16_t>(*number)});
  return "DEV is a device number (0 to 65535), udp://HOST[:PORT] or usb://SERIAL, not '" + text + "'";
}

std::string DescribeAddress(const DeviceAddress& address) {
  if (const auto* d = std::get_if<RegistryDevice>(&address)) return "device " + std::to_string(d->number);
  if (const auto* u = std::get_if<UdpAddress>(&address)) return "udp://" + u->host + ":" + std::to_string(u->port);
  // Neither of the first two alternatives matched, so std::get cannot throw here.
  return "usb://" + std::get<UsbAddress>(address).serial;
}

ResolvedDevice::ResolvedDevice(const DeviceAddress& address) : address_(address) {
  // A registry device is checked but not copied: registry_ stays null and number_ is the given
  // number.
  if (const auto* d = std::get_if<RegistryDevice>(&address)) {
    CheckRegistryFile(RegistryPathInForce());
    number_ = d->number;
    return;
  }
  // IsRemote is set for both kinds of address; the remaining keys depend on whether it is udp or
  // usb.
  std::vector<std::pair<std::string, std::string>> keys{{"IsRemote", "1"}};
  if (const auto* u = std::get_if<UdpAddress>(&address)) {
    keys.insert(keys.end(), {{"ConnectType", "NET"},
                             {"DeviceType", "KIVO"},
                             {"IPAddress", u->host},
                             {"UDPPort", std::to_string(u->port)},
                             {"MACAddress", "00:00:00:00:00:00"}});
  } else {
    // The FT2232H of every Kivo unit: FTDI's vendor id and the dual-interface product id.
    keys.insert(keys.end(), {{"ConnectType", "USB"},
                             {"DeviceType", "TVR-1553KIVO/Vk"},
                             {"VendorID", "0403"},
                             {"ProductID", "6010"},
                             {"Serial_Number", std::get<UsbAddress>(address).serial}});
  }
  // number_ is valid only in this private registry, so registry_ must outlive every use of
  // Number().
  registry_ = std::make_unique<PrivateRegistry>(keys);
  number_ = registry_->DeviceNumber();
}

}  // namespace kivoctl

#include "status_text.h"

namespace kivoctl {

DeviceAddress DeviceArgument(const std::string& text) {
  auto parsed = ParseDeviceAddress(text);
  // Throwing a UsageError makes main report the parser's message with exit status 2.
  if (auto* problem = std::get_if<std::string>(&parsed)) throw UsageError(*problem);
  return std::get<DeviceAddress>(parsed);
}

}  // namespace kivoctl

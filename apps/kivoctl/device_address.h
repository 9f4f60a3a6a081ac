#pragma once
// What names a unit on the command line: a device number of the registry, udp://HOST[:PORT] or
// usb://SERIAL. The last two need no registry entry: they are listed in a private copy of the registry
// for the life of the program.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "private_registry.h"

namespace kivoctl {

struct RegistryDevice {
  std::uint16_t number;
};
struct UdpAddress {
  std::string host;  // dotted IPv4, as the registry holds it
  std::uint16_t port;
};
struct UsbAddress {
  std::string serial;
};
using DeviceAddress = std::variant<RegistryDevice, UdpAddress, UsbAddress>;

inline constexpr std::uint16_t kDefaultUdpPort = 5459;  // the 1553 units' port

// The address, or an explanation of what is wrong with the text. Host names are resolved to IPv4.
std::variant<DeviceAddress, std::string> ParseDeviceAddress(const std::string& text);

std::string DescribeAddress(const DeviceAddress& address);

// A device number the library can be given: the registry's own, or one listed in a private registry
// that lives as long as this object.
class ResolvedDevice {
 public:
  explicit ResolvedDevice(const DeviceAddress& address);
  std::uint16_t Number() const { return number_; }
  const DeviceAddress& Address() const { return address_; }
  bool FromRegistry() const { return std::holds_alternative<RegistryDevice>(address_); }

 private:
  DeviceAddress address_;
  std::unique_ptr<PrivateRegistry> registry_;
  std::uint16_t number_ = 0;
};

}  // namespace kivoctl

namespace kivoctl {

// ParseDeviceAddress for a DEV argument: throws UsageError with the explanation.
DeviceAddress DeviceArgument(const std::string& text);

}  // namespace kivoctl

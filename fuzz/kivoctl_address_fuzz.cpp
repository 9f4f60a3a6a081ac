// Arbitrary text as kivoctl's DEV argument. Checked, beyond sanitizer findings:
//  - the text parses to an address or to an explanation, never both, never an exception;
//  - an address described and parsed again is the same address;
//  - a device number is at most 65535, a port never 0, a serial 1 to 25 characters the registry can hold.
// Host names are answered by this program's own resolver (below), which knows "localhost" only: the
// fuzzer never asks the network.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device_address.h"
#include "fuzz_check.h"

extern "C" int getaddrinfo(const char* node, const char*, const addrinfo* hints, addrinfo** result) {
  if (node == nullptr || std::strcmp(node, "localhost") != 0 || hints == nullptr || hints->ai_family != AF_INET)
    return EAI_NONAME;
  auto* info = static_cast<addrinfo*>(std::calloc(1, sizeof(addrinfo) + sizeof(sockaddr_in)));
  if (info == nullptr) return EAI_MEMORY;
  auto* address = reinterpret_cast<sockaddr_in*>(info + 1);
  address->sin_family = AF_INET;
  address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  info->ai_family = AF_INET;
  info->ai_socktype = SOCK_DGRAM;
  info->ai_addrlen = sizeof(sockaddr_in);
  info->ai_addr = reinterpret_cast<sockaddr*>(address);
  *result = info;
  return 0;
}

extern "C" void freeaddrinfo(addrinfo* info) { std::free(info); }

namespace {

using tvr::fuzz::Require;

bool SameAddress(const kivoctl::DeviceAddress& a, const kivoctl::DeviceAddress& b) {
  if (a.index() != b.index()) return false;
  if (const auto* d = std::get_if<kivoctl::RegistryDevice>(&a)) return d->number == std::get<kivoctl::RegistryDevice>(b).number;
  if (const auto* u = std::get_if<kivoctl::UdpAddress>(&a)) {
    const auto& v = std::get<kivoctl::UdpAddress>(b);
    return u->host == v.host && u->port == v.port;
  }
  return std::get<kivoctl::UsbAddress>(a).serial == std::get<kivoctl::UsbAddress>(b).serial;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A command-line argument ends at its first zero byte.
  const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  const auto parsed = kivoctl::ParseDeviceAddress(text);
  if (const auto* why = std::get_if<std::string>(&parsed)) {
    Require(!why->empty());
    return 0;
  }
  const auto& address = std::get<kivoctl::DeviceAddress>(parsed);
  if (const auto* u = std::get_if<kivoctl::UdpAddress>(&address)) {
    Require(u->port != 0);
    Require(!u->host.empty() && u->host.size() <= 15);
  }
  if (const auto* s = std::get_if<kivoctl::UsbAddress>(&address)) {
    Require(!s->serial.empty() && s->serial.size() <= 25);
    Require(s->serial.find_first_of("\r\n\f\x1a=[]") == std::string::npos);
  }
  const auto again = kivoctl::ParseDeviceAddress(kivoctl::DescribeAddress(address));
  const auto* same = std::get_if<kivoctl::DeviceAddress>(&again);
  if (std::holds_alternative<kivoctl::RegistryDevice>(address)) {
    // "device N" is the description, not an argument: the number parses again as itself.
    const auto number = kivoctl::ParseDeviceAddress(std::to_string(std::get<kivoctl::RegistryDevice>(address).number));
    Require(std::holds_alternative<kivoctl::DeviceAddress>(number) &&
            SameAddress(std::get<kivoctl::DeviceAddress>(number), address));
    return 0;
  }
  Require(same != nullptr && SameAddress(*same, address));
  return 0;
}

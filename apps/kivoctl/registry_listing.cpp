/*
 * Lists the devices of the registry in force. ListedNumbers finds every DEV heading from 0 to
 * 65535 in one parsed copy of the file. ListRegistry then asks the library whether each device is
 * remote and, for remote ones, reads the connection details through ReadConnection. A failed
 * lookup is recorded in status rather than thrown.
 */
#include "registry_listing.h"

#include <sys/stat.h>

#include <array>

#include "RegTools.h"
#include "libini.h"
#include "private_registry.h"
#include "status_text.h"

namespace kivoctl {
namespace {

using RegText = std::array<char, TVR_REG_TEXT_LENGTH + 1>;

// The device numbers with a heading: the engine has no list of headings, but looking each number up in
// one parsed copy of the file is quick.
std::vector<std::uint16_t> ListedNumbers(const std::string& path) {
  std::vector<std::uint16_t> numbers;
  struct stat info {};
  // A path stat cannot see lists nothing. Only a file that exists but that the engine will not
  // open throws.
  if (stat(path.c_str(), &info) != 0) return numbers;
  ini_fd_t fd = ini_open(path.c_str(), "r", "");
  if (fd == nullptr) throw PlainFailure("cannot read the registry " + path);
  // device is unsigned rather than uint16_t, so the increment past 0xFFFF ends the loop instead of
  // wrapping to 0.
  for (unsigned device = 0; device <= 0xFFFF; ++device) {
    const std::string heading = "DEV" + std::to_string(device);
    // Zero means the heading was found. Numbers come out in ascending order.
    if (ini_locateHeading(fd, heading.c_str()) == 0) numbers.push_back(static_cast<std::uint16_t>(device));
  }
  ini_close(fd);
  return numbers;
}

void ReadConnection(ListedDevice& device) {
  ConnectionType type = CONNECT_TYPE_NONE;
  const int status = GetConnectionType(device.number, &type);
  if (status != 0) {
    device.status = status;
    // Without a connection type nothing else is read, and connection stays empty.
    return;
  }
  if (type == CONNECT_TYPE_NET) {
    device.connection = "NET";
    RegText mac{};
    RegText ip{};
    WORD port = 0;
    const int net = GetNetInfo(device.number, mac.data(), ip.data(), &port);
    if (net != 0) {
      device.status = net;
    } else {
      device.address = std::string(ip.data()) + ":" + std::to_string(port);
    }
  } else {
    // Every type other than NET is shown as USB.
    device.connection = "USB";
    RegText vendor{};
    RegText product{};
    RegText serial{};
    const int usb = GetUsbInfo(device.number, vendor.data(), product.data(), serial.data());
    if (usb != 0) {
      device.status = usb;
    } else {
      device.address = std::string(serial.data()) + " (" + vendor.data() + ":" + product.data() + ")";
    }
  }
  RegText deviceType{};
  // The device type is read even after a failed connection lookup, and its own failure is not
  // recorded.
  if (GetDeviceTypeReg(device.number, deviceType.data()) == 0) device.deviceType = deviceType.data();
}

}  // namespace

std::vector<ListedDevice> ListRegistry() {
  std::vector<ListedDevice> devices;
  for (const std::uint16_t number : ListedNumbers(RegistryPathInForce())) {
    ListedDevice device;
    device.number = number;
    // Devices that are not remote keep empty connection and address fields.
    device.remote = IsRemoteDevice(number) == TRUE;
    if (device.remote) ReadConnection(device);
    devices.push_back(std::move(device));
  }
  return devices;
}

}  // namespace kivoctl

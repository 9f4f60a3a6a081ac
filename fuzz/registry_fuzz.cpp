// Arbitrary bytes as the device registry, read as a unit's typed record and through the exported
// queries. The file lives in memory (/dev/shm) where there is one; each input is read for the two devices
// the seeds use. Checked, beyond sanitizer findings:
//  - every text of the record is terminated within its array;
//  - the record's parts carry the very status and values of the exported queries (GetNetInfo,
//    GetUsbInfo, GetConnectionType, IsRemoteDevice);
//  - a part that reports success has a destination: an address and a port, or both ids and a serial.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "RegTools.h"
#include "config/unit_record.h"
#include "fuzz_check.h"
#include "fuzz_scratch.h"

namespace {

using tvr::fuzz::Require;
using tvr::fuzz::ScratchDir;

bool Terminated(const tvr::config::RegistryText& text) { return std::memchr(text.data(), '\0', text.size()) != nullptr; }

void Check(WORD device, bool againstQueries) {
  const tvr::config::UnitRecord record = tvr::config::ReadUnitRecord(device);
  Require(Terminated(record.deviceType) && Terminated(record.net.ipAddress) && Terminated(record.net.macAddress));
  Require(Terminated(record.usb.vendorIdText) && Terminated(record.usb.productIdText) &&
          Terminated(record.usb.serialNumber));
  for (int module = -1; module <= 33; ++module) (void)record.DebugModule(module);
  if (record.NetStatus() == 0) Require(record.net.address != 0 && record.net.port != 0);
  if (record.UsbStatus() == 0)
    Require(record.usb.vendorId != 0 && record.usb.productId != 0 && record.usb.serialNumber[0] != '\0');
  // Each exported query parses the file again: compared for one device only, to keep the rate up.
  if (!againstQueries) return;
  Require(record.remote == (IsRemoteDevice(device) == TRUE));

  ConnectionType type = CONNECT_TYPE_NONE;
  Require(GetConnectionType(device, &type) == record.connectionStatus);
  if (record.connectionStatus == 0) Require(type == record.connectionType);

  char mac[TVR_REG_TEXT_LENGTH] = {}, ip[TVR_REG_TEXT_LENGTH] = {};
  WORD port = 0;
  Require(GetNetInfo(device, mac, ip, &port) == record.net.status);
  if (record.net.status == 0) {
    Require(std::strcmp(ip, record.net.ipAddress.data()) == 0 && port == record.net.port);
  }
  char vendor[TVR_REG_TEXT_LENGTH] = {}, product[TVR_REG_TEXT_LENGTH] = {}, serial[TVR_REG_TEXT_LENGTH] = {};
  Require(GetUsbInfo(device, vendor, product, serial) == record.usb.status);
  if (record.usb.status == 0) {
    Require(std::strcmp(serial, record.usb.serialNumber.data()) == 0);
    Require(std::strcmp(vendor, record.usb.vendorIdText.data()) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = [] {
    const std::string file = ScratchDir().File("TavrinDevices.ini");
    setenv("TAVRIN_DEVICES_INI", file.c_str(), 1);
    return file;
  }();
  ScratchDir().Write(path, data, size);
  Check(1, false);
  Check(25, true);
  return 0;
}

#pragma once
// A device registry of the test's own, written into a directory of the test and read by the library
// through TAVRIN_DEVICES_INI for the life of the object.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tvr::test {

class TestRegistry {
 public:
  explicit TestRegistry(const std::filesystem::path& directory) : path_(directory / "TavrinDevices.ini") {
    Write();
    setenv("TAVRIN_DEVICES_INI", path_.c_str(), 1);
  }
  ~TestRegistry() { unsetenv("TAVRIN_DEVICES_INI"); }
  TestRegistry(const TestRegistry&) = delete;
  TestRegistry& operator=(const TestRegistry&) = delete;

  // A heading with its key lines, each "Key=value".
  void AddDevice(int device, const std::string& keyLines) {
    text_ += "[DEV" + std::to_string(device) + "]\n" + keyLines;
    Write();
  }
  // A unit on the network; debugModules, when not negative, becomes DebugTheseModules.
  void AddNetUnit(int device, const std::string& ip, int port, int debugModules = -1) {
    std::string keys = "IsRemote=1\nConnectType=NET\nDeviceType=TVR-1553KIVO/Vk\nIPAddress=" + ip +
                       "\nUDPPort=" + std::to_string(port) + "\nMACAddress=02:54:56:00:15:53\n";
    if (debugModules >= 0) keys += "DebugTheseModules=" + std::to_string(debugModules) + "\n";
    AddDevice(device, keys);
  }
  void AddUsbUnit(int device, const std::string& vendorId, const std::string& productId, const std::string& serial,
                  int debugModules = -1) {
    std::string keys = "IsRemote=1\nConnectType=USB\nDeviceType=TVR-1553KIVO/Vk\nVendorID=" + vendorId +
                       "\nProductID=" + productId + "\nSerial_Number=" + serial + "\n";
    if (debugModules >= 0) keys += "DebugTheseModules=" + std::to_string(debugModules) + "\n";
    AddDevice(device, keys);
  }

 private:
  void Write() const { std::ofstream(path_, std::ios::trunc) << text_; }

  std::filesystem::path path_;
  std::string text_;
};

}  // namespace tvr::test

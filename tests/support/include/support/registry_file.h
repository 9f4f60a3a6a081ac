#pragma once
// The device registry (TavrinDevices.ini) a test writes: one [DEV<n>] section per device, with the keys
// the library reads for a unit on the network or on USB, or whatever key lines a case needs. Files whose
// oddity is the point of a test (malformed lines, NUL bytes) are written by hand where they are used.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/child_process.h"

namespace tvr::test {

inline constexpr char kUnitDeviceType[] = "TVR-1553KIVO/Vk";

// "[DEV<device>]" and its key lines, each "Key=value\n".
inline std::string DeviceSection(int device, const std::string& keyLines) {
  return "[DEV" + std::to_string(device) + "]\n" + keyLines;
}

// A unit on the network; debugModules, when not negative, becomes DebugTheseModules.
inline std::string NetUnitSection(int device, const std::string& ip, int port, int debugModules = -1,
                                  const std::string& deviceType = kUnitDeviceType) {
  std::string keys = "IsRemote=1\nConnectType=NET\nDeviceType=" + deviceType + "\nIPAddress=" + ip +
                     "\nUDPPort=" + std::to_string(port) + "\nMACAddress=02:54:56:00:15:53\n";
  if (debugModules >= 0) keys += "DebugTheseModules=" + std::to_string(debugModules) + "\n";
  return DeviceSection(device, keys);
}

// A unit on USB, found by its chip's ids and serial number.
inline std::string UsbUnitSection(int device, const std::string& vendorId, const std::string& productId,
                                  const std::string& serial, int debugModules = -1) {
  std::string keys = "IsRemote=1\nConnectType=USB\nDeviceType=" + std::string(kUnitDeviceType) +
                     "\nVendorID=" + vendorId + "\nProductID=" + productId + "\nSerial_Number=" + serial + "\n";
  if (debugModules >= 0) keys += "DebugTheseModules=" + std::to_string(debugModules) + "\n";
  return DeviceSection(device, keys);
}

// The file, written again whole after every change.
class RegistryFile {
 public:
  explicit RegistryFile(const std::filesystem::path& directory) : path_(directory / "TavrinDevices.ini") { Write(); }

  void AddDevice(int device, const std::string& keyLines) { Append(DeviceSection(device, keyLines)); }
  void AddNetUnit(int device, const std::string& ip, int port, int debugModules = -1) {
    Append(NetUnitSection(device, ip, port, debugModules));
  }
  void AddUsbUnit(int device, const std::string& vendorId, const std::string& productId, const std::string& serial,
                  int debugModules = -1) {
    Append(UsbUnitSection(device, vendorId, productId, serial, debugModules));
  }
  void Append(const std::string& text) {
    text_ += text;
    Write();
  }
  // The whole file, as given.
  void Replace(const std::string& text) {
    text_ = text;
    Write();
  }

  const std::filesystem::path& path() const { return path_; }
  // The environment that makes a program read this registry.
  Variables Environment() const { return {{"TAVRIN_DEVICES_INI", path_.string()}}; }

 private:
  void Write() const { std::ofstream(path_, std::ios::trunc) << text_; }

  std::filesystem::path path_;
  std::string text_;
};

// A registry that the library in this process reads (through TAVRIN_DEVICES_INI) for the life of the
// object.
class TestRegistry : public RegistryFile {
 public:
  explicit TestRegistry(const std::filesystem::path& directory) : RegistryFile(directory) {
    setenv("TAVRIN_DEVICES_INI", path().c_str(), 1);
  }
  ~TestRegistry() { unsetenv("TAVRIN_DEVICES_INI"); }
  TestRegistry(const TestRegistry&) = delete;
  TestRegistry& operator=(const TestRegistry&) = delete;
};

}  // namespace tvr::test

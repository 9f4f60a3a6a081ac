/*
 * Makes a scratch directory with mkdtemp and moves the working directory into it; on destruction
 * it moves back, removes the directory and clears TAVRIN_DEVICES_INI. WriteRegistry puts the
 * registry file there and points that variable at it. The two section builders make the registry
 * text for a loopback network unit or a USB unit named by its serial.
 */
#include "soak/soak_registry.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <system_error>

namespace tvr::soak {

ScratchFolder::ScratchFolder() {
  std::error_code error;
  previous_ = std::filesystem::current_path(error);
  std::string pattern = (std::filesystem::temp_directory_path(error) / "tvrsoak.XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place in the string's buffer, so on success pattern holds the
  // directory's path.
  if (mkdtemp(pattern.data()) != nullptr) {
    path_ = pattern;
    std::filesystem::current_path(path_, error);
    // If the directory cannot be entered, path_ is cleared, so Ready answers false and the
    // destructor does nothing.
    if (error) path_.clear();
  }
  if (path_.empty()) std::cerr << "tvrsoak: no scratch folder" << std::endl;
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  std::error_code error;
  std::filesystem::current_path(previous_, error);
  std::filesystem::remove_all(path_, error);
  unsetenv("TAVRIN_DEVICES_INI");
}

void ScratchFolder::WriteRegistry(const std::string& text) const {
  const std::filesystem::path file = path_ / "TavrinDevices.ini";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // variable points at it; setenv replaces any earlier value.
  std::ofstream(file, std::ios::trunc) << text;
  setenv("TAVRIN_DEVICES_INI", file.c_str(), 1);
}

// port is the unit simulator's data port on 127.0.0.1.
std::string NetUnitSection(int device, int port) {
  return "[DEV" + std::to_string(device) +
         "]\nIsRemote=1\nConnectType=NET\nDeviceType=TVR-1553KIVO/Vk\nIPAddress=127.0.0.1\nUDPPort=" +
         std::to_string(port) + "\nMACAddress=02:54:56:00:15:53\n";
}

std::string UsbUnitSection(int device, const std::string& serial) {
  return "[DEV" + std::to_string(device) +
         "]\nIsRemote=1\nConnectType=USB\nDeviceType=TVR-1553KIVO/Vk\nVendorID=0403\nProductID=6010\nSerial_Number=" +
         serial + "\n";
}

}  // namespace tvr::soak

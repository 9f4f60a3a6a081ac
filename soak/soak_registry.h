#pragma once
// A scratch folder for one soak run: the working directory (the library's log and options files land
// there, not in the caller's tree) and the device registry the library reads through TAVRIN_DEVICES_INI.
#include <filesystem>
#include <string>

namespace tvr::soak {

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Whether the folder was made (the constructor says so on standard error when it was not).
  bool Ready() const { return !path_.empty(); }
  // Writes the registry: sections "[DEVn]" with their key lines.
  void WriteRegistry(const std::string& text) const;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

std::string NetUnitSection(int device, int port);
std::string UsbUnitSection(int device, const std::string& serial);

}  // namespace tvr::soak

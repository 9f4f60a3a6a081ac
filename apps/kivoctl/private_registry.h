#pragma once
// A private device registry: the registry in force (TAVRIN_DEVICES_INI or /etc/TavrinDevices.ini), copied
// with the library's INI engine into a temporary folder, plus one unit under a device number that the
// registry does not use. TAVRIN_DEVICES_INI names the copy while the object lives, so every registry
// query of the library sees it; the folder and the variable's old value go with the object.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kivoctl {

class PrivateRegistry {
 public:
  // keys: the unit's keys (IsRemote, ConnectType, ...). Throws PlainFailure when no copy can be made.
  explicit PrivateRegistry(const std::vector<std::pair<std::string, std::string>>& keys);
  ~PrivateRegistry();
  PrivateRegistry(const PrivateRegistry&) = delete;
  PrivateRegistry& operator=(const PrivateRegistry&) = delete;

  std::uint16_t DeviceNumber() const { return device_; }
  const std::filesystem::path& File() const { return file_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path file_;
  std::optional<std::string> previous_;
  std::uint16_t device_ = 0;
};

// Where the library reads the registry from now.
std::string RegistryPathInForce();

}  // namespace kivoctl

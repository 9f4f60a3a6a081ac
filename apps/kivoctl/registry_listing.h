#pragma once
// The devices the registry lists, as the library reads them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivoctl {

struct ListedDevice {
  std::uint16_t number = 0;
  bool remote = false;
  std::string connection;  // "NET", "USB", or empty when the registry gives none that the library takes
  std::string address;     // NET: IP:port; USB: serial (VendorID:ProductID)
  std::string deviceType;
  std::optional<int> status;  // set when the entry cannot be used: why
};

// Every heading DEV<n> of the registry in force, in device number order. Throws PlainFailure when the
// registry cannot be read; a missing registry lists nothing.
std::vector<ListedDevice> ListRegistry();

}  // namespace kivoctl

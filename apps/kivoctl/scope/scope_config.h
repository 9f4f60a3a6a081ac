#pragma once
// What `kivoctl scope` was asked to do: the units, where it listens, how often it reads, whether the page
// may write.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "device_address.h"

namespace kivoctl::scope {

struct ScopeConfig {
  std::vector<DeviceAddress> units;
  std::string bindAddress = "127.0.0.1";
  std::uint16_t port = 0;  // 0: a free port
  std::chrono::milliseconds refresh{500};
  bool allowWrites = false;
};

}  // namespace kivoctl::scope

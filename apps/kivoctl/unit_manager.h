#pragma once
// The unit's own settings and state (network settings, revisions, serial number, battery and power) are
// read through the library's unit-management object, which holds a data channel of its own.
#include <cstdint>
#include <memory>
#include <string>

#include "KivoInterface.h"

namespace kivoctl {

struct NetworkSettings {
  std::string ip;
  std::string mac;
};

struct Revision {
  unsigned major = 0;
  unsigned minor = 0;
};

struct BatteryState {
  bool installed = false;
  t_BatteryInfo record{};
};

class UnitManager {
 public:
  // Connects by device number (the registry's, or a private registry's). Throws OperationFailure.
  explicit UnitManager(std::uint16_t device);
  ~UnitManager();
  UnitManager(const UnitManager&) = delete;
  UnitManager& operator=(const UnitManager&) = delete;

  // Each throws OperationFailure with the library's status.
  NetworkSettings Network();
  void ProgramNetwork(const std::string& ip, const std::string& mac);
  Revision Firmware();
  Revision Hardware();
  std::uint16_t SerialNumber();
  // The battery record, whose powerStatus word also carries the power ports' flags.
  BatteryState Battery();

 private:
  void Check(int status, const std::string& what) const;

  std::unique_ptr<CKIVOInterface> unit_;
};

}  // namespace kivoctl

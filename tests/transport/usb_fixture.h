#pragma once
// The USB transport over simulated FT2232H units.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "sim/usb/simulated_ft2232h.h"
#include "support/usb_link_probe.h"
#include "transport/usb/usb_device_table.h"

namespace tvr::test {

// The interface table as it stands, for before/after comparisons.
inline std::vector<std::pair<int, FT_HANDLE>> TableNow() {
  std::vector<std::pair<int, FT_HANDLE>> table;
  for (const auto& entry : transport::usb::usbVkDev) table.emplace_back(entry.allocated, entry.ftHandle);
  return table;
}

class UsbTest : public UsbLinkTest {
 protected:
  unsigned AddUnit(const char* serial = kUnitSerial, unsigned headerVersion = 0) {
    sim::ft2232h::UsbUnitSpec spec;
    spec.serial = serial;
    spec.unit.headerVersion = headerVersion;
    return bus_.AddUnit(spec);
  }

  sim::usb::SimulatedFt2232h bus_;
  usbdriver::ScopedBackend installed_{bus_};
};

}  // namespace tvr::test

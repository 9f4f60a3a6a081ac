#pragma once
// The production USB path (FT_* calls over libusb-1.0 and libftdi1) against Kivo units behind emulated
// FT2232H chips. The process must run under umockdev-wrapper; units are plugged in before the first
// USB call, as libusb must start after the testbed.
#include <gtest/gtest.h>

#include <memory>

#include "sim/umock/umock_ft2232h.h"
#include "support/usb_link_probe.h"
#include "transport/usb/usb_device_table.h"

namespace tvr::test {

// The production path's channels need nothing the simulated chip's do not.
using UmockLinkProbe = UsbLinkProbe;

class UmockTest : public UsbLinkTest {
 protected:
  void SetUp() override {
    if (!sim::umock::UmockFt2232h::InMockEnvironment())
      GTEST_SKIP() << "the emulated FT2232H needs umockdev's preload: run the test under umockdev-wrapper";
    bus_ = std::make_unique<sim::umock::UmockFt2232h>();
  }

  unsigned AddUnit(const char* serial = kUnitSerial, unsigned headerVersion = 0) {
    sim::ft2232h::UsbUnitSpec spec;
    spec.serial = serial;
    spec.unit.headerVersion = headerVersion;
    return bus_->AddUnit(spec);
  }

  std::unique_ptr<sim::umock::UmockFt2232h> bus_;
};

}  // namespace tvr::test

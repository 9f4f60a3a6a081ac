// A USB registry entry bound by the bridge through the production backend and an emulated FT2232H.
#include <gtest/gtest.h>

#include "Link2Ram_Error.h"
#include "TvrKivoMs.h"
#include "support/lifecycle_fixture.h"
#include "support/usb_bind_checks.h"
#include "sim/umock/umock_ft2232h.h"

namespace {

// The registry device number that the bridge calls below look up.
constexpr WORD kUsbDevice = 25;
// The bridge handle number passed when access is opened.
constexpr int kHandle = 20;

class UmockBridge : public tvr::test::LifecycleTest {
 protected:
  void SetUp() override {
    // Without umockdev's preload the test is skipped, not failed.
    if (!tvr::sim::umock::UmockFt2232h::InMockEnvironment())
      GTEST_SKIP() << "the emulated FT2232H needs umockdev's preload: run the test under umockdev-wrapper";
    bus = std::make_unique<tvr::sim::umock::UmockFt2232h>();
    // The registry entry names the FTDI vendor 0403, product 6010 and the serial of the unit added
    // in the first test.
    registry.AddUsbUnit(kUsbDevice, "0403", "6010", "FTVR1234012345");
  }
  std::unique_ptr<tvr::sim::umock::UmockFt2232h> bus;
};

TEST_F(UmockBridge, HandlesBoundToAUsbEntryReadAndWriteTheUnitAndReleaseItsInterfaces) {
  tvr::sim::ft2232h::UsbUnitSpec spec;
  spec.serial = "FTVR1234012345";
  tvr::test::ExpectTwoHandlesShareTheUnitAndReleaseIt(*bus, bus->AddUnit(spec), kUsbDevice, kHandle);
}

TEST_F(UmockBridge, AnEntryWhoseUnitIsNotAttachedIsNotReachable) {
  tvr::sim::ft2232h::UsbUnitSpec spec;
  // Only a unit with another serial is on the bus, so entry 25 matches nothing.
  spec.serial = "FTVR9999099999";
  bus->AddUnit(spec);
  EXPECT_EQ(b2drmIsRemoteDeviceReachable(kUsbDevice), eUsbKivoDeviceNotFound);
  EXPECT_NE(b2drmInitRemoteAccessToDevice(kUsbDevice, 0, kHandle), 0);
  // The failed init claims no interface on the unit that is attached.
  EXPECT_EQ(bus->ClaimedInterfaces(1), 0u);
}

}  // namespace

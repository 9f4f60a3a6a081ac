// A USB registry entry bound by the bridge through the production backend and an emulated FT2232H.
#include <gtest/gtest.h>

#include "Link2Ram_Error.h"
#include "TvrKivoMs.h"
#include "bridge/lifecycle_fixture.h"
#include "sim/umock/umock_ft2232h.h"

namespace {

constexpr WORD kUsbDevice = 25;
constexpr int kHandle = 20;

class UmockBridge : public tvr::test::LifecycleTest {
 protected:
  void SetUp() override {
    if (!tvr::sim::UmockFt2232h::InMockEnvironment())
      GTEST_SKIP() << "the emulated FT2232H needs umockdev's preload: run the test under umockdev-wrapper";
    bus = std::make_unique<tvr::sim::UmockFt2232h>();
    registry.AddUsbUnit(kUsbDevice, "0403", "6010", "FTVR1234012345");
  }
  std::unique_ptr<tvr::sim::UmockFt2232h> bus;
};

TEST_F(UmockBridge, HandlesBoundToAUsbEntryReadAndWriteTheUnitAndReleaseItsInterfaces) {
  tvr::sim::UmockUnitSpec spec;
  spec.serial = "FTVR1234012345";
  tvr::sim::UnitModel& unit = bus->Model(bus->AddUnit(spec));
  unit.SetModuleType(2, 5);
  EXPECT_EQ(b2drmIsRemoteDeviceReachable(kUsbDevice), 0);
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(kUsbDevice, 0, kHandle), 0);
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(kUsbDevice, 2, kHandle + 1), 0);
  EXPECT_EQ(b2drmIsUSB(kHandle), 1u);
  EXPECT_EQ(bus->ClaimedInterfaces(1), 2u);  // one pair shared by both handles
  EXPECT_EQ(remoteDevices[kHandle + 1].moduleType, 5);

  b2drmWriteWordToDpr(0x40, 0xBEEF, "word", kHandle + 1);
  EXPECT_EQ(unit.PeekWord(2, 0x40), 0xBEEF);
  unit.PokeWord(0, 0x100, 0x1234);
  EXPECT_EQ(b2drmReadWordFromDpr(0x100, "word", kHandle), 0x1234);

  b2drmReleaseRemoteAccessToDevice(kUsbDevice, 0, kHandle);
  b2drmReleaseRemoteAccessToDevice(kUsbDevice, 2, kHandle + 1);
  EXPECT_EQ(bus->ClaimedInterfaces(1), 0u);
  tvr::test::ExpectDefaultEntry(kHandle + 1);
}

TEST_F(UmockBridge, AnEntryWhoseUnitIsNotAttachedIsNotReachable) {
  tvr::sim::UmockUnitSpec spec;
  spec.serial = "FTVR9999099999";
  bus->AddUnit(spec);
  EXPECT_EQ(b2drmIsRemoteDeviceReachable(kUsbDevice), eUsbKivoDeviceNotFound);
  EXPECT_NE(b2drmInitRemoteAccessToDevice(kUsbDevice, 0, kHandle), 0);
  EXPECT_EQ(bus->ClaimedInterfaces(1), 0u);
}

}  // namespace

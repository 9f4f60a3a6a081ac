// Unit management connecting through the production backend and an emulated FT2232H: by USB serial,
// by "*", and by a USB registry entry, each proven by a register round trip.
#include <gtest/gtest.h>

#include "KivoInterface.h"
#include "Link2Ram_Error.h"
#include "support/lifecycle_fixture.h"
#include "sim/umock/umock_ft2232h.h"

namespace {

constexpr char kSerial[] = "CTVR1553001553";  // a 1553 unit with serial number 1553
constexpr int kKivoUsbDevice = 7;

class UmockKivo : public tvr::test::LifecycleTest {
 protected:
  void SetUp() override {
    if (!tvr::sim::umock::UmockFt2232h::InMockEnvironment())
      GTEST_SKIP() << "the emulated FT2232H needs umockdev's preload: run the test under umockdev-wrapper";
    bus = std::make_unique<tvr::sim::umock::UmockFt2232h>();
    tvr::sim::ft2232h::UsbUnitSpec spec;
    spec.serial = kSerial;
    unit = &bus->Model(bus->AddUnit(spec));
    registry.AddUsbUnit(kKivoUsbDevice, "0403", "6010", kSerial);
  }

  // A word written through the connection is the unit's, and one the unit holds reads back.
  void ExpectRoundTrip(CKIVOInterface& kivo) {
    EXPECT_EQ(kivo.PokeWORD_Kivo(1, 0x20, 0xA55A), 0);
    EXPECT_EQ(unit->PeekWord(1, 0x20), 0xA55A);
    unit->PokeWord(3, 0x44, 0x1234);
    WORD word = 0;
    EXPECT_EQ(kivo.PeekWORD_Kivo(3, 0x44, &word), 0);
    EXPECT_EQ(word, 0x1234);
  }

  std::unique_ptr<tvr::sim::umock::UmockFt2232h> bus;
  tvr::sim::unit::UnitModel* unit = nullptr;
};

TEST_F(UmockKivo, ConnectsBySerialByStarAndByRegistryEntry) {
  CKIVOInterface kivo;
  ASSERT_EQ(kivo.USBConnect_Kivo(kSerial), 0);
  ExpectRoundTrip(kivo);
  EXPECT_EQ(bus->ClaimedInterfaces(1), 1u);  // unit management holds the data interface only
  EXPECT_EQ(kivo.Disconnect_Kivo(), 0);
  EXPECT_EQ(bus->ClaimedInterfaces(1), 0u);

  ASSERT_EQ(kivo.USBConnect_Kivo("*"), 0);
  ExpectRoundTrip(kivo);
  EXPECT_EQ(kivo.Disconnect_Kivo(), 0);

  ASSERT_EQ(kivo.DevConnect_Kivo(kKivoUsbDevice), 0);
  ExpectRoundTrip(kivo);
  EXPECT_EQ(kivo.Disconnect_Kivo(), 0);
  EXPECT_EQ(bus->ClaimedInterfaces(1), 0u);
}

TEST_F(UmockKivo, AnAbsentSerialIsNotFoundAndClaimsNothing) {
  CKIVOInterface kivo;
  EXPECT_EQ(kivo.USBConnect_Kivo("CTVR1553000009"), eUsbKivoDeviceNotFound);
  EXPECT_EQ(bus->ClaimedInterfaces(1), 0u);
}

}  // namespace

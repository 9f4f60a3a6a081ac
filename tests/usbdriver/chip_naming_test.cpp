// The pure chip rules: types, interface names, descriptors and the modem-status bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ftd2xx.h"
#include "usbdriver/chip_naming.h"

namespace tvr::usbdriver {
namespace {

struct ReleaseCase {
  std::uint16_t release;
  unsigned type;
};

class ChipType : public testing::TestWithParam<ReleaseCase> {};

TEST_P(ChipType, ComesFromTheReleaseNumber) { EXPECT_EQ(ChipTypeFromRelease(GetParam().release), GetParam().type); }

INSTANTIATE_TEST_SUITE_P(Table, ChipType,
                         testing::Values(ReleaseCase{0x0700, FT_DEVICE_2232H}, ReleaseCase{0x1000, FT_DEVICE_X_SERIES},
                                         ReleaseCase{0x0800, FT_DEVICE_UNKNOWN}, ReleaseCase{0x0000, FT_DEVICE_UNKNOWN},
                                         ReleaseCase{0x0701, FT_DEVICE_UNKNOWN}));

struct NamingCase {
  const char* chipSerial;
  const char* product;
  unsigned interfaceIndex;
  unsigned interfaceCount;
  const char* serial;
  const char* description;
};

class InterfaceNames : public testing::TestWithParam<NamingCase> {};

TEST_P(InterfaceNames, AppendTheLetterOfTheInterface) {
  const NamingCase& c = GetParam();
  EXPECT_EQ(InterfaceSerial(c.chipSerial, c.interfaceIndex, c.interfaceCount), c.serial);
  EXPECT_EQ(InterfaceDescription(c.product, c.interfaceIndex, c.interfaceCount), c.description);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InterfaceNames,
    testing::Values(NamingCase{"DTVR1553000001", "TVR-1553KIVO/Vk", 0, 2, "DTVR1553000001A", "TVR-1553KIVO/Vk A"},
                    NamingCase{"DTVR1553000001", "TVR-1553KIVO/Vk", 1, 2, "DTVR1553000001B", "TVR-1553KIVO/Vk B"},
                    NamingCase{"Q1", "KPT-429KIVO/Qyr", 3, 4, "Q1D", "KPT-429KIVO/Qyr D"},
                    // A single-interface chip (the FT-X power interface) carries no letter.
                    NamingCase{"P0042", "KPT-429KIVO/Qyr", 0, 1, "P0042", "KPT-429KIVO/Qyr"},
                    NamingCase{"", "", 0, 2, "A", " A"}));

TEST(FtdiChips, AreFtdisVendorWithItsSerialEngines) {
  EXPECT_TRUE(IsFtdiChip(0x0403, 0x6010));
  EXPECT_TRUE(IsFtdiChip(0x0403, 0x6015));
  EXPECT_FALSE(IsFtdiChip(0x0403, 0x1234));
  EXPECT_FALSE(IsFtdiChip(0x1D6B, 0x6010));
}

TEST(Descriptors, DeviceDescriptorGivesIdsReleaseAndStringIndexes) {
  const std::vector<std::uint8_t> device = {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x03, 0x04, 0x10, 0x60,
                                            0x00, 0x07, 1, 2, 3, 1};
  const auto parsed = ParseDeviceDescriptor(device);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->vendorId, 0x0403);
  EXPECT_EQ(parsed->productId, 0x6010);
  EXPECT_EQ(parsed->release, 0x0700);
  EXPECT_EQ(parsed->productIndex, 2);
  EXPECT_EQ(parsed->serialIndex, 3);

  EXPECT_FALSE(ParseDeviceDescriptor(std::vector<std::uint8_t>(device.begin(), device.begin() + 17)));
  std::vector<std::uint8_t> config = device;
  config[1] = 2;
  EXPECT_FALSE(ParseDeviceDescriptor(config));
}

TEST(Descriptors, StringDescriptorsAreUtf16AndMalformedOnesAreRefused) {
  const std::vector<std::uint8_t> text = {10, 3, 'K', 0, 'i', 0, 'v', 0, 0x3A, 0x04};
  EXPECT_EQ(ParseStringDescriptor(text), std::optional<std::string>("Kiv?"));
  EXPECT_EQ(ParseStringDescriptor(std::vector<std::uint8_t>{2, 3}), std::optional<std::string>(""));
  // Longer than the bytes given, odd length, wrong type.
  EXPECT_FALSE(ParseStringDescriptor(std::vector<std::uint8_t>{12, 3, 'K', 0}));
  EXPECT_FALSE(ParseStringDescriptor(std::vector<std::uint8_t>{3, 3, 'K'}));
  EXPECT_FALSE(ParseStringDescriptor(std::vector<std::uint8_t>{4, 2, 'K', 0}));
  EXPECT_EQ(ParseInterfaceCount(std::vector<std::uint8_t>{9, 2, 55, 0, 2, 1, 0, 0x80, 50}), std::optional<unsigned>(2));
  EXPECT_FALSE(ParseInterfaceCount(std::vector<std::uint8_t>{9, 2, 55, 0}));
}

TEST(ModemStatus, TwoBytesHeadEveryPacketAndStatusOnlyPacketsCarryNoData) {
  // Packets of 8 bytes (6 data bytes each), then a short last packet whose data looks like status.
  const std::vector<std::uint8_t> raw = {0x31, 0x60, 1, 2, 3, 4, 5, 6, 0x31, 0x60, 7, 8, 9, 10, 11, 12,
                                         0x31, 0x60, 0x31, 0x60, 13};
  std::vector<std::uint8_t> data;
  EXPECT_EQ(StripModemStatus(raw, 8, data), 15u);
  EXPECT_EQ(data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x31, 0x60, 13}));

  data.clear();
  EXPECT_EQ(StripModemStatus(std::vector<std::uint8_t>{0x31, 0x60}, 512, data), 0u);
  EXPECT_EQ(StripModemStatus(std::vector<std::uint8_t>{}, 512, data), 0u);
  EXPECT_EQ(StripModemStatus(std::vector<std::uint8_t>{0x31}, 512, data), 0u);
  EXPECT_TRUE(data.empty());
}

}  // namespace
}  // namespace tvr::usbdriver

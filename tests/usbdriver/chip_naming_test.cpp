// The pure chip rules: types, interface names and the modem-status bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ftd2xx.h"
#include "usbdriver/chip_naming.h"
#include "usbdriver/packet_framing.h"

namespace tvr::usbdriver {
namespace {

// One row of the chip-type table: a release number as the chip reports it, and the FT_DEVICE_*
// type that ChipTypeFromRelease must give for it.
struct ReleaseCase {
  std::uint16_t release;
  unsigned type;
};

class ChipType : public testing::TestWithParam<ReleaseCase> {};

TEST_P(ChipType, ComesFromTheReleaseNumber) { EXPECT_EQ(ChipTypeFromRelease(GetParam().release), GetParam().type); }

// Only the exact values 0x0700 and 0x1000 are recognised. 0x0701 sits just above 0x0700 and still
// maps to unknown, so the rule matches the whole number, not a range or its high byte.
INSTANTIATE_TEST_SUITE_P(Table, ChipType,
                         testing::Values(ReleaseCase{0x0700, FT_DEVICE_2232H}, ReleaseCase{0x1000, FT_DEVICE_X_SERIES},
                                         ReleaseCase{0x0800, FT_DEVICE_UNKNOWN}, ReleaseCase{0x0000, FT_DEVICE_UNKNOWN},
                                         ReleaseCase{0x0701, FT_DEVICE_UNKNOWN}));

// Inputs to InterfaceSerial and InterfaceDescription, with the text each must return;
// interfaceIndex is zero-based within interfaceCount.
struct NamingCase {
  const char* chipSerial;
  const char* product;
  unsigned interfaceIndex;
  unsigned interfaceCount;
  const char* serial;
  const char* description;
};

class InterfaceNames : public testing::TestWithParam<NamingCase> {};

// The serial gets the letter appended directly and the description gets a space before it: index 3
// of 4 gives "Q1D" and "KPT-429KIVO/Qyr D".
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

// Vendor and product must both match: the right product under another vendor is refused, as is an
// unlisted product under the right vendor.
TEST(FtdiChips, AreFtdisVendorWithItsSerialEngines) {
  EXPECT_TRUE(IsFtdiChip(0x0403, 0x6010));
  EXPECT_TRUE(IsFtdiChip(0x0403, 0x6015));
  EXPECT_FALSE(IsFtdiChip(0x0403, 0x1234));
  EXPECT_FALSE(IsFtdiChip(0x1D6B, 0x6010));
}

TEST(ModemStatus, TwoBytesHeadEveryPacketAndStatusOnlyPacketsCarryNoData) {
  // Joins the data that ForEachPacketData hands over for each packetSize-byte slice of raw, once
  // each packet's two leading status bytes are removed.
  const auto dataOf = [](const std::vector<std::uint8_t>& raw, std::size_t packetSize) {
    std::vector<std::uint8_t> data;
    ForEachPacketData(raw, packetSize,
                      [&](std::span<const std::uint8_t> packet) { data.insert(data.end(), packet.begin(), packet.end()); });
    return data;
  };
  // Packets of 8 bytes (6 data bytes each), then a short last packet whose data looks like status.
  const std::vector<std::uint8_t> raw = {0x31, 0x60, 1, 2, 3, 4, 5, 6, 0x31, 0x60, 7, 8, 9, 10, 11, 12,
                                         0x31, 0x60, 0x31, 0x60, 13};
  // The third packet is 5 bytes long. Only its first two bytes are stripped, so the following 0x31
  // 0x60 survive as data even though they look like status.
  EXPECT_EQ(dataOf(raw, 8), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x31, 0x60, 13}));

  // A status-only packet, an empty buffer and a packet shorter than the two status bytes all give
  // no data.
  EXPECT_TRUE(dataOf({0x31, 0x60}, 512).empty());
  EXPECT_TRUE(dataOf({}, 512).empty());
  EXPECT_TRUE(dataOf({0x31}, 512).empty());
}

}  // namespace
}  // namespace tvr::usbdriver

// The USB device layer over simulated units: the interface table, opening by serial and by
// description, presence checks, the unit list, block limits and the driver status codes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "Link2Ram_Error.h"
#include "transport/usb_fixture.h"

namespace tvr::test {
namespace {

using usbvk::MapFtStatus;

int OpenInterface(const char* serial, char flag, TVR_USB_HANDLE* handle, std::string* attached = nullptr,
                  const char* type = kVkType, std::string* deviceId = nullptr) {
  std::array<char, 200> id{};
  std::array<char, 513> list{};
  const int status = Init_UsbVk(type, serial, flag, id.size(), id.data(), handle, list.size() - 1, list.data());
  if (attached != nullptr) *attached = list.data();
  if (deviceId != nullptr) *deviceId = id.data();
  return status;
}

using UsbDeviceLayer = UsbTest;

TEST_F(UsbDeviceLayer, OpensAnInterfaceBySerialAndReportsItsIdentity) {
  AddUnit();
  TVR_USB_HANDLE handle = -1;
  std::string id;
  ASSERT_EQ(OpenInterface(kUnitSerial, 'B', &handle, nullptr, kVkType, &id), 0);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(id, "Vid_0403&Pid_6010#DTVR1553001553B");
  EXPECT_EQ(bus_.ClaimedInterfaces(1), 1u);
  EXPECT_EQ(Release_UsbVk(handle), 0);
  EXPECT_EQ(Release_UsbVk(handle), eBadHandle);
  EXPECT_EQ(bus_.ClaimedInterfaces(1), 0u);
}

struct StarCase {
  const char* typeString;
  char flag;
  int status;
};

class StarOpening : public UsbTest, public testing::WithParamInterface<StarCase> {};

// "*" opens by description: the type string cut or padded to 16 characters, then the letter.
TEST_P(StarOpening, AsksForTheTypeStringPaddedToSixteenAndTheLetter) {
  AddUnit();
  TVR_USB_HANDLE handle = -1;
  const StarCase& c = GetParam();
  EXPECT_EQ(OpenInterface("*", c.flag, &handle, nullptr, c.typeString), c.status);
  if (c.status == 0) {
    EXPECT_EQ(Release_UsbVk(handle), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, StarOpening,
                         testing::Values(StarCase{"TVR-1553KIVO/Vk", 'B', 0}, StarCase{"TVR-1553KIVO/Vk", 'A', 0},
                                         // 20 characters whose 16th is a blank: cut to 16, it still matches.
                                         StarCase{"TVR-1553KIVO/Vk XYZ", 'B', 0},
                                         StarCase{"TVR-1553KIVO/VkXYZW", 'B', eFT_DEVICE_NOT_FOUND},
                                         StarCase{"KPT-429KIVO/Qyr", 'A', eFT_DEVICE_NOT_FOUND},
                                         StarCase{"TVR-1553KIVO/Vk", 'C', eFT_INVALID_ARGS}));

TEST_F(UsbDeviceLayer, AFailedOpenLeavesTheTableAsItWasAndListsTheAttachedUnits) {
  AddUnit();
  AddUnit(kOtherSerial);
  TVR_USB_HANDLE first = -1;
  ASSERT_EQ(OpenInterface(kUnitSerial, 'A', &first), 0);
  const auto before = TableNow();
  TVR_USB_HANDLE handle = 77;
  std::string attached;
  EXPECT_EQ(OpenInterface("DTVR1553009999", 'A', &handle, &attached), eFT_DEVICE_NOT_FOUND);
  EXPECT_EQ(handle, 77);
  EXPECT_EQ(attached, "\"DTVR1553001553\",\"DTVR1553002001\"");
  EXPECT_EQ(TableNow(), before);
  // The interface claimed already, and a bad channel flag: the table stays as it was too.
  EXPECT_EQ(OpenInterface(kUnitSerial, 'A', &handle), eFT_DEVICE_NOT_OPENED);
  EXPECT_EQ(OpenInterface(kUnitSerial, 'Z', &handle), eFT_INVALID_ARGS);
  EXPECT_EQ(TableNow(), before);
  EXPECT_EQ(Release_UsbVk(first), 0);
}

TEST_F(UsbDeviceLayer, TheSeventeenthOpenIsRefusedAndAFreedEntryIsTakenAgain) {
  std::vector<std::string> serials;
  for (int u = 0; u < 9; ++u) serials.push_back("DTVR155300" + std::to_string(1000 + u));
  for (const std::string& s : serials) AddUnit(s.c_str());
  std::vector<TVR_USB_HANDLE> handles;
  for (int i = 0; i < 16; ++i) {
    TVR_USB_HANDLE handle = -1;
    ASSERT_EQ(OpenInterface(serials[i / 2].c_str(), i % 2 == 0 ? 'A' : 'B', &handle), 0);
    EXPECT_EQ(handle, i);
    handles.push_back(handle);
  }
  TVR_USB_HANDLE handle = -1;
  EXPECT_EQ(OpenInterface(serials[8].c_str(), 'A', &handle), eDeviceTooMany);
  EXPECT_EQ(bus_.ClaimedInterfaces(9), 0u);
  EXPECT_EQ(Release_UsbVk(5), 0);
  ASSERT_EQ(OpenInterface(serials[8].c_str(), 'A', &handle), 0);
  EXPECT_EQ(handle, 5);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Release_UsbVk(i), 0);
}

TEST_F(UsbDeviceLayer, BadHandlesAreRefusedEverywhere) {
  BYTE buffer[4] = {};
  unsigned int count = 0;
  for (TVR_USB_HANDLE h : {-1, 16, 3, 1000}) {
    EXPECT_EQ(Release_UsbVk(h), eBadHandle) << h;
    EXPECT_EQ(SetRWTimeouts_UsbVk(h, 5), eBadHandle) << h;
    EXPECT_EQ(Write_BUF_SIZE_UsbVk(h, buffer, 4, &count), eBadHandle) << h;
    EXPECT_EQ(Read_BUF_SIZE_UsbVk(h, buffer, 4, &count), eBadHandle) << h;
  }
}

TEST_F(UsbDeviceLayer, BlocksAreCutTo512AndAnEmptyReadIsNoError) {
  AddUnit();
  TVR_USB_HANDLE handle = -1;
  ASSERT_EQ(OpenInterface(kUnitSerial, 'A', &handle), 0);
  std::array<BYTE, 600> block{};
  unsigned int count = 0;
  EXPECT_EQ(Write_BUF_SIZE_UsbVk(handle, block.data(), 600, &count), 0);
  EXPECT_EQ(count, 512u);
  block.fill(0xAA);
  count = 99;
  EXPECT_EQ(Read_BUF_SIZE_UsbVk(handle, block.data(), 600, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[511], 0);
  EXPECT_EQ(block[512], 0xAA);  // nothing past the block limit is touched
  EXPECT_EQ(Release_UsbVk(handle), 0);
}

TEST_F(UsbDeviceLayer, PresenceChecksCountUnitsByTheirInterfaces) {
  EXPECT_FALSE(IsMoreThanOneUsbKivoDevicePresent());
  EXPECT_FALSE(IsExactlyOneUsbVkDevicePresent());
  std::array<char, 64> list{};
  GetDevSerNums(list.size(), list.data());
  EXPECT_STREQ(list.data(), "No Tavrin USB devices found.");

  AddUnit();
  EXPECT_FALSE(IsMoreThanOneUsbKivoDevicePresent());
  EXPECT_TRUE(IsExactlyOneUsbVkDevicePresent());
  EXPECT_FALSE(IsExactlyOneUsbQyrDevicePresent());
  EXPECT_FALSE(IsExactlyOneUsbFeboDevicePresent());
  EXPECT_TRUE(IsUsbVkDevicePresent(kFtdiVendor, kFt2232hProduct, kUnitSerial));
  EXPECT_TRUE(IsUsbVkDevicePresent(kFtdiVendor, kFt2232hProduct, "*"));
  EXPECT_FALSE(IsUsbVkDevicePresent(kFtdiVendor, kFt2232hProduct, ""));
  EXPECT_FALSE(IsUsbVkDevicePresent(kFtdiVendor, kFt2232hProduct, "DTVR155300155"));
  EXPECT_FALSE(IsUsbVkDevicePresent(kFtdiVendor, 0x6011, "*"));

  sim::UsbUnitSpec arinc;
  arinc.serial = "QTVR0429000007";
  arinc.product = "KPT-429KIVO/Qyr";
  arinc.powerInterface = true;
  bus_.AddUnit(arinc);
  EXPECT_TRUE(IsMoreThanOneUsbKivoDevicePresent());
  EXPECT_TRUE(IsExactlyOneUsbQyrDevicePresent());
  GetDevSerNums(list.size(), list.data());
  EXPECT_STREQ(list.data(), "\"DTVR1553001553\",\"QTVR0429000007\"");
  // A short buffer holds what fits, terminated.
  GetDevSerNums(10, list.data());
  EXPECT_STREQ(list.data(), "\"DTVR1553");
}

struct MappingCase {
  FT_STATUS status;
  int code;
};

class DriverStatus : public testing::TestWithParam<MappingCase> {};

TEST_P(DriverStatus, MapsToALibraryCodeWithAText) {
  EXPECT_EQ(MapFtStatus(GetParam().status), GetParam().code);
  EXPECT_EQ(std::string(Print_Error_KIVO(GetParam().code)).find("No such error"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, DriverStatus,
                         testing::Values(MappingCase{FT_INVALID_HANDLE, -3201}, MappingCase{FT_DEVICE_NOT_FOUND, -3202},
                                         MappingCase{FT_OTHER_ERROR, -3218}, MappingCase{FT_DEVICE_LIST_NOT_READY, -3219},
                                         MappingCase{20, -3220}, MappingCase{0xFFFFFFFFu, -3220}));

}  // namespace
}  // namespace tvr::test

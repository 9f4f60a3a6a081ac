// A unit's registry record against the exported queries it stands for: for each registry, every part of
// the record holds what the query of that part answers, status and values alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Link2Ram_Error.h"
#include "RegTools.h"
#include "ini_fixture.h"
#include "config/unit_record.h"

namespace {

using tvr::config::ReadUnitRecord;
using tvr::config::RegistryText;
using tvr::config::UnitRecord;

// One registry to test: its file text and the network and USB statuses that the record's
// NetStatus() and UsbStatus() must answer for it.
struct RegistryCase {
  const char* name;
  const char* registry;  // null: no registry file at all
  int netStatus;         // the record's checked network status
  int usbStatus;         // the record's checked USB status
};

// Each case writes its registry text, if it has one, to devices.ini in a fresh temporary directory
// and points TAVRIN_DEVICES_INI at that path, so the record and the exported queries read the same
// file.
class UnitRecordTest : public testing::TestWithParam<RegistryCase> {
 protected:
  void SetUp() override {
    // With a null registry nothing is written, yet the variable is still set, so the lookup meets
    // a path with no file; NoRegistry expects eTvrRegKeyNotOpened from both statuses.
    if (GetParam().registry != nullptr) tvr::test::WriteFile((dir_ / "devices.ini").string(), GetParam().registry);
    setenv("TAVRIN_DEVICES_INI", (dir_ / "devices.ini").c_str(), 1);
  }
  // Unsetting the variable keeps one case's path from reaching later tests in the same process.
  void TearDown() override { unsetenv("TAVRIN_DEVICES_INI"); }

  tvr::test::ScopedTempDir dir_;
};

// The device every case looks up; the registries that list it use the section [DEV7], while
// NotListed holds only [DEV1].
constexpr WORD kDevice = 7;

TEST_P(UnitRecordTest, HoldsWhatEachExportedQueryAnswers) {
  const UnitRecord record = ReadUnitRecord(kDevice);

  EXPECT_EQ(record.remote, IsRemoteDevice(kDevice) == TRUE);
  // Probes negative, zero, small and large module numbers, so DebugModule must agree with the
  // query even outside the listed modules, whatever DebugTheseModules holds (5, -1, abc or
  // nothing).
  for (int module : {-1, 0, 2, 4, 33})
    EXPECT_EQ(record.DebugModule(module), IsDebugModuleEnabled(kDevice, module) == TRUE) << module;

  ConnectionType type = CONNECT_TYPE_NONE;
  EXPECT_EQ(record.connectionStatus, GetConnectionType(kDevice, &type));
  // The output type is compared only when the status is zero; on a failing status only the status
  // itself has to match.
  if (record.connectionStatus == 0) {
    EXPECT_EQ(record.connectionType, type);
  }

  // Zero-initialised buffers of the record's own RegistryText type, so the query writes into
  // storage of the same size and the strings compare exactly.
  RegistryText deviceType{};
  GetDeviceTypeReg(kDevice, deviceType.data());
  EXPECT_STREQ(record.deviceType.data(), deviceType.data());

  RegistryText mac{}, ip{};
  WORD port = 0;
  EXPECT_EQ(record.net.status, GetNetInfo(kDevice, mac.data(), ip.data(), &port));
  if (record.net.status == 0) {
    EXPECT_STREQ(record.net.macAddress.data(), mac.data());
    EXPECT_STREQ(record.net.ipAddress.data(), ip.data());
    EXPECT_EQ(record.net.port, port);
  }
  // Beyond matching GetNetInfo, NetStatus() must equal the listed status: in these cases 0 only
  // for NetworkUnit, eMissingNetRegData for the octet 256, and eTvrRegKeyNotFound without UDPPort,
  // without a NET connection type or without the section.
  EXPECT_EQ(record.NetStatus(), GetParam().netStatus);

  RegistryText vendor{}, product{}, serial{};
  EXPECT_EQ(record.usb.status, GetUsbInfo(kDevice, vendor.data(), product.data(), serial.data()));
  if (record.usb.status == 0) {
    EXPECT_STREQ(record.usb.vendorIdText.data(), vendor.data());
    EXPECT_STREQ(record.usb.productIdText.data(), product.data());
    EXPECT_STREQ(record.usb.serialNumber.data(), serial.data());
  }
  // Likewise UsbStatus() is 0 only for UsbUnit, whose vendor ID carries 0x and product ID plain
  // digits, and eMissingUsbRegData when VendorID is 0403x.
  EXPECT_EQ(record.UsbStatus(), GetParam().usbStatus);
}

// The lambda names each instance after its case, so a failure is reported as, for instance,
// Registries/UnitRecordTest.HoldsWhatEachExportedQueryAnswers/UsbUnitWithABadId.
INSTANTIATE_TEST_SUITE_P(
    Registries, UnitRecordTest,
    testing::Values(
        RegistryCase{"NoRegistry", nullptr, eTvrRegKeyNotOpened, eTvrRegKeyNotOpened},
        RegistryCase{"NotListed", "[DEV1]\nIsRemote=1\n", eTvrRegKeyNotFound, eTvrRegKeyNotFound},
        RegistryCase{"NetworkUnit",
                     "[DEV7]\nIsRemote=1\nConnectType=NET\nDeviceType=TVR-1553KIVO/Vk\nIPAddress=192.0.2.10\n"
                     "UDPPort=70000\nMACAddress=02:54:56:00:15:53\nDebugTheseModules=5\n",
                     0, eTvrRegKeyNotFound},
        RegistryCase{"NetworkUnitWithAnOctetAbove255",
                     "[DEV7]\nIsRemote=1\nConnectType=NET\nIPAddress=192.0.2.256\nUDPPort=5459\nMACAddress=x\n",
                     eMissingNetRegData, eTvrRegKeyNotFound},
        RegistryCase{"NetworkUnitWithoutPort",
                     "[DEV7]\nIsRemote=1\nConnectType=NET\nIPAddress=192.0.2.1\nMACAddress=x\n", eTvrRegKeyNotFound,
                     eTvrRegKeyNotFound},
        RegistryCase{"UsbUnit",
                     "[DEV7]\nIsRemote=0x1\nConnectType=USB\nVendorID=0x0403\nProductID=6010\nSerial_Number=*\n"
                     "DebugTheseModules=-1\n",
                     eTvrRegKeyNotFound, 0},
        RegistryCase{"UsbUnitWithABadId",
                     "[DEV7]\nIsRemote=1\nConnectType=USB\nVendorID=0403x\nProductID=6010\nSerial_Number=A\n",
                     eTvrRegKeyNotFound, eMissingUsbRegData},
        RegistryCase{"UnknownConnectType", "[DEV7]\nIsRemote=1\nConnectType=Serial\nDebugTheseModules=abc\n",
                     eTvrRegKeyNotFound, eTvrRegKeyNotFound}),
    [](const testing::TestParamInfo<RegistryCase>& info) { return info.param.name; });

}  // namespace

// The device registry: each query against a registry file of the test's own, named through
// TAVRIN_DEVICES_INI.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Link2Ram_Error.h"
#include "RegTools.h"
#include "ini_fixture.h"
#include "config/registry.h"

namespace {

using tvr::test::WriteFile;

// The example registry: an Ethernet unit as device 0, a USB unit as device 1.
const char* const kExampleRegistry =
    "[DEV0]\n"
    "IsRemote=1\n"
    "ConnectType=NET\n"
    "DeviceType=TVR-1553KIVO/Vk\n"
    "IPAddress = 192.0.2.10   \n"
    "UDPPort=5459\n"
    "MACAddress=00:50:C2:00:00:01\n"
    "[DEV1]\n"
    "IsRemote=1\n"
    "ConnectType=USB\n"
    "VendorID=0403\n"
    "ProductID=6010\n"
    "Serial_Number=ATVR12340012345\n"
    "DebugTheseModules=5\n";

// Each test gets its own devices.ini in a temporary directory, and the environment variable points
// to its full path. TearDown removes the variable so later code sees the default path. Use
// overwrites the file, and the variable is set again with overwrite on.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override { Use(kExampleRegistry); }
  void TearDown() override { unsetenv("TAVRIN_DEVICES_INI"); }

  void Use(const std::string& contents) {
    WriteFile("devices.ini", contents);
    setenv("TAVRIN_DEVICES_INI", (dir_ / "devices.ini").c_str(), 1);
  }

  tvr::test::ScopedTempWorkingDir dir_;
};

// A failed lookup leaves type at its previous value, USB from device 1.
TEST_F(Registry, ExampleUnitsAreRemoteAndOthersLocal) {
  EXPECT_EQ(IsRemoteDevice(0), TRUE);
  EXPECT_EQ(IsRemoteDevice(1), TRUE);
  EXPECT_EQ(IsRemoteDevice(2), FALSE);  // no heading: a board in the host's own bus
  ConnectionType type = CONNECT_TYPE_NONE;
  EXPECT_EQ(GetConnectionType(0, &type), eSuccessfulCompletion);
  EXPECT_EQ(type, CONNECT_TYPE_NET);
  EXPECT_EQ(GetConnectionType(1, &type), eSuccessfulCompletion);
  EXPECT_EQ(type, CONNECT_TYPE_USB);
  EXPECT_EQ(GetConnectionType(2, &type), eTvrRegKeyNotFound);
  EXPECT_EQ(type, CONNECT_TYPE_USB);
}

// The IP address loses its trailing blanks. Port 70000 is cut to 16 bits: 70000 - 65536 = 4464.
TEST_F(Registry, NetInfoIsTrimmedAndThePortCutTo16Bits) {
  char mac[TVR_REG_TEXT_LENGTH];
  char ip[TVR_REG_TEXT_LENGTH];
  WORD port = 0;
  ASSERT_EQ(GetNetInfo(0, mac, ip, &port), eSuccessfulCompletion);
  EXPECT_STREQ(mac, "00:50:C2:00:00:01");
  EXPECT_STREQ(ip, "192.0.2.10");
  EXPECT_EQ(port, 5459);
  Use("[DEV0]\nMACAddress=m\nIPAddress=127.0.0.1\nUDPPort=70000\n");
  ASSERT_EQ(GetNetInfo(0, mac, ip, &port), eSuccessfulCompletion);
  EXPECT_EQ(port, 4464);
}

TEST_F(Registry, UsbInfoAndDeviceType) {
  char vendor[TVR_REG_TEXT_LENGTH];
  char product[TVR_REG_TEXT_LENGTH];
  char serial[TVR_REG_TEXT_LENGTH];
  ASSERT_EQ(GetUsbInfo(1, vendor, product, serial), eSuccessfulCompletion);
  EXPECT_STREQ(vendor, "0403");
  EXPECT_STREQ(product, "6010");
  EXPECT_STREQ(serial, "ATVR12340012345");
  char type[TVR_REG_TEXT_LENGTH];
  ASSERT_EQ(GetDeviceTypeReg(0, type), eSuccessfulCompletion);
  EXPECT_STREQ(type, "TVR-1553KIVO/Vk");
}

// Null outputs and sizes of zero or below give eTvrRegValNotRead, but a null value name gives
// eTvrRegKeyNotFound.
TEST_F(Registry, NullOutputsAndBadSizesAreNotRead) {
  char text[TVR_REG_TEXT_LENGTH];
  WORD port = 0;
  EXPECT_EQ(GetNetInfo(0, nullptr, text, &port), eTvrRegValNotRead);
  EXPECT_EQ(GetUsbInfo(1, text, text, nullptr), eTvrRegValNotRead);
  EXPECT_EQ(GetDeviceTypeReg(0, nullptr), eTvrRegValNotRead);
  EXPECT_EQ(GetConnectionType(0, nullptr), eTvrRegValNotRead);
  EXPECT_EQ(GetRegVal_DWORD(0, "IsRemote", nullptr), eTvrRegValNotRead);
  EXPECT_EQ(GetRegVal_SZ(0, nullptr, sizeof text, text), eTvrRegKeyNotFound);
  EXPECT_EQ(GetRegVal_SZ(0, "IPAddress", 0, text), eTvrRegValNotRead);
  EXPECT_EQ(GetRegVal_SZ(0, "IPAddress", -5, text), eTvrRegValNotRead);
  EXPECT_EQ(GetRegVal_SZ(0, "IPAddress", sizeof text, nullptr), eTvrRegValNotRead);
}

// The USB unit lacks MACAddress, and the empty UDPPort fails the third read. In both cases mac, ip
// and port keep their values, so nothing is copied out unless all three reads succeed. A failed
// device-type lookup instead empties its buffer.
TEST_F(Registry, FailuresLeaveOutValuesAloneExceptTheDeviceType) {
  char mac[TVR_REG_TEXT_LENGTH] = "mac";
  char ip[TVR_REG_TEXT_LENGTH] = "ip";
  WORD port = 7;
  EXPECT_EQ(GetNetInfo(1, mac, ip, &port), eTvrRegKeyNotFound);  // a USB unit has no MACAddress
  EXPECT_STREQ(mac, "mac");
  EXPECT_STREQ(ip, "ip");
  EXPECT_EQ(port, 7);
  Use("[DEV0]\nMACAddress=m\nIPAddress=i\nUDPPort=\n");
  EXPECT_EQ(GetNetInfo(0, mac, ip, &port), eTvrRegValNotRead);
  EXPECT_STREQ(mac, "mac");
  char type[TVR_REG_TEXT_LENGTH] = "stale";
  EXPECT_EQ(GetDeviceTypeReg(1, type), eTvrRegKeyNotFound);
  EXPECT_STREQ(type, "");
}

struct RemoteCase {
  const char* registry;
  BOOL remote;
};

class RegistryIsRemote : public Registry, public ::testing::WithParamInterface<RemoteCase> {};

TEST_P(RegistryIsRemote, OnlyIsRemoteOfOneMakesADeviceRemote) {
  Use(GetParam().registry);
  EXPECT_EQ(IsRemoteDevice(0), GetParam().remote) << GetParam().registry;
}

// Only an exact 1 counts. 2, empty, 4294967297 (which would be 1 if cut to 32 bits) and a blank
// value followed by a line "1" all give FALSE. Names match in any case, and CRLF and a missing
// final line break are fine. A repeated heading merges with the first, and its later IsRemote
// wins. A key above any heading does not belong to DEV0.
INSTANTIATE_TEST_SUITE_P(
    Files, RegistryIsRemote,
    ::testing::Values(RemoteCase{"[DEV0]\nIsRemote=2\n", FALSE}, RemoteCase{"[DEV0]\nIsRemote=\n", FALSE},
                      RemoteCase{"[DEV0]\nIsRemote=   \n1\n", FALSE}, RemoteCase{"[DEV0]\nIsRemote=4294967297\n", FALSE},
                      RemoteCase{"[dev0]\nisremote=1\n", TRUE}, RemoteCase{"[DEV0]\r\nIsRemote=1\r\n", TRUE},
                      RemoteCase{"[DEV0]\nIsRemote=1", TRUE},  // no line break at the end
                      RemoteCase{"[DEV0]\nIsRemote=1\n[DEV0]\nIsRemote=0\n", FALSE},
                      RemoteCase{"[DEV0]\nIsRemote=0\n[DEV1]\n[dev0]\nIsRemote=1\n", TRUE},
                      RemoteCase{"IsRemote=1\n[DEV0]\n", FALSE}, RemoteCase{"", FALSE}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Heading and key names match in any case, but the value must be upper-case. Blanks around it are
// trimmed, so " USB " is accepted.
TEST_F(Registry, ConnectTypeIsCaseSensitiveThoughNamesAreNot) {
  Use("[dev0]\nconnecttype=usb\n[DEV1]\nConnectType= USB \n");
  ConnectionType type = CONNECT_TYPE_NONE;
  EXPECT_EQ(GetConnectionType(0, &type), eInvalidKivoConnectType);
  EXPECT_EQ(type, CONNECT_TYPE_NONE);
  EXPECT_EQ(GetConnectionType(1, &type), eSuccessfulCompletion);
  EXPECT_EQ(type, CONNECT_TYPE_USB);
}

// DebugTheseModules=5 is binary 101, so bits 0 and 2 are set. Module numbers wrap modulo 32: 32
// gives bit 0, 33 gives bit 1 and 34 gives bit 2. -1 is FALSE. Device 0 has no such key. "-1" and
// "4294967295" both set all 32 bits, and 4294967296 cannot be read as a DWORD.
TEST_F(Registry, DebugModulesAreBitsOfDebugTheseModules) {
  EXPECT_EQ(IsDebugDeviceEnabled(1), TRUE);
  EXPECT_EQ(IsDebugDeviceEnabled(0), FALSE);
  const struct {
    int module;
    BOOL enabled;
  } cases[] = {{0, TRUE}, {1, FALSE}, {2, TRUE}, {3, FALSE}, {32, TRUE}, {34, TRUE}, {33, FALSE}, {-1, FALSE}};
  for (const auto& c : cases) EXPECT_EQ(IsDebugModuleEnabled(1, c.module), c.enabled) << c.module;
  EXPECT_EQ(IsDebugModuleEnabled(0, 0), FALSE);
  for (const char* all : {"-1", "4294967295"}) {
    Use(std::string("[DEV1]\nDebugTheseModules=") + all + "\n");
    EXPECT_EQ(IsDebugModuleEnabled(1, 31), TRUE) << all;
  }
  Use("[DEV1]\nDebugTheseModules=4294967296\n");
  DWORD modules = 0;
  EXPECT_EQ(GetRegVal_DWORD(1, "DebugTheseModules", &modules), eTvrRegValNotRead);
}

// 300 characters are cut to 254. A 5-byte buffer gets four characters and the terminator.
TEST_F(Registry, TextValuesAreCutTo254Characters) {
  Use("[DEV0]\nDeviceType=" + std::string(300, 'T') + "\n");
  char type[TVR_REG_TEXT_LENGTH];
  ASSERT_EQ(GetDeviceTypeReg(0, type), eSuccessfulCompletion);
  EXPECT_EQ(std::strlen(type), 254u);
  char small[5];
  ASSERT_EQ(GetRegVal_SZ(0, "DeviceType", sizeof small, small), eSuccessfulCompletion);
  EXPECT_STREQ(small, "TTTT");
}

// The 19-byte text ends in a NUL byte, which makes the registry unreadable just as a missing file
// does. Every device is then local, both queries give eTvrRegKeyNotOpened, and neither output
// changes.
TEST_F(Registry, UnreadableRegistryMakesEveryDeviceLocalAndEveryQueryFail) {
  char text[TVR_REG_TEXT_LENGTH] = "keep";
  DWORD value = 9;
  for (const std::string& bad : {std::string("[DEV0]\nIsRemote=1\n\0", 19), std::string()}) {
    if (bad.empty()) {
      std::filesystem::remove("devices.ini");
    } else {
      Use(bad);
    }
    EXPECT_EQ(IsRemoteDevice(0), FALSE);
    EXPECT_EQ(GetRegVal_SZ(0, "IsRemote", sizeof text, text), eTvrRegKeyNotOpened);
    EXPECT_EQ(GetRegVal_DWORD(0, "IsRemote", &value), eTvrRegKeyNotOpened);
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(value, 9u);
  }
}

TEST_F(Registry, HugeRegistryIsReadWhole) {
  std::string registry;
  // 200000 lines without '=' come before the heading, so the device is found only if the whole
  // file is read.
  for (int i = 0; i < 200000; ++i) registry += "filler line " + std::to_string(i) + " with no equals sign\n";
  registry += "[DEV7]\nIsRemote=1\n";
  Use(registry);
  EXPECT_EQ(IsRemoteDevice(7), TRUE);
}

// The changed file is seen by the next query, so no answer is kept between queries.
TEST_F(Registry, EveryQueryRereadsTheFile) {
  EXPECT_EQ(IsRemoteDevice(0), TRUE);
  Use("[DEV0]\nIsRemote=0\n");
  EXPECT_EQ(IsRemoteDevice(0), FALSE);
}

// After OpenIniFile, the next query takes all of its values from that file, and then it is closed.
// other.ini says IsRemote=0, but the registry's TRUE comes back. A missing file cannot be opened.
// A second open replaces the first, and CloseIniFile may be called twice.
TEST_F(Registry, OpenIniFileServesTheWholeNextQueryOnly) {
  WriteFile("other.ini", "[DEV0]\nMACAddress=other-mac\nIPAddress=127.0.0.2\nUDPPort=1065\nIsRemote=0\n");
  ASSERT_EQ(OpenIniFile("other.ini"), TRUE);
  char mac[TVR_REG_TEXT_LENGTH];
  char ip[TVR_REG_TEXT_LENGTH];
  WORD port = 0;
  ASSERT_EQ(GetNetInfo(0, mac, ip, &port), eSuccessfulCompletion);  // all three from other.ini
  EXPECT_STREQ(mac, "other-mac");
  EXPECT_STREQ(ip, "127.0.0.2");
  EXPECT_EQ(port, 1065);
  EXPECT_EQ(IsRemoteDevice(0), TRUE);  // closed after that query: back to the registry
  EXPECT_EQ(OpenIniFile("missing.ini"), FALSE);
  ASSERT_EQ(OpenIniFile("other.ini"), TRUE);
  ASSERT_EQ(OpenIniFile("other.ini"), TRUE);  // a second open replaces the first
  CloseIniFile();
  CloseIniFile();
  EXPECT_EQ(IsRemoteDevice(0), TRUE);
}

// The override is used as given. An empty or unset variable falls back to the default path. The
// query check runs only where the default file is absent, since a host may have one.
TEST_F(Registry, OverrideNamesTheFileAndAnEmptyOrMissingOneKeepsTheDefault) {
  EXPECT_EQ(std::string(tvr::config::RegistryPath()), (dir_ / "devices.ini").string());
  setenv("TAVRIN_DEVICES_INI", "", 1);
  EXPECT_STREQ(tvr::config::RegistryPath(), "/etc/TavrinDevices.ini");
  unsetenv("TAVRIN_DEVICES_INI");
  EXPECT_STREQ(tvr::config::RegistryPath(), "/etc/TavrinDevices.ini");
  if (!std::filesystem::exists("/etc/TavrinDevices.ini")) {
    char text[8];
    EXPECT_EQ(GetRegVal_SZ(0, "IsRemote", sizeof text, text), eTvrRegKeyNotOpened);
  }
}

// These calls return success but do nothing: the outputs keep their values, and the registry still
// says device 0 is remote.
TEST_F(Registry, WritesAndSharedUsbInfoDoNothing) {
  char text[8] = "keep";
  WORD port = 3;
  EXPECT_EQ(GetSharedUsbInfo(0, text, &port), eSuccessfulCompletion);
  EXPECT_EQ(SetSharedUsbInfo(0, "x", 1), eSuccessfulCompletion);
  EXPECT_EQ(SetRegVal_SZ(0, "IsRemote", "0"), eSuccessfulCompletion);
  EXPECT_EQ(SetRegVal_DWORD(0, "IsRemote", 0), eSuccessfulCompletion);
  EXPECT_STREQ(text, "keep");
  EXPECT_EQ(port, 3);
  EXPECT_EQ(IsRemoteDevice(0), TRUE);
}

}  // namespace

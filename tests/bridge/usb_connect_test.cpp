// Binding handles to USB units on a simulated USB bus, end to end; the sharing rules between handles
// are shown on entries planted in the table with channels of the test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "in_memory_unit.h"
#include "support/lifecycle_fixture.h"
#include "log_lines.h"
#include "support/usb_bind_checks.h"
#include "sim/usb/simulated_ft2232h.h"

namespace {

using tvr::test::ExpectDefaultEntry;
using tvr::test::ExpectFailedRemoteEntry;
using tvr::test::InMemoryUnit;
using tvr::test::LogLines;
using Lines = std::vector<std::string>;

// Registered in the fixture with serial FTVR1234012345 and DebugTheseModules=1, the bit for module
// 0, so connects to module 0 of this device are logged.
constexpr WORD kUsbConnectDevice = 1;
// Registered with serial "*" and with its vendor and product IDs written with a 0x prefix; the
// star test connects through it successfully, so that spelling is accepted too.
constexpr WORD kStarDevice = 3;
// The handle each test connects; tests that need a second one use kUsbConnectHandle + 1, and
// planted entries use other numbers so they never collide with it.
constexpr int kUsbConnectHandle = 20;

// Each test gets a fresh simulated USB bus, installed as the USB backend for the fixture's
// lifetime by ScopedBackend, plus two in-memory channels that planted entries can point at.
class UsbConnect : public tvr::test::LifecycleTest {
 protected:
  UsbConnect() {
    registry.AddUsbUnit(kUsbConnectDevice, "0403", "6010", "FTVR1234012345", 1);  // logs module 0
    registry.AddUsbUnit(kStarDevice, "0x0403", "0x6010", "*");
  }
  // The loop clears every entry of the table, not only the handles a test planted, so entries that
  // still point at data, interrupt or a test-local unit when a test ends are cleared as well.
  ~UsbConnect() override {
    // Planted entries hold channels of this fixture: forget them without deleting.
    for (t_RemoteDeviceInfo& entry : remoteDevices) entry.pHostToDeviceRawMemory = entry.pHostToDeviceInterrupt = nullptr;
  }

  // An entry as a USB connect leaves it; with channels unless `connected` is false (a failed connect).
  void Plant(int handle, WORD device, WORD module, bool connected = true) {
    // Device, module and the remote and USB flags are what a failed connect still leaves in an
    // entry; allocation, identity and channels are set only for a connected one.
    t_RemoteDeviceInfo& entry = remoteDevices[handle];
    entry.currentDeviceNum = device;
    entry.currentModuleNum = module;
    entry.remoteAccess = true;
    entry.usbConnection = true;
    if (!connected) return;
    entry.allocated = 1;
    // A same-module join copies this 7 instead of reading the type from the unit, which the
    // sharing test checks.
    entry.moduleType = 7;
    entry.vendorId = 0x0403;
    entry.productId = 0x6010;
    std::strcpy(entry.serialNumStr, "FTVR1234012345");
    // These point at fixture members rather than heap objects, which is why the destructor clears
    // them; tests that need to count deletions overwrite them with heap units of their own.
    entry.pHostToDeviceRawMemory = &data;
    entry.pHostToDeviceInterrupt = &interrupt;
  }

  // Plugs a unit in under the registry's serial of kUsbConnectDevice.
  tvr::sim::unit::UnitModel& AddUnitOnTheBus(const char* serial = "FTVR1234012345") {
    // Only the serial differs from the spec's defaults; the returned reference belongs to the bus
    // and lets a test reach the unit's memory model.
    tvr::sim::ft2232h::UsbUnitSpec spec;
    spec.serial = serial;
    return bus.Model(bus.AddUnit(spec));
  }

  InMemoryUnit data;
  InMemoryUnit interrupt;
  tvr::sim::usb::SimulatedFt2232h bus;
  tvr::usbdriver::ScopedBackend installed{bus};
};

// The bus holds only a unit with another serial, so the connect fails with FT_DEVICE_NOT_FOUND
// (-3202); the second log line lists the serials that were found, and asking afterwards whether
// device 1 is reachable gives the same code.
TEST_F(UsbConnect, AUnitThatIsNotAttachedEndsNotFoundWithTheEntryReset) {
  AddUnitOnTheBus("FTVR9999099999");  // another unit
  EXPECT_EQ(b2drmInitRemoteAccessToDevice(kUsbConnectDevice, 0, kUsbConnectHandle), eUsbKivoDeviceNotFound);
  ExpectDefaultEntry(kUsbConnectHandle);
  EXPECT_EQ(LogLines(),
            (Lines{"<T>b2drm: b2drmInitRemoteAccessToDevice Failed to initialize USB Data-Channel connection "
                   "[VID=0403, PID=6010] on deviceNum [1] and to moduleNum [0] because: errorNum=-3202  "
                   "[FT_DEVICE_NOT_FOUND]",
                   "b2drm: b2drmInitRemoteAccessToDevice Additional error info: [CUsbLink2Ram::mOpen] Error calling "
                   "Init_UsbVk: Device with requested serial number was not found.[CUsbLink2Ram::mOpen] (These "
                   "serial-numbered devices were found: \"FTVR9999099999\")"}));
  EXPECT_EQ(b2drmIsRemoteDeviceReachable(kUsbConnectDevice), eUsbKivoDeviceNotFound);
}

TEST_F(UsbConnect, HandlesBoundOverTheBusReadAndWriteTheUnitAndReleaseItsInterfaces) {
  AddUnitOnTheBus();
  tvr::test::ExpectTwoHandlesShareTheUnitAndReleaseIt(bus, 1, kUsbConnectDevice, kUsbConnectHandle);
}

// With one unit attached, a serial of "*" takes it; with two attached the choice is ambiguous, so
// the connect is refused and the entry goes back to defaults.
TEST_F(UsbConnect, AStarSerialOpensTheOnlyUnitAndRefusesWhenTwoAreAttached) {
  AddUnitOnTheBus();
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(kStarDevice, 0, kUsbConnectHandle), 0);
  // Releasing here means the second connect starts from a default entry rather than from one still
  // holding the first unit's channels.
  b2drmReleaseRemoteAccessToDevice(kStarDevice, 0, kUsbConnectHandle);
  AddUnitOnTheBus("FTVR1234054321");
  EXPECT_EQ(b2drmInitRemoteAccessToDevice(kStarDevice, 0, kUsbConnectHandle), eUsbKivoMultipleDevsAsStar);
  ExpectDefaultEntry(kUsbConnectHandle);
}

// keys is appended after the IsRemote and ConnectType lines; expected is the code that both the
// connect and the later reachability check must return.
struct UsbDataCase {
  const char* name;
  const char* keys;
  int expected;
};

class UsbRegistryData : public tvr::test::LifecycleTest, public testing::WithParamInterface<UsbDataCase> {};

// Validation fails before any channel exists, yet the entry keeps its device, module and USB flag,
// so b2drmIsUSB still reports 1 for the handle.
TEST_P(UsbRegistryData, IsCheckedBeforeAnyChannelIsOpened) {
  registry.AddDevice(kUsbConnectDevice, std::string("IsRemote=1\nConnectType=USB\n") + GetParam().keys);
  EXPECT_EQ(b2drmInitRemoteAccessToDevice(kUsbConnectDevice, 0, kUsbConnectHandle), GetParam().expected);
  ExpectFailedRemoteEntry(kUsbConnectHandle, kUsbConnectDevice, 0);
  EXPECT_TRUE(remoteDevices[kUsbConnectHandle].usbConnection);
  EXPECT_EQ(b2drmIsUSB(kUsbConnectHandle), 1u);
  EXPECT_EQ(b2drmIsRemoteDeviceReachable(kUsbConnectDevice), GetParam().expected);
}

// IDs are read as hexadecimal and must fit in 16 bits. "16010" is 0x16010 = 90128, above 65535, so
// it is refused just like a zero, non-hex or suffixed ID or an empty serial. Only a missing serial
// key gives eTvrRegKeyNotFound instead.
const UsbDataCase kUsbDataCases[] = {
    {"VendorIdZero", "VendorID=0\nProductID=6010\nSerial_Number=S\n", eMissingUsbRegData},
    {"VendorIdNotHexadecimal", "VendorID=zz\nProductID=6010\nSerial_Number=S\n", eMissingUsbRegData},
    {"ProductIdBeyond16Bits", "VendorID=0403\nProductID=16010\nSerial_Number=S\n", eMissingUsbRegData},
    {"ProductIdWithTrailingText", "VendorID=0403\nProductID=6010h\nSerial_Number=S\n", eMissingUsbRegData},
    {"SerialEmpty", "VendorID=0403\nProductID=6010\nSerial_Number=\n", eMissingUsbRegData},
    {"SerialKeyMissing", "VendorID=0403\nProductID=6010\n", eTvrRegKeyNotFound},
};

// Each case is named after its name field, so a failure reports which registry entry broke.
INSTANTIATE_TEST_SUITE_P(Table, UsbRegistryData, testing::ValuesIn(kUsbDataCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Entry 10 is planted as a handle already connected to device 1. Its heap channels count their
// destruction into destroyed, so the test can see exactly when the last holder deletes them.
TEST_F(UsbConnect, HandlesOfOneDeviceShareItsChannelsAndTheLastReleaseDeletesThem) {
  int destroyed = 0;
  auto* sharedData = new InMemoryUnit;
  auto* sharedInterrupt = new InMemoryUnit;
  sharedData->destroyed = sharedInterrupt->destroyed = &destroyed;
  // 8 + 2 * 2 = 12 is module 2's information word; the second connect reads the type 5 from here
  // through the shared channel.
  sharedData->SetWord(4, 8 + 2 * 2, 0x01E5);  // module 2's information word: type 5
  Plant(10, kUsbConnectDevice, 0);
  remoteDevices[10].pHostToDeviceRawMemory = sharedData;
  remoteDevices[10].pHostToDeviceInterrupt = sharedInterrupt;

  // With handle info logging on, the two connects log four lines, and the second line must start
  // with the first connect's SAME-DEVICE-NUMBER handle line; rfind at position 0 only matches at
  // the start.
  iniOptions.option_Debug_LogHandleInfo = 1;
  StartAlwaysOnLog();
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(kUsbConnectDevice, 0, kUsbConnectHandle), 0);
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(kUsbConnectDevice, 2, kUsbConnectHandle + 1), 0);
  const Lines lines = LogLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].rfind("<T>*** b2drmInitRemoteAccessToDevice (USB device additional SAME-DEVICE-NUMBER "
                           "connect): remoteModuleHandle = 20, allocated = 1",
                           0),
            0u)
      << lines[1];
  // Both new handles hold entry 10's very pointers and identity fields rather than fresh channels.
  for (int handle : {kUsbConnectHandle, kUsbConnectHandle + 1}) {
    const t_RemoteDeviceInfo& entry = remoteDevices[handle];
    EXPECT_EQ(entry.pHostToDeviceRawMemory, sharedData);
    EXPECT_EQ(entry.pHostToDeviceInterrupt, sharedInterrupt);
    EXPECT_EQ(entry.allocated, 1);
    EXPECT_EQ(entry.vendorId, 0x0403);
    EXPECT_STREQ(entry.serialNumStr, "FTVR1234012345");
  }
  EXPECT_EQ(remoteDevices[kUsbConnectHandle].moduleType, 7);      // the same module: copied
  EXPECT_EQ(remoteDevices[kUsbConnectHandle + 1].moduleType, 5);  // another module: read through the shared channel

  // Releasing entry 10 and then handle 20 deletes nothing because handle 21 still holds the
  // channels, though entry 10 itself returns to defaults; only the release of the last holder
  // deletes both, making destroyed 2.
  b2drmReleaseRemoteAccessToDevice(kUsbConnectDevice, 0, 10);
  b2drmReleaseRemoteAccessToDevice(kUsbConnectDevice, 0, kUsbConnectHandle);
  EXPECT_EQ(destroyed, 0);
  ExpectDefaultEntry(10);
  b2drmReleaseRemoteAccessToDevice(kUsbConnectDevice, 2, kUsbConnectHandle + 1);
  EXPECT_EQ(destroyed, 2);
}

// Device 3's serial is "*", so it may join a connection of another device number. Of the planted
// entries, 70 holds no channels, which leaves 60 (device 4) as the highest-numbered entry with
// channels, ahead of 50 (device 1).
TEST_F(UsbConnect, ASerialOfStarAdoptsTheHighestNumberedUsbConnectionOfAnyDevice) {
  InMemoryUnit other;
  Plant(50, kUsbConnectDevice, 0);
  Plant(60, 4, 1);
  remoteDevices[60].pHostToDeviceRawMemory = &other;
  Plant(70, 5, 0, false);  // failed its connect: holds nothing to share
  iniOptions.option_Debug_LogHandleInfo = 1;
  StartAlwaysOnLog();

  ASSERT_EQ(b2drmInitRemoteAccessToDevice(kStarDevice, 4, kUsbConnectHandle), 0);
  EXPECT_EQ(remoteDevices[kUsbConnectHandle].pHostToDeviceRawMemory, &other);
  // Joining another device's connection neither copies the module type nor reads it, so it stays 0
  // and the adopted unit sees no request.
  EXPECT_EQ(remoteDevices[kUsbConnectHandle].moduleType, 0);
  EXPECT_TRUE(other.requests.empty());  // nothing was opened or read
  const Lines lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("<T>*** b2drmInitRemoteAccessToDevice (USB device additional ALTERNATE-DEVICE-NUMBER "
                           "connect): remoteModuleHandle = 20, allocated = 1",
                           0),
            0u)
      << lines[1];
}

// The bus holds no unit here, so each connect could only succeed by joining a planted entry;
// entries 10 and 11 hold no channels and are passed over by both the device-1 connect and the star
// connect.
TEST_F(UsbConnect, EntriesWithoutChannelsAreNeverShared) {
  Plant(10, kUsbConnectDevice, 0, false);
  Plant(11, 4, 0, false);
  EXPECT_EQ(b2drmInitRemoteAccessToDevice(kUsbConnectDevice, 0, kUsbConnectHandle), eUsbKivoDeviceNotFound);
  EXPECT_EQ(b2drmInitRemoteAccessToDevice(kStarDevice, 0, kUsbConnectHandle), eUsbKivoDeviceNotFound);
  // Another serial than "*" never adopts another device's connection.
  Plant(12, 4, 0);
  EXPECT_EQ(b2drmInitRemoteAccessToDevice(kUsbConnectDevice, 0, kUsbConnectHandle), eUsbKivoDeviceNotFound);
  ExpectDefaultEntry(kUsbConnectHandle);
}

// Handle 20 is planted as the only holder of its heap channels, so connecting it again does not
// count it as sharing with itself. Its old channels are deleted, with destroyed reaching 2, and
// with no unit on the bus the connect fails with the entry reset.
TEST_F(UsbConnect, ASecondConnectOnTheOnlyHandleOfAUnitIsNotSharingAndDeletesItsOldChannels) {
  int destroyed = 0;
  auto* ownData = new InMemoryUnit;
  auto* ownInterrupt = new InMemoryUnit;
  ownData->destroyed = ownInterrupt->destroyed = &destroyed;
  Plant(kUsbConnectHandle, kUsbConnectDevice, 0);
  remoteDevices[kUsbConnectHandle].pHostToDeviceRawMemory = ownData;
  remoteDevices[kUsbConnectHandle].pHostToDeviceInterrupt = ownInterrupt;

  EXPECT_EQ(b2drmInitRemoteAccessToDevice(kUsbConnectDevice, 0, kUsbConnectHandle), eUsbKivoDeviceNotFound);
  EXPECT_EQ(destroyed, 2);
  ExpectDefaultEntry(kUsbConnectHandle);
}

}  // namespace

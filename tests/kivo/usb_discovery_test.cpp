// Units on the simulated USB bus: scans of the device list and descriptions of what is attached,
// connecting by USB serial number ("*" included) and by registry entry, and the port resets.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Bulkwire.h"
#include "file_lines.h"
#include "kivo_fixture.h"
#include "support/registry_file.h"

namespace {

using tvr::test::FileLines;

// Serials of whole units; a scan lists each interface with its letter appended, as in
// CTVR1553000001A.
constexpr char k1553Serial[] = "CTVR1553000001";
constexpr char k429Serial[] = "CTVR0429000002";
constexpr int kNotFound = eUsbKivoDeviceNotFound;

// Gives each test a fresh simulated bus installed as the USB backend and a temporary working
// directory, so no attached unit or file is carried from one test to the next.
class KivoUsb : public ::testing::Test {
 protected:
  // Attaches one unit and returns its unit number, which bus.Model and bus.ClaimedInterfaces take.
  // With powerInterface the unit also shows a separate power chip after its two data interfaces.
  unsigned Plug(const char* serial, const char* product = USBVK_TYPE_1553, bool powerInterface = false) {
    tvr::sim::ft2232h::UsbUnitSpec spec;
    spec.serial = serial;
    spec.product = product;
    spec.powerInterface = powerInterface;
    return bus.AddUnit(spec);
  }
  // A failed connect must leave no link memory behind and the object flagged as not connected.
  void ExpectNotConnected() {
    EXPECT_FALSE(kivo.mConnected);
    EXPECT_EQ(kivo.mpHostToDeviceRawMemory, nullptr);
  }

  tvr::test::ScopedTempWorkingDir directory;
  // Declared before installed and kivo, so the bus is built first and, in reverse order, destroyed
  // after the object and the backend that refer to it.
  tvr::sim::usb::SimulatedFt2232h bus;
  tvr::usbdriver::ScopedBackend installed{bus};
  CKIVOInterface kivo;
};

TEST_F(KivoUsb, WithNothingAttachedEveryScanAnswersNoUnit) {
  char list[64];
  EXPECT_EQ(kivo.ListUsbDeviceSerialNums_Kivo(sizeof list, list), eNoUsbDevicesFound);
  EXPECT_STREQ(list, "No Tavrin USB devices found.");
  char tiny[5];
  EXPECT_EQ(kivo.ListUsbDeviceSerialNums_Kivo(sizeof tiny, tiny), eNoUsbDevicesFound);
  // The message is cut to fit: 5 bytes hold "No T" and the terminator.
  EXPECT_STREQ(tiny, "No T");
  // A zero size is refused with eFT_INVALID_ARGS and not treated as an empty list.
  EXPECT_EQ(kivo.ListUsbDeviceSerialNums_Kivo(0, list), eFT_INVALID_ARGS);
  DWORD count = 7, index = 7;
  EXPECT_FALSE(kivo.ScanForKivoDevices(&count));
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(kivo.GetDataDevNum(&index));
  // A failed lookup sets the index to 0xFFFFFFFF rather than leaving the caller's 7.
  EXPECT_EQ(index, 0xFFFFFFFFu);
  index = 7;
  EXPECT_FALSE(kivo.GetPowerDevNum(&index));
  EXPECT_EQ(index, 0xFFFFFFFFu);
  EXPECT_FALSE(kivo.isDataUsbCableConnected());
  EXPECT_FALSE(kivo.isPowerUsbCableConnected());
  int units = 5;
  t_KivoDataInfo info[1];
  EXPECT_FALSE(kivo.GetUsbKivoDataInfo(&units, info));
  EXPECT_EQ(units, 0);
  EXPECT_FALSE(kivo.ResetKivoUsbData());
  EXPECT_FALSE(kivo.ResetKivoUsbPower());
  EXPECT_EQ(kivo.USBConnect_Kivo("*"), kNotFound);
  EXPECT_EQ(kivo.USBConnect_Kivo(k1553Serial), kNotFound);
  ExpectNotConnected();
}

TEST_F(KivoUsb, ScansFindTheDataAndPowerInterfacesOfTwoUnits) {
  Plug(k1553Serial);
  Plug(k429Serial, USBVK_TYPE_429, true);  // interfaces A, B, then its FT-X power chip
  DWORD count = 0;
  ASSERT_TRUE(kivo.ScanForKivoDevices(&count));
  // Five entries: interfaces A and B of each unit, then the second unit's power chip at index 4.
  ASSERT_EQ(count, 5u);
  EXPECT_STREQ(kivo.mpDevInfo[0].SerialNumber, "CTVR1553000001A");
  EXPECT_EQ(kivo.mpDevInfo[4].Type, static_cast<ULONG>(FT_DEVICE_X_SERIES));

  DWORD index = 0;
  EXPECT_TRUE(kivo.GetDataDevNum(&index));
  // Data is the first unit's interface A at 0, Data2 its interface B at 1, and power the chip at
  // 4.
  EXPECT_EQ(index, 0u);
  EXPECT_TRUE(kivo.GetData2DevNum(&index));
  EXPECT_EQ(index, 1u);
  EXPECT_TRUE(kivo.GetPowerDevNum(&index));
  EXPECT_EQ(index, 4u);
  EXPECT_TRUE(kivo.isDataUsbCableConnected());
  EXPECT_TRUE(kivo.isPowerUsbCableConnected());
  EXPECT_TRUE(kivo.isMoreThanOneKivoUsbDevice());

  struct DetailCase {
    int index;
    bool described;
    char connection;
    const char* serial;
    const char* description;
  } details[] = {
      {0, true, 'A', k1553Serial, USBVK_TYPE_1553},
      {1, true, 'B', k1553Serial, USBVK_TYPE_1553},
      {2, true, 'A', k429Serial, USBVK_TYPE_429},
      {4, false, '?', nullptr, nullptr},  // the power chip: one interface, no letter
      {5, false, '?', nullptr, nullptr},
      {-1, false, '?', nullptr, nullptr},
  };
  for (const DetailCase& c : details) {
    SCOPED_TRACE(c.index);
    t_KivoDataInfo info;
    char connection = 'x';
    // The connection letter is written on every call: the interface letter when the entry is
    // described, otherwise '?', even for the power chip and for indices out of range.
    EXPECT_EQ(kivo.GetDeviceInfoDetail(c.index, &info, &connection), c.described);
    EXPECT_EQ(connection, c.connection);
    if (!c.described) continue;
    EXPECT_STREQ(info.SerialNumber, c.serial);
    EXPECT_STREQ(info.Description, c.description);
  }
  char connection = 'x';
  EXPECT_FALSE(kivo.GetDeviceInfoDetail(0, nullptr, &connection));

  t_KivoDataInfo units[3];
  // Manufacturer is preset to show that GetUsbKivoDataInfo leaves it alone; entries are per unit,
  // two here, not per interface, and the slot past them reads empty.
  std::strcpy(units[0].Manufacturer, "kept");
  int found = 0;
  ASSERT_TRUE(kivo.GetUsbKivoDataInfo(&found, units));
  ASSERT_EQ(found, 2);
  EXPECT_STREQ(units[0].SerialNumber, k1553Serial);
  EXPECT_STREQ(units[0].Description, USBVK_TYPE_1553);
  EXPECT_STREQ(units[0].Manufacturer, "kept");
  EXPECT_STREQ(units[1].SerialNumber, k429Serial);
  EXPECT_STREQ(units[2].SerialNumber, "");

  char list[64];
  EXPECT_EQ(kivo.ListUsbDeviceSerialNums_Kivo(sizeof list, list), 0);
  // Each serial is quoted, and the serials are joined by a comma with no space.
  EXPECT_STREQ(list, "\"CTVR1553000001\",\"CTVR0429000002\"");
  // Too small for the whole list: never a serial number cut short, and a status that says so.
  char cut[10];
  // 10 bytes cannot hold even one quoted serial (16 characters plus the terminator), so the result
  // is empty with eFT_INSUFFICIENT_RESOURCES.
  EXPECT_EQ(kivo.ListUsbDeviceSerialNums_Kivo(sizeof cut, cut), eFT_INSUFFICIENT_RESOURCES);
  EXPECT_STREQ(cut, "");
  char first[20];
  // 20 bytes hold the first quoted serial (17 bytes) but not the comma and the second, so only
  // whole serials are kept.
  EXPECT_EQ(kivo.ListUsbDeviceSerialNums_Kivo(sizeof first, first), eFT_INSUFFICIENT_RESOURCES);
  EXPECT_STREQ(first, "\"CTVR1553000001\"");
  // The two quoted serials and the comma make 33 characters, so 34 bytes fit the list exactly and
  // the call succeeds.
  char exact[sizeof "\"CTVR1553000001\",\"CTVR0429000002\""];
  EXPECT_EQ(kivo.ListUsbDeviceSerialNums_Kivo(sizeof exact, exact), 0);
}

TEST_F(KivoUsb, DescriptionsNeverWriteMoreThanTheCallerHolds) {
  constexpr int kUnits = 12;  // 24 interfaces: more than the scan copy holds
  // Serials run CTVR1553000010 to CTVR1553000021, 14 characters each, as "CTVR15530000" plus 10 to
  // 21.
  for (int i = 0; i < kUnits; ++i) Plug(("CTVR15530000" + std::to_string(10 + i)).c_str());
  DWORD count = 0;
  ASSERT_TRUE(kivo.ScanForKivoDevices(&count));
  // The scan count stops at KIVO_SCAN_LIST_LENGTH rather than reporting all 24 interfaces.
  EXPECT_EQ(count, static_cast<DWORD>(KIVO_SCAN_LIST_LENGTH));
  EXPECT_TRUE(kivo.isMoreThanOneKivoUsbDevice());

  // The exported form of the list: at most KIVO_SCAN_LIST_LENGTH elements.
  std::vector<t_KivoDataInfo> units(KIVO_SCAN_LIST_LENGTH + 1);
  // A sentinel one element past the limit proves the unbounded form writes no further than
  // KIVO_SCAN_LIST_LENGTH entries.
  std::strcpy(units[KIVO_SCAN_LIST_LENGTH].SerialNumber, "sentinel");
  int found = 0;
  ASSERT_TRUE(kivo.GetUsbKivoDataInfo(&found, units.data()));
  EXPECT_EQ(found, KIVO_SCAN_LIST_LENGTH);
  EXPECT_STREQ(units[KIVO_SCAN_LIST_LENGTH].SerialNumber, "sentinel");

  // The bounded form: exactly what the caller says it holds, from the whole list.
  std::vector<t_KivoDataInfo> all(kUnits);
  // The bounded form reports all 12 units, beyond what the scan count showed; the last carries
  // serial CTVR1553000021.
  ASSERT_TRUE(kivo.GetUsbKivoDataInfoBounded(kUnits, &found, all.data()));
  EXPECT_EQ(found, kUnits);
  EXPECT_STREQ(all[kUnits - 1].SerialNumber, "CTVR1553000021");
  std::vector<t_KivoDataInfo> three(4);
  // The sentinel in the fourth element proves a capacity of 3 writes exactly three entries.
  std::strcpy(three[3].SerialNumber, "sentinel");
  ASSERT_TRUE(kivo.GetUsbKivoDataInfoBounded(3, &found, three.data()));
  EXPECT_EQ(found, 3);
  EXPECT_STREQ(three[3].SerialNumber, "sentinel");
  // A capacity of 0 accepts a null buffer and reports 0 units.
  EXPECT_TRUE(kivo.GetUsbKivoDataInfoBounded(0, &found, nullptr));
  EXPECT_EQ(found, 0);
  found = 9;
  // A negative capacity is refused, and found is reset to 0 rather than left at 9.
  EXPECT_FALSE(kivo.GetUsbKivoDataInfoBounded(-1, &found, three.data()));
  EXPECT_EQ(found, 0);
  // A positive capacity with a null buffer is refused, as is a null count in the unbounded form.
  EXPECT_FALSE(kivo.GetUsbKivoDataInfoBounded(3, &found, nullptr));
  EXPECT_FALSE(kivo.GetUsbKivoDataInfo(nullptr, three.data()));
}

TEST_F(KivoUsb, ConnectsByEachSerialPrefixAndAnUnknownOne) {
  const struct {
    const char* serial;
    const char* product;
    bool power;
  } units[] = {{k1553Serial, USBVK_TYPE_1553, false},
               {k429Serial, USBVK_TYPE_429, true},
               {"CTVR6200000003", USBVK_TYPE_FEBO, false},
               {"DTVR1553000004", USBVK_TYPE_1553, false}};  // no known prefix: opened by serial alone
  // Every unit stores 77 at module 4, 0x0EE, so reading the serial number back shows the
  // connection reached a unit for each serial form.
  for (const auto& unit : units) bus.Model(Plug(unit.serial, unit.product, unit.power)).PokeWord(4, 0x0EE, 77);
  for (const auto& unit : units) {
    SCOPED_TRACE(unit.serial);
    // Each connect is made while the previous one is open; the check after Disconnect_Kivo shows
    // no unit kept an interface from the earlier connections.
    ASSERT_EQ(kivo.USBConnect_Kivo(unit.serial), 0);
    EXPECT_STREQ(kivo.mSerialNumUSB, unit.serial);
    WORD serialNumber = 0;
    EXPECT_EQ(kivo.GetTvrSerialNumber_Kivo(&serialNumber), 0);
    EXPECT_EQ(serialNumber, 77);
  }
  EXPECT_EQ(kivo.Disconnect_Kivo(), 0);
  for (unsigned unit = 1; unit <= 4; ++unit) EXPECT_EQ(bus.ClaimedInterfaces(unit), 0u);
}

struct StarCase {
  const char* name;
  std::vector<std::pair<const char*, bool>> units;  // product, with a power interface
  int expected;
};

class KivoUsbStar : public KivoUsb, public ::testing::WithParamInterface<StarCase> {};

TEST_P(KivoUsbStar, ConnectsOnlyToASingleRecognisedUnit) {
  int serial = 1;
  for (const auto& [product, power] : GetParam().units)
    Plug(("CTVR1553" + std::to_string(100000 + serial++)).substr(0, 14).c_str(), product, power);
  // "*" connects only when exactly one recognised unit is attached; a 429 unit also needs its
  // power interface, and two units of any kinds are refused.
  EXPECT_EQ(kivo.USBConnect_Kivo("*"), GetParam().expected);
  // The member keeps "*" as given, whether or not the connect succeeded.
  EXPECT_STREQ(kivo.mSerialNumUSB, "*");
  EXPECT_EQ(kivo.mConnected, GetParam().expected == 0);
  for (unsigned unit = 1; unit <= GetParam().units.size(); ++unit)
    EXPECT_EQ(bus.ClaimedInterfaces(unit), GetParam().expected == 0 ? 1u : 0u);
  if (GetParam().expected != 0) return;
  WORD status = 0xFFFF;
  EXPECT_EQ(kivo.GetKIVOstatus_Kivo(&status), 0);
  EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KivoUsbStar,
    ::testing::Values(StarCase{"One1553Unit", {{USBVK_TYPE_1553, false}}, 0},
                      StarCase{"One429UnitWithItsPowerInterface", {{USBVK_TYPE_429, true}}, 0},
                      StarCase{"One429UnitWithoutItsPowerInterface", {{USBVK_TYPE_429, false}}, kNotFound},
                      StarCase{"OneMultiProtocolUnit", {{USBVK_TYPE_FEBO, false}}, 0},
                      StarCase{"AnUnrecognisedUnit", {{"TVR-9999OTHER-X", false}}, kNotFound},
                      StarCase{"TwoUnits", {{USBVK_TYPE_1553, false}, {USBVK_TYPE_1553, false}}, kNotFound},
                      StarCase{"TwoUnitsOfDifferentKinds", {{USBVK_TYPE_1553, false}, {USBVK_TYPE_429, true}},
                               kNotFound}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KivoUsb, SerialTextsThatNameNoAttachedUnitAreRefused) {
  Plug(k1553Serial);
  // Taken before the refused connects, so the last check proves none of them sent a block to the
  // unit.
  const std::uint64_t blocks = bus.Traffic().blocksToUnit;
  const char* const refused[] = {
      nullptr,
      "",
      "CTVR1553000009",          // not attached
      "CTVR155300000",           // a prefix of the attached serial
      "CTVR1553000001A",         // an interface's serial, not the unit's
      "ZTVR1553000001",          // no known prefix, not attached
      "CTVR1553000001000000",    // 20 characters: longer than the member holds
      "CTVR1553000001-and-far-too-long-for-any-unit-serial-text",
  };
  for (const char* serial : refused) {
    SCOPED_TRACE(serial == nullptr ? "(null)" : serial);
    EXPECT_EQ(kivo.USBConnect_Kivo(serial), kNotFound);
    ExpectNotConnected();
    // Even for texts longer than mSerialNumUSB holds, the member stays terminated within its size.
    EXPECT_LT(std::strlen(kivo.mSerialNumUSB), sizeof kivo.mSerialNumUSB);
  }
  EXPECT_EQ(bus.ClaimedInterfaces(1), 0u);
  EXPECT_EQ(bus.Traffic().blocksToUnit, blocks);
}

TEST_F(KivoUsb, AFailedConnectReportsTheUnitsThatAreAttached) {
  Plug(k1553Serial);
  // Logs to usb.log in the test's working directory so the failure's report can be read back.
  kivo.KivoStartDebug("usb.log");
  EXPECT_EQ(kivo.USBConnect_Kivo("CTVR1553000009"), kNotFound);
  const std::vector<std::string> lines = FileLines("usb.log");
  // A failed connect writes exactly two lines: the failure with its error number, then extra
  // information.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("Failed to initialize USB Data-Channel connection (having USB Serial Number=CTVR1553000009) "
                           "because: errorNum=-3202 ",
                           0),
            0u);
  EXPECT_EQ(lines[1].rfind("b2drm: b2drmInitRemoteAccessToDevice Additional error info: ", 0), 0u);
  // The extra information lists the serial of the unit actually attached, quoted.
  EXPECT_NE(lines[1].find("\"CTVR1553000001\""), std::string::npos);
  kivo.KivoStopDebug();
}

TEST_F(KivoUsb, ConnectsThroughUsbRegistryEntries) {
  bus.Model(Plug(k1553Serial)).PokeWord(4, 0x0EE, 1);
  tvr::test::TestRegistry registry(directory.path());
  registry.AddUsbUnit(2, "0403", "6010", k1553Serial);
  // Vendor and product ids are accepted with or without 0x, and "*" works as a registry serial as
  // it does for USBConnect_Kivo.
  registry.AddUsbUnit(3, "0x0403", "0x6010", "*");
  registry.AddUsbUnit(4, "0403", "6010", "CTVR1553000009");
  for (int device : {2, 3}) {
    SCOPED_TRACE(device);
    ASSERT_EQ(kivo.DevConnect_Kivo(device), 0);
    EXPECT_EQ(kivo.mDeviceNum, device);
    WORD serialNumber = 0;
    EXPECT_EQ(kivo.GetTvrSerialNumber_Kivo(&serialNumber), 0);
    EXPECT_EQ(serialNumber, 1);
  }
  EXPECT_EQ(kivo.DevConnect_Kivo(4), kNotFound);
  ExpectNotConnected();
  // mDeviceNum takes the requested number even when the connect fails.
  EXPECT_EQ(kivo.mDeviceNum, 4);
  EXPECT_EQ(bus.ClaimedInterfaces(1), 0u);
}

TEST_F(KivoUsb, ObjectsOnSeveralThreadsScanAtOnce) {
  for (const char* serial : {"CTVR1553000001", "CTVR1553000002", "CTVR1553000003"}) Plug(serial);
  constexpr int kThreads = 4;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&wrong, t] {
      CKIVOInterface own;  // one object per thread; the driver's list is shared by all of them
      for (int i = 0; i < 50; ++i) {
        t_KivoDataInfo units[KIVO_SCAN_LIST_LENGTH];
        int found = 0;
        DWORD index = 0;
        // Every scan on every thread must see all three units; a count is kept per thread so the
        // threads never write the same element.
        if (!own.GetUsbKivoDataInfo(&found, units) || found != 3) ++wrong[t];
        // With three units attached, Data2 is the first unit's interface B at index 1.
        if (!own.isMoreThanOneKivoUsbDevice() || !own.GetData2DevNum(&index) || index != 1) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

TEST_F(KivoUsb, PortResetsCycleTheUnitsInterfaces) {
  const unsigned unit = Plug(k429Serial, USBVK_TYPE_429, true);
  // Both resets succeed on an attached unit with no connection open.
  EXPECT_TRUE(kivo.ResetKivoUsbPower());
  EXPECT_TRUE(kivo.ResetKivoUsbData());

  // A connection open on the unit loses its interfaces when they come back as a new device.
  ASSERT_EQ(kivo.USBConnect_Kivo(k429Serial), 0);
  ASSERT_EQ(bus.ClaimedInterfaces(unit), 1u);
  EXPECT_TRUE(kivo.ResetKivoUsbData());  // interface A is held; B is cycled, and the chip with it
  EXPECT_EQ(bus.ClaimedInterfaces(unit), 0u);
  WORD word = 0x1234;
  // After the reset the old connection fails with a negative status and leaves the destination
  // word unchanged.
  EXPECT_LT(kivo.PeekWORD_Kivo(4, 0x0EE, &word), 0);
  EXPECT_EQ(word, 0x1234);
  // A fresh connect finds the unit again, and reads succeed.
  ASSERT_EQ(kivo.USBConnect_Kivo(k429Serial), 0);  // the unit is back
  EXPECT_EQ(kivo.PeekWORD_Kivo(4, 0x0EE, &word), 0);
}

TEST_F(KivoUsb, APowerResetNeedsAPowerInterface) {
  Plug(k1553Serial);
  EXPECT_FALSE(kivo.isPowerUsbCableConnected());
  // A unit without a power interface cannot be power-reset, while its data reset still succeeds.
  EXPECT_FALSE(kivo.ResetKivoUsbPower());
  EXPECT_TRUE(kivo.ResetKivoUsbData());
}

}  // namespace

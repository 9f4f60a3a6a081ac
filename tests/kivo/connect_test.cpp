// Connecting a unit manager by address and port and by registry device number, and what it refuses.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/registry_file.h"
#include "kivo_fixture.h"

namespace {

using tvr::test::KivoUnitTest;
using tvr::test::TestRegistry;

// An empty subclass of KivoUnitTest, so these tests run under their own suite name with the
// fixture's unit, working directory and object.
class KivoConnect : public KivoUnitTest {};

// Connect() asserts that NETConnect_Kivo returned 0. Connecting by address leaves mDeviceNum at
// -1, because no registry entry was used.
TEST_F(KivoConnect, ByAddressHoldsOneDataChannelAndDisconnectClearsEverything) {
  Connect();
  EXPECT_TRUE(kivo.mConnected);
  ASSERT_NE(kivo.mpHostToDeviceRawMemory, nullptr);
  EXPECT_TRUE(kivo.mpHostToDeviceRawMemory->IsReady());
  EXPECT_STREQ(kivo.mIPAddr, "127.0.0.1");
  EXPECT_EQ(kivo.mKivoUDPport, static_cast<int>(unit.DataPort()));
  EXPECT_EQ(kivo.mDeviceNum, -1);

  // A second connect drops the first; the unit answers through the new one.
  Connect();
  // 1553 is the serial number the simulated unit answers with by default. A correct value shows
  // the second connection carries traffic.
  WORD serial = 0;
  EXPECT_EQ(kivo.GetTvrSerialNumber_Kivo(&serial), 0);
  EXPECT_EQ(serial, 1553);

  // After a disconnect, the address is empty, the port is enInvalidPort and the channel is gone.
  // Getters then answer eDeviceNotConnected instead of reading.
  EXPECT_EQ(kivo.Disconnect_Kivo(), 0);
  EXPECT_FALSE(kivo.mConnected);
  EXPECT_EQ(kivo.mpHostToDeviceRawMemory, nullptr);
  EXPECT_STREQ(kivo.mIPAddr, "");
  EXPECT_EQ(kivo.mKivoUDPport, enInvalidPort);
  EXPECT_EQ(kivo.GetTvrSerialNumber_Kivo(&serial), eDeviceNotConnected);
}

// The registry lives in the fixture's temporary directory. It lists device 3 at the loopback
// address with the simulated unit's data port, and DevConnect_Kivo(3) connects from that entry
// alone.
TEST_F(KivoConnect, ByDeviceNumberThroughTheRegistry) {
  TestRegistry registry(directory.path());
  registry.AddNetUnit(3, "127.0.0.1", unit.DataPort());
  ASSERT_EQ(kivo.DevConnect_Kivo(3), 0);
  EXPECT_EQ(kivo.mDeviceNum, 3);
  WORD major = 0, minor = 0;
  EXPECT_EQ(kivo.GetFirmwareRev_Kivo(&major, &minor), 0);
  // Firmware 3.12 is the simulated unit's default revision, read through the registry-made
  // connection.
  EXPECT_EQ(major, 3);
  EXPECT_EQ(minor, 12);
}

// keys holds the registry entry's lines, one "Key=Value" per line. The name becomes the instance's
// test name.
struct RegistryCase {
  const char* name;
  const char* keys;  // empty: the device is not listed at all
  int expected;
};

class KivoRegistryRefusal : public ::testing::TestWithParam<RegistryCase> {};

// No unit is running and no USB bus is installed here. Each case stops at the registry data or at
// finding the device.
TEST_P(KivoRegistryRefusal, AnswersTheStatusAndStaysDisconnected) {
  tvr::test::ScopedTempDir directory;
  TestRegistry registry(directory.path());
  if (GetParam().keys[0] != '\0') registry.AddDevice(5, GetParam().keys);
  CKIVOInterface kivo;
  EXPECT_EQ(kivo.DevConnect_Kivo(5), GetParam().expected);
  EXPECT_FALSE(kivo.mConnected);
  EXPECT_EQ(kivo.mpHostToDeviceRawMemory, nullptr);
  // Even after a refused connect, mDeviceNum holds the number that was asked for.
  EXPECT_EQ(kivo.mDeviceNum, 5);  // kept after a failed connect
}

// The table separates three cases: keys that are present but unusable (empty address, port 0,
// octet 256, VendorID 0) give the eMissing codes; keys that are absent give eTvrRegKeyNotFound;
// valid USB keys with no unit give eUsbKivoDeviceNotFound.
INSTANTIATE_TEST_SUITE_P(
    Table, KivoRegistryRefusal,
    ::testing::Values(
        RegistryCase{"NotListed", "", eDeviceNotListedAsKivo},
        RegistryCase{"LocalBoard", "IsRemote=0\n", eDeviceNotListedAsKivo},
        RegistryCase{"NoAddress", "IsRemote=1\nConnectType=NET\nMACAddress=02:00:00:00:00:01\nIPAddress=\nUDPPort=5459\n", eMissingNetRegData},
        RegistryCase{"PortZero", "IsRemote=1\nConnectType=NET\nMACAddress=02:00:00:00:00:01\nIPAddress=127.0.0.1\nUDPPort=0\n", eMissingNetRegData},
        RegistryCase{"OctetAbove255", "IsRemote=1\nConnectType=NET\nMACAddress=02:00:00:00:00:01\nIPAddress=127.0.0.256\nUDPPort=5459\n",
                     eMissingNetRegData},
        RegistryCase{"NetKeysMissing", "IsRemote=1\nConnectType=NET\n", eTvrRegKeyNotFound},
        RegistryCase{"UnknownType", "IsRemote=1\nConnectType=SERIAL\n", eInvalidKivoConnectType},
        RegistryCase{"UsbVendorZero",
                     "IsRemote=1\nConnectType=USB\nVendorID=0\nProductID=6010\nSerial_Number=CTVR1553000001\n",
                     eMissingUsbRegData},
        RegistryCase{"UsbUnitAbsent",
                     "IsRemote=1\nConnectType=USB\nVendorID=0403\nProductID=6010\nSerial_Number=CTVR1553000001\n",
                     eUsbKivoDeviceNotFound}),
    [](const auto& info) { return std::string(info.param.name); });

// -1 lies below zero and 0x10000 is 65536, one past 0xFFFF. Both are refused as not listed, and no
// registry is set up.
TEST(KivoConnectRefusal, DeviceNumbersOutsideTheRegistryRange) {
  CKIVOInterface kivo;
  EXPECT_EQ(kivo.DevConnect_Kivo(-1), eDeviceNotListedAsKivo);
  EXPECT_EQ(kivo.DevConnect_Kivo(0x10000), eDeviceNotListedAsKivo);
}

struct AddressCase {
  const char* name;
  const char* address;
  int port;
};

class KivoAddressRefusal : public ::testing::TestWithParam<AddressCase> {};

// Every address or port in the table answers eNetKivoDeviceNotFound and leaves no channel. The
// length check shows mIPAddr still ends inside its array, even for the 20-character address.
TEST_P(KivoAddressRefusal, AnswersNotFoundWithoutAConnection) {
  CKIVOInterface kivo;
  EXPECT_EQ(kivo.NETConnect_Kivo(GetParam().address, static_cast<eKivoUDPport>(GetParam().port)),
            eNetKivoDeviceNotFound);
  EXPECT_FALSE(kivo.mConnected);
  EXPECT_EQ(kivo.mpHostToDeviceRawMemory, nullptr);
  EXPECT_LT(std::string(kivo.mIPAddr).size(), sizeof kivo.mIPAddr);
}

// The ports 70000 and -1 fall outside 0 to 65535 once cast to eKivoUDPport.
INSTANTIATE_TEST_SUITE_P(Table, KivoAddressRefusal,
                         ::testing::Values(AddressCase{"Null", nullptr, 5459},
                                           AddressCase{"LongerThanTheMember", "127.000.000.00000001", 5459},
                                           AddressCase{"OctetAbove255", "127.0.0.256", 5459},
                                           AddressCase{"ThreeOctets", "127.0.1", 5459},
                                           AddressCase{"NotAnAddress", "localhost", 5459},
                                           AddressCase{"AnyAddress", "0.0.0.0", 5459},
                                           AddressCase{"PortZero", "127.0.0.1", 0},
                                           AddressCase{"PortAbove65535", "127.0.0.1", 70000},
                                           AddressCase{"NegativePort", "127.0.0.1", -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The unit is destroyed at the end of the block. Its port is known but nothing answers on it, so
// the connect finds no unit.
TEST(KivoConnectRefusal, AUnitThatDoesNotAnswerIsNotFound) {
  std::uint16_t port = 0;
  {
    tvr::test::SimulatedUnit gone;
    port = gone.DataPort();
  }
  CKIVOInterface kivo;
  EXPECT_EQ(kivo.NETConnect_Kivo("127.0.0.1", static_cast<eKivoUDPport>(port)), eNetKivoDeviceNotFound);
  EXPECT_FALSE(kivo.mConnected);
}

}  // namespace

namespace tvr::test {
namespace {

// Another thread disconnects while a 64 KiB read is in flight: the read ends with its data or a status,
// and the connection is deleted only after it. Under the sanitizers a use after free shows here.
TEST_F(KivoUnitTest, DisconnectWaitsForACallInFlightOnAnotherThread) {
  // 32768 WORDs make one 64 KiB read per round.
  std::vector<WORD> words(32768);
  for (int round = 0; round < 200; ++round) {
    Connect();
    std::atomic<bool> started{false};
    std::thread reader([&] {
      started = true;
      const int status = kivo.PeekWORDBuffer_Kivo(1, static_cast<WORD>(words.size()), 0, words.data());
      // Either the read finished before the disconnect (0) or it saw the disconnect
      // (eDeviceNotConnected). Any other status fails.
      EXPECT_TRUE(status == 0 || status == eDeviceNotConnected) << status;
    });
    while (!started) std::this_thread::yield();
    // Even rounds sleep round*5 microseconds, from 0 up to 990 at round 198, so the disconnect
    // lands at varying points in the read.
    if (round % 2 == 0) std::this_thread::sleep_for(std::chrono::microseconds(round * 5));
    EXPECT_EQ(kivo.Disconnect_Kivo(), 0);
    reader.join();
    WORD value = 0;
    EXPECT_EQ(kivo.PeekWORD_Kivo(1, 0, &value), eDeviceNotConnected);
    // Stops after the first failing round instead of repeating the failure 200 times.
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace tvr::test

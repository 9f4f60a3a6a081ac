// The simulated FT2232H seen through the FT_* calls: listing, block exchanges with the unit model on
// interface A, notifications on interface B, idle status packets, claims and unplugging.
#include <gtest/gtest.h>

#include <thread>

#include "ftd2xx.h"
#include "support/raw_client.h"
#include "sim/usb/simulated_ft2232h.h"

namespace tvr::test {
namespace {

// installed_ routes the FT_* calls to bus_ for the fixture's life; declared after bus_, it is
// built after it and torn down before it.
class SimulatedChip : public testing::Test {
 protected:
  // Opens by serial number, then sets the read timeout given and a 50 ms write timeout; failures
  // are non-fatal, so the handle may stay null.
  FT_HANDLE Open(const std::string& serial, unsigned readTimeoutMs = 50) {
    FT_HANDLE handle = nullptr;
    EXPECT_EQ(FT_OpenEx(const_cast<char*>(serial.c_str()), FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_OK);
    EXPECT_EQ(FT_SetTimeouts(handle, readTimeoutMs, 50), FT_OK);
    return handle;
  }
  static void Write(FT_HANDLE handle, const Bytes& block) {
    DWORD written = 0;
    ASSERT_EQ(FT_Write(handle, const_cast<std::uint8_t*>(block.data()), static_cast<DWORD>(block.size()), &written), FT_OK);
    ASSERT_EQ(written, block.size());
  }
  // The buffer shrinks to the bytes actually read, so an empty result means the timeout passed
  // with no data.
  static Bytes Read(FT_HANDLE handle, std::size_t count) {
    Bytes bytes(count);
    DWORD read = 0;
    EXPECT_EQ(FT_Read(handle, bytes.data(), static_cast<DWORD>(count), &read), FT_OK);
    bytes.resize(read);
    return bytes;
  }

  sim::usb::SimulatedFt2232h bus_;
  usbdriver::ScopedBackend installed_{bus_};
};

TEST_F(SimulatedChip, ListsTwoInterfacesPerUnitAndTheFtxPowerInterface) {
  // A default unit lists interfaces A and B; the second unit's power interface adds a third, five
  // in all, the last an X-series entry. Unplugging it drops its three, leaving two.
  bus_.AddUnit();
  sim::ft2232h::UsbUnitSpec arinc;
  arinc.serial = "QTVR0429000007";
  arinc.product = "KPT-429KIVO/Qyr";
  arinc.powerInterface = true;
  bus_.AddUnit(arinc);
  DWORD count = 0;
  ASSERT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
  ASSERT_EQ(count, 5u);
  std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(count);
  ASSERT_EQ(FT_GetDeviceInfoList(nodes.data(), &count), FT_OK);
  EXPECT_STREQ(nodes[0].SerialNumber, "DTVR1553001553A");
  EXPECT_STREQ(nodes[1].Description, "TVR-1553KIVO/Vk B");
  EXPECT_EQ(nodes[3].Type, static_cast<ULONG>(FT_DEVICE_2232H));
  EXPECT_EQ(nodes[4].Type, static_cast<ULONG>(FT_DEVICE_X_SERIES));
  EXPECT_STREQ(nodes[4].Description, "KPT-429KIVO/Qyr");

  bus_.Unplug(2);
  ASSERT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
  EXPECT_EQ(count, 2u);
}

TEST_F(SimulatedChip, InterfaceAExchangesBlocksWithTheUnitModel) {
  bus_.AddUnit();
  // Word i of module 2 at 0x100 holds 3i + 1, so the reply's first data word, at byte 6, is 1 and
  // the last is 757; 6 + 2 x 253 = 512 bytes.
  for (std::uint32_t i = 0; i < 253; ++i) bus_.Model(1).PokeWord(2, 0x100 + 2 * i, static_cast<std::uint16_t>(i * 3 + 1));
  const FT_HANDLE a = Open("DTVR1553001553A");
  // A word read whose reply fills a whole 512-byte block: two packets on the bus, status bytes removed.
  const Bytes request = Header(0, ReadWordsCmd(2), 0x100, 253);
  Write(a, request);
  const Bytes reply = Read(a, 512);
  ASSERT_EQ(reply.size(), 512u);
  EXPECT_TRUE(std::equal(request.begin(), request.end(), reply.begin()));
  EXPECT_EQ(WordAt(reply, 6), 1);
  EXPECT_EQ(WordAt(reply, 6 + 2 * 252), 252 * 3 + 1);
  // A write gets no reply; the unit holds the value.
  Write(a, WriteWords(1, 3, 0x20, {0xBEEF}));
  EXPECT_EQ(bus_.Model(1).PeekWord(3, 0x20), 0xBEEF);
  // Within the 50 ms read timeout, nothing comes back for the write.
  EXPECT_TRUE(Read(a, 8).empty());
  EXPECT_EQ(FT_Close(a), FT_OK);
}

TEST_F(SimulatedChip, AnIdleChipSendsStatusOnlyPacketsWhichAreNoData) {
  bus_.AddUnit();
  // A 2 ms latency makes the idle chip send status-only packets during the 40 ms wait; Read must
  // count none of them as data.
  const FT_HANDLE a = Open("DTVR1553001553A", 40);
  ASSERT_EQ(FT_SetLatencyTimer(a, 2), FT_OK);
  EXPECT_TRUE(Read(a, 7).empty());
  EXPECT_GT(bus_.Traffic().statusOnlyPackets, 0u);
  EXPECT_EQ(FT_Close(a), FT_OK);
}

TEST_F(SimulatedChip, InterfaceBCarriesTheNotificationOfAnArmedModule) {
  bus_.AddUnit();
  const FT_HANDLE b = Open("DTVR1553001553B", FT_WAIT_WITHOUT_LIMIT);
  Write(b, WriteBytes(0, 2, 0x7012, {1}));  // arms module 2 (type 5)
  // The trigger runs on another thread because the read below waits without a limit.
  std::thread trigger([this] { bus_.TriggerInterrupt(1, 2); });
  const Bytes notification = Read(b, 7);
  trigger.join();
  EXPECT_EQ(notification, (Bytes{0x22, 0x00, 0x12, 0x70, 0x01, 0x00, 0x01}));
  EXPECT_EQ(FT_Close(b), FT_OK);
}

TEST_F(SimulatedChip, AnInterfaceIsClaimedOnceAndUnpluggingEndsAWaitingRead) {
  bus_.AddUnit();
  const FT_HANDLE b = Open("DTVR1553001553B", FT_WAIT_WITHOUT_LIMIT);
  // A second open of the claimed interface fails. Unplugging 20 ms later ends the blocked read
  // with FT_IO_ERROR, the handle still closes, and after Plug the interface opens again.
  FT_HANDLE again = nullptr;
  EXPECT_EQ(FT_OpenEx(const_cast<char*>("DTVR1553001553B"), FT_OPEN_BY_SERIAL_NUMBER, &again),
            static_cast<FT_STATUS>(FT_DEVICE_NOT_OPENED));
  std::thread unplug([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    bus_.Unplug(1);
  });
  BYTE byte = 0;
  DWORD read = 0;
  EXPECT_EQ(FT_Read(b, &byte, 1, &read), static_cast<FT_STATUS>(FT_IO_ERROR));
  unplug.join();
  EXPECT_EQ(FT_Close(b), FT_OK);
  bus_.Plug(1);
  const FT_HANDLE reopened = Open("DTVR1553001553B");
  EXPECT_EQ(FT_Close(reopened), FT_OK);
}

TEST_F(SimulatedChip, BlockLossAndCorruptionAreSeededAndCounted) {
  bus_.AddUnit();
  sim::unit::FaultSettings faults;
  // The fixed seed makes the loss and corruption pattern repeat from run to run; over 200 replies,
  // rates of 0.2 should give about 40 each, so above 20 leaves wide slack.
  faults.seed = 5;
  faults.toHost.loss = 0.2;
  faults.toHost.corruptHeader = 0.2;
  faults.toHost.duplicate = 1.0;  // not a USB fault: ignored
  bus_.SetFaults(faults);
  const FT_HANDLE a = Open("DTVR1553001553A", 0);
  const Bytes request = Header(0, ReadWordsCmd(1), 0, 1);
  int intact = 0;
  for (int i = 0; i < 200; ++i) {
    Write(a, request);
    const Bytes reply = Read(a, 8);
    // A reply counts as intact only if it has all 8 bytes and carries the request's header
    // unchanged.
    if (reply.size() == 8 && std::equal(request.begin(), request.end(), reply.begin())) ++intact;
  }
  const sim::unit::FaultCounters counted = bus_.Faults(sim::unit::Direction::kToHost);
  EXPECT_EQ(counted.datagrams, 200u);
  EXPECT_EQ(counted.duplicated, 0u);
  EXPECT_GT(counted.lost, 20u);
  EXPECT_GT(counted.corrupted, 20u);
  // A lost block is not corrupted as well; every other reply arrives whole.
  EXPECT_EQ(static_cast<std::uint64_t>(intact) + counted.lost + counted.corrupted, 200u);
  EXPECT_EQ(FT_Close(a), FT_OK);
}

}  // namespace
}  // namespace tvr::test

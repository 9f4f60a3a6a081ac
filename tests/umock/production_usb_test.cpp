// The production libusb/libftdi1 backend end to end against emulated FT2232H units: transactions of
// both header versions, interrupts on interface B, time-outs, purge and reset, unplugging, and "*".
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Link2Ram_Error.h"
#include "ftd2xx.h"
#include "umock_fixture.h"

namespace tvr::test {
namespace {

// This runs against the emulated chip once for each header version.
class UmockTransactions : public UmockTest, public testing::WithParamInterface<unsigned> {};

TEST_P(UmockTransactions, SingleAndMultiBlockTransfersCarryTheUnitsValues) {
  const unsigned version = GetParam();
  AddUnit(kUnitSerial, version);
  auto link = Open('A');
  ASSERT_TRUE(link->IsReady()) << link->GetLastError();
  EXPECT_EQ(link->GetMsgHeaderVersion(), version);
  // The id is the vendor, product and serial followed by the channel letter 'A'.
  EXPECT_EQ(link->DeviceId(), "Vid_0403&Pid_6010#DTVR1553001553A");

  bus_->Model(1).PokeWord(1, 0x40, 0x1234);
  EXPECT_EQ(link->ReadWordFromDpr(1, 0x40), 0x1234);
  link->WriteWordToDpr(3, 0x42, 0xCAFE);
  EXPECT_EQ(link->GetLastError(), 0);
  EXPECT_EQ(bus_->Model(1).PeekWord(3, 0x42), 0xCAFE);

  // 3000 bytes go as blocks of 512: 506 bytes of data behind a version 0 header, 504 behind version 1;
  // the replies of a read span two bulk packets each.
  const unsigned chunk = version == 0 ? 506 : 504;
  std::vector<BYTE> written(3000);
  for (std::size_t i = 0; i < written.size(); ++i) written[i] = static_cast<BYTE>(i * 13 + 5);
  // The counters are read per unit, so the block count below covers only unit 1's traffic.
  const std::uint64_t blocksBefore = bus_->Counters(1).blocksToUnit;
  link->WriteByteBufferToDpr(2, 0x100, written.data(), static_cast<unsigned int>(written.size()));
  ASSERT_EQ(link->GetLastError(), 0);
  // This is the ceiling of 3000 / chunk, 6 blocks for either version (506 × 5 = 2530 and 504 × 5 =
  // 2520 both fall short).
  EXPECT_EQ(bus_->Counters(1).blocksToUnit - blocksBefore, (written.size() + chunk - 1) / chunk);
  std::vector<BYTE> read(written.size());
  link->ReadByteBufferFromDpr(2, 0x100, read.data(), static_cast<unsigned int>(read.size()));
  ASSERT_EQ(link->GetLastError(), 0);
  EXPECT_EQ(read, written);
}

INSTANTIATE_TEST_SUITE_P(HeaderVersions, UmockTransactions, testing::Values(0u, 1u));

using UmockUsb = UmockTest;

// Every wait below uses this offset, so the unit's notification must carry it.
constexpr unsigned int kEventOffset = 0x7012;  // modules of type 5 and 13 (2, 3 and 5 by default)

TEST_F(UmockUsb, InterruptsArriveOnInterfaceBAndAQuietModuleTimesOut) {
  AddUnit();
  auto data = Open('A');
  ASSERT_TRUE(data->IsReady()) << data->GetLastError();
  auto interrupts = OpenInterruptChannel(*data);
  ASSERT_TRUE(interrupts->IsReady()) << interrupts->GetLastError();
  // The data link claims interface A and the interrupt link interface B, so two interfaces are
  // claimed.
  EXPECT_EQ(bus_->ClaimedInterfaces(1), 2u);

  // The interrupt is raised only once the wait has armed module 2, so it is not raised before the
  // wait.
  std::thread trigger([&] {
    while (bus_->Model(1).ArmedHosts(2) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bus_->TriggerInterrupt(1, 2);
  });
  int outcome = 1;
  // 5000 ms bounds the wait in case the trigger never arrives.
  interrupts->Wait_For_Module_Interrupt(2, kEventOffset, 5000, &outcome);
  trigger.join();
  EXPECT_EQ(outcome, 0);

  // Nothing comes for module 3: the wait ends with its own time.
  interrupts->Wait_For_Module_Interrupt(3, kEventOffset, 50, &outcome);
  EXPECT_EQ(outcome, ekerneltimeout);
  // The data channel still works beside it.
  bus_->Model(1).PokeWord(0, 8, 0x0F0F);
  // A read on interface A still returns the unit's word after the waits on interface B.
  EXPECT_EQ(data->ReadWordFromDpr(0, 8), 0x0F0F);
}

TEST_F(UmockUsb, AReadThatGetsNothingEndsAtItsTimeWithoutAnError) {
  AddUnit();
  auto link = Open('A');
  ASSERT_TRUE(link->IsReady()) << link->GetLastError();
  BYTE buffer[16];
  unsigned int read = 99;
  // read starts at 99; the call sets it to 0 and returns false when nothing arrives within its
  // time, with no error.
  EXPECT_FALSE(link->mReadBufferFromDevice(buffer, sizeof buffer, &read));
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(link->GetLastError(), 0);
}

TEST_F(UmockUsb, OpeningResetsAndPurgesTheChannelsChipAndCyclingResetsThePort) {
  AddUnit();
  TVR_USB_HANDLE handle = -1;
  std::array<char, 200> id{};
  // One byte less than the array is passed as the list size, so the last zero byte of the
  // value-initialised array is always a terminator.
  std::array<char, 513> list{};
  // The transport entry point is called directly on channel 'B', with no link object around it.
  ASSERT_EQ(Init_UsbVk(kVkType, kUnitSerial, 'B', id.size(), id.data(), &handle, list.size() - 1, list.data()), 0);
  EXPECT_STREQ(id.data(), "Vid_0403&Pid_6010#DTVR1553001553B");
  const sim::umock::UmockChipCounters counters = bus_->Counters(1);
  EXPECT_GE(counters.chipResets, 1u);
  EXPECT_GE(counters.receivePurges, 1u);
  EXPECT_GE(counters.transmitPurges, 1u);
  // The open resets the chip and purges both directions, but it does not reset the USB port.
  EXPECT_EQ(counters.portResets, 0u);

  // Cycling the port through the handle in the table is what counts one port reset.
  EXPECT_EQ(FT_CyclePort(transport::usb::usbVkDev[handle].ftHandle), static_cast<FT_STATUS>(FT_OK));
  EXPECT_EQ(bus_->Counters(1).portResets, 1u);
  EXPECT_EQ(Release_UsbVk(handle), 0);
  // Release gives back every interface this open claimed.
  EXPECT_EQ(bus_->ClaimedInterfaces(1), 0u);
}

TEST_F(UmockUsb, UnplugDuringTransactionsGivesAStatusAndTheEntryIsReleased) {
  AddUnit();
  auto link = Open('A');
  ASSERT_TRUE(link->IsReady()) << link->GetLastError();
  std::atomic<bool> failed{false};
  std::atomic<int> lastError{0};
  std::atomic<int> transactions{0};
  std::thread worker([&] {
    while (!failed) {
      link->ReadWordFromDpr(1, 0);
      ++transactions;
      if (link->GetLastError() != 0) {
        lastError = link->GetLastError();
        failed = true;
      }
    }
  });
  while (transactions < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  bus_->Unplug(1);
  worker.join();  // a hang here is the fault: the transaction must end with a status
  EXPECT_NE(lastError.load(), 0);
  const TVR_USB_HANDLE handle = link->Handle();
  ASSERT_GE(handle, 0);
  link.reset();
  // After the probe is destroyed, its entry is free again and holds no chip handle.
  EXPECT_EQ(transport::usb::usbVkDev[handle].allocated, 0);
  EXPECT_EQ(transport::usb::usbVkDev[handle].ftHandle, nullptr);
}

TEST_F(UmockUsb, StarOpensTheOnlyUnit) {
  AddUnit();
  auto link = std::make_unique<UmockLinkProbe>(kFtdiVendor, kFt2232hProduct, kVkType, static_cast<BYTE>('A'));
  ASSERT_TRUE(link->IsReady()) << link->GetLastError();
  EXPECT_EQ(link->DeviceId(), "Vid_0403&Pid_6010#DTVR1553001553A");
}

TEST_F(UmockUsb, StarIsRefusedWhenTwoUnitsAreAttached) {
  AddUnit();
  AddUnit(kOtherSerial);
  auto link = std::make_unique<UmockLinkProbe>(kFtdiVendor, kFt2232hProduct, kVkType, static_cast<BYTE>('A'));
  EXPECT_FALSE(link->IsReady());
  EXPECT_EQ(link->GetLastError(), eUsbKivoMultipleDevsAsStar);
  // In the bus's order, whichever that is.
  const std::string listed = link->ExtraInfo();
  // Either order is accepted, because the listing follows the emulated bus's order.
  EXPECT_TRUE(listed == "\"DTVR1553001553\",\"DTVR1553002001\"" || listed == "\"DTVR1553002001\",\"DTVR1553001553\"")
      << listed;
  // The refused "*" open claims no interface on either unit.
  EXPECT_EQ(bus_->ClaimedInterfaces(1) + bus_->ClaimedInterfaces(2), 0u);
  // Each unit still opens by its serial.
  auto second = Open('A', kOtherSerial);
  EXPECT_TRUE(second->IsReady()) << second->GetLastError();
}

TEST_F(UmockUsb, ClosingEndsAReadThatWaitsOnAnotherThread) {
  AddUnit();
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(FT_OpenEx(const_cast<char*>("DTVR1553001553B"), FT_OPEN_BY_SERIAL_NUMBER, &handle),
            static_cast<FT_STATUS>(FT_OK));
  // The 60-second time-outs mean only the close can end the read within the test's time.
  ASSERT_EQ(FT_SetTimeouts(handle, 60000, 60000), static_cast<FT_STATUS>(FT_OK));
  std::atomic<bool> reading{false};
  FT_STATUS status = FT_OK;
  std::thread reader([&] {
    BYTE buffer[9];
    DWORD read = 0;
    reading = true;
    status = FT_Read(handle, buffer, sizeof buffer, &read);
  });
  while (!reading) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The reading flag only shows the thread has started; the extra 50 ms lets FT_Read reach its
  // transfer before the close.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // into its bulk transfer
  EXPECT_EQ(FT_Close(handle), static_cast<FT_STATUS>(FT_OK));
  reader.join();  // the close ends it: it does not wait out its minute and answer FT_OK with nothing
  // The ended read returns an error status, not FT_OK.
  EXPECT_NE(status, static_cast<FT_STATUS>(FT_OK));
}

}  // namespace
}  // namespace tvr::test

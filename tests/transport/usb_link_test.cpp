// CUsbLink2Ram's data channel over simulated units: transactions of both header versions, single and
// multi-block, opening by "*", failed opens, time-outs, unplugging and the error texts.
#include <gtest/gtest.h>

#include <atomic>
#include <cinttypes>
#include <thread>

#include "Link2Ram_Error.h"
#include "support/temp_dir.h"
#include "usb_fixture.h"

namespace tvr::test {
namespace {

// This runs once for header version 0 and once for version 1.
class UsbTransactions : public UsbTest, public testing::WithParamInterface<unsigned> {};

TEST_P(UsbTransactions, SingleAndMultiBlockTransfersCarryTheUnitsValues) {
  const unsigned version = GetParam();
  AddUnit(kUnitSerial, version);
  auto link = Open('A');
  ASSERT_TRUE(link->IsReady()) << link->GetLastError();
  EXPECT_EQ(link->GetMsgHeaderVersion(), version);
  // A message is at most 512 bytes for both header versions.
  EXPECT_EQ(link->GetMaxMessageSizeSupported(), 512u);

  bus_.Model(1).PokeWord(1, 0x40, 0x1234);
  EXPECT_EQ(link->ReadWordFromDpr(1, 0x40), 0x1234);
  link->WriteWordToDpr(3, 0x42, 0xCAFE);
  EXPECT_EQ(link->GetLastError(), 0);
  EXPECT_EQ(bus_.Model(1).PeekWord(3, 0x42), 0xCAFE);

  // 3000 bytes: blocks of 512 bytes, 506 bytes of data behind a version 0 header, 504 behind version 1.
  const unsigned chunk = version == 0 ? 506 : 504;
  std::vector<BYTE> written(3000);
  // Each byte is the low byte of i * 13 + 5, so neighbouring bytes differ and a shifted copy would
  // not compare equal.
  for (std::size_t i = 0; i < written.size(); ++i) written[i] = static_cast<BYTE>(i * 13 + 5);
  const std::uint64_t blocksBefore = bus_.Traffic().blocksToUnit;
  link->WriteByteBufferToDpr(2, 0x100, written.data(), static_cast<unsigned int>(written.size()));
  ASSERT_EQ(link->GetLastError(), 0);
  // This is the ceiling of 3000 / chunk. For version 0 that is 6 blocks, since 5 × 506 = 2530 is
  // too few, and for version 1 it is also 6, since 5 × 504 = 2520.
  EXPECT_EQ(bus_.Traffic().blocksToUnit - blocksBefore, (written.size() + chunk - 1) / chunk);
  // This checks every 499th byte (0, 499, … 2994), seven samples spread over all six blocks.
  for (std::size_t i = 0; i < written.size(); i += 499) EXPECT_EQ(bus_.Model(1).PeekByte(2, 0x100 + i), written[i]);

  std::vector<BYTE> read(written.size());
  link->ReadByteBufferFromDpr(2, 0x100, read.data(), static_cast<unsigned int>(read.size()));
  ASSERT_EQ(link->GetLastError(), 0);
  EXPECT_EQ(read, written);
  std::vector<WORD> words(700);
  link->ReadWordBufferFromDpr(2, 0x100, words.data(), static_cast<unsigned int>(words.size()));
  ASSERT_EQ(link->GetLastError(), 0);
  // 700 words cover the first 1400 bytes. Word 699 is built from bytes 1398 (low) and 1399 (high).
  EXPECT_EQ(words[699], static_cast<WORD>(written[1398] | (written[1399] << 8)));
}

INSTANTIATE_TEST_SUITE_P(HeaderVersions, UsbTransactions, testing::Values(0u, 1u));

using UsbLink = UsbTest;

TEST_F(UsbLink, StarOpensTheOnlyUnitAndIsRefusedWhenThereAreTwo) {
  AddUnit();
  {
    // Built without a serial, this constructor opens by "*"; the device id is the vendor, product
    // and serial followed by the channel letter.
    auto link = std::make_unique<UsbLinkProbe>(kFtdiVendor, kFt2232hProduct, kVkType, static_cast<BYTE>('A'));
    ASSERT_TRUE(link->IsReady()) << link->GetLastError();
    EXPECT_EQ(link->DeviceId(), "Vid_0403&Pid_6010#DTVR1553001553A");
  }
  AddUnit(kOtherSerial);
  const auto before = TableNow();
  auto link = std::make_unique<UsbLinkProbe>(kFtdiVendor, kFt2232hProduct, kVkType, static_cast<BYTE>('A'));
  EXPECT_FALSE(link->IsReady());
  EXPECT_EQ(link->GetLastError(), eUsbKivoMultipleDevsAsStar);
  // The refusal names every attached serial, each quoted and separated by commas.
  EXPECT_EQ(link->ExtraInfo(), "\"DTVR1553001553\",\"DTVR1553002001\"");
  // With two units the refusal leaves the interface table unchanged and claims no interface on
  // either unit.
  EXPECT_EQ(TableNow(), before);
  EXPECT_EQ(bus_.ClaimedInterfaces(1) + bus_.ClaimedInterfaces(2), 0u);
}

TEST_F(UsbLink, AnAbsentSerialFailsWithTheAttachedUnitsInTheExtraText) {
  AddUnit();
  const auto before = TableNow();
  auto link = Open('A', "DTVR1553000404");
  EXPECT_FALSE(link->IsReady());
  EXPECT_EQ(link->GetLastError(), eFT_DEVICE_NOT_FOUND);
  // A failed open leaves the handle at -1, and the extra text lists the serials that were found.
  EXPECT_EQ(link->Handle(), -1);
  EXPECT_EQ(link->ExtraInfo(),
            "[CUsbLink2Ram::mOpen] Error calling Init_UsbVk: Device with requested serial number was not found."
            "[CUsbLink2Ram::mOpen] (These serial-numbered devices were found: \"DTVR1553001553\")");
  EXPECT_EQ(TableNow(), before);
  link.reset();  // releases nothing: its handle is -1
  EXPECT_EQ(TableNow(), before);
}

TEST_F(UsbLink, ChannelFlagsAreNormalisedAndBothChannelsOfAUnitOpenOnce) {
  AddUnit();
  auto data = Open('x');
  auto interrupts = Open('b');
  // Any flag other than 'b' or 'B' becomes 'A' here, and 'b' becomes 'B'.
  EXPECT_EQ(data->Flag(), 'A');
  EXPECT_EQ(interrupts->Flag(), 'B');
  EXPECT_TRUE(data->IsReady());
  EXPECT_TRUE(interrupts->IsReady());
  auto second = Open('A');
  EXPECT_FALSE(second->IsReady());
  // Channel A of this unit is already held by the first link, so a second open of it fails with
  // eFT_DEVICE_NOT_OPENED.
  EXPECT_EQ(second->GetLastError(), eFT_DEVICE_NOT_OPENED);
}

TEST_F(UsbLink, ARawReadThatGetsNothingIsFalseWithoutAnError) {
  AddUnit();
  auto link = Open('A');
  BYTE buffer[16];
  unsigned int read = 99;
  // read starts at 99 to show that the call sets it to 0; an empty read returns false but sets no
  // error.
  EXPECT_FALSE(link->mReadBufferFromDevice(buffer, sizeof buffer, &read));
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(link->GetLastError(), 0);
}

TEST_F(UsbLink, AUnitThatDoesNotAnswerFailsTheTransactionAfterItsRetries) {
  AddUnit();
  auto link = Open('A');
  ASSERT_TRUE(link->IsReady());
  sim::unit::FaultSettings silent;
  // Every reply from the unit is dropped, so every request of the transaction goes unanswered.
  silent.toHost.loss = 1.0;
  bus_.SetFaults(silent);
  bus_.Model(1).PokeWord(1, 0, 0x5555);
  EXPECT_EQ(link->ReadWordFromDpr(1, 0), 0);
  EXPECT_NE(link->GetLastError(), 0);
  EXPECT_EQ(bus_.Faults(sim::unit::Direction::kToHost).lost, 5u);  // five requests, each read ten times
  // After the faults are cleared, the same link reads correctly again, so a failed transaction
  // leaves it usable.
  bus_.SetFaults({});
  EXPECT_EQ(link->ReadWordFromDpr(1, 0), 0x5555);
  EXPECT_EQ(link->GetLastError(), 0);
}

TEST_F(UsbLink, RepliesWithBytesBeyondTheirEndNeitherOverrunNorShiftTheNextReply) {
  AddUnit();
  auto link = Open('A');
  ASSERT_TRUE(link->IsReady());
  sim::unit::FaultSettings longer;
  longer.seed = 3;
  longer.toHost.oversize = 1.0;  // every reply: a few bytes more, or past 2048 bytes in all
  bus_.SetFaults(longer);
  for (WORD i = 0; i < 200; ++i) {
    // The offsets run 0, 2 … 62 and repeat every 32 reads, and the value changes on each read, so
    // a stale or shifted reply would not match.
    bus_.Model(1).PokeWord(1, 2 * (i % 32), i);
    ASSERT_EQ(link->ReadWordFromDpr(1, 2 * (i % 32)), i);
    ASSERT_EQ(link->GetLastError(), 0);
  }
  // 200 oversized replies means every reply was lengthened, so all 200 passing reads were read
  // past surplus bytes.
  EXPECT_EQ(bus_.Faults(sim::unit::Direction::kToHost).oversized, 200u);
}

TEST_F(UsbLink, OpeningPurgesWhatTheChipHeldBefore) {
  AddUnit();
  // 700 stale bytes wait on the host side before the open; if the open did not discard them, the
  // read below would see 0x11 bytes.
  bus_.InjectToHost(1, 0, std::vector<std::uint8_t>(700, 0x11));
  auto link = Open('A');
  ASSERT_TRUE(link->IsReady()) << link->GetLastError();
  bus_.Model(1).PokeWord(0, 8, 0x0F0F);
  EXPECT_EQ(link->ReadWordFromDpr(0, 8), 0x0F0F);
}

TEST_F(UsbLink, UnplugDuringTransactionsGivesAStatusAndTheEntryIsReleasedCleanly) {
  AddUnit();
  auto link = Open('A');
  ASSERT_TRUE(link->IsReady());
  std::atomic<bool> failed{false};
  std::atomic<int> lastError{0};
  std::thread worker([&] {
    // The loop stops at the first error; 100000 reads only bound it if the unplug never lands.
    for (int i = 0; i < 100000 && !failed; ++i) {
      link->ReadWordFromDpr(1, 0);
      if (link->GetLastError() != 0) {
        lastError = link->GetLastError();
        failed = true;
      }
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  bus_.Unplug(1);
  worker.join();
  EXPECT_TRUE(failed);
  EXPECT_EQ(lastError.load(), eFT_IO_ERROR);
  // The handle is read before reset, because reset destroys the probe and gives its table entry
  // back.
  const TVR_USB_HANDLE handle = link->Handle();
  ASSERT_GE(handle, 0);
  link.reset();
  EXPECT_EQ(transport::usb::usbVkDev[handle].allocated, 0);
  EXPECT_EQ(transport::usb::usbVkDev[handle].ftHandle, nullptr);
  // Plugged in again, the unit opens as before.
  bus_.Plug(1);
  auto again = Open('A');
  EXPECT_TRUE(again->IsReady()) << again->GetLastError();
}

TEST_F(UsbLink, AFailedWriteLogsTheWholeBufferAddress) {
  ScopedTempWorkingDir dir;
  AddUnit();
  auto link = Open('A');
  ASSERT_TRUE(link->IsReady());
  link->EnableErrorLog("usb_errors.log");
  bus_.Unplug(1);
  link->WriteWordToDpr(1, 0, 1);
  EXPECT_EQ(link->GetLastError(), eFT_IO_ERROR);
  char address[40];
  // PRIXPTR prints the full width of the pointer in uppercase hex, at least eight digits with zero
  // padding, so an address above 32 bits must appear whole in the log.
  std::snprintf(address, sizeof address, "buffer at 0x%08" PRIXPTR ",", reinterpret_cast<std::uintptr_t>(link->WriteMessage()));
  link.reset();
  const std::string log = ReadFile(dir / "usb_errors.log");
  EXPECT_NE(log.find(address), std::string::npos) << log;
}

}  // namespace
}  // namespace tvr::test

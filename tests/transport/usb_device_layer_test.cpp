// The USB device layer over simulated units: the interface table, opening by serial and by
// description, presence checks, the unit list, block limits and the driver status codes.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cinttypes>
#include <cstring>
#include <thread>

#include "KivoTiming.h"
#include "Link2Ram_Error.h"
#include "support/temp_dir.h"
#include "usb_fixture.h"

namespace tvr::test {
namespace {

using transport::usb::MapFtStatus;

// Calls Init_UsbVk with a 200-byte id buffer and a 513-byte list buffer but passes 512 as the list
// size, so the last byte of the zero-filled array always ends the string. The attached list and
// device id are copied out only when the caller asks for them. The driver's status is returned as
// it stands.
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

// The first open on an empty table gets handle 0. Releasing it twice shows that a released entry
// counts as a bad handle, and that releasing gives the interface back to the bus.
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

// One "*" open: the type string passed to Init_UsbVk, the channel letter, and the status expected
// from it.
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

// "TVR-1553KIVO/Vk" is 15 characters, so padding adds one blank. "TVR-1553KIVO/VkXYZW" cut to 16
// ends in X instead of the blank and is not found. A different product string is not found either,
// and a letter other than A or B is refused as an argument.
INSTANTIATE_TEST_SUITE_P(Table, StarOpening,
                         testing::Values(StarCase{"TVR-1553KIVO/Vk", 'B', 0}, StarCase{"TVR-1553KIVO/Vk", 'A', 0},
                                         // 20 characters whose 16th is a blank: cut to 16, it still matches.
                                         StarCase{"TVR-1553KIVO/Vk XYZ", 'B', 0},
                                         StarCase{"TVR-1553KIVO/VkXYZW", 'B', eFT_DEVICE_NOT_FOUND},
                                         StarCase{"KPT-429KIVO/Qyr", 'A', eFT_DEVICE_NOT_FOUND},
                                         StarCase{"TVR-1553KIVO/Vk", 'C', eFT_INVALID_ARGS}));

// Handle 77 is a marker: a refused open must not write the handle. The list of attached units
// comes back quoted and comma-separated in bus order.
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

// Nine units give eighteen interfaces, but the table holds sixteen. Open i takes unit i/2 and
// alternates A and B, so entries fill 0 to 15 in order.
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
  // The refused seventeenth open claims nothing on the bus.
  EXPECT_EQ(bus_.ClaimedInterfaces(9), 0u);
  // Only entry 5 is free after this, so the next open must land in it.
  EXPECT_EQ(Release_UsbVk(5), 0);
  ASSERT_EQ(OpenInterface(serials[8].c_str(), 'A', &handle), 0);
  EXPECT_EQ(handle, 5);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Release_UsbVk(i), 0);
}

// Handles -1 and 1000 are far outside the table and 16 is one past its end. Handle 3 is in range
// but never opened. Each entry point must refuse all four.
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

// A 600-byte write is cut to one 512-byte block, and the count reports the cut size.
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
  // With nothing pending, the read still succeeds with count 0. It zeroes the first 512 bytes of
  // the buffer and leaves the rest alone.
  EXPECT_EQ(Read_BUF_SIZE_UsbVk(handle, block.data(), 600, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[511], 0);
  EXPECT_EQ(block[512], 0xAA);  // nothing past the block limit is touched
  EXPECT_EQ(Release_UsbVk(handle), 0);
}

// The presence checks count interfaces per product. "*" matches any serial; an empty serial, a
// serial one character short, or a different product id matches nothing.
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

  // A second product, with powerInterface set, makes more than one unit present while still
  // exactly one of each kind.
  sim::ft2232h::UsbUnitSpec arinc;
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

// A chip whose serial engine refuses to reset or to purge: everything else goes to the simulated bus.
class RefusingBackend final : public usbdriver::Backend {
 public:
  // Wraps another backend. Enumeration passes straight through, and an open that fails returns the
  // inner status without wrapping anything.
  RefusingBackend(usbdriver::Backend& bus, bool refuseReset, bool refusePurge)
      : bus_(bus), refuseReset_(refuseReset), refusePurge_(refusePurge) {}
  usbdriver::LinkStatus Enumerate(std::vector<usbdriver::ChipDescription>* chips) override { return bus_.Enumerate(chips); }
  usbdriver::LinkStatus Open(const usbdriver::ChipDescription& chip, unsigned interfaceIndex,
                       std::unique_ptr<usbdriver::InterfaceLink>* link) override {
    std::unique_ptr<usbdriver::InterfaceLink> inner;
    const usbdriver::LinkStatus status = bus_.Open(chip, interfaceIndex, &inner);
    // Only a successful open is wrapped, so later calls on the link see the refusal flags.
    if (status == usbdriver::LinkStatus::kOk) *link = std::make_unique<Link>(std::move(inner), *this);
    return status;
  }

 private:
  // Each call reads the owner's flags through a reference, so the backend must outlive every link
  // it hands out. A refused reset or purge reports kIo; every other call goes to the inner link.
  class Link final : public usbdriver::InterfaceLink {
   public:
    Link(std::unique_ptr<usbdriver::InterfaceLink> inner, const RefusingBackend& owner)
        : inner_(std::move(inner)), owner_(owner) {}
    usbdriver::LinkStatus Reset() override { return owner_.refuseReset_ ? usbdriver::LinkStatus::kIo : inner_->Reset(); }
    usbdriver::LinkStatus Purge(bool rx, bool tx) override {
      return owner_.refusePurge_ ? usbdriver::LinkStatus::kIo : inner_->Purge(rx, tx);
    }
    usbdriver::LinkStatus SetLatencyTimer(std::uint8_t ms) override { return inner_->SetLatencyTimer(ms); }
    usbdriver::LinkStatus Write(std::span<const std::uint8_t> bytes, usbdriver::TimeLimit limit, std::size_t* written) override {
      return inner_->Write(bytes, limit, written);
    }
    usbdriver::LinkStatus ReadRaw(std::span<std::uint8_t> raw, usbdriver::TimeLimit limit, std::size_t* received) override {
      return inner_->ReadRaw(raw, limit, received);
    }
    usbdriver::LinkStatus CyclePort() override { return inner_->CyclePort(); }
    void Cancel() override { inner_->Cancel(); }

   private:
    std::unique_ptr<usbdriver::InterfaceLink> inner_;
    const RefusingBackend& owner_;
  };

  usbdriver::Backend& bus_;
  bool refuseReset_;
  bool refusePurge_;
};

// One refusal setup and the status Init_UsbVk must return under it.
struct RefusalCase {
  bool refuseReset;
  bool refusePurge;
  int status;  // a failed reset ends the open; a failed purge does not
};

class RefusingChip : public UsbTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusingChip, AFailedResetEndsTheOpenWithTheTableAsItWasAndAFailedPurgeDoesNot) {
  AddUnit();
  RefusingBackend refusing(bus_, GetParam().refuseReset, GetParam().refusePurge);
  // Declared after `refusing`, so it is destroyed before the backend it refers to.
  usbdriver::ScopedBackend installed(refusing);
  const auto before = TableNow();
  TVR_USB_HANDLE handle = 77;
  EXPECT_EQ(OpenInterface(kUnitSerial, 'A', &handle), GetParam().status);
  // On a failed open the marker handle, the table and the bus claims must all be as before, so the
  // failed reset did not leak its interface.
  if (GetParam().status != 0) {
    EXPECT_EQ(handle, 77);
    EXPECT_EQ(TableNow(), before);
    EXPECT_EQ(bus_.ClaimedInterfaces(1), 0u);
    return;
  }
  // After a failed purge the interface must still work. The 8-byte reply is the 6-byte request
  // header followed by the one 2-byte word.
  std::array<BYTE, 6> request{0x11, 0, 0, 0, 1, 0};  // read one word of module 1 at offset 0, version 0
  unsigned int count = 0;
  EXPECT_EQ(Write_BUF_SIZE_UsbVk(handle, request.data(), request.size(), &count), 0);
  std::array<BYTE, 8> reply{};
  EXPECT_EQ(Read_BUF_SIZE_UsbVk(handle, reply.data(), reply.size(), &count), 0);
  EXPECT_EQ(count, reply.size());
  EXPECT_EQ(Release_UsbVk(handle), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusingChip,
                         testing::Values(RefusalCase{true, false, eFT_IO_ERROR}, RefusalCase{false, true, 0}));

// Units opened, used and released on several threads at once: each thread gets entries of its own, and
// the table ends empty (the thread sanitizer build checks the table's accesses).
TEST_F(UsbDeviceLayer, OpensTransfersAndReleasesOnSeveralThreadsAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  std::vector<std::string> serials;
  for (int t = 0; t < kThreads; ++t) serials.push_back("DTVR155300" + std::to_string(3000 + t));
  for (const std::string& serial : serials) AddUnit(serial.c_str());
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        TVR_USB_HANDLE handle = -1;
        // A failed open is counted and the round is skipped, so nothing is released that was not
        // opened.
        if (OpenInterface(serials[t].c_str(), round % 2 == 0 ? 'A' : 'B', &handle) != 0) {
          ++failures;
          continue;
        }
        std::array<BYTE, 6> request{0x11, 0, 0, 0, 1, 0};
        std::array<BYTE, 8> reply{};
        unsigned int count = 0;
        // The short-circuit stops at the first failing step, so a round counts at most one
        // failure.
        if (Write_BUF_SIZE_UsbVk(handle, request.data(), request.size(), &count) != 0 ||
            SetRWTimeouts_UsbVk(handle, 1000) != 0 ||
            Read_BUF_SIZE_UsbVk(handle, reply.data(), reply.size(), &count) != 0 || count != reply.size() ||
            Release_UsbVk(handle) != 0)
          ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // Every entry must be unallocated with a null driver handle; a leaked or half-released entry
  // would show here.
  for (const auto& [allocated, ftHandle] : TableNow()) {
    EXPECT_EQ(allocated, 0);
    EXPECT_EQ(ftHandle, nullptr);
  }
}

// With the interface log on, an open writes the handle and the device list into the timing log; the
// driver handle is printed as a whole pointer-sized value.
TEST_F(UsbDeviceLayer, TheInterfaceLogPrintsHandlesWhole) {
  // The timing log is written to KivoTiming.log under the working directory, so each run reads its
  // own file.
  ScopedTempWorkingDir dir;
  AddUnit();
  iniOptions.option_Debug_FTInterface = 1;
  TVR_USB_HANDLE handle = -1;
  ASSERT_EQ(OpenInterface(kUnitSerial, 'A', &handle), 0);
  const auto ftHandle = reinterpret_cast<std::uintptr_t>(transport::usb::usbVkDev[handle].ftHandle);
  EXPECT_EQ(Release_UsbVk(handle), 0);
  iniOptions.option_Debug_FTInterface = 0;
  // Closed before reading, so the file is read only after the library has finished writing it.
  CloseTimeStampLog();
  char opened[64];
  // The open line prints the handle in upper case, padded to at least eight digits, while the
  // device list prints it in lower case without padding. For a handle 0x1a2b that gives "
  // ftHandle=0x00001A2B" and " ftHandle=0x1a2b". PRIXPTR and PRIxPTR keep the full pointer width
  // in both.
  std::snprintf(opened, sizeof opened, " ftHandle=0x%08" PRIXPTR "\n", ftHandle);
  char listed[64];
  std::snprintf(listed, sizeof listed, " ftHandle=0x%" PRIxPTR "\n", ftHandle);
  const std::string log = ReadFile(dir / "KivoTiming.log");
  const std::size_t openedAt = log.find("Interface opened successfully:");
  ASSERT_NE(openedAt, std::string::npos) << log;
  EXPECT_NE(log.find(opened, openedAt), std::string::npos) << log;
  // The list entry's description is the type string, a blank, and the channel letter, followed by
  // the handle line.
  EXPECT_NE(log.find(std::string(" Description=TVR-1553KIVO/Vk A\n") + listed), std::string::npos) << log;
  EXPECT_NE(log.find("Interface closed successfully:"), std::string::npos) << log;
}

// A driver status and the library code it must map to.
struct MappingCase {
  FT_STATUS status;
  int code;
};

class DriverStatus : public testing::TestWithParam<MappingCase> {};

TEST_P(DriverStatus, MapsToALibraryCodeWithAText) {
  EXPECT_EQ(MapFtStatus(GetParam().status), GetParam().code);
  // Every mapped code, the catch-all included, must have its own text in Print_Error_KIVO.
  EXPECT_EQ(std::string(Print_Error_KIVO(GetParam().code)).find("No such error"), std::string::npos);
}

// Statuses 20 and all ones both fall through to the same code, -3220.
INSTANTIATE_TEST_SUITE_P(Table, DriverStatus,
                         testing::Values(MappingCase{FT_INVALID_HANDLE, -3201}, MappingCase{FT_DEVICE_NOT_FOUND, -3202},
                                         MappingCase{FT_OTHER_ERROR, -3218}, MappingCase{FT_DEVICE_LIST_NOT_READY, -3219},
                                         MappingCase{20, -3220}, MappingCase{0xFFFFFFFFu, -3220}));

}  // namespace
}  // namespace tvr::test

// The FT_* calls over a scripted backend: what the device list shows, how reads treat the chip's
// modem-status bytes, status-only packets and empty transfers, and which handles are refused.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ftd2xx.h"
#include "usbdriver/usb_backend.h"

namespace tvr::usbdriver {
namespace {

using Bytes = std::vector<std::uint8_t>;
// The bulk packet size used to cut scripted transfers: each packet carries 510 data bytes after
// its two status bytes.
constexpr std::size_t kPacket = 512;

// Bulk IN transfers as a chip would send them: status bytes 0x31 0x60 in front of each packet.
Bytes Transfer(const Bytes& data) {
  Bytes raw;
  std::size_t at = 0;
  // A do-while loop, so empty data still yields one status-only packet. 600 bytes become 2+510 and
  // then 2+90, which is 604 raw bytes.
  do {
    raw.push_back(0x31);
    raw.push_back(0x60);
    const std::size_t n = std::min(kPacket - 2, data.size() - at);
    raw.insert(raw.end(), data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < data.size());
  return raw;
}

// State shared by the test and the ScriptedLink of one interface. The test fills transfers under
// mutex while the driver, possibly on another thread, consumes them.
struct Script {
  std::mutex mutex;
  std::deque<Bytes> transfers;  // what each ReadRaw answers; empty: nothing arrived
  Bytes written;
  // Counts every ReadRaw call, including those that return nothing, so a test can tell whether a
  // read reached the backend.
  std::atomic<int> reads{0};
  std::atomic<int> linksAlive{0};  // interfaces of this script that are claimed
};

class ScriptedLink final : public InterfaceLink {
 public:
  // The constructor and destructor count claims, so a test sees the moment the driver drops the
  // link.
  explicit ScriptedLink(Script& script) : script_(script) { ++script_.linksAlive; }
  ~ScriptedLink() override { --script_.linksAlive; }
  LinkStatus Reset() override { return LinkStatus::kOk; }
  LinkStatus Purge(bool, bool) override { return LinkStatus::kOk; }
  LinkStatus SetLatencyTimer(std::uint8_t) override { return LinkStatus::kOk; }
  LinkStatus Write(std::span<const std::uint8_t> bytes, TimeLimit, std::size_t* written) override {
    std::lock_guard lock(script_.mutex);
    script_.written.assign(bytes.begin(), bytes.end());
    *written = bytes.size();
    return LinkStatus::kOk;
  }
  // Each call hands over one scripted transfer whole. An empty queue answers kOk with zero bytes,
  // which is how "nothing arrived" looks to the driver.
  LinkStatus ReadRaw(std::span<std::uint8_t> raw, TimeLimit, std::size_t* received) override {
    std::lock_guard lock(script_.mutex);
    ++script_.reads;
    *received = 0;
    if (script_.transfers.empty()) return LinkStatus::kOk;
    const Bytes next = std::move(script_.transfers.front());
    script_.transfers.pop_front();
    // An oversized transfer is flagged and then copied truncated to the buffer.
    EXPECT_LE(next.size(), raw.size()) << "the transfer must fit the buffer the reader offers";
    *received = std::min(next.size(), raw.size());
    std::copy_n(next.begin(), *received, raw.begin());
    return LinkStatus::kOk;
  }
  LinkStatus CyclePort() override { return LinkStatus::kOk; }
  void Cancel() override {}

 private:
  Script& script_;
};

// Lists one FTDI chip (key 7) with two interfaces, alongside a foreign chip that the driver must
// leave out of the FT_* list.
class ScriptedChip final : public Backend {
 public:
  LinkStatus Enumerate(std::vector<ChipDescription>* chips) override {
    ChipDescription unit;
    unit.vendorId = 0x0403;
    unit.productId = 0x6010;
    unit.release = 0x0700;
    unit.interfaceCount = 2;
    unit.locationId = 0x21;
    unit.serial = "DTVR1553000001";
    unit.product = "TVR-1553KIVO/Vk";
    unit.key = 7;
    ChipDescription stranger = unit;
    stranger.vendorId = 0x1234;  // not an FTDI chip: never listed
    stranger.key = 8;
    *chips = {stranger, unit};
    return LinkStatus::kOk;
  }
  LinkStatus Open(const ChipDescription& chip, unsigned interfaceIndex, std::unique_ptr<InterfaceLink>* link) override {
    // Only chip 7, interfaces 0 and 1, will open; each interface is backed by its own Script.
    if (chip.key != 7 || interfaceIndex > 1) return LinkStatus::kNotFound;
    *link = std::make_unique<ScriptedLink>(scripts[interfaceIndex]);
    return LinkStatus::kOk;
  }
  Script scripts[2];
};

class FtCalls : public testing::Test {
 protected:
  FT_HANDLE Open(const char* serial) {
    FT_HANDLE handle = nullptr;
    EXPECT_EQ(FT_OpenEx(const_cast<char*>(serial), FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_OK);
    return handle;
  }
  ScriptedChip chip_;
  // Declared after chip_, so the backend is installed once chip_ exists and removed before chip_
  // is destroyed.
  ScopedBackend installed_{chip_};
};

// The two nodes are interfaces A and B of the one FTDI chip; the foreign chip adds none.
TEST_F(FtCalls, ListEachInterfaceOfAnFtdiChipWithItsNamesAndOpenState) {
  DWORD count = 0;
  ASSERT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
  ASSERT_EQ(count, 2u);
  FT_DEVICE_LIST_INFO_NODE nodes[2];
  ASSERT_EQ(FT_GetDeviceInfoList(nodes, &count), FT_OK);
  EXPECT_STREQ(nodes[0].SerialNumber, "DTVR1553000001A");
  EXPECT_STREQ(nodes[1].Description, "TVR-1553KIVO/Vk B");
  EXPECT_EQ(nodes[1].Type, static_cast<ULONG>(FT_DEVICE_2232H));
  // ID packs the vendor into the high 16 bits and the product into the low 16: 0x0403 and 0x6010
  // give 0x04036010.
  EXPECT_EQ(nodes[1].ID, 0x04036010u);
  EXPECT_EQ(nodes[1].LocId, 0x21u);
  EXPECT_EQ(nodes[1].ftHandle, nullptr);

  const FT_HANDLE b = Open("DTVR1553000001B");
  // The list is rebuilt after the open, so node 1 must now show the opened flag and the very
  // handle FT_OpenEx gave.
  ASSERT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
  DWORD flags = 0;
  FT_HANDLE listed = nullptr;
  char serial[FT_SERIAL_NUMBER_LENGTH];
  ASSERT_EQ(FT_GetDeviceInfoDetail(1, &flags, nullptr, nullptr, nullptr, serial, nullptr, &listed), FT_OK);
  EXPECT_EQ(flags & FT_FLAGS_OPENED, static_cast<DWORD>(FT_FLAGS_OPENED));
  EXPECT_EQ(listed, b);
  // Index 2 is past the two nodes; passing null for every output is accepted up to that check.
  EXPECT_EQ(FT_GetDeviceInfoDetail(2, &flags, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(FT_Close(b), FT_OK);
}

TEST_F(FtCalls, OpenByDescriptionMatchesTheWholeText) {
  FT_HANDLE handle = nullptr;
  // The description must equal the whole text: the bare product name and a longer text both fail.
  EXPECT_EQ(FT_OpenEx(const_cast<char*>("TVR-1553KIVO/Vk"), FT_OPEN_BY_DESCRIPTION, &handle), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(FT_OpenEx(const_cast<char*>("TVR-1553KIVO/Vk AB"), FT_OPEN_BY_DESCRIPTION, &handle), FT_DEVICE_NOT_FOUND);
  ASSERT_EQ(FT_OpenEx(const_cast<char*>("TVR-1553KIVO/Vk A"), FT_OPEN_BY_DESCRIPTION, &handle), FT_OK);
  FT_DEVICE type = 0;
  DWORD id = 0;
  char serial[FT_SERIAL_NUMBER_LENGTH];
  char description[FT_DESCRIPTION_LENGTH];
  ASSERT_EQ(FT_GetDeviceInfo(handle, &type, &id, serial, description, nullptr), FT_OK);
  EXPECT_EQ(type, static_cast<FT_DEVICE>(FT_DEVICE_2232H));
  EXPECT_EQ(id, 0x04036010u);
  EXPECT_STREQ(serial, "DTVR1553000001A");
  EXPECT_STREQ(description, "TVR-1553KIVO/Vk A");
  EXPECT_EQ(FT_Close(handle), FT_OK);
}

TEST_F(FtCalls, ReadSkipsStatusOnlyPacketsAndEmptyTransfersAndKeepsTheSurplus) {
  const FT_HANDLE a = Open("DTVR1553000001A");
  ASSERT_EQ(FT_SetTimeouts(a, FT_WAIT_WITHOUT_LIMIT, 100), FT_OK);
  // The i*7 pattern, truncated to a byte, exposes bytes that are dropped or misordered.
  Bytes reply(600);
  for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<std::uint8_t>(i * 7);
  {
    Script& s = chip_.scripts[0];
    std::lock_guard lock(s.mutex);
    // The read has no time limit, so it must pass over two status-only transfers and an empty one
    // before the 600-byte reply arrives in two packets.
    s.transfers = {Transfer({}), Bytes{}, Transfer({}), Transfer(reply)};
  }
  Bytes got(512, 0xEE);
  DWORD read = 0;
  // 512 of the 600 data bytes are taken; the remaining 88 stay buffered in the driver.
  ASSERT_EQ(FT_Read(a, got.data(), 512, &read), FT_OK);
  ASSERT_EQ(read, 512u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), reply.begin()));
  // The rest of the reply is served from what was kept, without another transfer.
  const int readsBefore = chip_.scripts[0].reads;
  ASSERT_EQ(FT_Read(a, got.data(), 88, &read), FT_OK);
  ASSERT_EQ(read, 88u);
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 88, reply.begin() + 512));
  // An unchanged count shows the 88 bytes came from the kept surplus, not from another ReadRaw.
  EXPECT_EQ(chip_.scripts[0].reads, readsBefore);
  EXPECT_EQ(FT_Close(a), FT_OK);
}

TEST_F(FtCalls, ReadThatRunsOutOfTimeAnswersOkWithWhatArrived) {
  const FT_HANDLE a = Open("DTVR1553000001A");
  // A read timeout of zero makes FT_Read return with whatever one attempt brought.
  ASSERT_EQ(FT_SetTimeouts(a, 0, 0), FT_OK);
  {
    std::lock_guard lock(chip_.scripts[0].mutex);
    chip_.scripts[0].transfers = {Transfer({1, 2, 3})};
  }
  Bytes got(8, 0);
  // Preset to 99 so that a zero written by the driver is visible.
  DWORD read = 99;
  EXPECT_EQ(FT_Read(a, got.data(), 8, &read), FT_OK);
  EXPECT_EQ(read, 3u);
  // With nothing queued, a timed-out read is still FT_OK and reports zero bytes, not an error.
  EXPECT_EQ(FT_Read(a, got.data(), 8, &read), FT_OK);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(FT_Close(a), FT_OK);
}

// A read on another thread that never gets its bytes ends when the handle is closed, and the chip's
// interface is let go then, although both threads looked the handle up and still remember it.
TEST_F(FtCalls, CloseEndsAReadOnAnotherThreadAndLetsGoOfTheInterfaceAtOnce) {
  const FT_HANDLE a = Open("DTVR1553000001A");
  ASSERT_EQ(FT_SetTimeouts(a, FT_WAIT_WITHOUT_LIMIT, 100), FT_OK);
  FT_STATUS readStatus = FT_OK;
  std::thread reader([&] {
    BYTE byte = 0;
    DWORD read = 0;
    readStatus = FT_Read(a, &byte, 1, &read);
  });
  while (chip_.scripts[0].reads == 0) std::this_thread::yield();
  EXPECT_EQ(chip_.scripts[0].linksAlive, 1);
  ASSERT_EQ(FT_Close(a), FT_OK);
  // Checked before join: FT_Close drops the link even while the reader still holds the handle.
  EXPECT_EQ(chip_.scripts[0].linksAlive, 0);
  reader.join();
  EXPECT_EQ(readStatus, static_cast<FT_STATUS>(FT_IO_ERROR));
  const FT_HANDLE again = Open("DTVR1553000001A");
  // The new handle differs from the closed one, so the stale value cannot reach the new open.
  EXPECT_NE(again, a);
  EXPECT_EQ(chip_.scripts[0].linksAlive, 1);
  EXPECT_EQ(FT_Close(again), FT_OK);
}

TEST_F(FtCalls, ClosedAndMadeUpHandlesAreRefused) {
  const FT_HANDLE a = Open("DTVR1553000001A");
  ASSERT_EQ(FT_Close(a), FT_OK);
  DWORD count = 0;
  BYTE byte = 0;
  EXPECT_EQ(FT_Close(a), static_cast<FT_STATUS>(FT_INVALID_HANDLE));
  EXPECT_EQ(FT_Read(a, &byte, 1, &count), static_cast<FT_STATUS>(FT_INVALID_HANDLE));
  EXPECT_EQ(FT_Write(a, &byte, 1, &count), static_cast<FT_STATUS>(FT_INVALID_HANDLE));
  // The address of a local is a handle the driver never issued.
  EXPECT_EQ(FT_SetTimeouts(reinterpret_cast<FT_HANDLE>(&count), 1, 1), static_cast<FT_STATUS>(FT_INVALID_HANDLE));
  EXPECT_EQ(FT_Purge(nullptr, FT_PURGE_RX), static_cast<FT_STATUS>(FT_INVALID_HANDLE));
  // A null buffer is reported as a bad parameter even on a closed handle, so the parameter check
  // runs before the handle lookup.
  EXPECT_EQ(FT_Read(a, nullptr, 1, &count), static_cast<FT_STATUS>(FT_INVALID_PARAMETER));
}

}  // namespace
}  // namespace tvr::usbdriver

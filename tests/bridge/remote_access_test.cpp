// The remote path: every access becomes a transaction of the entry's data channel, on the entry's
// module, at the low 16 bits of the offset from the base address.
#include <gtest/gtest.h>

#include <array>

#include "TvrKivoMs.h"
#include "in_memory_unit.h"

namespace {

using tvr::test::InMemoryUnit;

constexpr int kAccessHandle = 222;
constexpr WORD kAccessModule = 2;

class RemoteAccess : public testing::Test {
 protected:
  RemoteAccess() {
    // The entry is filled directly, with no bind or registry. The in-memory unit serves as its
    // data channel, and base address 0x10000 is set.
    t_RemoteDeviceInfo& entry = remoteDevices[kAccessHandle];
    entry.remoteAccess = true;
    entry.currentModuleNum = kAccessModule;
    entry.pHostToDeviceRawMemory = &unit;
    b2drmSetBaseAddress(0x10000, kAccessHandle);
  }
  // Clears the pointer, since the in-memory unit is destroyed with the fixture.
  ~RemoteAccess() override { remoteDevices[kAccessHandle].pHostToDeviceRawMemory = nullptr; }

  static WORD Command(bool words, bool write) {
    // The expected request command is the module number ORed with the word-access and write flags.
    return static_cast<WORD>(kAccessModule | (words ? MSGCMD_WORD_ACCESS : 0) | (write ? MSGCMD_WRITE : 0));
  }

  InMemoryUnit unit;
};

TEST_F(RemoteAccess, SingleValuesTravelAsOneTransactionAtTheLow16BitsOfTheOffset) {
  unit.SetWord(kAccessModule, 0x2345, 0xBEEF);
  // 0x12345 above the base address reaches the unit as 0x2345.
  EXPECT_EQ(b2drmReadWordFromDpr(0x10000 + 0x12345, "", kAccessHandle), 0xBEEF);
  // 0xBEEF at 0x2345 holds 0xEF at the lower address and 0xBE at 0x2346, so the byte read gives
  // 0xBE.
  EXPECT_EQ(b2drmReadByteFromDpr(0x10000 + 0x12346, "", kAccessHandle), 0xBE);
  b2drmWriteWordToDpr(0x10000 + 0x100, 0x1234, "", kAccessHandle);
  b2drmWriteByteToDpr(0x10000 + 0x103, 0x56, "", kAccessHandle);

  ASSERT_EQ(unit.requests.size(), 4u);
  EXPECT_EQ(unit.requests[0].command, Command(true, false));
  EXPECT_EQ(unit.requests[0].offset, 0x2345);
  EXPECT_EQ(unit.requests[1].command, Command(false, false));
  EXPECT_EQ(unit.requests[1].offset, 0x2346);
  EXPECT_EQ(unit.requests[2].command, Command(true, true));
  EXPECT_EQ(unit.requests[3].command, Command(false, true));
  EXPECT_EQ(unit.Word(kAccessModule, 0x100), 0x1234);
  EXPECT_EQ(unit.Module(kAccessModule)[0x103], 0x56);
}

TEST_F(RemoteAccess, ADoubleWordIsOneTwoWordBufferWithTheLowerAddressedWordLow) {
  unit.SetWord(kAccessModule, 0x40, 0x5678);
  unit.SetWord(kAccessModule, 0x42, 0x1234);
  // 0x5678 from 0x40 is the low half and 0x1234 from 0x42 the high half, giving 0x12345678. The
  // write splits 0xCAFEF00D the same way: 0xF00D at 0x80 and 0xCAFE at 0x82.
  EXPECT_EQ(b2drmReadDWordFromDpr(0x10040, "", kAccessHandle), 0x12345678u);
  b2drmWriteDWordToDpr(0x10080, 0xCAFEF00D, "", kAccessHandle);

  ASSERT_EQ(unit.requests.size(), 2u);
  EXPECT_EQ(unit.requests[0].command, Command(true, false));
  EXPECT_EQ(unit.requests[0].offset, 0x40);
  EXPECT_EQ(unit.requests[0].count, 2);
  EXPECT_EQ(unit.requests[1].command, Command(true, true));
  EXPECT_EQ(unit.requests[1].count, 2);
  EXPECT_EQ(unit.Word(kAccessModule, 0x80), 0xF00D);
  EXPECT_EQ(unit.Word(kAccessModule, 0x82), 0xCAFE);
}

TEST_F(RemoteAccess, BuffersAreOneChannelOperationEach) {
  for (WORD i = 0; i < 4; ++i) unit.SetWord(kAccessModule, static_cast<WORD>(0x200 + 2 * i), static_cast<WORD>(0x100 + i));
  std::array<WORD, 4> words{};
  b2drmReadWordBufferFromDpr(0x10200, words.data(), 4, "", kAccessHandle);
  EXPECT_EQ(words, (std::array<WORD, 4>{0x100, 0x101, 0x102, 0x103}));
  const std::array<BYTE, 3> bytes{1, 2, 3};
  b2drmWriteByteBufferToDpr(0x10300, bytes.data(), 3, "", kAccessHandle);
  std::array<BYTE, 3> back{};
  b2drmReadByteBufferFromDpr(0x10300, back.data(), 3, "", kAccessHandle);
  EXPECT_EQ(back, bytes);
  // Three buffer calls give three requests, one per buffer whatever its length. The word read
  // carries a count of 4.
  ASSERT_EQ(unit.requests.size(), 3u);
  EXPECT_EQ(unit.requests[0].count, 4);
  EXPECT_EQ(unit.requests[1].command, Command(false, true));
  EXPECT_EQ(unit.requests[2].command, Command(false, false));
}

TEST_F(RemoteAccess, TheEndOfMessageClearingReadAsksTheUnitToClear) {
  std::array<WORD, 2> words{};
  b2drmReadWordBufferFromDpr_AndClearEOMStatus(0x10010, words.data(), 2, "", kAccessHandle);
  ASSERT_EQ(unit.requests.size(), 1u);
  // The clearing read is a word read with the clear-EOM flag added.
  EXPECT_EQ(unit.requests[0].command, Command(true, false) | MSGCMD_CLEAR_EOM);
}

TEST_F(RemoteAccess, ACountOfZeroStillReachesTheChannel) {
  // The preset error shows the channel operation ran, because it clears the error. Yet a count of
  // zero records no request.
  unit.SetLastError(eReadReplyTimeout);
  b2drmReadWordBufferFromDpr(0x10000, nullptr, 0, "", kAccessHandle);
  EXPECT_EQ(unit.GetLastError(), 0);  // the channel's operation ran and cleared it
  EXPECT_TRUE(unit.requests.empty());
}

}  // namespace

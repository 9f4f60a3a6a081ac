// The local path: accesses through a handle whose base address is host memory.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>

#include "TvrKivoMs.h"

namespace {

// Index into remoteDevices that these tests never bind remotely, so every access through it goes
// to host memory at the address given.
constexpr int kLocalBoardHandle = 7;

class LocalAccess : public testing::Test {
 protected:
  // Fills each byte with 0xA0 plus its offset, so a read value shows where it came from: byte 5
  // holds 0xA5 and byte 63 holds 0xDF. Then points the handle's base address at the array.
  LocalAccess() {
    for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<BYTE>(0xA0 + i);
    b2drmSetBaseAddress(Base(), kLocalBoardHandle);
  }
  DWORD_PTR Base() const { return reinterpret_cast<DWORD_PTR>(memory.data()); }
  // The access calls take absolute addresses, not offsets, so each offset is added to the array's
  // own address.
  DWORD_PTR At(std::size_t offset) const { return Base() + offset; }
  template <class T>
  T Value(std::size_t offset) const {
    // Copies with memcpy, in host byte order, so the expected words and dwords match whatever the
    // platform's endianness is.
    T value;
    std::memcpy(&value, memory.data() + offset, sizeof value);
    return value;
  }

  // Aligned to 8 so the word and dword offsets used below (10, 16, 20, 24, 40) fall on boundaries
  // of their access width.
  alignas(8) std::array<BYTE, 64> memory{};
};

TEST_F(LocalAccess, ANeverBoundHandleReadsTheMemoryAtItsAddress) {
  EXPECT_EQ(b2drmReadByteFromDpr(At(5), "", kLocalBoardHandle), 0xA5);
  EXPECT_EQ(b2drmReadWordFromDpr(At(16), "", kLocalBoardHandle), Value<WORD>(16));
  EXPECT_EQ(b2drmReadDWordFromDpr(At(20), "", kLocalBoardHandle), Value<DWORD>(20));
  // Setting the base address records it in the handle's table entry.
  EXPECT_EQ(remoteDevices[kLocalBoardHandle].baseAddress, Base());
}

TEST_F(LocalAccess, EachWriteChangesExactlyItsOwnBytes) {
  // Starts from a copy of the whole array, so any stray byte written outside the three targets
  // makes the comparison fail.
  auto expected = memory;
  b2drmWriteByteToDpr(At(3), 0x11, "", kLocalBoardHandle);
  expected[3] = 0x11;
  b2drmWriteWordToDpr(At(10), 0x2233, "", kLocalBoardHandle);
  const WORD word = 0x2233;
  std::memcpy(expected.data() + 10, &word, 2);
  b2drmWriteDWordToDpr(At(24), 0x44556677, "", kLocalBoardHandle);
  const DWORD dword = 0x44556677;
  std::memcpy(expected.data() + 24, &dword, 4);
  EXPECT_EQ(memory, expected);
}

// Words come from offset 8 plus 2 per element, and bytes from consecutive offsets, each in
// ascending order.
TEST_F(LocalAccess, BuffersMoveElementByElementInAscendingOrder) {
  std::array<WORD, 4> words{};
  b2drmReadWordBufferFromDpr(At(8), words.data(), 4, "", kLocalBoardHandle);
  for (std::size_t i = 0; i < words.size(); ++i) EXPECT_EQ(words[i], Value<WORD>(8 + 2 * i));

  const std::array<WORD, 3> out{0x0102, 0x0304, 0x0506};
  b2drmWriteWordBufferToDpr(At(40), out.data(), 3, "", kLocalBoardHandle);
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(Value<WORD>(40 + 2 * i), out[i]);

  std::array<BYTE, 5> bytes{};
  b2drmReadByteBufferFromDpr(At(1), bytes.data(), 5, "", kLocalBoardHandle);
  EXPECT_EQ(bytes, (std::array<BYTE, 5>{0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
  const std::array<BYTE, 2> two{0xEE, 0xFF};
  // Writes offsets 61 and 62 only; offset 63 must keep its fill 0xDF (0xA0 + 63), which shows the
  // write stops at its count.
  b2drmWriteByteBufferToDpr(At(61), two.data(), 2, "", kLocalBoardHandle);
  EXPECT_EQ(memory[61], 0xEE);
  EXPECT_EQ(memory[62], 0xFF);
  EXPECT_EQ(memory[63], 0xDF);
}

// Uses address 0 and null buffers, so the test passes only if a count of zero leads to no access
// at all.
TEST_F(LocalAccess, ACountOfZeroTouchesNothing) {
  const auto before = memory;
  std::array<WORD, 2> words{0x1111, 0x2222};
  // Address 0: any access would fault.
  b2drmReadWordBufferFromDpr(0, words.data(), 0, "", kLocalBoardHandle);
  b2drmWriteWordBufferToDpr(0, words.data(), 0, "", kLocalBoardHandle);
  b2drmReadByteBufferFromDpr(0, nullptr, 0, "", kLocalBoardHandle);
  b2drmWriteByteBufferToDpr(0, nullptr, 0, "", kLocalBoardHandle);
  EXPECT_EQ(words, (std::array<WORD, 2>{0x1111, 0x2222}));
  EXPECT_EQ(memory, before);
}

TEST_F(LocalAccess, TheReadWithEndOfMessageClearLeavesTheBufferAsItWas) {
  std::array<WORD, 3> words{0xDEAD, 0xBEEF, 0x0BAD};
  // On a local handle this read leaves every element of the buffer unchanged.
  b2drmReadWordBufferFromDpr_AndClearEOMStatus(At(0), words.data(), 3, "", kLocalBoardHandle);
  EXPECT_EQ(words, (std::array<WORD, 3>{0xDEAD, 0xBEEF, 0x0BAD}));
}

// Passing needs both no crash on the null buffer and no change to the memory.
TEST_F(LocalAccess, ANullBufferWithElementsToMoveIsRefused) {
  const auto before = memory;
  b2drmReadWordBufferFromDpr(At(0), nullptr, 4, "", kLocalBoardHandle);
  b2drmWriteWordBufferToDpr(At(0), nullptr, 4, "", kLocalBoardHandle);
  b2drmReadByteBufferFromDpr(At(0), nullptr, 4, "", kLocalBoardHandle);
  b2drmWriteByteBufferToDpr(At(0), nullptr, 4, "", kLocalBoardHandle);
  EXPECT_EQ(memory, before);
}

// Covers handles just below the table, the first index past its end, and both int extremes.
class HandleOutsideTheTable : public testing::TestWithParam<int> {};

TEST_P(HandleOutsideTheTable, AccessesNothing) {
  const int handle = GetParam();
  // Address 0 again: an access would fault, so passing means nothing was touched.
  EXPECT_EQ(b2drmReadByteFromDpr(0, "", handle), 0);
  EXPECT_EQ(b2drmReadWordFromDpr(0, "", handle), 0);
  EXPECT_EQ(b2drmReadDWordFromDpr(0, "", handle), 0u);
  b2drmWriteByteToDpr(0, 1, "", handle);
  b2drmWriteWordToDpr(0, 1, "", handle);
  b2drmWriteDWordToDpr(0, 1, "", handle);
  std::array<WORD, 2> words{5, 6};
  std::array<BYTE, 2> bytes{7, 8};
  b2drmReadWordBufferFromDpr(0, words.data(), 2, "", handle);
  b2drmReadWordBufferFromDpr_AndClearEOMStatus(0, words.data(), 2, "", handle);
  b2drmWriteWordBufferToDpr(0, words.data(), 2, "", handle);
  b2drmReadByteBufferFromDpr(0, bytes.data(), 2, "", handle);
  b2drmWriteByteBufferToDpr(0, bytes.data(), 2, "", handle);
  b2drmSetBaseAddress(0x1234, handle);
  EXPECT_EQ(words, (std::array<WORD, 2>{5, 6}));
  EXPECT_EQ(bytes, (std::array<BYTE, 2>{7, 8}));
  // Logging for a handle outside the table returns ekappluey instead of touching any entry.
  EXPECT_EQ(Log_HnI_Info(handle, "x"), ekappluey);
}

INSTANTIATE_TEST_SUITE_P(Handles, HandleOutsideTheTable,
                         testing::Values(-1, REMOTE_DEVICE_HANDLE_COUNT, INT_MIN, INT_MAX));

TEST(RemoteEntryWithoutDataChannel, AccessesNothingAndReadsZero) {
  // A network connect that failed leaves the entry remote with no channel.
  remoteDevices[30].remoteAccess = true;
  EXPECT_EQ(b2drmReadByteFromDpr(0, "", 30), 0);
  EXPECT_EQ(b2drmReadWordFromDpr(0, "", 30), 0);
  EXPECT_EQ(b2drmReadDWordFromDpr(0, "", 30), 0u);
  b2drmWriteWordToDpr(0, 1, "", 30);
  b2drmWriteDWordToDpr(0, 1, "", 30);
  std::array<WORD, 2> words{5, 6};
  b2drmReadWordBufferFromDpr(0, words.data(), 2, "", 30);
  b2drmReadWordBufferFromDpr_AndClearEOMStatus(0, words.data(), 2, "", 30);
  EXPECT_EQ(words, (std::array<WORD, 2>{5, 6}));
}

TEST(IdentityHelpers, ReturnTheirArgument) {
  // Volatile pointers check that the helpers accept volatile arguments and give the same address
  // back.
  volatile WORD word = 0;
  volatile BYTE byte = 0;
  EXPECT_EQ(shortptr2ptr(&word), &word);
  EXPECT_EQ(charptr2ptr(&byte), &byte);
}

TEST(EomClearSupport, IsAbsentForADeviceNoRegistryListsAsAKivoUnit) {
  // Device 3 reports no support for the clear, and entry 253 has a null raw memory pointer.
  EXPECT_EQ(b2drmIsCmdClearEOMStatusSupported(3), 0u);
  EXPECT_EQ(remoteDevices[253].pHostToDeviceRawMemory, nullptr);
}

}  // namespace

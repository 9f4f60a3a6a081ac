// DMA transfers of the kernel device layer against the simulated driver's DMA engine.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "board/kernel_port.h"
#include "deviceio.h"
#include "sim/board/simulated_board_driver.h"

namespace tvr::sim::board {
// Lets gtest print a recorded driver call as its direction, byte count and hex file position when
// two call lists differ.
void PrintTo(const SimulatedBoardDriver::DmaCall& c, std::ostream* os) {
  *os << (c.write ? "write " : "read ") << c.count << " at 0x" << std::hex << c.position;
}
}  // namespace tvr::sim::board

namespace {

using tvr::sim::board::SimulatedBoardDriver;
using Bytes = std::vector<uint8_t>;

constexpr int kDevice = 0;
constexpr int kBank = 1;                  // 0x8000 bytes, 0x8000 past bank 0: a multiple of 8
// Bank 1's place past bank 0, which FileOffset adds into every expected driver position.
constexpr uint32_t kBankOffset = 0x8000;
constexpr std::size_t kBankLength = 0x8000;
// The module type that makes a module 32 bits wide; type 0 gives a 16-bit module, as the case
// names show.
constexpr WORD kWideModuleType = 0x1A;

enum class Direction { kRead, kWrite };

// Routes every table case through both directions. A repeat code of 0 is the plain transfer, as
// the PerformDMARead cases and FileOffset(0, ...) show.
int Perform(Direction direction, int device, int module, void* buffer, unsigned long length,
            unsigned long address, int repeatCode = 0) {
  return direction == Direction::kRead
             ? PerformRepetitiveDMARead(device, module, buffer, length, address, repeatCode)
             : PerformRepetitiveDMAWrite(device, module, buffer, length, address, repeatCode);
}

// Deterministic bytes that differ for each seed. With seed 1, byte 0 is 22 and byte 1 is 53.
Bytes Pattern(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + seed * 17 + 5);
  return bytes;
}

class Dma : public testing::Test {
 protected:
  Dma() {
    driver.AddBoard(kDevice);
    // Bank 1 holds known bytes before any test, so reads have something to compare against and
    // writes can be checked against their neighbours.
    FillBank(kBank, 1);
  }
  ~Dma() override {
    // Closes until closing fails, which undoes however many opens a test made and leaves the
    // kernel layer's global state closed for the next test.
    while (CloseKernelDevice(kDevice) == 0) {
    }
  }

  // Opens the device (module types are recorded at open) and maps the bank.
  void OpenWithBank(int bank = kBank, WORD moduleType = 0) {
    // The type has to be set before the open, because the open records module types.
    driver.SetModuleType(kDevice, bank, moduleType);
    ASSERT_EQ(OpenKernelDevice(kDevice), 0);
    PVOID start = nullptr;
    ASSERT_EQ(MapMemory(kDevice, &start, bank), 0);
  }

  void FillBank(int bank, unsigned seed) {
    const Bytes bytes = Pattern(BankLength(bank), seed);
    volatile uint8_t* memory = driver.BankMemory(kDevice, bank);
    for (std::size_t i = 0; i < bytes.size(); ++i) memory[i] = bytes[i];
  }

  Bytes BankBytes(std::size_t offset, std::size_t count, int bank = kBank) {
    volatile uint8_t* memory = driver.BankMemory(kDevice, bank);
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = memory[offset + i];
    return bytes;
  }

  void SetBankBytes(std::size_t offset, const Bytes& bytes) {
    volatile uint8_t* memory = driver.BankMemory(kDevice, kBank);
    for (std::size_t i = 0; i < bytes.size(); ++i) memory[offset + i] = bytes[i];
  }

  // Taken from the driver's default layout, so FillBank and BankBytes cover exactly the bank.
  static std::size_t BankLength(int bank) { return SimulatedBoardDriver::DefaultLayout(0)[bank].length; }

  static off64_t FileOffset(int repeatCode, std::size_t address) {
    // The repeat code goes in the top 32 bits, above the bank's card offset plus the address. For
    // example, code 2 at 0x2000 gives (2 << 32) + 0x8000 + 0x2000 = 0x20000A000.
    return (off64_t{repeatCode} << 32) + kBankOffset + static_cast<off64_t>(address);
  }

  SimulatedBoardDriver driver;
  tvr::board::ScopedKernelPort port{driver};
};

// --- Requests that are refused: a status, and neither the buffer, the bank nor the driver touched ---

struct RefusedCase {
  const char* name;
  int repeatCode;
  unsigned long length;
  unsigned long address;
  WORD moduleType;
};

// Each row is run for both directions and must be refused with nothing touched. The rows where
// address plus length would wrap an unsigned long must be refused as well.
const RefusedCase kRefusedCases[] = {
    {"RepeatCodeOne", 1, 8, 0x100, 0},
    {"RepeatCodeThree", 3, 8, 0x100, 0},
    {"RepeatCodeMinusOne", -1, 8, 0x100, 0},
    {"Repeat16WithOddLength", 2, 7, 0x100, 0},
    {"Repeat32WithLengthNotAMultipleOfFour", 4, 6, 0x100, 0},
    {"RangeOf12OnA16BitModule", 0, 12, 0x100, 0},
    {"Repeat64Of12OnA16BitModule", 8, 12, 0x100, 0},
    {"HeadLongerThanAnEmptyRequest", 0, 0, 0x101, 0},
    {"HeadLongerThanTheRequestOnA32BitModule", 0, 4, 0x102, kWideModuleType},
    {"AddressAtTheBankEnd", 0, 8, kBankLength, 0},
    {"AddressFarBeyondTheBank", 0, 8, 0x10000000, 0},
    {"TailBeyondTheBank", 0, 16, kBankLength - 8 - 4, 0},
    {"BulkBeyondTheBank", 0, 64, kBankLength - 32, 0},
    {"LengthOfTheWholeAddressSpace", 0, ULONG_MAX - 7, 0, 0},
    {"AddressAtTheTopOfTheAddressSpace", 0, 16, ULONG_MAX - 7, 0},
    {"RaggedEndPastTheBankOnA32BitModule", 0, 7, kBankLength - 6, kWideModuleType},
    {"RepeatedLocationBeyondTheBank", 4, 24, kBankLength, 0},
    {"Repeated64BitLocationAcrossTheBankEnd", 8, 32, kBankLength - 4, 0},
    {"Repeated16BitLocationMisaligned", 2, 16, 0x101, 0},
    {"Repeated32BitLocationMisaligned", 4, 16, 0x102, 0},
};

class DmaRefused : public Dma, public testing::WithParamInterface<std::tuple<RefusedCase, Direction>> {};

TEST_P(DmaRefused, ReportsTheRefusalWithoutAnyAccess) {
  const auto& [request, direction] = GetParam();
  OpenWithBank(kBank, request.moduleType);
  // The bank, the buffer and the driver's call list are all captured or known beforehand, so any
  // access at all shows up in the checks below.
  const Bytes bankBefore = BankBytes(0, kBankLength);
  const Bytes original = Pattern(64, 9);
  Bytes buffer = original;

  EXPECT_EQ(Perform(direction, kDevice, kBank, buffer.data(), request.length, request.address, request.repeatCode),
            edmarefused);
  EXPECT_EQ(buffer, original);
  EXPECT_EQ(BankBytes(0, kBankLength), bankBefore);
  EXPECT_TRUE(driver.DmaCalls().empty());
}

// A test's name joins the row's name and its direction, for example RepeatCodeOneRead.
INSTANTIATE_TEST_SUITE_P(Table, DmaRefused,
                         testing::Combine(testing::ValuesIn(kRefusedCases),
                                          testing::Values(Direction::kRead, Direction::kWrite)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Direction::kRead ? "Read" : "Write");
                         });

TEST_F(Dma, ChecksArgumentsBeforeTheRepeatCodeAndTheRepeatCodeBeforeTheOpenDevice) {
  std::array<uint8_t, 16> buffer{};
  // A device of -1 or 32, bank 9 or module -1 gives ekernelbadparam even on a closed device.
  // Repeat code 1, or code 2 with an odd length, gives edmarefused, which is still checked before
  // the device.
  EXPECT_EQ(PerformDMARead(-1, kBank, buffer.data(), 16, 0), ekernelbadparam);
  EXPECT_EQ(PerformDMARead(32, kBank, buffer.data(), 16, 0), ekernelbadparam);
  EXPECT_EQ(PerformDMAWrite(kDevice, 9, buffer.data(), 16, 0), ekernelbadparam);
  EXPECT_EQ(PerformRepetitiveDMARead(kDevice, -1, buffer.data(), 16, 0, 1), ekernelbadparam);
  EXPECT_EQ(PerformRepetitiveDMARead(kDevice, kBank, buffer.data(), 16, 0, 1), edmarefused);
  EXPECT_EQ(PerformRepetitiveDMAWrite(kDevice, kBank, buffer.data(), 7, 0, 2), edmarefused);
  // An unknown code whose length passes the length rule is refused only after the open check.
  EXPECT_EQ(PerformRepetitiveDMARead(kDevice, kBank, buffer.data(), 16, 0, 3), ekerneldevicenotopen);
}

TEST_F(Dma, ADeviceThatIsNotOpenGivesDeviceNotOpenWithoutTouchingTheBuffer) {
  std::array<uint8_t, 16> buffer;
  buffer.fill(0xA5);
  for (Direction direction : {Direction::kRead, Direction::kWrite})
    EXPECT_EQ(Perform(direction, kDevice, kBank, buffer.data(), 16, 0x10), ekerneldevicenotopen);
  for (uint8_t byte : buffer) EXPECT_EQ(byte, 0xA5);
  EXPECT_TRUE(driver.DmaCalls().empty());
}

TEST_F(Dma, AnUnmappedBankOrANullBufferIsRefusedWithoutAccess) {
  // The device is opened but bank 2 is never mapped, so both directions are refused. A null buffer
  // yields ekernelbadpointer even there, which shows the pointer is checked before the mapping.
  ASSERT_EQ(OpenKernelDevice(kDevice), 0);
  std::array<uint8_t, 16> buffer;
  buffer.fill(0xA5);
  for (Direction direction : {Direction::kRead, Direction::kWrite}) {
    EXPECT_EQ(Perform(direction, kDevice, 2, buffer.data(), 16, 0x10), edmarefused);
    EXPECT_EQ(Perform(direction, kDevice, 2, nullptr, 16, 0x10), ekernelbadpointer);
  }
  for (uint8_t byte : buffer) EXPECT_EQ(byte, 0xA5);
  EXPECT_TRUE(driver.DmaCalls().empty());
  EXPECT_EQ(BankBytes(0, 64, 2), Bytes(64, 0));  // untouched since the board was made
}

// --- Ranges: head and tail through the mapping, the aligned bulk above 15 bytes through the driver ---

struct RangeCase {
  const char* name;
  unsigned long address;
  unsigned long length;
  WORD moduleType;
  std::size_t driverBytes;  // 0: the driver is not called
  // The bank address at which the driver's bulk starts.
  unsigned long driverAddress;
};

// As the rows show, the head runs up to the next 8-byte boundary, whole 8-byte blocks go to the
// driver only when they total at least 16 bytes, and the rest is the tail. For example, 0x1001
// with length 32 gives a 7-byte head, 24 bytes by the driver at 0x1008 and a 1-byte tail, while
// 0x1005 with length 16 moves a 3-byte head, one block and a 5-byte tail, all through the mapping.
const RangeCase kRangeCases[] = {
    // The worked example: 4-byte head, 16 bytes by the driver at 0x1008, 4-byte tail from 0x1018.
    {"HeadBulkTail", 0x1004, 24, 0, 16, 0x1008},
    {"AlignedEightNeverCallsTheDriver", 0x1000, 8, 0, 0, 0},
    {"AlignedSixteen", 0x1000, 16, 0, 16, 0x1000},
    {"SevenByteHeadOneByteTail", 0x1001, 32, 0, 24, 0x1008},
    {"FiveByteHeadThreeByteTail", 0x1003, 8, 0, 0, 0},
    {"HeadBlockOfEightThroughTheMappingAndTail", 0x1005, 16, 0, 0, 0},
    {"FourByteHeadAndTail", 0x1004, 8, 0, 0, 0},
    {"EmptyAligned", 0x1000, 0, 0, 0, 0},
    {"WholeBank", 0, kBankLength, 0, kBankLength, 0},
    {"LastBytesOfTheBank", kBankLength - 20, 20 - 4, 0, 0, 0},
    {"TailOnlyOnA32BitModule", 0x1000, 3, kWideModuleType, 0, 0},
    {"HeadAndBlockOfEightOnA32BitModule", 0x1002, 14, kWideModuleType, 0, 0},
    {"RaggedOnA32BitModule", 0x1006, 29, kWideModuleType, 24, 0x1008},
    {"EndsAtTheBankEndOnA32BitModule", kBankLength - 5, 5, kWideModuleType, 0, 0},
};

class DmaRange : public Dma, public testing::WithParamInterface<std::tuple<RangeCase, Direction>> {
 protected:
  // At most one driver call is expected: a plain transfer of driverBytes at the bank-relative
  // driverAddress.
  std::vector<SimulatedBoardDriver::DmaCall> ExpectedCalls(const RangeCase& c, bool write) const {
    if (c.driverBytes == 0) return {};
    return {{kDevice, write, FileOffset(0, c.driverAddress), c.driverBytes}};
  }
};

TEST_P(DmaRange, MovesExactlyTheRequestedBytes) {
  const auto& [c, direction] = GetParam();
  OpenWithBank(kBank, c.moduleType);
  const Bytes bankBefore = BankBytes(0, kBankLength);
  const Bytes data = Pattern(c.length, 7);
  Bytes buffer = direction == Direction::kWrite ? data : Bytes(c.length, 0xEE);

  ASSERT_EQ(Perform(direction, kDevice, kBank, buffer.data(), c.length, c.address), 0);

  // For a read the bank must stay as it was; for a write, exactly the requested range is replaced.
  Bytes bankAfter = bankBefore;
  if (direction == Direction::kWrite) {
    std::copy(data.begin(), data.end(), bankAfter.begin() + static_cast<std::ptrdiff_t>(c.address));
  } else {
    EXPECT_EQ(buffer, Bytes(bankBefore.begin() + static_cast<std::ptrdiff_t>(c.address),
                            bankBefore.begin() + static_cast<std::ptrdiff_t>(c.address + c.length)));
  }
  // Neighbours of a ragged write keep their values: only the requested bytes change.
  EXPECT_EQ(BankBytes(0, kBankLength), bankAfter);
  // The bulk must go through a single driver call at the computed position, and the ragged parts
  // never through the driver.
  EXPECT_EQ(driver.DmaCalls(), ExpectedCalls(c, direction == Direction::kWrite));
}

INSTANTIATE_TEST_SUITE_P(Table, DmaRange,
                         testing::Combine(testing::ValuesIn(kRangeCases),
                                          testing::Values(Direction::kRead, Direction::kWrite)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Direction::kRead ? "Read" : "Write");
                         });

TEST_F(Dma, TheFileOffsetCarriesTheBanksPlaceOnTheCard) {
  // Bank 5 lies 0x20800 past bank 0, so address 0x100 gives driver position 0x20800 + 0x100 =
  // 0x20900.
  OpenWithBank(5);  // 0x20800 past bank 0
  Bytes buffer(32);
  ASSERT_EQ(PerformDMARead(kDevice, 5, buffer.data(), 32, 0x100), 0);
  ASSERT_EQ(driver.DmaCalls().size(), 1u);
  EXPECT_EQ(driver.DmaCalls()[0].position, 0x20900);
  EXPECT_EQ(buffer, BankBytes(0x100, 32, 5));
}

// --- Repetitive transfers: one location read or written over and over ---

struct RepeatCase {
  const char* name;
  int repeatCode;
  unsigned long length;
  WORD moduleType;
  std::size_t driverBytes;  // 0: the driver is not called
  const char* expected;     // the bytes read, from the location's bytes 11 22 33 44 55 66 77 88
};

// Single elements are taken from the front until what is left is a multiple of 8. Code 2 of 22
// takes three elements, or 6 bytes, and then 16 bytes through the driver. A left-over 8 bytes go
// through the mapping in the module's width, so on a 16-bit module even code 8 repeats only 1122.
const RepeatCase kRepeatCases[] = {
    // One 32-bit element, then an 8-byte block through the mapping in the module's 16-bit units.
    {"Code4Of12On16BitModule", 4, 12, 0, 0, "11223344 11221122 11221122"},
    {"Code4Of12On32BitModule", 4, 12, kWideModuleType, 0, "11223344 11223344 11223344"},
    {"Code2Of6", 2, 6, 0, 0, "1122 1122 1122"},
    {"Code2Of22ThreeElementsThenTheDriver", 2, 22, 0, 16, "1122 1122 1122 1122112211221122 1122112211221122"},
    {"Code4Of20OneElementThenTheDriver", 4, 20, 0, 16, "11223344 1122334411223344 1122334411223344"},
    {"Code8Of32", 8, 32, 0, 32, "1122334455667788 1122334455667788 1122334455667788 1122334455667788"},
    {"Code8Of8", 8, 8, 0, 0, "11221122 11221122"},
};

// Reads pairs of hex digits and skips spaces, which only group the text: "1122 3344" and
// "11223344" give the same bytes.
Bytes FromHex(const std::string& text) {
  Bytes bytes;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

class DmaRepeat : public Dma, public testing::WithParamInterface<RepeatCase> {};

TEST_P(DmaRepeat, ReadsTheOneLocationOverAndOver) {
  const RepeatCase& c = GetParam();
  // The location is 8-byte aligned in bank 1, so no element is split across a block.
  constexpr unsigned long kLocation = 0x2000;
  OpenWithBank(kBank, c.moduleType);
  SetBankBytes(kLocation, FromHex("1122334455667788"));
  Bytes buffer(c.length, 0xEE);

  ASSERT_EQ(PerformRepetitiveDMARead(kDevice, kBank, buffer.data(), c.length, kLocation, c.repeatCode), 0);
  EXPECT_EQ(buffer, FromHex(c.expected));
  std::vector<SimulatedBoardDriver::DmaCall> expected;
  // The driver call carries the repeat code in the high 32 bits of its position.
  if (c.driverBytes > 0) expected.push_back({kDevice, false, FileOffset(c.repeatCode, kLocation), c.driverBytes});
  EXPECT_EQ(driver.DmaCalls(), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, DmaRepeat, testing::ValuesIn(kRepeatCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dma, ARepetitiveWriteLeavesTheLastElementAtTheLocationAndNothingElse) {
  OpenWithBank();
  const Bytes bankBefore = BankBytes(0, kBankLength);
  // With 22 bytes, three elements go through the mapping and the remaining 16 bytes through one
  // driver write. The location therefore ends up holding the eleventh element, 15 16, and no other
  // bank byte changes.
  Bytes elements = FromHex("0102 0304 0506 0708 090A 0B0C 0D0E 0F10 1112 1314 1516");  // 11 elements
  ASSERT_EQ(PerformRepetitiveDMAWrite(kDevice, kBank, elements.data(), elements.size(), 0x2000, 2), 0);

  Bytes bankAfter = bankBefore;
  bankAfter[0x2000] = 0x15;
  bankAfter[0x2001] = 0x16;
  EXPECT_EQ(BankBytes(0, kBankLength), bankAfter);
  ASSERT_EQ(driver.DmaCalls().size(), 1u);
  EXPECT_EQ(driver.DmaCalls()[0].position, FileOffset(2, 0x2000));
  EXPECT_EQ(driver.DmaCalls()[0].count, 16u);
  EXPECT_TRUE(driver.DmaCalls()[0].write);
}

// --- A driver that moves fewer bytes than asked ---

TEST_F(Dma, AShortDriverTransferReportsIncompleteWithTheHeadMovedAndTheTailNot) {
  OpenWithBank();
  // The driver moves fewer bytes than it is asked for, so the status is edmaincomplete. The head,
  // written before the bulk, has moved, while the tail after it has not.
  driver.ShortenDma(kDevice, 8);
  Bytes buffer(32, 0xEE);
  EXPECT_EQ(PerformDMARead(kDevice, kBank, buffer.data(), 32, 0x1004), edmaincomplete);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), BankBytes(0x1004, 4));
  EXPECT_EQ(Bytes(buffer.end() - 4, buffer.end()), Bytes(4, 0xEE));

  const Bytes bankBefore = BankBytes(0, kBankLength);
  const Bytes data = Pattern(32, 3);
  buffer = data;
  EXPECT_EQ(PerformDMAWrite(kDevice, kBank, buffer.data(), 32, 0x1004), edmaincomplete);
  EXPECT_EQ(BankBytes(0x1004, 4), Bytes(data.begin(), data.begin() + 4));
  EXPECT_EQ(BankBytes(0x1024, 4), Bytes(bankBefore.begin() + 0x1024, bankBefore.begin() + 0x1028));
}

TEST_F(Dma, ADriverThatRefusesTheTransferIsReportedAsIncomplete) {
  OpenWithBank();
  // Even when the driver moves none of the bulk, the result is reported as edmaincomplete, not as
  // a refusal.
  driver.ShortenDma(kDevice, 16);
  Bytes buffer(16);
  EXPECT_EQ(PerformDMARead(kDevice, kBank, buffer.data(), 16, 0), edmaincomplete);
}

// --- Several threads on one device ---

TEST_F(Dma, ConcurrentRaggedTransfersOnOneDeviceNeverMixPositionsOrWords) {
  // A 32-bit module makes each head and tail merge a read-modify-write of a whole 32-bit word.
  OpenWithBank(kBank, kWideModuleType);
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  // Neighbouring ranges of 45 bytes: each shares a 32-bit word with the next, so a head or tail merge
  // that is not serialised with its neighbour's loses bytes; reads check that the driver's bulk came
  // from the right position.
  auto rangeOf = [](int thread) { return 0x3000ul + static_cast<unsigned long>(thread) * 45; };
  std::vector<std::thread> threads;
  std::array<int, kThreads> failures{};
  // All threads start together to make overlapping transfers likely.
  std::latch start(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        Bytes data = Pattern(45, static_cast<unsigned>(t * 1000 + round));
        // Each round writes a fresh pattern and then reads it back, so a lost byte or a read taken
        // from the wrong position counts as a failure for that thread.
        if (PerformDMAWrite(kDevice, kBank, data.data(), 45, rangeOf(t)) != 0) ++failures[t];
        Bytes back(45);
        if (PerformDMARead(kDevice, kBank, back.data(), 45, rangeOf(t)) != 0 || back != data)
          ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// --- Status texts and capability ---

TEST(DmaStatus, TheBoardLookupNamesBothDmaFailures) {
  EXPECT_NE(std::string(Print_Error_7100(edmaincomplete)).find("[edmaincomplete]\n"), std::string::npos);
  EXPECT_NE(std::string(Print_Error_7100(edmarefused)).find("[edmarefused]\n"), std::string::npos);
  std::array<char, 256> text{};
  // Get_Error_String_7100 must give the same text for this code as Print_Error_7100; the 256-byte
  // buffer is large enough that nothing is cut.
  Get_Error_String_7100(-1104, static_cast<int>(text.size()), text.data());
  EXPECT_STREQ(text.data(), Print_Error_7100(-1104));
}

TEST(DmaStatus, TheLayerAlwaysAnswersThatItSupportsDma) {
  // Unlike the board API's IsDMASupported_7100, the layer answers 1 for any device number, even -1
  // and 1000.
  for (int device : {-1, 0, 31, 1000}) EXPECT_EQ(IsDMASupported(device), 1);
}

}  // namespace

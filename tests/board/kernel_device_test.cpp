// The kernel device layer against the simulated board driver.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "board/kernel_port.h"
#include "deviceio.h"
#include "sim/board/simulated_board_driver.h"

namespace {

using tvr::sim::board::SimulatedBoardDriver;

class KernelDevice : public testing::Test {
 protected:
  // Boards 0 and 1 exist, but the fixture opens neither.
  KernelDevice() {
    driver.AddBoard(0);
    driver.AddBoard(1);
  }

  // Views the mapped bank as 16-bit words, volatile because the simulated driver changes the
  // memory behind the pointer.
  volatile WORD* MapWords(int device, int bank) {
    PVOID start = nullptr;
    EXPECT_EQ(MapMemory(device, &start, bank), 0);
    return static_cast<volatile WORD*>(start);
  }

  SimulatedBoardDriver driver;
  tvr::board::ScopedKernelPort port{driver};
};

struct NamedCall {
  const char* name;
  std::function<int(int device)> call;
};

void PrintTo(const NamedCall& c, std::ostream* os) { *os << c.name; }

// Every call that takes a device, each with harmless other arguments, so the tests below vary only
// the device. MapMemory asks for bank 4 and GetBankRamSize for bank 0.
const NamedCall kDeviceCalls[] = {
    {"OpenKernelDevice", [](int d) { return OpenKernelDevice(d); }},
    {"CloseKernelDevice", [](int d) { return CloseKernelDevice(d); }},
    {"MapMemory", [](int d) { PVOID p = nullptr; return MapMemory(d, &p, 4); }},
    {"UnMapMemory", [](int d) { return UnMapMemory(d); }},
    {"GetRamSize", [](int d) { uint64_t s = 0; return GetRamSize(d, &s); }},
    {"GetBankRamSize", [](int d) { uint64_t s = 0; return GetBankRamSize(d, &s, 0); }},
    {"Get_IRQ_Number", [](int d) { int irq = 0; return Get_IRQ_Number(d, &irq); }},
    {"Tvr_Get_Last_Kernel_Error", [](int d) { return Tvr_Get_Last_Kernel_Error(d); }},
};

class KernelDeviceCall : public KernelDevice, public testing::WithParamInterface<NamedCall> {};

TEST_P(KernelDeviceCall, RejectsDeviceNumbersOutsideTheTable) {
  // -1 and 32 are both outside the device table.
  EXPECT_EQ(GetParam().call(-1), ekernelbadparam);
  EXPECT_EQ(GetParam().call(32), ekernelbadparam);
}

// Device 1 exists but is not open, so every call except the open refuses it with ekernelbadparam.
TEST_P(KernelDeviceCall, RejectsADeviceThatIsNotOpenExceptTheOpenItself) {
  const int expected = std::string(GetParam().name) == "OpenKernelDevice" ? 0 : ekernelbadparam;
  EXPECT_EQ(GetParam().call(1), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, KernelDeviceCall, testing::ValuesIn(kDeviceCalls),
                         [](const auto& info) { return std::string(info.param.name); });

// The module is checked before the device range and the open state. So module 8 is refused even on
// a closed device, and again after the open.
TEST_F(KernelDevice, ModuleTypeQueryChecksModuleThenRangeThenOpen) {
  WORD type = 0;
  EXPECT_EQ(GetModuleType(0, 8, &type), emodnum);
  EXPECT_EQ(GetModuleType(32, 0, &type), ekernelbadparam);
  EXPECT_EQ(GetModuleType(0, 0, &type), ekerneldevicenotopen);
  ASSERT_EQ(OpenKernelDevice(0), 0);
  EXPECT_EQ(GetModuleType(0, 8, &type), emodnum);
}

// A failed open leaves no flag or reference behind, so the second open reaches the driver again;
// OpenCalls counts both attempts.
TEST_F(KernelDevice, AMissingNodeFailsAndALaterOpenTriesAgain) {
  driver.SetNodePresent(0, false);
  EXPECT_EQ(OpenKernelDevice(0), eopenkernel);
  EXPECT_FALSE(DevInfo[0].fDeviceOpen);
  EXPECT_EQ(DevInfo[0].dwRefCount, 0u);

  driver.SetNodePresent(0, true);
  EXPECT_EQ(OpenKernelDevice(0), 0);
  EXPECT_EQ(driver.OpenCalls(0), 2);
  EXPECT_TRUE(DevInfo[0].fDeviceOpen);
  EXPECT_EQ(DevInfo[0].dwRefCount, 1u);
}

// The first close only drops a reference, so the register mapping (bank 4) and the module 0
// mapping (bank 0) both stay usable.
TEST_F(KernelDevice, NestedOpensShareOneDescriptorAndTheLastCloseUnmapsEverything) {
  ASSERT_EQ(OpenKernelDevice(0), 0);
  ASSERT_EQ(OpenKernelDevice(0), 0);
  EXPECT_EQ(driver.OpenCalls(0), 1);
  EXPECT_EQ(DevInfo[0].dwRefCount, 2u);
  volatile WORD* registers = MapWords(0, 4);
  volatile WORD* module0 = MapWords(0, 0);
  const int unmapsBefore = driver.MunmapCalls();

  EXPECT_EQ(CloseKernelDevice(0), 0);
  EXPECT_TRUE(DevInfo[0].fDeviceOpen);
  EXPECT_EQ(driver.MunmapCalls(), unmapsBefore);
  driver.SetRegister(0, 0, 0x4E07);
  EXPECT_EQ(registers[0], 0x4E07);  // the mapping is still live
  module0[3] = 0x1234;
  // Word takes a byte offset: word index 3 is byte 6.
  EXPECT_EQ(driver.Word(0, 0, 6), 0x1234);

  // The last close unmaps both banks, clears every mapping pointer and closes the driver
  // descriptor; a further close is refused.
  EXPECT_EQ(CloseKernelDevice(0), 0);
  EXPECT_FALSE(DevInfo[0].fDeviceOpen);
  EXPECT_EQ(driver.MunmapCalls(), unmapsBefore + 2);
  for (PVOID mapping : DevInfo[0].physMem) EXPECT_EQ(mapping, nullptr);
  EXPECT_EQ(driver.OpenDescriptors(), 0);
  EXPECT_EQ(CloseKernelDevice(0), ekernelbadparam);
}

TEST_F(KernelDevice, MappingABankTwiceReturnsTheSamePointerWithoutAskingTheDriverAgain) {
  ASSERT_EQ(OpenKernelDevice(1), 0);
  PVOID first = nullptr;
  PVOID second = nullptr;
  ASSERT_EQ(MapMemory(1, &first, 2), 0);
  const int requests = driver.BankInfoRequests(1, 2);
  const auto maps = driver.MmapCalls().size();
  // The second request is served from the stored mapping, with no bank-info request and no mmap.
  ASSERT_EQ(MapMemory(1, &second, 2), 0);
  EXPECT_EQ(second, first);
  EXPECT_EQ(driver.BankInfoRequests(1, 2), requests);
  EXPECT_EQ(driver.MmapCalls().size(), maps);
}

TEST_F(KernelDevice, ABankInsideAPageIsMappedFromThePageWithThePointerMovedForward) {
  auto layout = SimulatedBoardDriver::DefaultLayout(0xE0000000u);
  // Bank 3 starts 0x10 past a page boundary. mmap gets 0xE0041000 and 0x800 + 0x10 = 0x810 bytes,
  // and the 0x10 is kept and added to the returned pointer. Its offset from the card is 0xE0041010
  // - 0xE0000000 = 0x41010.
  layout[3] = {0xE0041010u, 0x800};
  driver.AddBoard(2, layout);
  driver.SetSignature(2, 0x4000);
  ASSERT_EQ(OpenKernelDevice(2), 0);
  PVOID start = nullptr;
  ASSERT_EQ(MapMemory(2, &start, 3), 0);

  const auto call = driver.MmapCalls().back();
  EXPECT_EQ(call.offset, 0xE0041000);
  EXPECT_EQ(call.length, 0x810u);
  EXPECT_EQ(DevInfo[2].dwLength[3], 0x810u);
  EXPECT_EQ(DevInfo[2].dwPhysAdjustFactor[3], 0x10u);
  EXPECT_EQ(start, static_cast<BYTE*>(DevInfo[2].physMem[3]) + 0x10);
  EXPECT_EQ(DevInfo[2].offsetFromStartOfCard[3], 0x41010u);
  driver.SetWord(2, 3, 0, 0xBEEF);
  // Byte 0x7FE is the last word of the 0x800-byte bank, index 0x3FF through the moved pointer.
  driver.SetWord(2, 3, 0x7FE, 0xCAFE);
  EXPECT_EQ(static_cast<volatile WORD*>(start)[0], 0xBEEF);
  EXPECT_EQ(static_cast<volatile WORD*>(start)[0x3FF], 0xCAFE);
}

TEST_F(KernelDevice, OpenRecordsTheModuleTypesAndLeavesNothingMapped) {
  for (int module = 0; module < 8; ++module)
    driver.SetModuleType(0, module, static_cast<WORD>(0xA0E0 | (module + 3)));  // only bits 0..4 count
  ASSERT_EQ(OpenKernelDevice(0), 0);
  for (int module = 0; module < 8; ++module) EXPECT_EQ(DevInfo[0].dwDPRType[module], DWORD(module + 3)) << module;
  // Entry 8 repeats module 7's type.
  EXPECT_EQ(DevInfo[0].dwDPRType[8], DevInfo[0].dwDPRType[7]);
  for (PVOID mapping : DevInfo[0].physMem) EXPECT_EQ(mapping, nullptr);
  EXPECT_EQ(DevInfo[0].dwDPRLength, 0u);  // bank 0 was never mapped in this process
}

TEST_F(KernelDevice, ModuleTypeOfModuleFiveComesFromTheSecondGroup) {
  ASSERT_EQ(OpenKernelDevice(0), 0);
  // Register 58 supplies module 5's type and register 10 module 1's. Both are set after the open
  // and still seen, so the query reads them when asked.
  driver.SetRegister(0, 58, 0x0015);
  driver.SetRegister(0, 10, 0x0002);
  WORD type = 0;
  EXPECT_EQ(GetModuleType(0, 5, &type), 0);
  EXPECT_EQ(type, 0x15);
  EXPECT_EQ(GetModuleType(0, 1, &type), 0);
  EXPECT_EQ(type, 0x02);
}

TEST_F(KernelDevice, ModuleTypeOfAForeignBoardIsRefusedAndOpenStillSucceeds) {
  // With a foreign signature the open succeeds but records 0x1F, all five type bits, for every
  // module. The type query refuses without writing its output.
  driver.SetSignature(1, 0x1200);
  ASSERT_EQ(OpenKernelDevice(1), 0);
  for (DWORD type : DevInfo[1].dwDPRType) EXPECT_EQ(type, 0x1Fu);
  WORD type = 0x55;
  EXPECT_EQ(GetModuleType(1, 0, &type), ekernelnot7100card);
  EXPECT_EQ(type, 0x55);
}

// The type query must leave the caller's mappings of banks 4 and 0 recorded and live.
TEST_F(KernelDevice, ModuleTypeQueryLeavesAnotherUsersMappingOfBankFourInPlace) {
  ASSERT_EQ(OpenKernelDevice(0), 0);
  volatile WORD* registers = MapWords(0, 4);
  volatile WORD* module0 = MapWords(0, 0);
  WORD type = 0;
  ASSERT_EQ(GetModuleType(0, 0, &type), 0);
  EXPECT_NE(DevInfo[0].physMem[4], nullptr);
  EXPECT_NE(DevInfo[0].physMem[0], nullptr);
  driver.SetFpgaRevision(0, 0x31);
  EXPECT_EQ(registers[16], 0x31);
  module0[0] = 7;
  EXPECT_EQ(driver.Word(0, 0, 0), 7);
}

// GetRamSize reports bank 0's recorded length: 0 before any mapping, 0x8000 once mapped. The
// record outlives a close and reopen.
TEST_F(KernelDevice, RamSizeIsBankZerosLengthAsOfItsLatestMapping) {
  ASSERT_EQ(OpenKernelDevice(0), 0);
  uint64_t size = 1;
  EXPECT_EQ(GetRamSize(0, &size), 0);
  EXPECT_EQ(size, 0u);
  MapWords(0, 0);
  EXPECT_EQ(GetRamSize(0, &size), 0);
  EXPECT_EQ(size, 0x8000u);
  ASSERT_EQ(CloseKernelDevice(0), 0);
  ASSERT_EQ(OpenKernelDevice(0), 0);
  EXPECT_EQ(DevInfo[0].dwDPRLength, 0x8000u);
}

TEST_F(KernelDevice, BankSizeAndIrqComeFromTheDriver) {
  driver.SetIrqNumber(0, 42);
  ASSERT_EQ(OpenKernelDevice(0), 0);
  uint64_t size = 0;
  // Bank 4's size comes from the driver, 0x200 in its default layout.
  EXPECT_EQ(GetBankRamSize(0, &size, 4), 0);
  EXPECT_EQ(size, 0x200u);
  int irq = 0;
  EXPECT_EQ(Get_IRQ_Number(0, &irq), 0);
  EXPECT_EQ(irq, 42);
  EXPECT_EQ(Tvr_Get_Last_Kernel_Error(0), 0);
}

TEST_F(KernelDevice, BankNumbersOutsideTheBoardAreRefusedWithoutADriverRequest) {
  ASSERT_EQ(OpenKernelDevice(0), 0);
  PVOID start = reinterpret_cast<PVOID>(0x1);
  uint64_t size = 7;
  // Bank numbers -1, 9 and 1000 are refused with outputs untouched. A null start pointer is
  // refused as a bad pointer.
  for (int bank : {-1, 9, 1000}) {
    EXPECT_EQ(MapMemory(0, &start, bank), ekernelbadparam) << bank;
    EXPECT_EQ(GetBankRamSize(0, &size, bank), ekernelbadparam) << bank;
  }
  EXPECT_EQ(start, reinterpret_cast<PVOID>(0x1));
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(MapMemory(0, nullptr, 0), ekernelbadpointer);
}

TEST_F(KernelDevice, FailedMappingsLeaveTheBankUnmappedExceptALateBankZeroFailure) {
  ASSERT_EQ(OpenKernelDevice(0), 0);
  PVOID start = nullptr;
  // A failed bank-info request or a failed mmap leaves the bank unmapped.
  driver.FailBankInfo(0, 2, true);
  EXPECT_EQ(MapMemory(0, &start, 2), ekernelcantmap);
  EXPECT_EQ(DevInfo[0].physMem[2], nullptr);

  driver.FailMmap(true);
  EXPECT_EQ(MapMemory(0, &start, 3), ekernelcantmap);
  EXPECT_EQ(DevInfo[0].physMem[3], nullptr);
  driver.FailMmap(false);

  driver.FailBankInfo(0, 0, true);
  EXPECT_EQ(MapMemory(0, &start, 6), ekernelcantmap);
  EXPECT_NE(DevInfo[0].physMem[6], nullptr);  // the mapping was made before bank 0 was asked for
  driver.FailBankInfo(0, 0, false);
  // Once bank 0's request is answered again, mapping bank 6 succeeds.
  EXPECT_EQ(MapMemory(0, &start, 6), 0);
}

TEST_F(KernelDevice, IoAndAttributeOperationsDoNothing) {
  // The I/O and attribute calls return 0 without changing their outputs or opening board 0.
  // ChangeCurrentDevice accepts even 99.
  BYTE byte = 0x5A;
  WORD word = 0x5A5A;
  EXPECT_EQ(ReadIOByte(0, 0, &byte), 0u);
  EXPECT_EQ(byte, 0x5A);
  EXPECT_EQ(WriteIOByte(0, 0, 1), 0u);
  EXPECT_EQ(ReadAttributeMemory(0, 0, &word), 0);
  EXPECT_EQ(word, 0x5A5A);
  EXPECT_EQ(WriteAttributeMemory(0, 0, 1), 0);
  EXPECT_EQ(ChangeCurrentDevice(99), 0);
  EXPECT_EQ(driver.OpenCalls(0), 0);
}

}  // namespace

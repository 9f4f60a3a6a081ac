// The board API on simulated boards in the host's bus.
#include <gtest/gtest.h>

#include <cstring>

#include "TvrKivoMs.h"
#include "board/kernel_port.h"
#include "deviceio.h"
#include "sim/board/simulated_board_driver.h"
#include "tvr7100.h"

namespace {

using tvr::sim::board::SimulatedBoardDriver;

// Byte offset of the software-reset register in the simulated register bank. The reset tests
// preset it to 0xFFFF, so the value left afterwards shows exactly which bits the call wrote.
constexpr std::size_t kSoftwareReset = 2;

// Every test starts with simulated boards for devices 0, 1 and 2. The port is built from the
// driver, so it must stay declared after it: members are constructed in declaration order and
// destroyed in reverse.
class BoardApi : public testing::Test {
 protected:
  BoardApi() {
    for (int device = 0; device < 3; ++device) driver.AddBoard(device);
  }
  // Reads the kernel layer's open flag straight from the global DevInfo table, so tests can check
  // whether a call left the device open without going through the API.
  static bool DeviceOpen(int device) { return DevInfo[device].fDeviceOpen != 0; }

  SimulatedBoardDriver driver;
  tvr::board::ScopedKernelPort port{driver};
};

// Both pre-filled entries are treated as left-overs by the first Init: it returns handle 0 with a
// counter of 1, not a bumped count of 2, and entry 1's counter ends at 0.
TEST_F(BoardApi, TheFirstInitNeverReusesAStaleEntryAndTheLastReleaseClosesTheDevice) {
  tvr7100card[0] = {2, 1, nullptr};  // left-overs that are not handles of this process
  tvr7100card[1] = {2, 3, nullptr};
  int handle = -1;
  ASSERT_EQ(Init_Timers_7100(2, &handle), 0);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(tvr7100card[0].allocCounter, 1);
  EXPECT_EQ(tvr7100card[1].allocCounter, 0);
  EXPECT_EQ(DevInfo[2].dwRefCount, 1u);  // opened for this handle, not merely counted

  int again = -1;
  // A second Init for the same device shares entry 0. Its counter rises to 2, but the kernel
  // reference count stays 1, so the device is opened once per entry and not once per Init.
  ASSERT_EQ(Init_Timers_7100(2, &again), 0);
  EXPECT_EQ(again, 0);
  EXPECT_EQ(tvr7100card[0].allocCounter, 2);
  EXPECT_EQ(DevInfo[2].dwRefCount, 1u);

  // The first release only lowers the counter and the device stays open. The second release closes
  // it, and a third on the now-free handle is refused with ebaddevhandle.
  EXPECT_EQ(Release_Timers_7100(0), 0);
  EXPECT_TRUE(DeviceOpen(2));
  EXPECT_EQ(Release_Timers_7100(0), 0);
  EXPECT_FALSE(DeviceOpen(2));
  EXPECT_EQ(Release_Timers_7100(0), ebaddevhandle);
}

TEST_F(BoardApi, ASeventeenthDeviceGetsNoHandleAndLeavesTheTableAsItWas) {
  for (int device = 3; device <= 16; ++device) driver.AddBoard(device);
  // Handles are handed out in order from an empty table, so devices 0 to 15 take handles 0 to 15
  // and fill it.
  for (WORD device = 0; device < 16; ++device) {
    int handle = -1;
    ASSERT_EQ(Init_Timers_7100(device, &handle), 0) << device;
    EXPECT_EQ(handle, device);
  }
  // The whole table is copied first, so the test can prove the refused seventeenth Init changes no
  // entry, leaves the output at 99 and leaves device 16 closed.
  INSTANCE_TVR7100 before[TVR_MAX_BOARD_HANDLES];
  std::memcpy(before, tvr7100card, sizeof before);
  int handle = 99;
  EXPECT_EQ(Init_Timers_7100(16, &handle), edevtoomany);
  EXPECT_EQ(handle, 99);
  EXPECT_EQ(std::memcmp(before, tvr7100card, sizeof before), 0);
  EXPECT_FALSE(DeviceOpen(16));
}

TEST_F(BoardApi, BadOrFreeHandlesAreRefused) {
  int handle = -1;
  ASSERT_EQ(Init_Timers_7100(1, &handle), 0);
  INSTANCE_TVR7100* instance = nullptr;
  EXPECT_EQ(Get_PtrBoardInstance_7100(handle, &instance), 0);
  EXPECT_EQ(instance, &tvr7100card[handle]);
  // Handle 16 is one past the table, -1 is below it, and handle + 1 is a free entry. The output
  // pointer is preset to non-null to prove that a refusal also clears it.
  for (int bad : {16, -1, handle + 1}) {
    EXPECT_EQ(Release_Timers_7100(bad), ebaddevhandle) << bad;
    instance = &tvr7100card[0];
    EXPECT_EQ(Get_PtrBoardInstance_7100(bad, &instance), ebaddevhandle) << bad;
    EXPECT_EQ(instance, nullptr);
  }
}

// The interface revision the simulated board reports, and the status Init_Timers_7100 must return
// for it.
struct RevisionCase {
  WORD revision;
  int expected;
};

class InterfaceRevisionGate : public BoardApi, public testing::WithParamInterface<RevisionCase> {};

// On a refusal the device must be closed and no entry taken; on acceptance exactly one entry holds
// a counter of 1.
TEST_P(InterfaceRevisionGate, DecidesWhetherTimersAreOffered) {
  driver.SetFpgaRevision(1, GetParam().revision);
  int handle = -1;
  EXPECT_EQ(Init_Timers_7100(1, &handle), GetParam().expected);
  EXPECT_EQ(DeviceOpen(1), GetParam().expected == 0);
  EXPECT_EQ(tvr7100card[0].allocCounter, GetParam().expected == 0 ? 1 : 0);
}

// Revisions 0x00, 0x21 and 0xFF are refused with enotimersirig, while 0x22 and 0x40 are accepted.
INSTANTIATE_TEST_SUITE_P(Revisions, InterfaceRevisionGate,
                         testing::Values(RevisionCase{0x21, enotimersirig}, RevisionCase{0xFF, enotimersirig},
                                         RevisionCase{0x00, enotimersirig}, RevisionCase{0x22, 0},
                                         RevisionCase{0x40, 0}));

// The bridge's remote entry at TVR_BOARD_HANDLE_MODULE_BASE + handle records the handle's globreg
// as its base address, so b2drm accesses with that module handle reach the board's registers.
TEST_F(BoardApi, AHandlesRegistersAreReachedThroughTheBridgeAndSurviveOneShotCalls) {
  int handle = -1;
  ASSERT_EQ(Init_Timers_7100(1, &handle), 0);
  const auto globreg = reinterpret_cast<DWORD_PTR>(tvr7100card[handle].globreg);
  const int moduleHandle = TVR_BOARD_HANDLE_MODULE_BASE + handle;
  EXPECT_EQ(remoteDevices[moduleHandle].baseAddress, globreg);

  WORD value = 0;
  ASSERT_EQ(Get_7100Module_Type(1, 0, &value), 0);  // opens, maps, closes around the handle's reference
  // Like the type query, the reset opens and closes the device itself. The reads and writes that
  // follow show that the handle's mapping outlives both calls.
  ASSERT_EQ(Reset_Module_7100(1, 2), 0);
  driver.SetRegister(1, 20, 0x0400);
  EXPECT_EQ(b2drmReadWordFromDpr(globreg + 20, "tvr7100card[handle].globreg->IRcommand", moduleHandle), 0x0400);
  b2drmWriteWordToDpr(globreg + 36, 0x1234, "tvr7100card[handle].globreg->TMpreload", moduleHandle);
  EXPECT_EQ(driver.Register(1, 36), 0x1234);
}

// The module number, and the value the preset software-reset register must hold afterwards.
class ModuleReset : public BoardApi, public testing::WithParamInterface<std::pair<WORD, WORD>> {};

TEST_P(ModuleReset, WritesTheModulesBitAndNeverTheTimeTagBit) {
  driver.SetRegister(0, kSoftwareReset, 0xFFFF);
  ASSERT_EQ(Reset_Module_7100(0, GetParam().first), 0);
  EXPECT_EQ(driver.Register(0, kSoftwareReset), GetParam().second);
  EXPECT_FALSE(DeviceOpen(0));
}

// Modules 0 to 3 write bit n and modules 4 to 7 write bit n + 1, so 4 gives 0x0020 and 7 gives
// 0x0100, and 0x0010 is never written. Because only one bit survives the 0xFFFF preset, the call
// replaces the register rather than OR-ing into it.
INSTANTIATE_TEST_SUITE_P(Modules, ModuleReset,
                         testing::Values(std::pair<WORD, WORD>{0, 0x0001}, std::pair<WORD, WORD>{1, 0x0002},
                                         std::pair<WORD, WORD>{3, 0x0008}, std::pair<WORD, WORD>{4, 0x0020},
                                         std::pair<WORD, WORD>{6, 0x0080}, std::pair<WORD, WORD>{7, 0x0100}));

// Module 8 is refused before any open: OpenCalls stays 0 and the output keeps its sentinel 0x77.
TEST_F(BoardApi, ModuleNumbersAboveSevenAreRefusedWithoutTouchingTheDevice) {
  WORD type = 0x77;
  EXPECT_EQ(Get_7100Module_Type(0, 8, &type), emodnum);
  EXPECT_EQ(Reset_Module_7100(0, 8), emodnum);
  EXPECT_EQ(type, 0x77);
  EXPECT_EQ(driver.OpenCalls(0), 0);
}

// Offsets are in bytes, and an odd one falls back to the word it lies in. Offset 7 reads the word
// at 6, and offset 9 writes the word at 8 while the word at 10 stays 0.
TEST_F(BoardApi, PeekAndPokeUseTheWordAnOddOffsetLiesIn) {
  driver.SetRegister(0, 6, 0x1234);
  WORD value = 0;
  EXPECT_EQ(PeekWORD_7100(0, 7, &value), 0);
  EXPECT_EQ(value, 0x1234);
  EXPECT_EQ(PokeWORD_7100(0, 9, 0xABCD), 0);
  EXPECT_EQ(driver.Register(0, 8), 0xABCD);
  EXPECT_EQ(driver.Register(0, 10), 0);
  EXPECT_FALSE(DeviceOpen(0));
}

TEST_F(BoardApi, PeekAndPokeStayInsideTheRegisterBank) {
  // The simulated register bank is 0x200 bytes long.
  WORD value = 0x5555;
  // 0x1FE is the last whole word. 0x200 and 0xFFFF lie outside and give ekernelbadparam, and the
  // device is still closed afterwards.
  EXPECT_EQ(PeekWORD_7100(0, 0x1FE, &value), 0);
  EXPECT_EQ(PeekWORD_7100(0, 0x200, &value), ekernelbadparam);
  EXPECT_EQ(PokeWORD_7100(0, 0xFFFF, 1), ekernelbadparam);
  EXPECT_FALSE(DeviceOpen(0));
}

// Module 1's word 0xFF03 is reported as 0x03 after masking to five bits. Module 5, in the second
// group, is read from byte offset 58.
TEST_F(BoardApi, ModuleTypesComeFromBothGroupsMaskedToFiveBits) {
  driver.SetModuleType(0, 1, 0xFF03);
  driver.SetModuleType(0, 5, 0x0011);
  WORD type = 0;
  EXPECT_EQ(Get_7100Module_Type(0, 1, &type), 0);
  EXPECT_EQ(type, 0x03);
  EXPECT_EQ(Get_7100Module_Type(0, 5, &type), 0);
  EXPECT_EQ(type, 0x11);
  EXPECT_EQ(driver.Register(0, 58), 0x0011);
}

// The module-type register value, the word placed at 0x8E of bank 0, and the type the API must
// report.
struct VariantCase {
  WORD registered;
  WORD bankZeroId;
  WORD reported;
};

class ModuleTypeVariant : public BoardApi, public testing::WithParamInterface<VariantCase> {};

TEST_P(ModuleTypeVariant, IsReadFromBankZeroAtOffset0x8E) {
  driver.SetModuleType(0, 2, GetParam().registered);
  driver.SetWord(0, 0, 0x8E, GetParam().bankZeroId);
  WORD type = 0;
  EXPECT_EQ(Get_7100Module_Type(0, 2, &type), 0);
  EXPECT_EQ(type, GetParam().reported);
  EXPECT_FALSE(DeviceOpen(0));
}

// A registered 0x1C or 0x1A with id 0x8023 is reported as 0x1B, 0x1C with 0x8024 stays 0x1C, and
// 0x05 is reported unchanged whatever the id.
INSTANTIATE_TEST_SUITE_P(Types, ModuleTypeVariant,
                         testing::Values(VariantCase{0x1C, 0x8023, 0x1B}, VariantCase{0x1A, 0x8023, 0x1B},
                                         VariantCase{0x1C, 0x8024, 0x1C}, VariantCase{0x05, 0x8023, 0x05}));

// Type 0x1A needs bank 0, so a failure to map it surfaces as ekernelcantmap. The output is left
// untouched and the device is still closed.
TEST_F(BoardApi, AVariantWhoseBankZeroCannotBeMappedReportsTheFailureAndClosesTheDevice) {
  driver.SetModuleType(0, 0, 0x1A);
  driver.FailBankInfo(0, 0, true);
  WORD type = 0x77;
  EXPECT_EQ(Get_7100Module_Type(0, 0, &type), ekernelcantmap);
  EXPECT_EQ(type, 0x77);
  EXPECT_FALSE(DeviceOpen(0));
}

// From signature 0x4E1B the board type reads as the family 0x4E00 and the unique ID as 0x000B. The
// interface revision is the FPGA revision as set.
TEST_F(BoardApi, IdentificationOfALocalBoard) {
  driver.SetSignature(0, 0x4E1B);
  driver.SetFpgaRevision(0, 0x0035);
  WORD value = 0;
  EXPECT_EQ(Get_7100Board_Type(0, &value), 0);
  EXPECT_EQ(value, 0x4E00);  // the family code, not the boardType register
  EXPECT_EQ(Get_UniqueID_P7100(0, &value), 0);
  EXPECT_EQ(value, 0x000B);
  EXPECT_EQ(Get_7100Interface_Rev(0, &value), 0);
  EXPECT_EQ(value, 0x0035);
  EXPECT_FALSE(DeviceOpen(0));
}

// Device 1 carries a foreign signature, so every call gives ekernelnot7100card. Device 2's node is
// absent, so its open fails with eopenkernel, and neither Init writes the handle.
TEST_F(BoardApi, AForeignBoardOrAMissingNodeIsReportedAndLeavesTheDeviceClosed) {
  driver.SetSignature(1, 0x1234);
  driver.SetNodePresent(2, false);
  WORD value = 0x77;
  EXPECT_EQ(Get_7100Board_Type(1, &value), ekernelnot7100card);
  EXPECT_EQ(Get_UniqueID_P7100(1, &value), ekernelnot7100card);
  EXPECT_EQ(PeekWORD_7100(1, 0, &value), ekernelnot7100card);
  EXPECT_EQ(value, 0x77);
  EXPECT_FALSE(DeviceOpen(1));
  int handle = -1;
  EXPECT_EQ(Init_Timers_7100(1, &handle), ekernelnot7100card);
  EXPECT_EQ(Init_Timers_7100(2, &handle), eopenkernel);
  EXPECT_EQ(handle, -1);
}

// All null checks come before any open, which is why OpenCalls stays 0.
TEST_F(BoardApi, NullResultPointersAreRefused) {
  EXPECT_EQ(Init_Timers_7100(0, nullptr), ekernelbadpointer);
  EXPECT_EQ(Get_7100Board_Type(0, nullptr), ekernelbadpointer);
  EXPECT_EQ(Get_7100Module_Type(0, 0, nullptr), ekernelbadpointer);
  EXPECT_EQ(Get_UniqueID_P7100(0, nullptr), ekernelbadpointer);
  EXPECT_EQ(Get_7100Interface_Rev(0, nullptr), ekernelbadpointer);
  EXPECT_EQ(PeekWORD_7100(0, 0, nullptr), ekernelbadpointer);
  EXPECT_EQ(Get_PtrBoardInstance_7100(0, nullptr), ekernelbadpointer);
  EXPECT_EQ(driver.OpenCalls(0), 0);
}

// A null bank gives ekernelcantmap. Signatures 0x4000, 0x4E0F and 0xAF12 pass, while 0x0000,
// 0x4100 and 0xE400 do not, even though 0xE400 counts as PCI Express below.
TEST(BoardSignature, NeedsABankAndASeven100Family) {
  EXPECT_EQ(Verify7100SeriesBoard(nullptr), ekernelcantmap);
  t_Tvr7100MemoryMap bank{};
  for (WORD signature : {0x4000, 0x4E0F, 0xAF12}) {
    bank.boardSigId = signature;
    EXPECT_EQ(Verify7100SeriesBoard(&bank), 0) << signature;
  }
  for (WORD signature : {0x0000, 0x4100, 0xE400}) {
    bank.boardSigId = signature;
    EXPECT_EQ(Verify7100SeriesBoard(&bank), ekernelnot7100card) << signature;
  }
}

// The two predicates agree on every listed type. 0xE403 and the non-E types are neither, while its
// neighbours 0xE400 to 0xE402 are both.
TEST(BoardCapabilities, FollowTheBoardTypeTable) {
  for (WORD type : {0xE400, 0xE406, 0xE450, 0xE664, 0xEF00, 0xE401, 0xE402}) {
    EXPECT_EQ(IsPciExpress_7100(type), 1) << type;
    EXPECT_EQ(IsExpressCard_7100(type), 1) << type;
  }
  for (WORD type : {0x4000, 0x4E00, 0xAF00, 0xE403, 0x0000}) {
    EXPECT_EQ(IsPciExpress_7100(type), 0) << type;
    EXPECT_EQ(IsExpressCard_7100(type), 0) << type;
  }
}

// The type register holds 0xE664, which the capability table counts as PCI Express, yet a local
// board still reports no DMA. Unknown device 9 also reads as 0, and the device is left closed.
TEST_F(BoardApi, ALocalBoardReportsNoDmaWhateverItsTypeRegisterSays) {
  driver.SetBoardType(0, 0xE664);
  EXPECT_EQ(IsDMASupported_7100(0), 0);
  EXPECT_EQ(IsRepetitiveDMASupported_7100(0), 0);
  EXPECT_EQ(IsDMASupported_7100(9), 0);  // no such board: a failure reads as 0
  EXPECT_FALSE(DeviceOpen(0));
}

}  // namespace

// The shared debug log: what one object writes, and one object's stop leaving another's log alone.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "file_lines.h"
#include "kivo_fixture.h"

namespace {

using tvr::test::FileLines;

using tvr::test::KivoUnitTest;

// A typed fixture that connects before each body, over both UDP and the simulated USB bus.
template <typename Transport>
class KivoDebugLog : public tvr::test::KivoOnBoth<Transport> {
 protected:
  void SetUp() override { this->Connect(); }
};
TYPED_TEST_SUITE(KivoDebugLog, tvr::test::KivoTransports, tvr::test::KivoTransportName);

// UDP only: the test connects a second object to the same unit by address.
class KivoSharedDebugLog : public KivoUnitTest {
 protected:
  void SetUp() override { Connect(); }
};

TYPED_TEST(KivoDebugLog, WritesOneLinePerOperationWhileOn) {
  CKIVOInterface& kivo = this->kivo;
  this->Model().PokeByte(2, 0x10, 0x41);
  BYTE byte = 0;
  ASSERT_EQ(kivo.PeekBYTE_Kivo(2, 0x10, &byte), 0);  // before the start: not logged
  kivo.KivoStartDebug("kivo.log");
  // Logging is already on, so the second start neither switches files nor creates other.log, as
  // the check after the file contents confirms.
  kivo.KivoStartDebug("other.log");  // already on: nothing changes
  ASSERT_EQ(kivo.PeekBYTE_Kivo(2, 0x10, &byte), 0);
  ASSERT_EQ(kivo.PokeWORD_Kivo(3, 0x2A0, 0xBEEF), 0);
  // A refused call writes no line.
  EXPECT_EQ(kivo.PeekWORD_Kivo(9, 0, nullptr), eFT_INVALID_ARGS);  // refused: not logged
  // Offsets and values are written in lower-case hex, so 0x2A0 becomes 0x2a0 and 0xBEEF becomes
  // 0xbeef.
  EXPECT_EQ(FileLines("kivo.log"), (std::vector<std::string>{
                                   "[PeekBYTE_Kivo] Info: Read BYTE from [module 2, offset 0x10] = 0x41",
                                   "[PokeWORD_Kivo] Info: Wrote WORD to [module 3, offset 0x2a0] = 0xbeef",
                               }));
  EXPECT_FALSE(std::ifstream("other.log").is_open());

  // Disconnecting ends this object's writing; the file stays.
  kivo.Disconnect_Kivo();
  WORD word = 0;
  // The read refused after the disconnect adds nothing; the file still holds its two lines.
  EXPECT_EQ(kivo.PeekWORD_Kivo(2, 0, &word), eDeviceNotConnected);
  EXPECT_EQ(FileLines("kivo.log").size(), 2u);
}

TEST_F(KivoSharedDebugLog, OneObjectStoppingLeavesTheLogToAnother) {
  CKIVOInterface second;
  ASSERT_EQ(second.NETConnect_Kivo("127.0.0.1", static_cast<eKivoUDPport>(unit.DataPort())), 0);
  kivo.KivoStartDebug("shared.log");
  second.KivoStartDebug("shared.log");
  WORD word = 0;
  ASSERT_EQ(kivo.PeekWORD_Kivo(4, 0x0EE, &word), 0);
  // Stopping clears only this object's mDebugOn. The second object's read still reaches
  // shared.log, while this object's next read does not.
  kivo.KivoStopDebug();
  EXPECT_FALSE(kivo.mDebugOn);
  ASSERT_EQ(second.PeekWORD_Kivo(4, 0x0FC, &word), 0);
  ASSERT_EQ(kivo.PeekWORD_Kivo(4, 0x0FE, &word), 0);  // stopped: not logged
  const std::vector<std::string> lines = FileLines("shared.log");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("offset 0xee]"), std::string::npos);
  EXPECT_NE(lines[1].find("offset 0xfc]"), std::string::npos);
  second.KivoStopDebug();
}

TYPED_TEST(KivoDebugLog, AFailedReadIsLoggedWithItsReason) {
  CKIVOInterface& kivo = this->kivo;
  kivo.KivoStartDebug("fail.log");
  // Silencing stops the UDP server or unplugs the USB unit, so the serial number read fails.
  this->transport.Silence();
  WORD serial = 0;
  const int status = kivo.GetTvrSerialNumber_Kivo(&serial);
  ASSERT_LT(status, 0);
  const std::vector<std::string> lines = FileLines("fail.log");
  ASSERT_EQ(lines.size(), 2u);
  // The low-level read logs its own error first. rfind with position 0 checks only the prefix,
  // because the line may go on with a reason.
  EXPECT_EQ(lines[0].rfind("[PeekWORD_Kivo] Error: Failed to read WORD from [module 4, offset 0xee]", 0), 0u);
  // The getter's line ends with the same text Print_Error_KIVO gives for the returned status.
  EXPECT_EQ(lines[1], std::string("Error in GetTvrSerialNumber_Kivo while attempting to read the Tavrin serial number: ") +
                          Print_Error_KIVO(status));
  kivo.KivoStopDebug();
}

}  // namespace
